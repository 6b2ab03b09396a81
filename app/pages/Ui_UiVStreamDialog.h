#pragma once

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {

// The RTSP source dialog's widget set: IP, account and password fields with
// their labels, OK and Cancel.
class UiVStreamDialog
{
public:
    QPushButton *cancelButton = nullptr;
    QPushButton *okButton = nullptr;
    QLabel *label = nullptr;
    QLineEdit *ipLineEdit = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *accountLineEdit = nullptr;
    QLabel *label_3 = nullptr;
    QLineEdit *passwdLineEdit = nullptr;

    // Builds the tree, sets the texts and binds the dialog's on_<name>_<signal> slots.
    void setupUi(QDialog *UiVStreamDialog);
    void retranslateUi(QDialog *UiVStreamDialog);
};

} // namespace Ui
