#pragma once

#include "UdevWatch.h"
#include "usb/UsbBackend.h"

#include <QMap>
#include <QString>

#include <memory>
#include <mutex>

class LinuxUsbDevice;

// The machine's USB devices from libudev: enumerated once, then kept by a
// monitor thread that emits deviceArrived and deviceRemoved there (the
// thread that changed the device set). A udev context without a monitor
// (no udev daemon) still lists the devices present at start.
class LinuxUsbBackend : public UsbBackend
{
    Q_OBJECT
public:
    LinuxUsbBackend();
    ~LinuxUsbBackend() override;

    QList<UsbDevicePtr> devices() override;

    // The device of that sysfs folder, null when it is not attached.
    std::shared_ptr<LinuxUsbDevice> deviceAt(const QString &sysPath) const;

private:
    void handleEvent(udev_device *d, const QByteArray &action);

    mutable std::mutex m_lock;
    QMap<QString, std::shared_ptr<LinuxUsbDevice>> m_devices; // by sysfs path
    // Last: its thread ends first.
    UdevWatch m_watch;
};
