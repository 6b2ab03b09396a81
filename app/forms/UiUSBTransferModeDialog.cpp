#include "UiUSBTransferModeDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {
QFont arial(int pointSize = -1)
{
    QFont font(QStringLiteral("Arial"));
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}
} // namespace

UiUSBTransferModeDialog::UiUSBTransferModeDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi();
    setWindowTitle(tr("USB Data Transfer Mode"));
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
    promptLabel = new QLabel(this);
    promptLabel->setObjectName(QStringLiteral("promptLabel"));
    promptLabel->setGeometry(25, 25, 471, 41);
    promptLabel->setFont(arial(11));
    promptLabel->setMidLineWidth(0);
    promptLabel->setIndent(-1);
    okButton = new QPushButton(this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setGeometry(192, 150, 134, 35);
    okButton->setFont(arial());
    remindCheck = new QCheckBox(this);
    remindCheck->setObjectName(QStringLiteral("remindCheck"));
    remindCheck->setGeometry(270, 185, 231, 24);
    remindCheck->setFont(arial());
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setGeometry(341, 150, 134, 35);
    cancelButton->setFont(arial());
    retranslateUi();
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
    ini.setValue(QStringLiteral("tevo_usb_mode"), QStringLiteral("CONFIG"), QStringLiteral("remind"),
                 checked ? QStringLiteral("No") : QStringLiteral("Yes"));
}
