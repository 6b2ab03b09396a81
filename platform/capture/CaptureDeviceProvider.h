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

signals:
    void deviceWasConnected(const CaptureDeviceInfo &device);
    void deviceWasDisconnected(const CaptureDeviceInfo &device);
    void inputPortFormatDescriptionDidChange(const CaptureFormat &format);
};
