#pragma once

#include "capture/CaptureDeviceProvider.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <mutex>

class QSocketNotifier;
class V4l2CaptureSession;
struct udev;
struct udev_device;
struct udev_monitor;

// The machine's cameras as V4L2 nodes: the capture nodes libudev lists (not
// uvcvideo's metadata nodes, not the program's own virtual camera), followed
// by a udev monitor for arrivals and removals. A USB camera's unique id is
// built from its place on the bus as the USB back end builds it, so both
// name one camera. Lives on the GUI thread, which gets the notifications;
// the lookups may be called from any thread.
class V4l2CaptureProvider : public CaptureDeviceProvider
{
    Q_OBJECT
public:
    explicit V4l2CaptureProvider(QObject *parent = nullptr);
    ~V4l2CaptureProvider() override;

    QList<CaptureDeviceInfo> discoverVideoDevices() const override;
    QList<CaptureDeviceInfo> devicesWithMediaType(bool video) const override;
    CaptureDeviceInfo deviceWithUniqueId(const QString &uniqueId) const override;
    CaptureDeviceInfo defaultDevice(bool video) const override;
    CaptureSession *createSession(const QString &preset, QObject *parent = nullptr) override;
    bool lockForConfiguration(const QString &uniqueId, QString *error = nullptr) override;
    void unlockForConfiguration(const QString &uniqueId) override;
    CaptureFormat activeFormat(const QString &uniqueId) const override;
    bool setActiveFormat(const QString &uniqueId, const CaptureFormat &format) override;
    bool setActiveFrameDurations(const QString &uniqueId, const CaptureDuration &minDuration,
                                 const CaptureDuration &maxDuration) override;
    CaptureDuration activeMinFrameDuration(const QString &uniqueId) const override;
    CaptureDuration activeMaxFrameDuration(const QString &uniqueId) const override;

    // The device's capture node; empty when it is not attached.
    QString nodeOf(const QString &uniqueId) const;
    // The format a stream of the device runs in for an output of that size:
    // the one chosen with setActiveFormat, else chooseFormat's.
    CaptureFormat streamFormat(const QString &uniqueId, int width, int height) const;
    // Of a device's formats, the one to stream for an output of that size:
    // that size (MJPEG first, as a bus carries more of it), else the
    // smallest larger one, else the largest.
    static CaptureFormat chooseFormat(const QList<CaptureFormat> &formats, int width, int height);

private:
    struct Entry
    {
        CaptureDeviceInfo info;
        QString node;
        QString syspath;
    };
    struct Config
    {
        bool locked = false;
        bool chosen = false;
        CaptureFormat format;
        CaptureDuration minDuration;
        CaptureDuration maxDuration;
    };

    void enumerate();
    void readMonitor();
    bool describe(udev_device *device, Entry *entry);
    void removeSyspath(const QString &syspath);
    QList<QPointer<V4l2CaptureSession>> liveSessions();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    mutable std::mutex m_lock; // m_entries and m_config
    QList<Entry> m_entries;
    QMap<QString, Config> m_config;
    QList<QPointer<V4l2CaptureSession>> m_sessions; // GUI thread
    QSet<QString> m_unopened;                       // nodes whose failure was said
};
