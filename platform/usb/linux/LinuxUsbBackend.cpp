#include "LinuxUsbBackend.h"

#include "LinuxUsbDevice.h"

#include <QLoggingCategory>

#include <algorithm>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcLinuxUsb)

namespace {
bool isUsbDevice(udev_device *d)
{
    const char *type = udev_device_get_devtype(d);
    return type && qstrcmp(type, "usb_device") == 0;
}
} // namespace

LinuxUsbBackend::LinuxUsbBackend()
{
    m_udev = udev_new();
    if (!m_udev) {
        qCWarning(lcLinuxUsb, "usb: no udev context: no USB devices");
        return;
    }
    // The monitor listens before the enumeration, so no arrival falls between.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor && (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0
                      || udev_monitor_enable_receiving(m_monitor) < 0)) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
    if (!m_monitor)
        qCWarning(lcLinuxUsb, "usb: no udev monitor: devices plugged in later are not seen");

    udev_enumerate *e = udev_enumerate_new(m_udev);
    udev_enumerate_add_match_subsystem(e, "usb");
    udev_enumerate_add_match_property(e, "DEVTYPE", "usb_device");
    udev_enumerate_scan_devices(e);
    for (udev_list_entry *entry = udev_enumerate_get_list_entry(e); entry; entry = udev_list_entry_get_next(entry)) {
        auto device = std::make_shared<LinuxUsbDevice>(QString::fromUtf8(udev_list_entry_get_name(entry)));
        std::lock_guard<std::mutex> guard(m_lock);
        m_devices.insert(device->sysPath(), device);
    }
    udev_enumerate_unref(e);

    if (m_monitor) {
        m_stopFd = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { run(); });
    }
}

LinuxUsbBackend::~LinuxUsbBackend()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        if (::write(m_stopFd, &one, sizeof one) != sizeof one)
            qCWarning(lcLinuxUsb, "usb: cannot stop the udev monitor");
        m_thread.join();
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void LinuxUsbBackend::run()
{
    pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcLinuxUsb, "usb: udev monitor ended: %s", strerror(errno));
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN)
            handleEvent();
    }
}

void LinuxUsbBackend::handleEvent()
{
    udev_device *d = udev_monitor_receive_device(m_monitor);
    if (!d)
        return;
    const QByteArray action = udev_device_get_action(d);
    const QString path = QString::fromUtf8(udev_device_get_syspath(d));
    if (isUsbDevice(d) && action == "add") {
        auto device = std::make_shared<LinuxUsbDevice>(path);
        std::shared_ptr<LinuxUsbDevice> replaced;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // udev may announce a device the enumeration already found; a
            // device plugged in again has another number on its bus.
            const std::shared_ptr<LinuxUsbDevice> known = m_devices.value(device->sysPath());
            if (known && known->deviceNumber() == device->deviceNumber()) {
                udev_device_unref(d);
                return;
            }
            replaced = m_devices.take(device->sysPath());
            m_devices.insert(device->sysPath(), device);
        }
        if (replaced) {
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
    udev_device_unref(d);
}

QList<UsbDevicePtr> LinuxUsbBackend::devices()
{
    QList<std::shared_ptr<LinuxUsbDevice>> snapshot;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        snapshot = m_devices.values();
    }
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
