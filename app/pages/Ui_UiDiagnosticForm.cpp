/*
 * Builds the diagnostics form from fixed pixel rectangles, with no layout, so the children stay
 * put when the form is resized. setupUi creates and names them through two helpers, then sets the
 * texts and lets Qt bind the slots. A child's name serves both as selector in its style sheet and
 * as key for its slot, so it has to be spelled alike in both places. The form owns the children
 * through Qt's parent link.
 */
#include "Ui_UiDiagnosticForm.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QWidget>

namespace {

QFont arial(int points)
{
    QFont f(QStringLiteral("Arial"));
    // setPointSize rejects zero and negative sizes, so for them the size is left unset.
    if (points > 0)
        f.setPointSize(points);
    f.setWeight(QFont::Normal);
    return f;
}

QLabel *label(QWidget *parent, const char *name, int points, const QRect &r, const QString &sheet)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    // Here 0 still sets Arial, with its size left unset, as for ipAddressLabel; -1 sets no font,
    // as for connectionLabel, which shows a picture.
    if (points >= 0)
        l->setFont(arial(points));
    l->setGeometry(r);
    l->setStyleSheet(sheet);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, int points, const QRect &r, const QString &sheet)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    // Unlike in label, 0 sets no font at all and the button keeps the one it inherits; the two
    // info buttons, which have no text, use this.
    if (points > 0)
        b->setFont(arial(points));
    b->setGeometry(r);
    b->setFlat(true);
    b->setStyleSheet(sheet);
    return b;
}

QString textSheet(const char *kind, const char *name)
{
    // For "QLabel" and "updateLabel" this gives QLabel#updateLabel{color:rgb(33, 33, 33);}, where
    // the # part confines the rule to the widget of that object name.
    return QStringLiteral("%1#%2{color:rgb(33, 33, 33);}").arg(QLatin1String(kind), QLatin1String(name));
}

QString wideButtonSheet(const char *name)
{
    return QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth154.png);}")
        .arg(QLatin1String(name));
}

QString pictureSheet(const char *kind, const char *name, const char *picture, bool coloured)
{
    // With coloured false, %3 becomes empty: infoButton gets
    // QPushButton#infoButton{border-image:url(:/images/bin/images/iconInfo.png);}.
    return QStringLiteral("%1#%2{%3border-image:url(:/images/bin/images/%4);}")
        .arg(QLatin1String(kind), QLatin1String(name), coloured ? QStringLiteral("color:rgb(33, 33, 33);") : QString(),
             QLatin1String(picture));
}

} // namespace

namespace Ui {

void UiDiagnosticForm::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("UiDiagnosticForm"));
    form->resize(500, 338);
    form->setFont(arial(10));
    // The selector has to match the object name set above, or the white background is lost.
    form->setStyleSheet(QStringLiteral("QWidget#UiDiagnosticForm{background-color:rgb(255,255,255);}"));
    // A QWidget subclass doesn't paint a style sheet background by itself; this attribute makes Qt
    // draw it.
    form->setAttribute(Qt::WA_StyledBackground);

    // Later siblings are stacked above earlier ones, so the order of creation matters where
    // rectangles overlap: infoButton, at (135, 30), lies inside this picture, which spans x 113 to
    // 388 and y 25 to 126.
    connectionLabel = label(form, "connectionLabel", -1, {113, 25, 275, 101},
                            pictureSheet("QLabel", "connectionLabel", "connectionAudio1.png", false));
    connectionMessageLabel = label(form, "connectionMessageLabel", 9, {30, 126, 340, 16},
                                   QStringLiteral("QLabel#connectionMessageLabel{color:rgb(255, 0, 0);}"));
    serialNumberLabel = label(form, "serialNumberLabel", 9, {15, 228, 200, 20}, textSheet("QLabel", "serialNumberLabel"));
    swVersionLabel = label(form, "swVersionLabel", 9, {15, 165, 200, 16}, textSheet("QLabel", "swVersionLabel"));
    fwVersionLabel = label(form, "fwVersionLabel", 9, {15, 180, 200, 16}, textSheet("QLabel", "fwVersionLabel"));
    speakerVersionLabel = label(form, "speakerVersionLabel", 9, {15, 212, 200, 16}, textSheet("QLabel", "speakerVersionLabel"));
    updateLabel = label(form, "updateLabel", 10, {15, 245, 200, 22}, textSheet("QLabel", "updateLabel"));
    // The right column has a pitch of 43 pixels, 35 of height and 8 of gap, which puts its buttons
    // at y 159, 202, 245 and 288.
    testCameraButton = button(form, "testCameraButton", 11, {273, 159, 212, 35}, wideButtonSheet("testCameraButton"));
    testSpeakerphoneButton =
        button(form, "testSpeakerphoneButton", 11, {273, 202, 212, 35}, wideButtonSheet("testSpeakerphoneButton"));
    zirVersionLabel = label(form, "zirVersionLabel", 9, {15, 196, 200, 16}, textSheet("QLabel", "zirVersionLabel"));
    getProcessButton = button(form, "getProcessButton", 11, {15, 288, 212, 35}, wideButtonSheet("getProcessButton"));
    infoButton = button(form, "infoButton", 0, {135, 30, 20, 20}, pictureSheet("QPushButton", "infoButton", "iconInfo.png", false));
    testBluetoothButton = button(form, "testBluetoothButton", 11, {273, 245, 212, 35}, wideButtonSheet("testBluetoothButton"));
    testPresentButton = button(form, "testPresentButton", 11, {273, 288, 212, 35}, wideButtonSheet("testPresentButton"));
    updateButton = button(form, "updateButton", 10, {15, 250, 83, 23}, pictureSheet("QPushButton", "updateButton", "fwUpdate.png", true));
    displayLinkButton = button(form, "displayLinkButton", 10, {108, 250, 119, 23},
                               pictureSheet("QPushButton", "displayLinkButton", "displayLink.png", true));
    // Has the same rectangle as displayLinkButton and, created later, covers it while both are
    // visible.
    resetPasswordButton = button(form, "resetPasswordButton", 10, {108, 250, 119, 23},
                                 pictureSheet("QPushButton", "resetPasswordButton", "displayLink.png", true));
    // Spans y 207 to 227 and so overlaps speakerVersionLabel, which starts at 212; with both
    // visible, one text is drawn over the other.
    ipAddressLabel = label(form, "ipAddressLabel", 0, {15, 207, 200, 20}, textSheet("QLabel", "ipAddressLabel"));
    infoThirtyEightButton = button(form, "infoThirtyEightButton", 0, {48, 30, 20, 20},
                                   pictureSheet("QPushButton", "infoThirtyEightButton", "iconInfo.png", false));

    retranslateUi(form);
    // Has to come after the children are created, since it looks them up by object name.
    QMetaObject::connectSlotsByName(form);
}

// Calling this again, as after a language change, puts the sample version, serial and address
// texts back, so live values have to be set again afterwards.
void UiDiagnosticForm::retranslateUi(QWidget *form)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("UiDiagnosticForm", text); };
    form->setWindowTitle(tr("Form"));
    connectionLabel->setText(QString());
    connectionMessageLabel->setText(tr("Failed to detect. Please connect it as illustration and try again."));
    serialNumberLabel->setText(tr("S/N"));
    swVersionLabel->setText(tr("SW 100.100.100.100"));
    fwVersionLabel->setText(tr("FW 100.100.100.100"));
    speakerVersionLabel->setText(tr("       0.1"));
    // No argument is filled in here, so the label holds a literal %1 as its link target until
    // another text is set.
    updateLabel->setText(tr("<a href=\"%1\">Update Now</a>"));
    testCameraButton->setText(tr("Test Camera"));
    testSpeakerphoneButton->setText(tr("Test Speakerphone"));
    zirVersionLabel->setText(tr("       0.1"));
    getProcessButton->setText(tr("Troubleshooting"));
    infoButton->setText(QString());
    testBluetoothButton->setText(tr("Test Bluetooth"));
    testPresentButton->setText(tr("Test Present"));
    updateButton->setText(tr("FW Update"));
    displayLinkButton->setText(tr("Install Displaylink"));
    resetPasswordButton->setText(tr("Reset Password"));
    ipAddressLabel->setText(tr("IP address"));
    infoThirtyEightButton->setText(QString());
}

} // namespace Ui
