#pragma once

class QCheckBox;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace Ui {

// The firmware update dialog's widget set in its normal layout.
class UiFirmwareUpdateDialog
{
public:
    QLabel *promptLabel = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *downloadUpdateButton = nullptr;
    QPushButton *okButton = nullptr;
    QProgressBar *fwProgressBar = nullptr;
    QPushButton *manualUpdateButton = nullptr;
    QLabel *warningLabel = nullptr;
    QCheckBox *remindCheck = nullptr;
    QLabel *percentageLabel = nullptr;
    QLabel *replugLabel = nullptr;
    QLabel *noticeLabel = nullptr;

    // Builds the tree, sets the texts and binds the dialog's on_<name>_<signal> slots.
    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

} // namespace Ui
