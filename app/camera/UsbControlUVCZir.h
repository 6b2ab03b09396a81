#pragma once

#include "MacCamera.h"
#include "UVCZir.h"

#include "usb/UsbTypes.h"

#include <memory>
#include <mutex>

// A camera object that reaches its camera only through USB control
// requests: standard controls by id with their ranges, and extension-unit
// reads and writes with the unit chosen by model. The registry makes
// MacUVCZir objects; this lighter object remains for callers and tests that
// want a camera object without the platform managers, so its HID, capture,
// audio and virtual-camera operations answer failure (or do nothing).
//
// Index 255 (the master) drives the selected camera, else the first of the
// maker's cameras on the bus; index i drives the i-th of them, following
// whichever camera is at that position now. The master turns USB arrival
// and removal of cameras into deviceChange, then deviceAdd or deviceRemove.
class UsbControlUVCZir : public UVCZir
{
    Q_OBJECT
public:
    // The registry's factory: null for an index beyond the attached cameras.
    static UVCZir *create(int index);

    explicit UsbControlUVCZir(int index);
    ~UsbControlUVCZir() override;

    int cameraIndex() const { return m_index; }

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

signals:
    void deviceAdd() override;
    void deviceRemove(QString devName) override;
    void deviceChange() override;
    void updateVolume(int volume) override;
    void keyPressed(int key, bool pressed) override;

private:
    struct Binding
    {
        std::shared_ptr<MacCamera> camera;
        UVCZirDeviceInfo info;
    };
    // The camera now at this object's position, bound afresh when another
    // device took the position; no camera: null.
    Binding current();
    void onUsbArrived(const UsbDevicePtr &device);
    void onUsbRemoved(const UsbDevicePtr &device);

    const int m_index;
    std::mutex m_lock;
    Binding m_binding;
    QString m_selectedUniqueId;
    bool m_hidBlocked = false;
    bool m_hotKeys = false;
    bool m_nv12 = true;
    bool m_exViaHid = true;
    int m_virtualStreamMode = 0;
    VideoFrameCallback m_videoCallback = nullptr;
    VZirFrameCallback m_vzirCallback = nullptr;
};
