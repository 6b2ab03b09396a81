#pragma once

#include "CameraFirmwareFacts.h"
#include "CommandHub.h"
#include "IniSettings.h"
#include "StreamChannel.h"
#include "UVCZirDeviceInfo.h"
#include "UVCZirRegistry.h"

#include <QCursor>
#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include "Link.h"
#include "LinkEngineCommands.h"
#include "PTZLinkHub.h"

#include <memory>

class GLWidget;
class IfCamera;
class IfIpDeviceScanner;
class IfRemoteStream;
class IfStream;
class IfStreamWide;
class QComboBox;
class QPushButton;
class Ui_UiCamera;
class UiCMSManager;
class UiFirmwareUpdateDialog;
class UiFloatingPtzForm;
class UiMsgForm;
class UiOrdinaryToolBar;
class UiPtzForm;
class UiTestToolBar;
class UiSettingForm;
class UiDiagnosticForm;
class IfPhone;
class IfSpeakerPhone;
class UiSettingHaloForm;
class UiDiagnosticHaloForm;
class UiSpeakerphoneDialog;
class AudioInput;
class Server;
class VdAudioOutput;
class zoltQUIC;

// The camera hub: the widget at the top of the main window that owns the
// camera side's objects (the hub's own camera interface, the command
// executor, the timers), keeps the device list with its combo and the
// preview channels, and carries out the command back end that the executor
// calls. One per process, on the GUI thread.
//
// Construction is split into steps (one private function per group of
// members) so that the pages, the audio bridge, the link engine, the update
// dialogs and the media objects join in their place as they are built.
class DBTool;
class HubRecorder;
class IfBluetooth;
class IfBridgeRemoteKey;
class UiSettingDongleForm;
class UiSettingListForm;
class PTZLink;
class PTZLinkHub;

class UiCamera : public QWidget, public CommandHub
{
    Q_OBJECT

public:
    UiCamera(QWidget *parent, bool backgroundMode);
    ~UiCamera() override;

    // ------------------------------------------------------------- window
    // The seven device pages below the tool bar, in the page area's order.
    enum class Page { Ptz, Setting, SettingHalo, SettingDongle, SettingList, Diagnostic, DiagnosticHalo };
    static constexpr int kPageCount = 7;
    // A page of a slot; null while that page is not built (its switching and
    // connections are skipped).
    QWidget *page(Page slot) const;
    // Puts a page into its slot of the page area (hidden); the page items
    // make theirs in createPages.
    void setPage(Page slot, QWidget *page);

    Ui_UiCamera *form() const { return ui; }
    UiSettingForm *settingPage() const { return settingForm; }
    UiDiagnosticForm *diagnosticPage() const { return diagnosticForm; }
    UiSettingHaloForm *settingHaloPage() const { return settingHaloForm; }
    UiDiagnosticHaloForm *diagnosticHaloPage() const { return diagnosticHaloForm; }
    UiSettingDongleForm *settingDonglePage() const { return settingDongleForm; }
    UiSettingListForm *settingListPage() const { return settingListForm; }
    // The test dialog that runs the web API's audio dumps; null before the first.
    // The speakerphone interface the web dumps run on; null before the first.
    IfSpeakerPhone *speakerDumpObject() const { return speakerDumper; }
    UiOrdinaryToolBar *ordinaryBar() const { return ordinaryToolBar; }
    UiTestToolBar *testBar() const { return testToolBar; }
    UiFloatingPtzForm *floatingPad() const { return floatingPtzForm; }
    UiMsgForm *messageForm() const { return msgForm; }
    QTimer *fullScreenWaitTimer() { return &waitTimer; }
    QTimer *ptzCheckTimer() { return &goPtzCheckTimer; }
    PTZLink *linkEngine() const { return ptzLink; }
    // The remote-key bridge, made when the first HALO63 is listed; null before.
    IfBridgeRemoteKey *remoteKeyBridge() const { return keyBridge; }
    bool isCameraViewOn() const { return cameraViewOn; }
    bool isFullScreen() const { return fullScreen; }
    bool isTestingCamera() const { return testingCamera; }
    bool isRebooting() const { return rebooting; }
    int remoteIspState() const { return remoteIspRunning; }
    bool isVideoRunning() const { return videoRunning; }
    // The full-screen layout's factor: 1.35 with the large-screen flag.
    static double screenScale();

    // Chooses the pages and buttons by the kind of the device in the combo.
    void applyDeviceKind();
    // The first view of a shown window (not in background mode).
    void initStartupView();
    // Tracking mode, framing speed, flip and mirror of every camera as usage
    // events, once at start.
    void reportCameraSettings();
    void scaleFloatingPtzForm();
    void hideFullScreenControls();
    void leaveFullScreen();
    bool eventFilter(QObject *watched, QEvent *event) override;

    // ----------------------------------------------------------- device list
    const QList<UVCZirDeviceInfo> &devices() const { return deviceList; }
    const QList<StreamChannel> &streamChannels() const { return channels; }
    // The preview stream of a device-list position 0..7; null when none.
    const IfStream *previewStream(int index) const { return index >= 0 && index < 8 ? streams[index] : nullptr; }
    const IfStreamWide *wideView() const { return wideStream; }
    QComboBox *deviceCombo() const { return comboDevice; }
    QString currentName() const { return currentDeviceName; }
    UVCZirDeviceInfo currentRecord() const { return currentCamera; }
    int currentIndex() const { return currentDeviceIndex; }
    // The device-list position of a combo item; -1 for none.
    int listIndexOfComboItem(int comboIndex) const;

    // ---------------------------------------------------- remote channels
    // Puts an RTSP pull with its address into slot 0..7 (the hub owns it,
    // a stream already there is deleted) and routes its end to
    // onProcessEOF; null empties the slot.
    void setRemoteChannel(int slot, IfRemoteStream *stream, const QString &url);
    IfRemoteStream *remoteChannel(int slot) const;
    int reconnectBudget(int slot) const;
    void setReconnectScheduler(std::function<void(int ms, std::function<void()> retry)> scheduler)
    {
        reconnectScheduler = std::move(scheduler);
    }

    // ------------------------------------------- camera-information reply
    QString getCamsInfo(const QString &uvcId, bool fwUpdating) override;
    // "UPDATING" while a camera's firmware is being written, else "READY".
    static QString getAppUpdateState();
    int getVideoSupport(const QString &name, int deviceType) const;
    int getAudioSupport(const QString &name);
    int getNetworkSupport(const QString &name, int deviceType) const;
    int getAISupport(const QString &name) const;
    int getPresetLevel(const QString &name) const;
    int getDiagImageSupport(const QString &name, int deviceType) const;
    int getAILevel(const QString &name) const;
    int readIpAddress(char buffer[32], const QString &name, int cameraIndex);
    QString readMacAddress(int cameraIndex);
    QStringList lastCameraTexts() const { return lastZirInfo; }

    // ------------------------------------------- selection, PTZ by UVC id
    void setCurrentCamera(int index);
    QString getDiagnosticImage(const QString &id) override;
    QString getDiagnosticCount(const QString &id) override;
    QString requestSpeakerDump(const QString &uvcId) override;
    // The one file every web dump is written to.
    static QString speakerDumpPath();
    // (UiCameraBluetooth.cpp) Codes 700-705 on the hub's one Bluetooth interface.
    void pairBtDevice(const QString &uvcId, bool pair) override;
    QString getPairedBtDevice(const QString &uvcId) override;
    QString getBluetoothSupport(const QString &uvcId) override;
    QString getBluetoothStatus(const QString &uvcId) override;
    int setBtLinkState(const QString &uvcId, int linked) override;
    bool getPresetImage(const QString &id, int presetId, QByteArray &out) override;
    QString getZirUpdateProportion(const QString &id) override;
    QString getPtzRange(const QString &id) override;
    QString getPtzValue(const QString &id) override;
    void runPtzAction(const QString &id, int kind, int value) override;
    void setPtzValue(const QString &id, int pan, int tilt, int zoom) override;
    bool setPtzRatio(const QString &id, int a, int b, int c, int d) override;
    void whenPictureReady(int waitMs, std::function<void()> ready) override;
    int getFramingState(const QString &id);
    int getTrackingSpeedLevel(const QString &id);
    int getVideoUsed(const QString &id);
    // Preset commands and the mode state the executor reads (UiCameraPtz.cpp).
    void runPresetCommand(const QString &id, int preset, int action) override;
    int getSGMode() const override { return sgMode; }
    int getKSCMode() const override { return kscMode; }
    bool isVirtualStreamOn() const override { return virtualStreamOn; }

    // ----------------------------------------------- settings road
    // The placeholder picture of a stream without frames, sent as one
    // 320 x 180 frame with channel id -1; nothing when the file is missing.
    void sendNoFrameImage(int index);
    static QString noFrameImagePath();
    void setVideoFps(const QString &id, int value) override;
    int videoFps() const { return streamFps; }
    void getPeopleCount(const QString &id, int &count, int &interval) override;
    QString genSettingsHtml(const QString &id, const QString &languageCode) override;
    bool setSetting(const QString &id, const QString &name, const QString &value) override;
    void runFactoryDefault(const QString &id, int keepIp, int keepPassword) override;
    bool setCameraOption(const QString &id, const QString &channel, const QString &selector,
                         const QString &value, const QString &valueType) override;
    QString getCameraOption(const QString &id, const QString &channel, const QString &selector) override;
    QString getOptionString(const QString &id, const QString &name) override;
    static QString stripQuotesAndSpaces(const QString &text);
    QString getWhiteBalanceRGain(const QString &id) override;
    QString getWhiteBalanceBGain(const QString &id) override;
    bool setWhiteBalanceGains(const QString &id, int red, int blue) override;
    QString getKespaIsue1(const QString &id) override;
    bool setNetworkSettings(const QString &id, const QString &mode, const QString &address,
                            const QString &mask, const QString &gateway, const QString &dns) override;
    QString getNetworkSettings(const QString &id) override;
    bool importCameraSettings(const QString &id, const QString &settings) override;
    // Hot keys of every camera; the choice is kept in "numericKeyControl".
    void setNumericKeyControl(int value) override;
    int getNumericKeyControl() override;

    // ---------------------------------------------------------- live video
    // A frame of any stream, on the GUI thread (videoCallback brings the
    // frames of other threads here as copies).
    void handleVideoFrame(const unsigned char *data, int width, int height, int size, int streamNumber, int channel,
                          int sourceKind);
    GLWidget *previewWidget() const;
    // The video for the web page or the server (mode 1: the wide view).
    bool runVideo(const QString &zirId, int fps, bool start, int width, int height, int mode) override;
    QString startKSC(const QString &zirId, bool enable) override;
    bool isWebVideoConnected() const { return webVideoConnected; }
    bool isAgentVideoOn() const { return agentVideoOn; }
    bool isNoVideo() const { return noVideo; }
    int requestedWidth() const { return streamWidth; }
    int requestedHeight() const { return streamHeight; }
    int currentStream() const { return currentStreamIndex; }
    QString keystoneVertexText() const { return keystoneVertices; }
    // Mode flags the command back end sets (and tests).
    void setVirtualStreamOn(bool on) { virtualStreamOn = on; }
    void setMultiStreamOn(bool on) { multiStreamOn = on; }
    void setStreamModes(int smartGallery, int keystone)
    {
        sgMode = smartGallery;
        kscMode = keystone;
    }
    static QString defaultKeystoneVertices();

    // ---------------------------------------------------- movie recording
    // (UiCameraRecording.cpp) start not 0: a new recording into folder (-1
    // when the folder cannot take the file); 0: stops it. The audio
    // source's callback feeds the running one.
    int setRecording(int start, const QString &folder);
    static void recordFrameCallback(void *unused, const unsigned char *format, const unsigned char *data);
    HubRecorder *movieRecorder() const { return recorder; }

    // ------------------------------------------------------- collaborators
    UiCMSManager *executor() const { return cmsManager; }
    // Takes ownership; null restores the built-in answers.
    void setFirmwareFacts(std::unique_ptr<CameraFirmwareFacts> facts);
    // The hub's firmware update dialog, which showAutoUpdateDialog shows,
    // wired to the hub, its executor and the settings page.
    void setFirmwareDialog(UiFirmwareUpdateDialog *dialog);
    // The hub's own flags that other parts of the hub set.
    void setAgentVideoOn(bool on) { agentVideoOn = on; }
    void setCameraStreamOn(bool on) { cameraViewOn = on; }
    void setWideStreamOn(bool on) { wideStreamOn = on; }
    // The camera index the hub's streams run on; -1 when none.
    void setCurrentStreamIndex(int index) { currentStreamIndex = index; }
    void setRebooting(bool on) { rebooting = on; }
    bool isVirtualStreamVideo() const { return virtualStreamVideo; }
    bool isWideStreamOn() const { return wideStreamOn; }

    // ----------------------------------------------------------- CommandHub
    void notifyRemoteAccess() override;
    void setRemoteISPRunning(bool running) override;
    void setHidBlocked(bool blocked) override;
    int playAudio(bool start) override;
    void setVirtualStreamVideo(bool on) override;
    int setSDM1Enable(bool enable) override;
    int startVirtaulStream(const QString &address, bool enable) override;
    int startVirtaulStream_K27(const QString &address, bool enable) override;
    QString startSG(const QString &field, bool enable) override;

    // ------------------------------------------------------- stream modes
    // (UiCameraStreams.cpp) The smart director over the default camera
    // object, the virtual stream's channels and the smart-gallery video.
    int startSmartDirector(const QString &layout, const QStringList &sources, bool enable) override;
    bool isSmartDirectorRunning() const override { return smartDirectorRunning; }
    bool setSGVideoStream(bool on) override;
    bool setSGLayout(const QString &uvcId, const QString &mode) override;
    // The new channel's id among the channels of its type (1: RTSP); -1
    // when that type has its eight already.
    int setupStreamLayout(int channelType, int userValue);
    // The remote channel a virtual-stream start of this address uses; -1 when none is free.
    int remoteChannelFor(const QString &address);
    // Every channel of the type, -1 for all, with its stream object.
    void removeStreamChannels(int channelType);
    int restartVirtualStream(bool rtspOn, bool fromConfig);
    const IfRemoteStream *remoteStream(int id) const { return id >= 0 && id < 8 ? remoteStreams[id] : nullptr; }
    QString streamAddress(int id) const { return id >= 0 && id < 8 ? streamUrls[id] : QString(); }
    QString virtualSpeakerAddress() const { return speakerphoneAddress; }

    // ------------------------------------------------ speakerphone audio
    // (UiCameraAudioBridge.cpp) The virtual speaker's capture, its TCP
    // server, the QUIC bridge to a networked speakerphone and the virtual
    // microphone player. The speaker starts through startVirtaulStream_K27
    // (address "rtsp://<host>/live_st1") and stops with enable false.
    AudioInput *speakerInput() const { return audioInput; }
    Server *speakerServer() const { return audioServer; }
    zoltQUIC *quicBridge() const { return quicClient; }
    VdAudioOutput *vmicPlayer() const { return vmicOutput; }
    bool isOwnVideoInUse() const { return videoRunning; }

    // ----------------------------------------------------------- keystone
    // (UiCameraKeystone.cpp) Vertex text in, vertex JSON out (isText), or
    // the other way; the points go to the preview either way.
    QString readKSCVertices(const QString &vertices, bool isText);
    bool startKSCVideo(const QString &mode, bool enable) override;
    bool setKSCOption(const QString &uvcId, const QString &option, const QString &action,
                      const QString &value) override;
    QString GetKSCVertices();
    QString getKSCVertices(const QString &uvcId) override;
    int runKSCAutoScan(bool start) override;
    bool getKSCAutoScanResult(const QString &text) override;
    int getMicrophoneStatus(const QString &uvcId, const QString &option) override;
    int savedKeystoneMode() const { return savedKscMode; }
    bool isKeystoneVideoRunning() const { return kscVideoRunning; }

    // ---------------------------------------------------------- audio road
    // (UiCameraAudio.cpp) Speaker volume and mute and microphone mute of the
    // device with the UVC id, which the selector brings to the front first;
    // the audio test, the microphone level, the speaker source and the
    // cameras' own link settings.
    QString getSpeakerValue(const QString &uvcId) override;
    void setSpeakerValue(const QString &uvcId, int volume) override;
    QString getSpeakerMute(const QString &uvcId) override;
    void setSpeakerMute(const QString &uvcId, int mute) override;
    QString getMicMuteState(const QString &uvcId) override;
    void setMicMuteState(const QString &uvcId, int mute) override;
    int recordAudio(const QString &uvcId, bool start) override;
    QString getMicLevel(const QString &uvcId) override;
    void setMicLevel(const QString &uvcId, int level) override;
    // The audio-test object kept from a record start to the next; null before.
    IfSpeakerPhone *audioTest() const { return audioTestObject.get(); }
    // The host of "rtsp://<host>/live_st1" (credentials before "@" dropped)
    // when it is an IPv4 or IPv6 address, else empty.
    static QString parseSpeakerphoneAddress(const QString &address);
    // The edge-device links a camera keeps (0 to 2) and a HALO80's record.
    QList<Link> readPtzLinkSettings(const QString &uvcId);
    Link readMicLinkSettings(const QString &uvcId);
    // The choice first, then ",<name>" per selectable output device.
    QString getSpeakerSources() override;
    bool setSpeakerSource(const QString &name, bool enable) override;
    // Where the virtual speaker's QUIC start goes (the host to send to);
    // without one the start is only logged.
    void setVirtualSpeakerStarter(std::function<void(const QString &host)> starter)
    {
        virtualSpeakerStarter = std::move(starter);
    }

signals:
    void updateImageCB(unsigned char *frame, int width, int height, int size, int channel, int channelType);
    void openLiveCamera(bool enabled, int cameraHeight);
    void openLiveStartup(bool isStartup);
    void openLiveFullScreen(bool enabled, int height);
    void NotifyVideoUsedbyOthers();
    void NotifyVideoChangeEvent();
    void NotifyRemoteAccess();
    void updateDiagnosticForm();
    void updateDiagnosticHaloForm();
    void removeDevice();
    void changeDevice(QString name, QString devicePath);
    void resetStyleSheet();
    void signalLanguage(int language);
    void changePosition(int x, int y);
    void enableCameraSelect(bool enabled);
    void getOpenGLEnable(bool enabled);
    void abortDiagnostic();
    void silentUpdate(QString zirName, QString Url, int ZirId);
    void sendVideoFrame(unsigned char *frame, int size, int width, int height, int chid = 0,
                        QString zirSN = QString());
    void genSettings(QString *htmlSetting);
    void changeLanguage(int languageIndex, int country);
    void factoryDefault(int keepIp, int keepPw, int zirId);
    void importSettings(QString cameraSettings);
    void setMicMute(int mute);
    void getMicMute(QString *muteStatus);
    void getDeviceStatus(QString *imagePath);
    void getDeviceCount(int *SpeakerphoneCount, int *MicrophoneCount);
    void getSpeakerDump(int zirId);
    void restoreFromTray();
    void sendVideoStop();
    void switchToUnScanStatus();
    void updateExpansionHaloDiagnostic();
    void UpdateKSCPercentage(int Percentage);
    void sendCommand(int commane, QVariant data1 = QVariant(), QVariant data2 = QVariant(),
                     QVariant data3 = QVariant(), QVariant data4 = QVariant(), QVariant data5 = QVariant(),
                     QVariant data6 = QVariant(), QVariant data7 = QVariant());
    void setCoordinate(int id, int x, int y, int z);
    void setPTZNotify(float pan, float tilt, float zRatio);
    void remoteISP(int running);
    void startVirtualSpeaker();
    void startWASAPI(bool isNeedExitWASAPI);

public slots:
    // The link engine's moves and the store's changes.
    void onPTZLinkTriggerGoPreset(int Preset, QString UVCID);
    void onPTZLinkTriggerGoPTZ(int Pan, int Tilt, int Zoom, QString UVCID, QString SpeakingUVCID, int GroupView,
                               bool CameraTargetChanged, int SDM2Mode, bool CameraChanged);
    void onGoPTZCheck();
    void onSetBestChannelByHalo();
    void onReloadPTZLink(QString unused = QString());
    // A remote stream ended: reopen it, retrying a failing address.
    void onProcessEOF(int streamId);
    // A firmware update ordered by the web page or the server for the camera
    // of that id; goes out as silentUpdate with its name and index.
    void onSilentUpdate(QString zirSN, QString Url);
    // A camera reboots for its firmware (true) and is back (false): the
    // selection made before comes back with the refreshed list.
    void onIspReboot(bool booting);
    void onUpdateDeviceList(bool updateSuffix = false, QString reloadDevSN = QString());
    void openPtzPanel();
    void openSettingPanel();
    void openDiagnosisPanel();
    void onTestCamera();
    void onFinishDiagnostic();
    void onSwitchToSettings();
    void onSwitchToPtz();
    void onSwitchToDiagnostic();
    void onSwitchToDeviceList();
    void onSwitchToDongleForm();
    void onUpdateDeviceSuffix(bool suffixExisted, QString suffix);
    void on_cameraButton_clicked();
    void onChangeCameraState(bool enable);
    void onResetStyleSheet(int language);
    void onSignalLanguage(int language);
    void onWindowClose();
    void showAutoUpdateDialog();
    void onCloseOtherWindow();
    void onChangePosition(int posX, int posY);
    void on_questionButton_clicked();
    void onOpenRemoteControl();
    void onCloseRemoteControl();
    void onPressRemoteControl(QString remind);
    void onSetFloatingPtzFormShow(bool mouseHover);
    void onWaitTimerTick();
    void onScreenResized(int screenNumber);
    void onScreenCountChanged(int count);
    void onAdjustFullScreen();
    void on_fullScreenButton_clicked();
    void onRefreshRemoteControlBackground();
    void onCheckNotify(bool used);
    void onDeviceAdd();
    void onDeviceRemove(QString devName);
    void onDeviceChange();
    void onRemoteIsp(int remoteIsp);
    void on_comboDevice_currentIndexChanged(int index);
    void onStatusTimeout();
    // Starts the wide view again on the current stream index (after a factory default).
    void onStart2rdStreaming();
    // The preview side of the frame road.
    void onUpdateImageCB(unsigned char *frame, int width, int height, int size, int chid, int channelType);
    void sendImg();
    // Writes "<path>//live.jpg" from the last picture made for the web page.
    void onCaptureCamera(QString path);
    void onSetStreamURL(QString url, bool fromConfig);
    void onStartGetSmartGallary();
    // The recording's 5 s check: rolls a 2 GiB file over to the next.
    void onRecordTimeout();
    // Starts the networked speakerphone's virtual speaker; always true.
    bool onstartVirtualSpeaker();
    // Re-applies the stored speaker source (3 s after the first device list).
    void onSetSpkSource();

private:
    // Construction steps, in the order they run.
    void createForm();
    void createToolBars();
    void createPages();
    void createDonglePages();
    // The executor's bundle and remote-update signals (after createExecutor).
    // (UiCameraWiring.cpp) every connection between the hub's parts.
    void connectParts();
    void connectAudioBridge();
    void connectToolBar();
    void connectTestToolBar();
    void connectPages();
    void connectExecutor();
    void connectTimers();
    void connectLink();
    void createMessageForm();

    // Panels
    enum class DeviceKind { Camera, Halo, ExpansionHalo, Zoltlink };
    DeviceKind currentDeviceKind() const;
    void setToolBarBackground(const QString &bar);
    void setTestToolBarBackground();
    void setPageAreaSheet(const QString &sheet);
    QString readRemoteRemind();
    void showOnly(std::initializer_list<Page> shown, std::initializer_list<Page> hidden);
    bool pageShown(Page slot) const;
    void showPage(Page slot, bool show);
    void checkPageButton(int which);
    void disableCameraControls();
    void setCameraButtonSheet(const QString &picture);
    void showRemoteAccessNote();
    // Full screen
    QRect hubScreenGeometry() const;
    void placeFullScreenControls(const QRect &screen);
    void placeWindowModeButton();
    void createCameraSide();
    void dropStream(int index);
    void createTimers();
    void connectDeviceEvents();
    void createExecutor();
    void createNetworkWatch();

    // Device list
    void syncStreams(const QList<UVCZirDeviceInfo> &list, const QString &reloadSerial);
    int comboItemOfUniqueId(const QString &uniqueId) const;

    // Lookups by UVC id
    int findCameraIndex(const QString &id) const;
    int cycleSelectorTo(const QString &id);
    QString selectedSerial() const;

    QString cameraText(int i, const QString &id, const char *firmwareVersion, const char *address);

    // The stream of the default camera object: the device list and the
    // device events come through it.
    IfStream *defaultStream = nullptr;
    // Per device-list position 0..7, made by the channel pairing.
    IfStream *streams[8] = {};
    // The wide-view picture thread of the OPT51 and OPT53.
    IfStreamWide *wideStream = nullptr;
    Ui_UiCamera *ui = nullptr;
    UiOrdinaryToolBar *ordinaryToolBar = nullptr;
    UiTestToolBar *testToolBar = nullptr;
    QWidget *pages[kPageCount] = {};
    UiSettingForm *settingForm = nullptr;
    UiDiagnosticForm *diagnosticForm = nullptr;
    UiSettingHaloForm *settingHaloForm = nullptr;
    UiDiagnosticHaloForm *diagnosticHaloForm = nullptr;
    UiSettingDongleForm *settingDongleForm = nullptr;
    UiSettingListForm *settingListForm = nullptr;
    IfSpeakerPhone *speakerDumper = nullptr;
    // The hub's own speakerphone interface (addresses of the speakerphones).
    IfPhone *phone = nullptr;
    // The Bluetooth interface of the command back end, made on first use.
    IfBluetooth *bluetooth = nullptr;
    IfBluetooth *bluetoothFor(int cameraIndex);
    // Passes a PTZ camera's remote keys on to the speakerphone.
    IfBridgeRemoteKey *keyBridge = nullptr;
    void createKeyBridge();
    UiFloatingPtzForm *floatingPtzForm = nullptr;
    // The combo of the form, under the name the device list uses.
    QComboBox *comboDevice = nullptr;
    UiCMSManager *cmsManager = nullptr;
    QWidget *parentWidget = nullptr;
    UiMsgForm *msgForm = nullptr;
    IniSettings ini;
    QPixmap pointerPixmap;
    QCursor pointerCursor;
    QTimer waitTimer;
    QTimer statusTimer;
    IfCamera *camera = nullptr;
    QString currentDeviceName;
    QString remoteRemind;
    QString deviceSuffix;
    QList<UVCZirDeviceInfo> deviceList;
    QList<StreamChannel> channels;
    UVCZirDeviceInfo currentCamera;
    int currentDeviceIndex = -1;
    bool backgroundMode = false;
    UiPtzForm *ptzForm = nullptr;
    bool cameraViewOn = false;
    bool rebooting = false;
    // The device combo's item data when a camera began to reboot.
    QString rebootSelection;
    bool testingCamera = false;
    bool fullScreen = false;
    bool floatingFormHovered = false;
    bool videoRunning = false;
    bool openedByStateChange = false;
    bool agentVideoOn = false;
    bool wideStreamOn = false;
    bool virtualStreamOn = false;
    bool multiStreamOn = false;
    bool virtualStreamVideo = false;
    bool videoUsedByOthers = false;
    QTimer goPtzCheckTimer;
    // The link store and engine, and the talker the engine steers to.
    DBTool *dbTool = nullptr;
    PTZLink *ptzLink = nullptr;
    std::unique_ptr<PTZLinkHub> linkQueries;
    std::unique_ptr<LinkEngineCommands> linkCommands;
    QString speakingUVCID;
    int lastTalkerPan = 0;
    int lastTalkerTilt = 0;
    int lastTalkerZoom = 0;
    void createLink();
    // Single shot to onStart2rdStreaming, made on the first factory default:
    // the wide view comes back once the reset camera answers again.
    QTimer *wideViewRestartTimer = nullptr;
    bool deviceSuffixExists = false;
    int sgMode = 0;
    int kscMode = 0;
    int savedKscMode = 0;
    int currentStreamIndex = -1;
    int remoteIspRunning = 0;
    int streamFps = 30;
    int streamWidth = 0;
    int streamHeight = 0;
    QTimer *sendImgTimer = nullptr;
    bool noVideo = false;
    // Set while a snapshot runs whose wait for frames is over.
    bool pictureWaitSpent = false;
    QTime startTime;
    QTimer *smartGalleryTimer = nullptr;
    QString lastDeviceName;
    QString keystoneVertices;
    QString streamUrls[8];
    // Per remote channel 0..7: its RTSP pull (made by the stream layout) and
    // its reconnect budget, -1 while no retry series runs.
    IfRemoteStream *remoteStreams[8] = {};
    int reconnectBudgets[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // The last RTSP check of each remote channel: 0 passed, else its error;
    // kNotChecked before the first. A channel that did not pass serves the
    // next virtual-stream start instead of a new one.
    static constexpr int kNotChecked = 1;
    int remoteChecks[8] = {kNotChecked, kNotChecked, kNotChecked, kNotChecked,
                           kNotChecked, kNotChecked, kNotChecked, kNotChecked};
    // Arms a reopen retry; a single shot on the hub unless a test steps it.
    std::function<void(int ms, std::function<void()> retry)> reconnectScheduler;
    bool webVideoConnected = false;
    QMetaObject::Connection webVideoConnection;
    void connectWebVideo(bool on);
    // The QUIC virtual speaker's stop (the audio part of the stream roads).
    void stopVirtualSpeaker();
    void createAudioBridge();
    void deleteAudioBridge();
    // A retry queued by a run that ended just before the speaker was
    // stopped must not start it again.
    void onQuicRetry();
    // The QUIC client's thread has ended: a start that waited for it runs.
    void onQuicRunEnded();
    void startQuicClient();
    AudioInput *audioInput = nullptr;
    VdAudioOutput *vmicOutput = nullptr;
    Server *audioServer = nullptr;
    zoltQUIC *quicClient = nullptr;
    // A start asked for while the previous run was still ending.
    bool quicStartPending = false;
    QString speakerphoneAddress;
    bool smartDirectorRunning = false;
    bool kscVideoRunning = false;
    // The camera index of the web video, which the keystone video feeds.
    int videoCameraIndex() const { return currentStreamIndex; }
    // The bytes of the last placeholder picture; they stay valid after the emission.
    QByteArray noFrameImage;

    // Camera-information reply
    QStringList lastZirInfo;
    int camsInfoCallCount = 0;
    int maxIndex = 0;
    QString lastCamsInfoText;

    // Audio road
    IfPhone *phoneObject();
    // Hands a host to the QUIC client of the virtual speaker (or the
    // starter set in its place).
    void startQuicVirtualSpeaker(const QString &host);
    void runQuicVirtualSpeaker(const QString &host);
    std::unique_ptr<IfSpeakerPhone> audioTestObject;
    std::function<void(const QString &host)> virtualSpeakerStarter;
    bool speakerSourceArmed = false;

    std::unique_ptr<CameraFirmwareFacts> firmwareFacts;
    // The network camera scan's listen-only object: its network changes
    // become NotifyVideoChangeEvent().
    std::unique_ptr<IfIpDeviceScanner> networkWatch;
    QPointer<QDialog> firmwareDialog;
    // Made by the first recording start; a child of the hub.
    HubRecorder *recorder = nullptr;
};
