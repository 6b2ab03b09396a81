#pragma once

class QLabel;
class QPushButton;
class QWidget;

namespace Ui {

// The diagnostics page's widget set: the connection picture, the version,
// serial and address lines, and the test and tool buttons.
class UiDiagnosticForm
{
public:
    QLabel *connectionLabel = nullptr;
    QLabel *connectionMessageLabel = nullptr;
    QLabel *serialNumberLabel = nullptr;
    QLabel *swVersionLabel = nullptr;
    QLabel *fwVersionLabel = nullptr;
    QLabel *speakerVersionLabel = nullptr;
    QLabel *updateLabel = nullptr;
    QPushButton *testCameraButton = nullptr;
    QPushButton *testSpeakerphoneButton = nullptr;
    QLabel *zirVersionLabel = nullptr;
    QPushButton *getProcessButton = nullptr;
    QPushButton *infoButton = nullptr;
    QPushButton *testBluetoothButton = nullptr;
    QPushButton *testPresentButton = nullptr;
    QPushButton *updateButton = nullptr;
    QPushButton *displayLinkButton = nullptr;
    QPushButton *resetPasswordButton = nullptr;
    QLabel *ipAddressLabel = nullptr;
    QPushButton *infoThirtyEightButton = nullptr;

    // Builds the tree, sets the texts and binds the page's on_<name>_<signal> slots.
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

} // namespace Ui
