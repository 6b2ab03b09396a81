#pragma once

#include "usb/UsbBackend.h"

#include "sim/SimDevice.h"

#include <QMap>

#include <mutex>

class SimUsbDevice;

// USB devices of the simulated world: every attached SimDevice is a USB
// device; one with a UVC facet has a VideoControl and a VideoStreaming
// interface whose class requests reach that facet (and its request log).
class SimUsbBackend : public UsbBackend
{
    Q_OBJECT
public:
    SimUsbBackend();

    QList<UsbDevicePtr> devices() override;

private:
    std::shared_ptr<SimUsbDevice> wrap(const SimDevicePtr &device);

    std::mutex m_lock;
    // One wrapper per simulated device, so an interface's open state is
    // shared by everyone who found it.
    QMap<SimDevice *, std::shared_ptr<SimUsbDevice>> m_wrappers;
};
