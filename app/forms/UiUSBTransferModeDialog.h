#pragma once

#include "IniSettings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// The modal question that recommends the other USB transfer mode, with a
// check box for not being reminded again ("tevo_usb_mode" CONFIG remind).
// GUI thread.
class UiUSBTransferModeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UiUSBTransferModeDialog(QWidget *parent = nullptr);

    QLabel *promptLabel = nullptr;
    QPushButton *okButton = nullptr;
    QCheckBox *remindCheck = nullptr;
    QPushButton *cancelButton = nullptr;

signals:
    void changeTransferMode();

public slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_remindCheck_toggled(bool checked);

private:
    void setupUi();
    void retranslateUi();

    IniSettings ini;
};
