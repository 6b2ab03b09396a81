#pragma once

#include "IfFirmwareDownloader.h"

#include <QFutureSynchronizer>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWaitCondition>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class IfCamera;
class IfDiagnostic;
class IfPhone;
class IfSpeakerPhone;
class IfUSBTransferMode;
class QPushButton;
class UiCMSManager;
class UiDeviceStatusForm;
class UiFirmwareUpdateDialog;
class UiResetPasswordDialog;
class UiSpeakerphoneDialog;
struct DeviceStatusInfo;

namespace Ui {
class UiDiagnosticForm;
}

// The diagnostics page of the hub: connection picture, software, firmware,
// part versions, serial number and address of the selected device, its test
// and tool buttons laid out by model, the 2 s status poll with the low-battery
// warning, the troubleshooting bundle "info.zip" and the web API's status
// picture and device counts. Lives on the GUI thread; onSaveLog runs on a
// worker thread (the executor's, or the page's own for its button): it hands
// its GUI steps over and waits, and the picture's wait for frames runs on the
// hub's timer rounds.
//
// The Bluetooth test dialogs and info tooltips are made on their buttons'
// clicks (UiDiagnosticFormBluetooth.cpp), the presentation test's dialog on
// its button's, over the page's own presentation interface.
class IfBluetooth;
class IfPresent;
class UiPresentDialog;
class UiBluetoothDialog;
class UiBluetoothPlusDialog;
class UiBluetoothThirtyEightDialog;
class UiInfoForm;
class UiInfoThirtyEightForm;

class UiDiagnosticForm : public QWidget
{
    Q_OBJECT
public:
    explicit UiDiagnosticForm(QWidget *parent);
    ~UiDiagnosticForm() override;

    // Layout places; large layout multiplies each by 1.35, truncated.
    enum class Place { R1, R2, R3, R4, L3, L4, S1, S2, Picture, Banner };
    static QRect placeRect(Place place, bool large);
    // The serial line below the shown version lines.
    static QRect serialRect(int extraVersionLines, bool large);

    Ui::UiDiagnosticForm *form() const { return ui; }
    void setCmsManager(UiCMSManager *manager) { cmsManager = manager; }
    // The page's firmware update dialog (null before the first click of its
    // button) and the downloader that fetches its update configuration.
    UiFirmwareUpdateDialog *firmwareUpdateDialog() const { return firmwareDialog; }
    IfFirmwareDownloader &updateDownloader() { return downloader; }
    // The speakerphone test dialog of the last click, and the password
    // reset question of the last click (null before, or once closed).
    UiSpeakerphoneDialog *speakerphoneTestDialog() const;
    UiResetPasswordDialog *passwordResetDialog() const;

    // The archiver run by absolute path, and the pause that lets the preview
    // settle before its picture is taken.
    void setArchiver(const QString &program) { archiver = program; }
    void setPreviewSettleMs(int ms) { previewSettleMs = ms; }

    // The page's state as the Parts name it (read by tests and the hub).
    QString currentDeviceName() const { return deviceName; }
    QString currentDeviceSuffix() const { return deviceSuffix; }
    bool isFirmwareVersionRead() const { return firmwareVersionRead; }
    bool isLargeLayout() const { return largeLayout; }
    bool isRebooting() const { return rebooting; }
    bool isRemoteIspRunning() const { return remoteIspRunning; }
    bool isSpeakerphoneConnected() const { return speakerphoneConnected; }
    int versionLines() const { return extraVersionLines; }
    int storedLanguage() const { return language; }
    QPoint storedPosition() const { return QPoint(posX, posY); }
    DeviceStatusInfo statusRecord() const;
    // The Bluetooth test dialogs and tooltips (null before their first
    // click) and the page's own Bluetooth interface (UiDiagnosticFormBluetooth.cpp).
    UiBluetoothDialog *bluetoothDialog() const { return testBluetoothDialog; }
    UiBluetoothPlusDialog *bluetoothPlusDialog() const { return testBluetoothPlusDialog; }
    UiBluetoothThirtyEightDialog *bluetoothThirtyEightDialog() const { return testBluetoothThirtyEightDialog; }
    UiInfoForm *infoTooltip() const { return infoForm; }
    UiInfoThirtyEightForm *infoThirtyEightTooltip() const { return infoThirtyEightForm; }
    IfBluetooth *pageBluetooth() const { return bluetooth; }
    // The presentation test of the last click (null before the first).
    UiPresentDialog *presentDialog() const { return testPresentDialog; }

signals:
    void testCamera();
    // The hub calls ready on the GUI thread once it has a picture to take,
    // or waitMs has passed; the bundle then asks for it with captureCamera.
    void pictureWanted(int waitMs, std::function<void()> ready);
    void captureCamera(QString path);
    void resetStyleSheet();
    void signalLanguage(int language);
    void setSpeakerphoneStatus(bool isSpeakerphoneConnected);
    void ispReboot(bool booting);
    void setPresentState(int presentState);
    void changeCameraState(bool enable);
    void switchToSettings();
    void saveSettings(QString fileLocation);
    void ispCompleted();

public slots:
    void on_testCameraButton_pressed();
    void on_testCameraButton_released();
    void on_testSpeakerphoneButton_pressed();
    void on_testSpeakerphoneButton_released();
    void on_testBluetoothButton_pressed();
    void on_testBluetoothButton_released();
    void on_testPresentButton_pressed();
    void on_testPresentButton_released();
    void on_testPresentButton_clicked();
    void on_testCameraButton_clicked();
    void on_testSpeakerphoneButton_clicked();
    void on_updateLabel_linkActivated(QString link);
    void onUpdateAudioUi();
    void onCheckBatteryStatus();
    void onUpdateUiContent();
    void onChangeDevice(QString name, QString devicePath);
    void onResetStyleSheet();
    void scaleUpdateWidgets();
    void onSignalLanguage(int language);
    void onChangePosition(int posX, int posY);
    void onSetRebooting(bool booting);
    void onSaveLog(QString fileDir, bool savePic);
    void onRemoteISP(int running);
    void onGetDeviceStatus(QString *imagePath);
    void onGetDeviceCount(int *SpeakerphoneCount, int *MicrophoneCount);
    void onUpdateDeviceSuffix(bool suffixExisted, QString suffix);
    void on_getProcessButton_clicked();
    void on_updateButton_clicked();
    void scaleUpdateDialogWidgets();
    void on_updateButton_pressed();
    void on_updateButton_released();
    void on_displayLinkButton_clicked();
    void on_displayLinkButton_pressed();
    void on_displayLinkButton_released();
    void on_resetPasswordButton_pressed();
    void on_resetPasswordButton_released();
    void on_resetPasswordButton_clicked();
    void scaleTestSpeakerphoneDialogWidgets();
    void scaleTestPresentDialogWidgets();
    void scaleTestBluetoothDialogWidgets();
    void scaleTestBluetoothPlusDialogWidgets();
    void scaleTestBluetoothThirtyEightDialogWidgets();
    void on_testBluetoothButton_clicked();
    void on_infoButton_clicked();
    void on_infoThirtyEightButton_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(QWidget *widget, Place where);
    void showAt(QPushButton *button, Place where);
    void setPicture(const QString &file);
    void applyButtonRow();
    QString tx35Picture(int speakerphones, int micStatus, int micOneStatus, int phoneIn, int displayLink,
                        int transferMode) const;
    QString ipLine();
    // The bundle's steps.
    void buildBundle(const QString &fileDir, const QString &workDir, bool picture);
    void writeResult(const QString &workDir);
    void writePeopleCounting(const QString &workDir);
    bool runArchiver(const QString &archive, const QString &workDir);
    // The large-screen scaling of a dialog of the page; fonts only shrink.
    static void scaleDialogWidgets(QWidget *dialog, double fontFactor, bool move);
    // The address of the update configuration, from the update link's target.
    QString updateConfigAddress() const;
    // Runs f on the GUI thread and waits for it.
    void onGuiThread(const std::function<void()> &f);
    void pauseBeforePicture();
    // The picture and the preview's end, on the GUI thread once the hub has
    // a picture; the worker waits for them.
    void takePicture(const QString &workDir);
    // The TX35+ bar shows its Bluetooth buttons when its module works.
    void applyBarBluetooth();
    void styleDialog(QWidget *dialog, void (UiDiagnosticForm::*scaler)());

    Ui::UiDiagnosticForm *ui = nullptr;
    IfFirmwareDownloader downloader;
    IfSpeakerPhone *speakerPhone = nullptr;
    IfDiagnostic *diagnostic = nullptr;
    IfPhone *phone = nullptr;
    IfUSBTransferMode *usbTransferMode = nullptr;
    IfCamera *camera = nullptr;
    UiCMSManager *cmsManager = nullptr;
    // Made on the first click of the update button, then reused.
    UiFirmwareUpdateDialog *firmwareDialog = nullptr;
    // Children of the page, replaced on every click.
    QPointer<UiSpeakerphoneDialog> speakerphoneDialog;
    QPointer<UiResetPasswordDialog> resetPasswordDialog;
    IfBluetooth *bluetooth = nullptr;
    UiBluetoothDialog *testBluetoothDialog = nullptr;
    UiBluetoothPlusDialog *testBluetoothPlusDialog = nullptr;
    UiBluetoothThirtyEightDialog *testBluetoothThirtyEightDialog = nullptr;
    UiInfoForm *infoForm = nullptr;
    UiInfoThirtyEightForm *infoThirtyEightForm = nullptr;
    IfPresent *present = nullptr;
    UiPresentDialog *testPresentDialog = nullptr;
    // Alive only while a web query renders the status picture.
    std::unique_ptr<UiDeviceStatusForm> statusForm;
    QString statusDeviceName;
    int speakerphoneSlots = 0;
    int microphoneSlots = 0;
    int speakerphoneCount = 0;
    int microphoneCount = 0;
    QTimer timer;
    QString deviceName;
    QString devicePath;
    QString deviceSuffix;
    bool firmwareVersionRead = false;
    bool styleReset = false;
    bool updateDialogStyleReset = false;
    bool largeLayout = false;
    bool batteryWarned = false;
    bool rebooting = false;
    bool remoteIspRunning = false;
    bool speakerphoneConnected = false;
    bool forceAudioUpdate = false;
    int language = 0;
    int posX = 0;
    int posY = 0;
    int extraVersionLines = 0;

    QString archiver = QStringLiteral("/usr/bin/zip");
    int previewSettleMs = 2000;
    // Bundle runs by folder: one at a time per folder; a request for a
    // folder whose run is under way waits for that run's archive.
    // The page is going: workers stop waiting for its GUI steps.
    std::atomic<bool> closing {false};
    // The button's bundles, waited for when the page goes.
    QFutureSynchronizer<void> buttonBundles;
    QMutex runLock;
    QWaitCondition runEnded;
    QSet<QString> runningFolders;
};
