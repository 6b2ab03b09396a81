/*
 * Builds the PTZ form from fixed pixel rectangles and draws its buttons with pictures from the
 * application's resources. setupUi creates most children through button and label, then sets the
 * texts and binds the slots by object name. button turns one picture name into a style sheet with
 * a normal and a pressed state through ptzButtonSheet, which, like ptzPicture, has external
 * linkage for use by other code. Several controls share an area and setupUi hides none of them, so
 * the choice of which to show has to be made elsewhere.
 */
#include "Ui_UiPtzForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QWidget>

QString ptzPicture(const QString &name)
{
    return QStringLiteral(":/images/bin/images/") + name;
}

QString ptzButtonSheet(const QString &objectName, const QString &picture, const QString &pressedPicture)
{
    // objectName has to equal the button's own object name, as the # selector otherwise matches
    // nothing and no picture appears.
    QString sheet = QStringLiteral("QPushButton#%1{border-image:url(%2);color:rgb(33, 33, 33);}")
                        .arg(objectName, ptzPicture(picture));
    // Without a pressed picture the second rule is left out, and the button keeps its normal
    // picture while held down.
    if (!pressedPicture.isEmpty())
        sheet += QStringLiteral("QPushButton#%1:pressed{border-image:url(%2);}").arg(objectName, ptzPicture(pressedPicture));
    return sheet;
}

namespace {

QPushButton *button(QWidget *parent, const char *name, int x, int y, int w, int h, const QString &picture, bool flat)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, w, h);
    b->setFlat(flat);
    // Cuts the four characters of ".png", so the name must end in a three-letter extension:
    // controlTop.png becomes controlTop, and the pressed picture controlTop-dn.png. A picture
    // passed here needs such a -dn partner in the resources.
    const QString base = picture.left(picture.size() - 4);
    // The name is read back from the button, so setObjectName has to come first.
    b->setStyleSheet(ptzButtonSheet(b->objectName(), picture, base + QStringLiteral("-dn.png")));
    return b;
}

QLabel *label(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, w, h);
    l->setStyleSheet(QStringLiteral("color:rgb(33, 33, 33);"));
    return l;
}

} // namespace

namespace Ui {

void UiPtzForm::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("UiPtzForm"));
    form->resize(500, 338);
    form->setStyleSheet(QStringLiteral("QWidget#UiPtzForm{background-color:rgb(255, 255, 255);}"));
    form->setAttribute(Qt::WA_StyledBackground);

    controlLabel = label(form, "controlLabel", 47, 16, 175, 173);
    // setStyleSheet replaces the whole sheet, so the text colour set by label is gone; this label
    // just carries the picture.
    controlLabel->setStyleSheet(QStringLiteral("border-image:url(%1);").arg(ptzPicture(QStringLiteral("controlPanel.png"))));
    // The direction buttons are centred about 62 pixels from the point (136, 103): this one at
    // (111 + 25, 16 + 25) = (136, 41). Created after controlLabel, they lie above its picture and
    // get the clicks.
    controlUpButton = button(form, "controlUpButton", 111, 16, 50, 50, QStringLiteral("controlTop.png"), false);
    controlLeftButton = button(form, "controlLeftButton", 48, 78, 50, 50, QStringLiteral("controlLeft.png"), false);
    controlRightButton = button(form, "controlRightButton", 173, 78, 50, 50, QStringLiteral("controlRight.png"), false);
    controlDownButton = button(form, "controlDownButton", 111, 140, 50, 50, QStringLiteral("controlBottom.png"), false);

    QFont arial11(QStringLiteral("Arial"), 11);
    zoomInButton = button(form, "zoomInButton", 273, 32, 212, 35, QStringLiteral("buttonWidth212.png"), true);
    zoomInButton->setFont(arial11);
    zoomOutButton = button(form, "zoomOutButton", 273, 75, 212, 35, QStringLiteral("buttonWidth212.png"), true);
    zoomOutButton->setFont(arial11);

    backLightCheck = new QCheckBox(form);
    backLightCheck->setObjectName(QStringLiteral("backLightCheck"));
    backLightCheck->setGeometry(273, 126, 200, 21);
    backLightCheck->setStyleSheet(QStringLiteral("color:rgb(33, 33, 33);"));
    diagnosticButton = button(form, "diagnosticButton", 273, 156, 212, 35, QStringLiteral("buttonWidth212.png"), true);

    cameraSelectLabel = label(form, "cameraSelectLabel", 273, 255, 211, 20);
    cameraSelectLabel->setFont(QFont(QStringLiteral("Arial"), 10));
    bindingButton = button(form, "bindingButton", 273, 273, 212, 35, QStringLiteral("buttonWidth212.png"), false);
    // This label and the combo box below it cover y 120 to 173, an area that backLightCheck,
    // diagnosticButton and bluetoothButton also reach into.
    backLightControlLabel = label(form, "backLightControlLabel", 273, 120, 211, 26);
    backLightControlCombo = new QComboBox(form);
    backLightControlCombo->setObjectName(QStringLiteral("backLightControlCombo"));
    backLightControlCombo->setGeometry(273, 147, 212, 26);
    backLightControlCombo->setStyleSheet(QStringLiteral("color:rgb(33, 33, 33);"));

    remoteControlLabel = label(form, "remoteControlLabel", 35, 234, 200, 20);
    newRemoteControlButton = button(form, "newRemoteControlButton", 35, 255, 71, 76, QStringLiteral("newRemoteControl.png"), false);
    oldRemoteControlButton = button(form, "oldRemoteControlButton", 111, 255, 71, 76, QStringLiteral("oldRemoteControl.png"), false);
    remoteRemindButton = button(form, "remoteRemindButton", 217, 176, 66, 66, QStringLiteral("rcOpen.png"), false);
    // Has the same rectangle as zoomOutButton, (273, 75, 212, 35), and covers it while both are
    // visible.
    smartFrameButton = button(form, "smartFrameButton", 273, 75, 212, 35, QStringLiteral("buttonWidth212.png"), false);
    bluetoothButton = button(form, "bluetoothButton", 273, 132, 212, 35, QStringLiteral("buttonWidth212.png"), true);

    retranslateUi(form);
    // Children are looked up by name, so one created below this line would stay unbound.
    QMetaObject::connectSlotsByName(form);
}

// The direction and remote-control buttons get no text, being pictures, and backLightControlCombo
// gets no entries here. The camera number 1 is a fixed sample that a repeated call puts back.
void UiPtzForm::retranslateUi(QWidget *form)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("UiPtzForm", text); };
    form->setWindowTitle(tr("Form"));
    zoomInButton->setText(tr("Zoom In"));
    zoomOutButton->setText(tr("Zoom Out"));
    backLightCheck->setText(tr("Back Light Control"));
    diagnosticButton->setText(tr("Abort Diagnostic"));
    cameraSelectLabel->setText(tr("Camera binds to camera 1"));
    bindingButton->setText(tr("Change Binding"));
    backLightControlLabel->setText(tr("Back Light Control"));
    remoteControlLabel->setText(tr("Pick your remote control"));
    smartFrameButton->setText(tr("Smart Framing"));
    bluetoothButton->setText(tr("Bluetooth Pairing"));
}

} // namespace Ui
