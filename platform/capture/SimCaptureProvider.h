#pragma once

#include "CaptureDeviceProvider.h"

#include <QList>
#include <QPointer>

class SimCaptureSession;

// The simulated capture side: a list of attached devices that a test (or the
// simulated device world) attaches and detaches, hot-plug notifications on
// the GUI thread, and sessions that render the moving test picture.
class SimCaptureProvider : public CaptureDeviceProvider
{
    Q_OBJECT
public:
    explicit SimCaptureProvider(QObject *parent = nullptr);
    static SimCaptureProvider *shared();

    QList<CaptureDeviceInfo> discoverVideoDevices() const override;
    QList<CaptureDeviceInfo> devicesWithMediaType(bool video) const override;
    CaptureDeviceInfo deviceWithUniqueId(const QString &uniqueId) const override;
    CaptureDeviceInfo defaultDevice(bool video) const override;
    CaptureSession *createSession(const QString &preset, QObject *parent = nullptr) override;

    // Attaching while the provider is in use posts the connected notification.
    void attachDevice(const CaptureDeviceInfo &device, bool notify = true);
    void detachDevice(const QString &uniqueId, bool notify = true);
    // A capture input port changed its format description.
    void changeInputFormat(const CaptureFormat &format);
    void detachAll();

    bool isAttached(const QString &uniqueId) const;
    // Sessions made so far that still exist.
    QList<SimCaptureSession *> sessions() const;

private:
    QList<CaptureDeviceInfo> m_devices;
    QList<QPointer<SimCaptureSession>> m_sessions;
};
