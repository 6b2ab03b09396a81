/*
 * Declares the widget that joins a generated form's controls to the camera, phone, stream, USB
 * mode and firmware interfaces. Combo items have to be in place before a load can select one of
 * them, since a combo box can only show an index it holds. After that, a change made by the user
 * or by code reaches the slots through the same Qt change signals. The loaded values, the import
 * tally and the wait and reboot state are kept as members between those calls.
 */
#pragma once

#include "IniSettings.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

// Forward declarations are enough because the header only holds pointers to these types; code that
// calls into them must include their own headers.
class IfCamera;
class IfFirmwareDownloader;
class IfPhone;
class IfStream;
class IfUSBTransferMode;
class QComboBox;
class UiHotkeysControlDialog;
class UiUSBTransferModeDialog;
class UiVStreamDialog;

namespace Ui {
// This is the class uic generates from the form, distinct from the global widget class of the same
// name; the namespace keeps them apart.
class UiSettingForm;
}

// The settings page: one row per camera, speakerphone and system setting of
// the current device. Every control acts on the device as its value
// changes; Save and Cancel work on a snapshot of the values (savedValues).
// The web page's settings fragment is built from the shown rows and its
// values come back through setWidgetValue, so they take the window's road.
// GUI thread only.
class UiSettingForm : public QWidget
{
    Q_OBJECT

public:
    UiSettingForm(QWidget *parent, QObject *hub);
    // Defined out of line because Ui::UiSettingForm is incomplete here, and deleting it needs the
    // full type.
    ~UiSettingForm() override;

    // Hands out the live form, not a copy: a caller that sets a control's value also sets off the
    // slot connected to it.
    Ui::UiSettingForm *form() const { return ui; }
    IfCamera *cameraInterface() const { return camera; }
    // Returns a copy, so a caller's string stays as it was when the page later moves to another
    // device.
    QString currentDeviceName() const { return deviceName; }
    bool isExternalChange() const { return externalChange; }
    bool isIspRebooting() const { return ispRebooting; }
    bool h264Supported() const { return h264Supported_; }
    // Being static, it can't read this object's timers or flags, so what it reports has to be kept
    // outside the instance.
    static bool waitMessageShown();
    // The hot-key help of the last opening; null before the first.
    UiHotkeysControlDialog *hotkeysDialog() const { return hotkeysControlDialog; }

    // The language index handed to a new hot-key dialog: the window's.
    void setLanguage(int index) { language = index; }

    void initComboItems();
    // Both parameters are bool, so swapped arguments compile without a warning; check the order at
    // each call.
    void loadCameraSetting(bool reloadHotKey, bool noReminder);
    void applyDeviceModel();
    void loadSpeakerphoneSetting();
    // One value for one control by object name; false when no shown widget
    // of that name took it.
    bool setWidgetValue(const QString &name, const QString &value);
    // Whether the last onImportSettings applied every pair it was given.
    bool lastImportComplete() const { return importRefused == 0; }
    // The web road's camera: in background mode the page follows no device,
    // so the fragment and the values set from outside first bring it to the
    // named one (model set-up and load, once per change of name).
    void followDevice(const QString &name);

    // Sees events only of objects that had this form installed as their filter. Returning true
    // stops the event before the watched object gets it.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void setFactoryDefault();
    void resetStyleSheet();
    void signalLanguage(int language);
    // A signal without arguments brings nothing back to the emitter; the state has to arrive by a
    // separate call, for which onGetOpenGLEnable takes a bool.
    void getEnableOpenGL();
    void setEnableOpenGL(int enable);
    void setCurrentDevice(QString name);
    void changeCameraState(bool enable);
    void setRebooting(bool booting);
    void switchToDiagnostic();
    void setStreamURL(QString url, bool fromConfig);

public slots:
    void onIspCompleted();

private slots:
    // Names of the form on_object_signal are matched to the form's widgets at run time by
    // connectSlotsByName. Renaming a widget or slot on one side still compiles but drops the
    // connection. A normal click gives pressed, released, clicked; dragging off the button gives
    // released without clicked, so any pressed look must be undone in released.
    void on_defaultButton_pressed();
    void on_defaultButton_released();
    void on_defaultButton_clicked();
    void on_saveButton_pressed();
    void on_saveButton_released();
    void on_saveButton_clicked();
    void on_cancelButton_pressed();
    void on_cancelButton_released();
    void on_cancelButton_clicked();

    // The int parameter picks the index overload of the signal. It also fires when code changes
    // the selection: adding the first item to an empty combo moves the index from -1 to 0, and
    // clearing it gives -1. Filling a combo therefore runs its slot unless signals are blocked.
    void on_sharpnessCombo_currentIndexChanged(int index);
    void on_noiseFilterCombo_currentIndexChanged(int index);
    void on_frequencyCombo_currentIndexChanged(int index);
    void on_aspectRatioCombo_currentIndexChanged(int index);
    void on_flipCombo_currentIndexChanged(int index);
    void on_mirrorCombo_currentIndexChanged(int index);
    void on_addrCombo_currentIndexChanged(int index);
    void on_rs485Combo_currentIndexChanged(int index);
    void on_protocolCombo_currentIndexChanged(int index);
    void on_baudRateCombo_currentIndexChanged(int index);
    void on_H264Combo_currentIndexChanged(int index);
    void on_whiteBalanceCombo_currentIndexChanged(int index);
    void on_miracastCombo_currentIndexChanged(int index);
    void on_onScreenMenuCombo_currentIndexChanged(int index);
    void on_autoFocusCombo_currentIndexChanged(int index);
    void on_numericKeyControlCombo_currentIndexChanged(int index);
    void on_homePositionCombo_currentIndexChanged(int index);
    void on_sleepPositionCombo_currentIndexChanged(int index);
    void on_audioCombo_currentIndexChanged(int index);
    void on_phoneInJackCombo_currentIndexChanged(int index);
    void on_openGLCombo_currentIndexChanged(int index);
    void on_fastZoomTrackingCombo_currentIndexChanged(int index);
    void on_usbDataTransferModeCombo_currentIndexChanged(int index);
    void on_usbAudioCombo_currentIndexChanged(int index);
    void on_gainCombo_currentIndexChanged(int index);
    void on_aecCombo_currentIndexChanged(int index);
    void on_kbPaperCombo_currentIndexChanged(int index);
    void on_phoneInJackSpeakerphoneCombo_currentIndexChanged(int index);
    void on_expansionMicMuteCombo_currentIndexChanged(int index);
    void on_wallPowerSleepCombo_currentIndexChanged(int index);
    void on_autoFrameCombo_currentIndexChanged(int index);
    void on_autoPowerOnCombo_currentIndexChanged(int index);
    void on_disableDeviceButtonsCombo_currentIndexChanged(int index);
    void on_displaylinkCombo_currentIndexChanged(int index);
    void on_wdrCombo_currentIndexChanged(int index);
    void on_fovCombo_currentIndexChanged(int index);
    void on_viscaOverIpCombo_currentIndexChanged(int index);
    void on_allowRemoteAccessCombo_currentIndexChanged(int index);
    void on_beamformingCombo_currentIndexChanged(int index);
    void on_audioFenceCombo_currentIndexChanged(int index);
    void on_lowLightCompensationCombo_currentIndexChanged(int index);
    void on_autoFramePosCombo_currentIndexChanged(int index);
    void on_tiltAngleCompensationCombo_currentIndexChanged(int index);
    void on_frameTrackingSpeedCombo_currentIndexChanged(int index);
    void on_vStreamCombo_currentIndexChanged(int index);
    // These two take the QString overload, so they receive the item's text, empty when the index
    // is -1. Rewording the items changes their input. Qt 6 has no such overload, so there the name
    // would match no signal.
    void on_brightnessCombo_currentIndexChanged(const QString &text);
    void on_saturationCombo_currentIndexChanged(const QString &text);
    // Fires on setChecked as well as on a click, but only when the state really changes.
    void on_autoWhiteBalanceCheck_toggled(bool checked);
    void on_autoFocusCheckBox_toggled(bool checked);

    // Without the underscore after "on", connectSlotsByName passes these by; they need an explicit
    // connect.
    void onWhiteBalanceSliderValueChange(int value);
    // Runs for each edit, so the text may be unfinished: typing 2800 passes through 2, 28 and 280.
    // Only the white balance edit has a second slot for the finished text, which comes on Return
    // or loss of focus.
    void onWhiteBalanceEditTextChange(const QString &text);
    void onWhiteBalanceEditEditingFinished();
    void onFocusHorizontalSliderValueChange(int value);
    void onCameraFocusEditTextChange(const QString &text);
    void onNoiseReductionSliderValueChange(int value);
    void onNoiseReductionEditTextChange(const QString &text);
    void onNoiseHorizontalSliderValueChange(int value);
    void onNoiseSuppressionEditTextChange(const QString &text);

    void onDeviceAdd();
    void onChangeTransferMode();
    void onWaitTimerTick();
    void onRefreshTrackingMode();

    void onChangeDevice(QString deviceName);
    void onRemoveDevie();
    void onIspReboot(bool booting);
    void onResetStyleSheet();
    void onGetOpenGLEnable(bool enabled);
    void onSwitchWDR();
    void onSaveSettings(QString fileLocation);
    // The result goes out through the pointer, so the connection must be direct: a queued call
    // would leave the sender reading the string before it is filled.
    void onGenerateSettingHtml(QString *htmlText);
    void onImportSettings(QString cameraSettings);
    // The keep flags are int here but bool in resetDevices; any nonzero value, 2 or -1 included,
    // converts to true.
    void onFactoryDefault(int keepIp, int keepPw, int zirId);
    void onSetMicMute(int mute);
    void onGetMicMute(QString *muteStatus);

    void finishLoading();
    void onloadHaloSetting();
    void onloadCameraSetting();
    void onCloseWaitMessage();
    void showUsbTransferModeDialog();

    void scaleHotkeysControlDialogWidgets();
    void scaleUsbTransferModeDialogWidgets();

    void onGetRemoteAccessTimerTick();

protected:
    void changeEvent(QEvent *event) override;

private:
    // The last loaded or saved value of each control.
    struct SavedValues
    {
        // Each field starts at 0, which is also a combo's first index, so a value never loaded
        // looks the same as a saved 0. A new control needs a field here for Save and Cancel to
        // cover it.
        int whiteBalance = 0, autoWhiteBalance = 0, fov = 0, noiseFilter = 0, frequency = 0;
        int brightness = 0, aspectRatio = 0, sharpness = 0, saturation = 0, lowLight = 0, tiltAngle = 0;
        int wdr = 0, flip = 0, mirror = 0, address = 0, miracast = 0, rs485 = 0, protocol = 0;
        int viscaOverIp = 0, baudRate = 0, h264 = 0, remoteAccess = 0, onScreenMenu = 0, autoFocusMode = 0;
        int autoFrame = 0, trackingSpeed = 0, framePosition = 0, hotKey = 0, focus = 0, autoFocus = 0;
        int homePosition = 0, openGL = 0, sleepPosition = 0, phoneInJack = 0, zoomTracking = 0;
        int usbTransferMode = 0, usbAudioCapability = 0, usbAudio = 0, noiseReduction = 0;
        int audioEnable = 0, audioSelect = 0, sleepTimer = 0;
        int gain = 0, beamforming = 0, audioFence = 0, echoCancellation = 0, noiseSuppression = 0;
        int keyboardNoise = 0, phoneInJackSpeakerphone = 0, expansionMicMute = 0, autoPowerOn = 0;
        int deviceButtons = 0, displayLink = 0;
    };

    void applyWidgetStyles();
    void fillCombo(QComboBox *combo, const QStringList &texts, int defaultIndex, bool positionData,
                   QStringList *list = nullptr);
    void refillCombo(QComboBox *combo, const QStringList &texts, const QList<int> &data = {});
    void applyCameraRowRules();
    void applyCommonRowRules();
    void usbModeReminder(int mode, bool noReminder);
    int readHotKeySetting() const;
    void changeH264(int index);
    void changeUsbTransferMode(int index);
    void restartForTransferMode();
    // One second, in milliseconds.
    static constexpr int kTransferModeSettleMs = 1000;
    void showWaitMessage(int limitMs, bool usbMode);
    void endWaitMessage();
    void cancelChanges();
    void resetDevices(bool keepIp, bool keepPw, int zirId);
    QString deviceWord() const;
    int homeValueOfIndex(int index) const;
    int sleepValueOfIndex(int index) const;
    void bringRowBack(QComboBox *combo, int index);
    bool onScreen(const QWidget *widget) const;
    bool idleInBackground() const;
    QList<QWidget *> pageWidgets() const;
    // This and sleepIndexOfSeconds translate in opposite directions, so a change to the sleep
    // choices must keep the two in step.
    int sleepSecondsOfIndex(int index) const;
    int sleepIndexOfSeconds(int seconds) const;

    // The generated class is no QObject, so the parent tree doesn't free it, though it does free
    // the widgets it points to.
    Ui::UiSettingForm *ui = nullptr;
    IfCamera *camera = nullptr;
    IfUSBTransferMode *usbTransferMode = nullptr;
    IfPhone *phone = nullptr;
    IfFirmwareDownloader *firmwareDownloader = nullptr;
    IfStream *stream = nullptr;
    SavedValues savedValues;
    IniSettings iniSettings;
    // The timers are value members and are destroyed with the form, so no tick can outlive it.
    QTimer waitTimer;
    QTimer remoteAccessTimer;
    // The three dialog pointers start null, so code that can run before a dialog exists must test
    // them.
    UiHotkeysControlDialog *hotkeysControlDialog = nullptr;
    UiUSBTransferModeDialog *usbTransferModeDialog = nullptr;
    UiVStreamDialog *vStreamDialog = nullptr;
    // Hides QWidget::parentWidget() inside this class; to call that function, write the QWidget::
    // qualifier.
    QWidget *parentWidget = nullptr;
    QList<QStringList> comboItemLists;
    QString deviceName;
    QTimer waitMessageTimer;
    bool styleSheetReset = false;
    bool externalChange = false;
    bool importInProgress = false;
    // Starts at 0, so lastImportComplete also returns true before any import has run.
    int importRefused = 0; // pairs (or a lone name) the last import did not apply
    bool h264Supported_ = false;
    bool ispRebooting = false;
    bool following = false;
    bool followed = false;
    QString followedName;
    // setLanguage only stores the number; a dialog that already exists isn't told of the change.
    int language = 0;
};
