#pragma once

#include "MacUVCZirOC.h"
#include "UVCZir.h"

#include <QList>

#include <memory>
#include <mutex>
#include <string>

// The camera object of one index: it finds the back end of the device now at
// its index among the process's back ends (one per device key) and hands
// every operation to it. The master instance (255) is made first; it alone
// turns the managers' arrival, removal, HID and hot-key callbacks into the
// signals deviceChange (always first), then deviceAdd, deviceRemove or
// keyPressed.
//
// The back ends are shared: an operation keeps its back end alive while it
// runs, and the map's lock serialises lookups, insertions and erasures from
// the GUI, PTZ and poller threads.
class MacUVCZir : public UVCZir
{
    Q_OBJECT
public:
    // The registry's factory: null for an index not below the device list's length.
    static UVCZir *create(int index);

    explicit MacUVCZir(int index);
    ~MacUVCZir() override;

    int cameraIndex() const { return m_cameraIndex; }
    QString serialNumberValue() const;

    // The back end of this instance's device; never null.
    std::shared_ptr<MacUVCZirOC> getMacUVCZirOCByDeviceId(std::string key);

    // The last device list of the master.
    static QList<UVCZirDeviceInfo> deviceList();
    // Keys of the back ends now kept, for diagnostics and tests.
    static QStringList backEndKeys();

    // Plain callbacks the master installs on the managers.
    static void onDeviceConnected(const char *uniqueId);
    static void onDeviceDisconnected(const char *uniqueId);
    static void onHidDeviceReady();
    static void onHidDeviceRemoved(const char *uniqueId);
    static void onHotKey(int key);

    int setDevice(const QString &devicePath) override;
    int getExProperty(int selector, void *buffer, int length, int unitKind) override;
    int setExProperty(int selector, const void *data, int length, int unitKind) override;
    int getProperty(int controlId, int *value) override;
    int setProperty(int controlId, int value, int flag) override;

    int getUACHidProperty(int selector, void *buffer, int length) override;
    int setUACHidProperty(int selector, const void *data, int length) override;
    int getGenHidProperty(int reportId, int tag, void *buffer, int length, int timeoutMs) override;
    int setGenHidProperty(int reportId, int tag, int selector, const void *data, int length) override;
    int setGenHidProperty2(int reportId, int tag, const void *data, int length) override;
    int sendHidCommand(int a, int b) override;
    int setExHidProperty(const char *report, int length) override;
    int setExHidReport(const char *report, int length, int mode) override;
    int getExHidReport(ExHidReport *record, int length) override;
    int getPropertyRange(int controlId, int *min, int *max, int *def) override;

    int startVideoStream(int index, int width, int height) override;
    int stopVideoStream() override;
    int setVideoCallback(VideoFrameCallback callback, int user) override;
    const void *getFrameSnapshot() override;

    int findVendorDevice() override;
    void setExPropertyViaHid(bool on) override;
    void enableHotKey(bool on) override;
    void reOpenHid(int type) override;
    void flushHidReports() override;
    void setHidBlocked(bool blocked) override;
    QList<UVCZirDeviceInfo> getDeviceList() override;
    QString getSerialNumber() override;
    UVCZirDeviceInfo getDeviceInfo() override;
    int getHidDeviceType() override;
    QString getHidUniqueId() override;
    QString getCurrentSerialNumber() override;
    bool isHidBlocked() override;
    void resetVideoOutput() override;

    int startAudioRecording(unsigned seconds, const QString &path) override;
    int playAudio(const QString &path) override;
    int getSpeakerVolume() override;
    int getOutputVolumeBySerial(const QString &serial) override;
    int setSpeakerVolume(int volume) override;
    int getMicVolume() override;
    int processMicMute(int set, int *mute) override;
    int getSpeakerMuteState() override;
    int getMicMuteState() override;
    int setMicMute(int mute) override;

    void setRtspStream(bool enable, const QString &url) override;
    int startVirtualStream() override;
    void stopVirtualStream() override;
    void releaseDevice() override;
    int setVirtualCameraCallback(VZirFrameCallback callback, int user) override;
    void setNV12Mode(bool on) override;
    bool isNV12Mode() override;
    void setVirtualStreamMode(int mode) override;
    int getVirtualStreamMode() override;
    void setPlaySoundsDevice(const QString &device) override;
    void notifyPluginExit() override;
    int startKSCStream(int index, int width, int height) override;
    int stopKSCStream() override;
    void sendSdRtspUrls(QStringList urls) override;
    void setSmartDirectorEnable(bool on) override;
    void setSmartDirectorLayout(int layout) override;
    void clearSmartDirectorSequence(bool on) override;
    void setSmartDirectorSources(QStringList sources) override;
    bool isSmartDirectorUvcEnable() override;
    bool isSmartDirectorEnable() override;
    void startAudioPlayThrough() override;
    void stopAudioPlayThrough() override;
    int startMultiUVCStream(int width, int height) override;
    int stopMultiUVCStream() override;

    HidExchangeHold holdHidExchange() override;

signals:
    void deviceAdd() override;
    void deviceRemove(QString devName) override;
    void deviceChange() override;
    void updateVolume(int volume) override;
    void keyPressed(int key, bool pressed) override;

public slots:
    void onSendAddSignal();
    void onSendRemoveSignal();

private:
    std::shared_ptr<MacUVCZirOC> backEnd();
    void emitDeviceRemovedSignals();
    static void refreshDeviceList();
    static void removalCallback(const char *callbackName, const char *uniqueId);

    const int m_cameraIndex;
    mutable std::mutex m_memberLock;
    QString serialNumber;
    std::string deviceKey;
    QString lastDeviceName;     // master only
    std::string removedDeviceKey; // master only
};
