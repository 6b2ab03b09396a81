#pragma once

#include "DeviceBinding.h"
#include "ExHidReport.h"
#include "HidExchangeLock.h"
#include "MacCamera.h"
#include "UVCZirDeviceInfo.h"
#include "UvcControlPath.h"
#include "VendorHidChannel.h"

#include "MacCameraManager.h"
#include "MacHidDeviceManager.h"
#include "MacHotKeyManager.h"
#include "MacAudioMgr.h"

#include "FrameCallbacks.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CaptureSession;
class QTimer;

// The per-device back end of the camera object: the camera (capture side and
// UVC requests) and the HID interface of one device, with the property,
// extension-unit, vendor HID and generic HID operations on them. One per
// device key; MacUVCZir keeps them, always through shared pointers. No
// virtual operations.
//
// A facade over three parts: DeviceBinding (which device it is bound to and
// how it finds, selects and pairs it), UvcControlPath (standard controls,
// ranges and extension-unit requests) and VendorHidChannel (the maker's HID
// reports). The audio, volume and virtual-camera notices stay here.
class MacUVCZirOC : public std::enable_shared_from_this<MacUVCZirOC>
{
public:
    // The master's plain callbacks, installed on the managers.
    struct MasterCallbacks
    {
        MacCameraManager::DeviceCallback deviceConnected = nullptr;
        MacCameraManager::DeviceCallback deviceDisconnected = nullptr;
        MacHidDeviceManager::ReadyCallback hidReady = nullptr;
        MacHidDeviceManager::RemoveCallback hidRemoved = nullptr;
        MacHotKeyManager::HotKeyCallback hotKey = nullptr;
    };
    using CameraPtr = MacCameraManager::CameraPtr;
    using HidPtr = MacHidDeviceManager::DevicePtr;

    // The master (255) installs the callbacks on the managers; its own
    // handlers on them reach it only through create, which can hand them a
    // weak reference.
    explicit MacUVCZirOC(int deviceId, const MasterCallbacks *callbacks = nullptr);
    static std::shared_ptr<MacUVCZirOC> create(int deviceId, const MasterCallbacks *callbacks = nullptr);
    ~MacUVCZirOC();
    MacUVCZirOC(const MacUVCZirOC &) = delete;
    MacUVCZirOC &operator=(const MacUVCZirOC &) = delete;

    // The relays at the master's construction (MacUVCZirOCAudioRelay.cpp):
    // below system version 13, with the virtual camera chosen at
    // installation, installs both relays (or registers when both are
    // there) and starts the play-through application.
    static void installRelayHelpers();
    static void startPlayThroughApp();

    // Model rules.
    static QString modelNameForCamera(const MacCameraCapture &camera, const MacCamera *control);

    // Identity and pairing
    std::string getDeviceUniqueId();
    void setCurrentHidDevice();

    // Device selection, list and presence
    bool setDevice(const QString &path);
    QString getSerialNumber();
    QList<UVCZirDeviceInfo> getDeviceList();
    bool findVendorDevice();
    void connectNewDevice();
    void removeDevice(const char *uniqueIdText);
    // Whether the device this back end served is attached now (by unique id
    // among the cameras and HID devices).
    bool isDevicePresent();

    // Extension unit and standard controls
    int getExProperty(int selector, void *buffer, int length, int kind);
    int setExProperty(int selector, const void *data, int length, int kind);
    int getProperty(int controlId, int *value);
    int setProperty(int controlId, int value, int flag);
    int getPropertyRange(int controlId, int *min, int *max, int *def);

    // Vendor HID reports
    int setExHidProperty(const char *report, int length);
    int setExHidReport(const char *report, int length, int mode);
    int getExHidReport(ExHidReport *record, int length);
    int setHidProperty(int selector, const void *data, int length, int tag);
    int hidRead(int selector, void *destination, int length, int mode);
    void flushHidBuffer(const unsigned char *report, bool check);

    // HID operations
    int getUACHidProperty(int selector, void *buffer, int length);
    int setUACHidProperty(int selector, const void *data, int length);
    int getGenHidProperty(int reportId, int tag, void *buffer, int length);
    int setGenHidProperty(int reportId, int tag, int selector, const void *data, int length);
    int setGenHidProperty2(int reportId, int tag, const void *data, int length);
    int sendHidCommand(int first, int second);
    void reOpenHid(int type);
    void flushHidReports();
    void setHidBlocked(bool blocked);
    // The exchange lock of the HID device now in use.
    HidExchangeHold holdHidExchange();

    // Microphone test recording: the helper records the device's audio and
    // stops after 10 s; playAudio plays the last recording (1) or fails (-1).
    int startAudioRecording(MacAudioMgr::AudioLevelCallback levelCallback);
    int playAudio();

    // Volume and mute of the system audio devices
    int getSpeakerVolume();
    int getOutputVolumeBySerial(const QString &serial);
    int setSpeakerVolume(int volume);
    int getMicVolume();
    int processMicMute(int set, int *mute);
    int getSpeakerMuteState();
    int getMicMuteState();
    int setMicMute(int mute);

    // Capture sessions: the live stream of the selected camera, the keystone
    // session on the same camera (never both running), and the smart
    // director's session over several cameras.
    int originalVideoStream(int index, int width, int height);
    int originalStopVideoStream();
    void resetVideoOutput();
    int startKSCStream(int index, int width, int height);
    int stopKSCStream();
    int startMultiUVCStream(int width, int height);
    int stopMultiUVCStream();
    // A copy of the selected camera's latest frame, valid until the next
    // call; null before the first frame.
    const void *getFrameSnapshot();
    int setVideoCallback(VideoFrameCallback callback, int user);
    int setVirtualCameraCallback(VZirFrameCallback callback, int user);
    // Each answers -1 and keeps the callback it has when given null, else 0.
    int setAudioCallback(MacAudioMgr::AudioLevelCallback callback);
    int setDeviceConnectedCallback(MacCameraManager::DeviceCallback callback);
    int setDeviceDisconnectedCallback(MacCameraManager::DeviceCallback callback);
    int setHidReadyCallback(MacHidDeviceManager::ReadyCallback callback);
    int setHidRemovedCallback(MacHidDeviceManager::RemoveCallback callback);
    int setHotKeyCallback(MacHotKeyManager::HotKeyCallback callback);
    bool isLiveSessionRunning() const;
    bool isKscSessionRunning() const;
    bool isVirtualSessionRunning() const;
    // The start and stop texts of the last second ("start(0)", "stop(0)").
    QStringList recentEvents() const;

    // Virtual camera and smart director
    void setRtspStream(bool enable, const QString &url);
    bool isRtspEnabled() const { return rtspEnabled; }
    int startVirtualStream();
    void setSmartDirectorEnable(bool on);
    void setSmartDirectorLayout(int layout);
    void clearSmartDirectorSequence(bool on);
    void setSmartDirectorSources(const QStringList &sources);
    void sendSdRtspUrls(const QStringList &urls);
    bool isSmartDirectorEnable();
    bool isSmartDirectorUvcEnable();

    // Small operations
    void setExPropertyViaHid(bool on) { exPropertyViaHid = on; }
    // Tells the virtual-camera plug-in the frame format ("XPC_Plugin_mode=0"
    // for NV12, "=1" for 32-bit pixels).
    void setNV12Mode(bool on);
    // "EXIT" to the virtual-camera relay's clients.
    void notifyPluginExit();
    // "SWITCH_CAMERA=CLEAR" now, "VIRTUALSTREAM_ENABLE=NO" from the main
    // event loop, so the first reaches the relay first.
    void stopVirtualStream();
    bool isNV12Mode() const { return nv12Mode; }
    void setVirtualStreamMode(int mode) { virtualStreamMode = mode; }
    int getVirtualStreamMode() const { return virtualStreamMode; }
    void enableHotKey(bool on);

    // Read by the camera object.
    int deviceIdValue() const;
    void setDeviceIdValue(int id);
    UVCZirDeviceInfo deviceRecord() const;
    QString nameValue() const;
    QString serialNumberValue() const;
    std::string uniqueIdValue() const;
    bool hidBlockedValue() const { return hidBlocked; }
    int hidDeviceTypeValue() const;
    QString hidUniqueIdValue() const;
    bool isInitialized() const;
    bool hasCamera() const;
    bool hasHidDevice() const;

private:
    void installMasterHandlers();
    void installPlayThroughHandlers();
    // Session helpers; callers hold sessionLock.
    void chooseSize(const CameraPtr &cam, int width, int height, bool installCallback);
    bool addOutput(CaptureSession *session, const CameraPtr &cam);
    void dropLiveSession();
    bool makeLiveSession(const CameraPtr &cam);
    void startRecentTimer();
    void recordSwitchEvent(bool start);
    // Kind-1 extension-unit requests of selectors 0..6 go as vendor HID
    // reports where the device takes them so.
    bool extensionUnitOverHid(const UVCZirDeviceInfo &record, int selector, int kind) const;

    MacCameraManager *const cameraManager;
    MacHidDeviceManager *const hidDeviceManager;
    MacHotKeyManager *const hotKeyManager;
    DeviceBinding binding;
    UvcControlPath uvc;
    VendorHidChannel hid;

    std::atomic<bool> exPropertyViaHid{true};
    std::atomic<bool> nv12Mode{true};
    std::atomic<bool> hidBlocked{false};
    std::atomic<int> virtualStreamMode{0};
    std::atomic<bool> isFullHD{true};
    std::atomic<MacAudioMgr *> audioManager{nullptr};
    // Shared with the delayed stop, which may run after the back end is gone.
    std::shared_ptr<std::atomic<bool>> recordingDone = std::make_shared<std::atomic<bool>>(false);

    MacCameraManager::DeviceCallback arrivalCallback = nullptr;
    std::atomic<MacAudioMgr::AudioLevelCallback> audioLevelCallback{nullptr};
    std::atomic<bool> rtspEnabled{false};

    mutable std::recursive_mutex sessionLock;
    // Guarded by sessionLock. Each session's delegates are the cameras held beside it.
    std::unique_ptr<CaptureSession> captureSession;
    CameraPtr sessionCamera;
    std::unique_ptr<CaptureSession> kscSession;
    CameraPtr kscCamera;
    std::unique_ptr<CaptureSession> multiSession;
    QList<CameraPtr> pendingArray;
    bool multiStreamRunning = false;
    std::unique_ptr<CaptureSession> virtualSession;
    CameraPtr virtualCamera;
    int captureWidth = 320;
    int captureHeight = 180;
    int frameRate = 30;
    VideoFrameCallback videoCallback = nullptr;
    VZirFrameCallback vZirCallback = nullptr;
    int callbackUser = 0;
    QByteArray snapshot;

    // Stream starts and stops of the last second, guarded by their own lock;
    // recentTimer (made at construction, run on the GUI thread) empties them
    // each second and shares them, so a tick never outlives them.
    struct SwitchEvents
    {
        std::mutex lock;
        QStringList texts;
    };
    const std::shared_ptr<SwitchEvents> recentArray = std::make_shared<SwitchEvents>();
    std::unique_ptr<QTimer> recentTimer;
};
