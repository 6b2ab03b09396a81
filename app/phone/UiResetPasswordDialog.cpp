/*
 * Asks whether to put the web password back to its default and, on Confirm, sends the reset
 * through a camera handle and a phone handle that live as long as the dialog. The form is laid out
 * by hand at fixed positions, and its button slots are bound by object name. Confirm and Cancel
 * both end in reject(), so the dialog's result code does not tell a caller which was chosen.
 */
#include "UiResetPasswordDialog.h"

#include "AppCursor.h"
#include "IfCamera.h"
#include "IfPhone.h"
#include "IniKeys.h"
#include "IniSettings.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {
const QString kButtonSheet = QStringLiteral(
    "QPushButton{border-image:url(:/images/bin/images/buttonWidth134.png);}"
    "QPushButton:pressed{border-image:url(:/images/bin/images/buttonWidth134-dn.png);}");
}

UiResetPasswordDialog::UiResetPasswordDialog(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("UiResetPasswordDialog"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Dialog"));
    resize(500, 210);
    setStyleSheet(QStringLiteral("QDialog#UiResetPasswordDialog{background-color:rgb(255,255,255);}"));
    promptLabel = new QLabel(this);
    promptLabel->setObjectName(QStringLiteral("promptLabel"));
    promptLabel->setFont(QFont(QStringLiteral("Arial"), 11));
    promptLabel->setTextFormat(Qt::RichText);
    promptLabel->setGeometry(25, 30, 450, 70);
    // The label is rich text, so the password is escaped: a less-than sign in it would otherwise
    // be taken for the start of a tag and part of the password could vanish from the prompt.
    promptLabel->setText(tr("Do you want to reset the WEB password to factory default?<br><br><b>Default password: %1</b>")
                             .arg(defaultPassword().toHtmlEscaped()));
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setGeometry(100, 140, 134, 35);
    confirmButton = new QPushButton(tr("Confirm"), this);
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    confirmButton->setGeometry(266, 140, 134, 35);
    for (QPushButton *b : {cancelButton, confirmButton}) {
        b->setFlat(true);
        b->setStyleSheet(kButtonSheet);
        b->installEventFilter(this);
    }
    // Binds the two clicked slots by matching the object names set above, so the buttons must
    // already exist and a renamed one loses its slot.
    QMetaObject::connectSlotsByName(this);
    setWindowTitle(tr("Zolt Orbicon"));
    camera = new IfCamera(nullptr);
    phone = new IfPhone(nullptr, 255);
}

UiResetPasswordDialog::~UiResetPasswordDialog()
{
    delete camera;
    delete phone;
}

QString UiResetPasswordDialog::defaultPassword()
{
    return IniSettings()
        .value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting, IniKeys::SettingInfo::DefaultWebPassword,
               IniKeys::SettingInfo::DefaultWebPasswordDefault)
        .toString();
}

void UiResetPasswordDialog::on_confirmButton_clicked()
{
    // Both ways, whatever the device is; a way it does not have fails quietly.
    if (camera)
        camera->resetPassword();
    if (phone)
        phone->resetPassword();
    reject();
}

void UiResetPasswordDialog::on_cancelButton_clicked()
{
    reject();
}

// Enter and Leave are only observed; the event still goes on to the base class, so the buttons
// keep their normal handling.
bool UiResetPasswordDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cancelButton || watched == confirmButton) {
        if (event->type() == QEvent::Enter)
            setAppCursor(Qt::PointingHandCursor);
        else if (event->type() == QEvent::Leave)
            setAppCursor(Qt::ArrowCursor);
    }
    return QDialog::eventFilter(watched, event);
}
