/*
 * Fills the dialog from the stored address on construction and, on OK, composes a new address from
 * the three fields, emits it and then stores it.
 */
#include "UiVStreamDialog.h"

#include "RtspAddress.h"
#include "StreamPathSetting.h"
#include "Ui_UiVStreamDialog.h"

#include <QLineEdit>

UiVStreamDialog::UiVStreamDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::UiVStreamDialog>())
{
    ui->setupUi(this);
    iniSettings.setFolderName(QStringLiteral("Zolt_Tevo"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    fillFromStoredAddress();
}

UiVStreamDialog::~UiVStreamDialog() = default;

void UiVStreamDialog::fillFromStoredAddress()
{
    const RtspAddress::Fields fields = RtspAddress::fields(StreamPathSetting::read());
    ui->ipLineEdit->setText(fields.ip);
    ui->accountLineEdit->setText(fields.account);
    ui->passwdLineEdit->setText(fields.password);
}

void UiVStreamDialog::on_okButton_clicked()
{
    const QString address =
        RtspAddress::compose(ui->ipLineEdit->text(), ui->accountLineEdit->text(), ui->passwdLineEdit->text());
    // Directly connected slots run before the address is stored, so they must use the url argument
    // rather than read the setting.
    emit setStreamURL(address, false);
    StreamPathSetting::write(address);
    // Ends with the Rejected result, as Cancel does; the signal tells the two apart.
    reject();
}

void UiVStreamDialog::on_cancelButton_clicked() { reject(); }
