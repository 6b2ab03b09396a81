#pragma once

#include "CaptureTypes.h"
#include "sim/SimDevice.h"

#include <QObject>

class SimCaptureProvider;
class SimWorld;

// Keeps a simulated capture provider in step with the simulated device
// world: every attached device with UVC units is a video capture device,
// with the identity the capture side reports for a USB camera (its unique
// id, a model id that names the decimal USB ids, its name), arriving and
// leaving with the device.
class SimWorldCaptureFeed : public QObject
{
    Q_OBJECT
public:
    SimWorldCaptureFeed(SimWorld *world, SimCaptureProvider *provider, QObject *parent = nullptr);

    // The capture identity of a world device; invalid for a device without UVC units.
    static CaptureDeviceInfo captureDeviceOf(const SimDevice &device);

private:
    void onAttached(const SimDevicePtr &device);
    void onDetached(const SimDevicePtr &device);

    SimCaptureProvider *m_provider;
};
