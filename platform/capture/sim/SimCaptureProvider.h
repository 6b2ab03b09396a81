#pragma once

#include "capture/CaptureDeviceProvider.h"

#include "sim/SimDevice.h"

#include <QList>
#include <QPointer>

class SimCaptureSession;
class SimVideoFacet;
class SimWorld;

// The simulated capture side: a list of attached devices that a test (or the
// simulated device world) attaches and detaches, hot-plug notifications on
// the GUI thread, and sessions that render the moving test picture.
class SimCaptureProvider : public CaptureDeviceProvider
{
    Q_OBJECT
public:
    explicit SimCaptureProvider(QObject *parent = nullptr);
    // The process's provider, following the simulated device world.
    static SimCaptureProvider *shared();

    // Follows the world from now on: its devices with a frame source (or a
    // UVC facet, which gets the default one) are cameras, those with audio
    // endpoints audio devices; arrivals and removals are notified.
    void bindToWorld(SimWorld *world);
    // The frame source of an attached device of the world, if it has one.
    SimVideoFacet *frameSourceFor(const QString &uniqueId) const;
    static CaptureDeviceInfo infoFor(const SimDevice &device);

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
    void worldDeviceAttached(const SimDevicePtr &device);
    void worldDeviceDetached(const SimDevicePtr &device);

    SimWorld *m_world = nullptr;
    QList<CaptureDeviceInfo> m_devices;
    QList<QPointer<SimCaptureSession>> m_sessions;
};
