#pragma once

#include "ExHidReport.h"
#include "HidExchangeLock.h"
#include "UVCZirDeviceInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include <pthread.h>

// Frame callbacks: the frame bytes are valid only during the call.
using VideoFrameCallback = void (*)(const unsigned char *frame, unsigned width, unsigned height,
                                    unsigned byteSize, int streamNum, int channelId, int channelType);
using VZirFrameCallback = void (*)(const unsigned char *frame, unsigned width, unsigned height,
                                   unsigned rowStride, int streamNum, int channelId, int channelType);

// The camera back end as the rest of the program sees it: one object per
// camera index (0..7, or 255 for the master instance that owns the hot-plug
// callbacks), created and owned by UVCZirRegistry.
//
// Int results are 0 on success and -1 on failure unless noted. The class has
// no meta-object of its own: the signals are pure virtual here and an
// implementation declares them as its Qt signals, so receivers connect by the
// string signatures SIGNAL(deviceAdd()), SIGNAL(deviceRemove(QString)),
// SIGNAL(deviceChange()), SIGNAL(keyPressed(int,bool)), SIGNAL(updateVolume(int)).
//
// The registry owns the objects through shared pointers, so code reached
// from other threads (the managers' callbacks) holds an object with
// weak_from_this instead of a raw pointer.
class UVCZir : public QObject, public std::enable_shared_from_this<UVCZir>
{
public:
    explicit UVCZir(QObject *parent = nullptr);
    ~UVCZir() override;

    // Device selection and extension unit
    virtual int setDevice(const QString &devicePath) = 0; // 1 when a device was taken, else 0
    virtual int getExProperty(int selector, void *buffer, int length, int unitKind) = 0;
    virtual int setExProperty(int selector, const void *data, int length, int unitKind) = 0;
    virtual int getProperty(int controlId, int *value) = 0;
    virtual int setProperty(int controlId, int value, int flag) = 0;

    // HID
    virtual int getUACHidProperty(int selector, void *buffer, int length) = 0;
    virtual int setUACHidProperty(int selector, const void *data, int length) = 0;
    // Holds hidReadMutex for the whole call.
    virtual int getGenHidProperty(int reportId, int tag, void *buffer, int length, int timeoutMs) = 0;
    // Both hold hidWriteMutex for the whole call.
    virtual int setGenHidProperty(int reportId, int tag, int selector, const void *data, int length) = 0;
    virtual int setGenHidProperty2(int reportId, int tag, const void *data, int length) = 0;
    virtual int sendHidCommand(int a, int b) = 0;
    virtual int setExHidProperty(const char *report, int length) = 0; // status 0..12, or -1
    virtual int setExHidReport(const char *report, int length, int mode) = 0;
    virtual int getExHidReport(ExHidReport *record, int length) = 0;
    virtual int getPropertyRange(int controlId, int *min, int *max, int *def) = 0;

    // Video
    virtual int startVideoStream(int index, int width, int height) = 0;
    virtual int stopVideoStream() = 0;
    virtual int setVideoCallback(VideoFrameCallback callback, int user) = 0;
    virtual const void *getFrameSnapshot() = 0;

    // Device state and lookup
    virtual int findVendorDevice() = 0;
    virtual void setExPropertyViaHid(bool on) = 0;
    virtual void enableHotKey(bool on) = 0;
    virtual void reOpenHid(int type) = 0;
    virtual void flushHidReports() = 0;
    virtual void setHidBlocked(bool blocked) = 0;
    virtual QList<UVCZirDeviceInfo> getDeviceList() = 0;
    virtual QString getSerialNumber() = 0;
    virtual UVCZirDeviceInfo getDeviceInfo() = 0;
    virtual int getHidDeviceType() = 0;
    virtual QString getHidUniqueId() = 0;
    virtual QString getCurrentSerialNumber() = 0;
    virtual bool isHidBlocked() = 0;
    virtual void resetVideoOutput() = 0;

    // Audio
    virtual int startAudioRecording(unsigned seconds, const QString &path) = 0;
    virtual int playAudio(const QString &path) = 0; // 1 on success
    virtual int getSpeakerVolume() = 0;
    virtual int getOutputVolumeBySerial(const QString &serial) = 0;
    virtual int setSpeakerVolume(int volume) = 0;
    virtual int getMicVolume() = 0;
    virtual int processMicMute(int set, int *mute) = 0;
    virtual int getSpeakerMuteState() = 0;
    virtual int getMicMuteState() = 0;
    virtual int setMicMute(int mute) = 0;

    // Virtual camera, RTSP and smart director
    virtual void setRtspStream(bool enable, const QString &url) = 0;
    virtual int startVirtualStream() = 0;
    virtual void stopVirtualStream() = 0;
    virtual void releaseDevice() = 0;
    virtual int setVirtualCameraCallback(VZirFrameCallback callback, int user) = 0;
    virtual void setNV12Mode(bool on) = 0;
    virtual bool isNV12Mode() = 0;
    virtual void setVirtualStreamMode(int mode) = 0;
    virtual int getVirtualStreamMode() = 0;
    virtual void setPlaySoundsDevice(const QString &device) = 0;
    virtual void notifyPluginExit() = 0;
    virtual int startKSCStream(int index, int width, int height) = 0;
    virtual int stopKSCStream() = 0;
    virtual void sendSdRtspUrls(QStringList urls) = 0;
    virtual void setSmartDirectorEnable(bool on) = 0;
    virtual void setSmartDirectorLayout(int layout) = 0;
    virtual void clearSmartDirectorSequence(bool on) = 0;
    virtual void setSmartDirectorSources(QStringList sources) = 0;
    virtual bool isSmartDirectorUvcEnable() = 0;
    virtual bool isSmartDirectorEnable() = 0;
    virtual void startAudioPlayThrough() = 0;
    virtual void stopAudioPlayThrough() = 0;
    virtual int startMultiUVCStream(int width, int height) = 0;
    virtual int stopMultiUVCStream() = 0;

    // Signals (declared as Qt signals by the implementation)
    virtual void deviceAdd() = 0;
    virtual void deviceRemove(QString devName) = 0;
    virtual void deviceChange() = 0;
    virtual void keyPressed(int key, bool pressed) = 0;
    virtual void updateVolume(int volume) = 0;

    // Holds the exchange lock of the HID device in use, so a caller keeps a
    // request and its reply together against every other user of that
    // device. Holds nothing where there is no HID device.
    virtual HidExchangeHold holdHidExchange() { return HidExchangeHold(); }

    // Audio levels 0..1 reported as whole percent: (level + 0.005) x 100.
    static int volumeToPercent(double level);

protected:
    // Error-checking mutexes: a thread that locks twice gets an error
    // instead of hanging. Generic HID reads take the first, writes the second.
    pthread_mutex_t hidReadMutex;
    pthread_mutex_t hidWriteMutex;
};

// Holds one of the HID mutexes for a scope, on every return path.
class UVCZirMutexLocker
{
public:
    explicit UVCZirMutexLocker(pthread_mutex_t *m) : m_mutex(m), m_locked(pthread_mutex_lock(m) == 0) {}
    ~UVCZirMutexLocker()
    {
        if (m_locked)
            pthread_mutex_unlock(m_mutex);
    }
    bool isLocked() const { return m_locked; }
    UVCZirMutexLocker(const UVCZirMutexLocker &) = delete;
    UVCZirMutexLocker &operator=(const UVCZirMutexLocker &) = delete;

private:
    pthread_mutex_t *m_mutex;
    bool m_locked;
};
