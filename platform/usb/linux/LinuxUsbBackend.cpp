/*
 * Keeps a map of attached USB devices by sysfs path, filled once by enumeration and then updated
 * from udev events. An add event stores a device, a remove event takes it out, and the matching
 * signal follows. The map is touched only under m_lock, and signals go out after the lock is
 * released, so a directly connected slot may call devices() or deviceAt() without deadlock.
 */
#include "LinuxUsbBackend.h"

#include "LinuxUsbDevice.h"

#include <QLoggingCategory>

#include <algorithm>
#include <libudev.h>

Q_DECLARE_LOGGING_CATEGORY(lcLinuxUsb)

namespace {
bool isUsbDevice(udev_device *d)
{
    const char *type = udev_device_get_devtype(d);
    return type && qstrcmp(type, "usb_device") == 0;
}
} // namespace

LinuxUsbBackend::LinuxUsbBackend() : m_watch("usb", "usb_device", lcLinuxUsb(), "usb", "USB devices")
{
    for (const QString &path : m_watch.present()) {
        auto device = std::make_shared<LinuxUsbDevice>(path);
        std::lock_guard<std::mutex> guard(m_lock);
        m_devices.insert(device->sysPath(), device);
    }
    // Started once the map is filled, so events are compared with the enumerated devices. Those
    // raise no deviceArrived; callers get them from devices().
    m_watch.start([this](udev_device *d, const QByteArray &action) { handleEvent(d, action); });
}

LinuxUsbBackend::~LinuxUsbBackend() = default;

void LinuxUsbBackend::handleEvent(udev_device *d, const QByteArray &action)
{
    const QString path = QString::fromUtf8(udev_device_get_syspath(d));
    if (isUsbDevice(d) && action == "add") {
        auto device = std::make_shared<LinuxUsbDevice>(path);
        std::shared_ptr<LinuxUsbDevice> replaced;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // udev may announce a device the enumeration already found; a
            // device plugged in again has another number on its bus.
            const std::shared_ptr<LinuxUsbDevice> known = m_devices.value(device->sysPath());
            if (known && known->deviceNumber() == device->deviceNumber())
                return;
            replaced = m_devices.take(device->sysPath());
            m_devices.insert(device->sysPath(), device);
        }
        if (replaced) {
            // Marked before the signal, so slots already see isConnected() false; the removal also
            // precedes the arrival at the same path.
            replaced->markRemoved();
            emit deviceRemoved(replaced);
        }
        emit deviceArrived(device);
    } else if (action == "remove") {
        // The folder is gone: the path is the one udev had.
        std::shared_ptr<LinuxUsbDevice> gone;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            gone = m_devices.take(path);
        }
        if (gone) {
            gone->markRemoved();
            emit deviceRemoved(gone);
        }
    }
}

QList<UsbDevicePtr> LinuxUsbBackend::devices()
{
    QList<std::shared_ptr<LinuxUsbDevice>> snapshot;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        snapshot = m_devices.values();
    }
    // The bus is the location's top byte, so this sorts by bus, then port; the map's own order is
    // by path text.
    std::sort(snapshot.begin(), snapshot.end(),
              [](const auto &a, const auto &b) { return a->locationId() < b->locationId(); });
    QList<UsbDevicePtr> list;
    for (const auto &d : snapshot)
        list.append(d);
    return list;
}

std::shared_ptr<LinuxUsbDevice> LinuxUsbBackend::deviceAt(const QString &sysPath) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_devices.value(sysPath);
}
