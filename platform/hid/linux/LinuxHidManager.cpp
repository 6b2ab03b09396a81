#include "LinuxHidManager.h"

#include "LinuxHidDevice.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcLinuxHid)

LinuxHidManager::LinuxHidManager(QObject *parent) : HidManagerBackend(parent) {}

LinuxHidManager::~LinuxHidManager()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        if (::write(m_stopFd, &one, sizeof one) != sizeof one)
            qCWarning(lcLinuxHid, "hid: cannot stop the udev monitor");
        m_thread.join();
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    // The devices handed out stay usable; each ends its reader when it goes.
}

void LinuxHidManager::setDeviceMatching(int vendorId) { m_vendor = vendorId; }

int LinuxHidManager::open()
{
    if (m_open)
        return HidReturn::Success;
    m_udev = udev_new();
    if (!m_udev) {
        qCWarning(lcLinuxHid, "hid: no udev context: no HID devices");
        return HidReturn::Error;
    }
    m_open = true;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor && (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0
                      || udev_monitor_enable_receiving(m_monitor) < 0)) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
    if (!m_monitor)
        qCWarning(lcLinuxHid, "hid: no udev monitor: devices plugged in later are not seen");
    udev_enumerate *e = udev_enumerate_new(m_udev);
    udev_enumerate_add_match_subsystem(e, "hidraw");
    udev_enumerate_scan_devices(e);
    for (udev_list_entry *entry = udev_enumerate_get_list_entry(e); entry; entry = udev_list_entry_get_next(entry)) {
        udev_device *d = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
        if (!d)
            continue;
        if (const char *node = udev_device_get_devnode(d))
            added(QString::fromUtf8(udev_device_get_syspath(d)), QString::fromUtf8(node));
        udev_device_unref(d);
    }
    udev_enumerate_unref(e);
    if (m_monitor) {
        m_stopFd = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { run(); });
    }
    return HidReturn::Success;
}

void LinuxHidManager::run()
{
    pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcLinuxHid, "hid: udev monitor ended: %s", strerror(errno));
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        udev_device *d = udev_monitor_receive_device(m_monitor);
        if (!d)
            continue;
        const QByteArray action = udev_device_get_action(d);
        const QString path = QString::fromUtf8(udev_device_get_syspath(d));
        const char *devnode = udev_device_get_devnode(d);
        const QString node = devnode ? QString::fromUtf8(devnode) : QString();
        udev_device_unref(d);
        // The list and the signals belong to the manager's thread.
        QPointer<LinuxHidManager> self(this);
        if (action == "add" && !node.isEmpty())
            QMetaObject::invokeMethod(this, [self, path, node] { if (self) self->added(path, node); }, Qt::QueuedConnection);
        else if (action == "remove")
            QMetaObject::invokeMethod(this, [self, path] { if (self) self->removed(path); }, Qt::QueuedConnection);
    }
}

void LinuxHidManager::added(const QString &sysPath, const QString &node)
{
    for (const auto &d : m_devices)
        if (d->sysPath() == sysPath)
            return;
    auto device = std::make_shared<LinuxHidDevice>(sysPath, node);
    if (m_vendor >= 0 && device->vendorId() != quint16(m_vendor))
        return;
    m_devices.append(device);
    emit deviceMatched(device);
}

void LinuxHidManager::removed(const QString &sysPath)
{
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices.at(i)->sysPath() != sysPath)
            continue;
        const std::shared_ptr<LinuxHidDevice> gone = m_devices.takeAt(i);
        gone->deviceWasRemoved();
        emit deviceRemoved(gone);
        return;
    }
}

QList<HidDevicePtr> LinuxHidManager::copyDevices() const
{
    QList<HidDevicePtr> list;
    for (const auto &d : m_devices)
        list.append(d);
    return list;
}
