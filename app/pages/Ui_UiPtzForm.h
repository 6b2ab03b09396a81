#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace Ui {

// The PTZ page's widget set: the direction pad, the zoom, backlight,
// smart-framing and pairing buttons, and the remote-control panel.
class UiPtzForm
{
public:
    QLabel *controlLabel = nullptr;
    QPushButton *controlUpButton = nullptr;
    QPushButton *controlLeftButton = nullptr;
    QPushButton *controlRightButton = nullptr;
    QPushButton *controlDownButton = nullptr;
    QPushButton *zoomInButton = nullptr;
    QPushButton *zoomOutButton = nullptr;
    QCheckBox *backLightCheck = nullptr;
    QPushButton *diagnosticButton = nullptr;
    QLabel *cameraSelectLabel = nullptr;
    QPushButton *bindingButton = nullptr;
    QLabel *backLightControlLabel = nullptr;
    QComboBox *backLightControlCombo = nullptr;
    QLabel *remoteControlLabel = nullptr;
    QPushButton *newRemoteControlButton = nullptr;
    QPushButton *oldRemoteControlButton = nullptr;
    QPushButton *remoteRemindButton = nullptr;
    QPushButton *smartFrameButton = nullptr;
    QPushButton *bluetoothButton = nullptr;

    // Builds the tree, sets the texts and binds the page's on_<name>_<signal> slots.
    void setupUi(QWidget *UiPtzForm);
    void retranslateUi(QWidget *UiPtzForm);
};

} // namespace Ui

// The style sheet of a push button drawn by a picture, with its pressed variant.
QString ptzButtonSheet(const QString &objectName, const QString &picture, const QString &pressedPicture);
QString ptzPicture(const QString &name);
