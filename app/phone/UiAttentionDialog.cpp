/*
 * Builds a fixed-layout dialog in code and turns its two buttons into signals. The constructor
 * creates the labels and buttons, styles them through onResetStyleSheet and connects the click
 * slots by object name. The object names therefore carry both the styling and the wiring. Both
 * buttons end in reject, so a caller learns of a reset from the signal and not from the dialog's
 * result.
 */
#include "UiAttentionDialog.h"

#include "AppCursor.h"
#include "RemoteModels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

namespace {

// Must match the object names given in the constructor; a name without a label is skipped when the
// styles are applied.
const char *const kTextLabels[] = {"label_2", "label_3", "label_5", "resetPromptLabel"};

QString blackText(const char *name)
{
    return QStringLiteral("QLabel#%1{color: rgb(0, 0, 0);}").arg(QLatin1String(name));
}

QString buttonSheet(const QString &name)
{
    return QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth212.png);}"
                          "QPushButton#%1:pressed{color:rgb(33,33,33);border-image:url(:/images/bin/images/"
                          "buttonWidth212-dn.png);}")
        .arg(name);
}

} // namespace

UiAttentionDialog::UiAttentionDialog(QWidget *parent)
    : QDialog(parent)
{
    // The style sheet below selects the dialog by this name.
    setObjectName(QStringLiteral("UiAttentionDialog"));
    resize(514, 341);
    setStyleSheet(QStringLiteral("QDialog#UiAttentionDialog{background-color:rgb(255,255,255);}"));

    // Size 0 leaves the font alone, as this label shows only a picture.
    QLabel *picture = addLabel("label", QRect(30, 25, 120, 150), 0);
    picture->setStyleSheet(QStringLiteral("QLabel#label{border-image:url(:/images/bin/images/oldRemoteControl-dn.png);}"));
    addLabel("label_2", QRect(170, 40, 320, 60), 13, true)
        ->setText(tr("This remote control can't control\nthe camera not binding to 1."));
    addLabel("label_3", QRect(30, 190, 200, 22), 11)->setText(tr("You can:"));
    resetPromptLabel = addLabel("resetPromptLabel", QRect(30, 215, 220, 45), 10);
    resetPromptLabel->setTextFormat(Qt::RichText);
    // Translated explicitly in this class's context, since the text comes from RemoteModels. It
    // stays until onSetCurrentDevice replaces it.
    resetPromptLabel->setText(QCoreApplication::translate("UiAttentionDialog", RemoteModels::attentionPromptText()));
    QLabel *newRemote = addLabel("label_4", QRect(280, 190, 60, 70), 0);
    newRemote->setStyleSheet(QStringLiteral("QLabel#label_4{border-image:url(:/images/bin/images/newRemoteSelect.png);}"));
    addLabel("label_5", QRect(350, 190, 150, 70), 10)
        ->setText(tr("I will purchase another remote\nfrom Zolt to control this\ncamera."));

    resetButton = new QPushButton(tr("Reset"), this);
    resetButton->setObjectName(QStringLiteral("resetButton"));
    resetButton->setGeometry(30, 280, 212, 35);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setGeometry(272, 280, 212, 35);
    for (QPushButton *b : {resetButton, cancelButton}) {
        b->setFont(QFont(QStringLiteral("Arial"), 12));
        b->setFlat(true);
        // Keeps the Enter key from pressing either button.
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    // Needs both buttons to exist, as it uses them without a check.
    onResetStyleSheet();
    // Finds the on_..._clicked slots through the button names, so it must follow the naming.
    // Adding an explicit connect as well would run each slot twice.
    QMetaObject::connectSlotsByName(this);
    setWindowTitle(tr("Attention Needed"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
}

QLabel *UiAttentionDialog::addLabel(const char *name, const QRect &place, int points, bool bold)
{
    auto *l = new QLabel(this);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(place);
    if (points > 0) {
        QFont f(QStringLiteral("Arial"), points);
        f.setBold(bold);
        l->setFont(f);
    }
    return l;
}

QString UiAttentionDialog::prompt() const
{
    return resetPromptLabel->text();
}

// Puts the name between two translated halves: in English, X gives "Reset this X binding to camera
// 1", with the name and camera 1 in bold. The bold tag opens in one half and closes in the other,
// so a translation has to keep the tags paired in the order used for its language.
void UiAttentionDialog::onSetCurrentDevice(QString deviceName)
{
    const QString before = tr("Reset this <b>");
    const QString after = tr("</b> binding to<br><b>camera 1</b>");
    // Japanese puts the device after the action.
    if (QLocale().language() == QLocale::Japanese)
        resetPromptLabel->setText(after + deviceName + before);
    else
        resetPromptLabel->setText(before + deviceName + after);
}

void UiAttentionDialog::on_resetButton_clicked()
{
    // Emitted before reject, so directly connected slots run while the dialog is still open.
    // Cancel does it the other way round.
    emit resetCameraSelectID();
    reject();
}

void UiAttentionDialog::on_cancelButton_clicked()
{
    reject();
    emit dialogClose();
}

void UiAttentionDialog::onResetStyleSheet()
{
    for (const char *name : kTextLabels) {
        if (QLabel *l = findChild<QLabel *>(QLatin1String(name)))
            l->setStyleSheet(blackText(name));
    }
    resetButton->setStyleSheet(buttonSheet(resetButton->objectName()));
    cancelButton->setStyleSheet(buttonSheet(cancelButton->objectName()));
}

void UiAttentionDialog::onSignalLanguage(int) {}

// Changes the application cursor over the buttons but consumes nothing, so they still get their
// own enter and leave events.
bool UiAttentionDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == resetButton || watched == cancelButton) {
        if (event->type() == QEvent::Enter)
            setAppCursor(Qt::PointingHandCursor);
        else if (event->type() == QEvent::Leave)
            setAppCursor(Qt::ArrowCursor);
    }
    return QDialog::eventFilter(watched, event);
}
