#pragma once

#include "CaptureSession.h"
#include "CaptureTypes.h"

#include <QObject>

// Discovery of capture devices, their hot-plug notifications, and sessions.
// Notifications are emitted on the GUI thread.
class CaptureDeviceProvider : public QObject
{
    Q_OBJECT
public:
    explicit CaptureDeviceProvider(QObject *parent = nullptr) : QObject(parent) {}

    using Factory = CaptureDeviceProvider *(*)();

    // The process's provider: the one set with setInstance, otherwise the one
    // the registered factory made on first use.
    static CaptureDeviceProvider *instance();
    // Replaces the process's provider (not owned); null restores the installed one.
    static void setInstance(CaptureDeviceProvider *provider);
    // Registers the factory of the process's provider (Platform::install()).
    static void install(Factory factory);

    // External video devices (the device-discovery query).
    virtual QList<CaptureDeviceInfo> discoverVideoDevices() const = 0;
    // Every attached device with that media, video or audio.
    virtual QList<CaptureDeviceInfo> devicesWithMediaType(bool video) const = 0;
    virtual CaptureDeviceInfo deviceWithUniqueId(const QString &uniqueId) const = 0;
    virtual CaptureDeviceInfo defaultDevice(bool video) const = 0;

    // A new session, owned by the caller.
    virtual CaptureSession *createSession(const QString &preset, QObject *parent = nullptr) = 0;

    // Device configuration. Changes need the lock, which another client of
    // the device may hold: lockForConfiguration then fails with its reason.
    virtual bool lockForConfiguration(const QString &uniqueId, QString *error = nullptr);
    virtual void unlockForConfiguration(const QString &uniqueId);
    // The device's active format: its first format until one is chosen.
    virtual CaptureFormat activeFormat(const QString &uniqueId) const;
    // Both setters are ignored without the lock, or for a format the device lacks.
    virtual bool setActiveFormat(const QString &uniqueId, const CaptureFormat &format);
    virtual bool setActiveFrameDurations(const QString &uniqueId, const CaptureDuration &minDuration,
                                         const CaptureDuration &maxDuration);
    // The active minimum and maximum frame durations; invalid until set.
    virtual CaptureDuration activeMinFrameDuration(const QString &uniqueId) const;
    virtual CaptureDuration activeMaxFrameDuration(const QString &uniqueId) const;

signals:
    void deviceWasConnected(const CaptureDeviceInfo &device);
    void deviceWasDisconnected(const CaptureDeviceInfo &device);
    void inputPortFormatDescriptionDidChange(const CaptureFormat &format);
};
