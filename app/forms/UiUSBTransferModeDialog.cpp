/*
 * Asks a yes/no question in a modal dialog. Yes closes it as accepted and emits
 * changeTransferMode, No just rejects, and the check box writes its setting at the moment it is
 * toggled, whichever answer follows. setupUi creates the widgets and their default texts, then
 * connects the slots by name.
 */
#include "UiUSBTransferModeDialog.h"

#include "FormWidgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

UiUSBTransferModeDialog::UiUSBTransferModeDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi();
    // The title and the prompt set here replace those from retranslateUi, so they must come after
    // setupUi; calling retranslateUi again would bring the defaults back.
    setWindowTitle(tr("USB Data Transfer Mode"));
    // Replaces the dialog's default window flags with an explicit set that includes a minimize
    // button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    promptLabel->setText(
        QStringLiteral("For better user experience, it is recommended to use the other USB transfer mode."));
}

void UiUSBTransferModeDialog::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UiUSBTransferModeDialog"));
    resize(500, 210);
    setStyleSheet(QStringLiteral("QDialog#UiUSBTransferModeDialog{background-color:rgb(255,255,255);}"));
    promptLabel = formChild<QLabel>(this, "promptLabel", QRect(25, 25, 471, 41));
    promptLabel->setFont(arialFont(11));
    promptLabel->setMidLineWidth(0);
    promptLabel->setIndent(-1);
    okButton = formChild<QPushButton>(this, "okButton", QRect(192, 150, 134, 35));
    okButton->setFont(arialFont());
    remindCheck = formChild<QCheckBox>(this, "remindCheck", QRect(270, 185, 231, 24));
    remindCheck->setFont(arialFont());
    cancelButton = formChild<QPushButton>(this, "cancelButton", QRect(341, 150, 134, 35));
    cancelButton->setFont(arialFont());
    retranslateUi();
    // Needs the children and their object names in place to find the on_..._clicked and
    // on_..._toggled slots.
    QMetaObject::connectSlotsByName(this);
}

void UiUSBTransferModeDialog::retranslateUi()
{
    setWindowTitle(tr("Dialog"));
    promptLabel->setText(tr("The current system doesn't support the USB transfer mode, \n"
                            "Do you want to switch to compatible mode?"));
    okButton->setText(tr("Yes"));
    remindCheck->setText(tr("Do not remind me, please."));
    cancelButton->setText(tr("No"));
}

void UiUSBTransferModeDialog::on_okButton_clicked()
{
    // accept() comes first, so the dialog is already hidden with its result set when the receivers
    // of changeTransferMode run.
    accept();
    emit changeTransferMode();
}

void UiUSBTransferModeDialog::on_cancelButton_clicked()
{
    reject();
}

void UiUSBTransferModeDialog::on_remindCheck_toggled(bool checked)
{
    ini.setFolderName(QStringLiteral("Zolt_Tevo"));
    // The stored value is the inverse of the tick: a checked "Do not remind me" is written as
    // remind = No.
    ini.setValue(QStringLiteral("tevo_usb_mode"), QStringLiteral("CONFIG"), QStringLiteral("remind"),
                 checked ? QStringLiteral("No") : QStringLiteral("Yes"));
}
