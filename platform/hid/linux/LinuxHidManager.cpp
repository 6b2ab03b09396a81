/*
 * Keeps the list of hidraw devices in step with udev. open() lists the nodes already present, then
 * starts the watch, whose events are queued to the manager's thread; both routes end in added(),
 * which drops duplicates and other vendors. removed() takes the device off the list before it
 * tells anyone.
 */
#include "LinuxHidManager.h"

#include "LinuxHidDevice.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <libudev.h>

Q_DECLARE_LOGGING_CATEGORY(lcLinuxHid)

LinuxHidManager::LinuxHidManager(QObject *parent) : HidManagerBackend(parent) {}

LinuxHidManager::~LinuxHidManager() = default; // the devices handed out stay usable; each ends its reader when it goes

// Only added() looks at this, so it must be set before open() to filter the nodes already present;
// devices already listed are not checked again. A negative value matches every vendor.
void LinuxHidManager::setDeviceMatching(int vendorId) { m_vendor = vendorId; }

int LinuxHidManager::open()
{
    if (m_open)
        return HidReturn::Success;
    m_watch = std::make_unique<UdevWatch>("hidraw", nullptr, lcLinuxHid(), "hid", "HID devices");
    if (!m_watch->hasContext()) {
        // m_open is still false here, so a later open() tries again.
        m_watch.reset();
        return HidReturn::Error;
    }
    m_open = true;
    for (const QString &path : m_watch->present()) {
        udev_device *d = udev_device_new_from_syspath(m_watch->context(), path.toUtf8().constData());
        if (!d)
            continue;
        // The strings belong to d and are copied into QStrings before the unref frees them.
        if (const char *node = udev_device_get_devnode(d))
            added(QString::fromUtf8(udev_device_get_syspath(d)), QString::fromUtf8(node));
        udev_device_unref(d);
    }
    m_watch->start([this](udev_device *d, const QByteArray &action) {
        const QString path = QString::fromUtf8(udev_device_get_syspath(d));
        const char *devnode = udev_device_get_devnode(d);
        const QString node = devnode ? QString::fromUtf8(devnode) : QString();
        // The list and the signals belong to the manager's thread.
        QPointer<LinuxHidManager> self(this);
        if (action == "add" && !node.isEmpty())
            QMetaObject::invokeMethod(this, [self, path, node] { if (self) self->added(path, node); }, Qt::QueuedConnection);
        else if (action == "remove")
            QMetaObject::invokeMethod(this, [self, path] { if (self) self->removed(path); }, Qt::QueuedConnection);
    });
    return HidReturn::Success;
}

void LinuxHidManager::added(const QString &sysPath, const QString &node)
{
    // A node can turn up both in the first listing and as an "add" event.
    for (const auto &d : m_devices)
        if (d->sysPath() == sysPath)
            return;
    auto device = std::make_shared<LinuxHidDevice>(sysPath, node);
    if (m_vendor >= 0 && device->vendorId() != quint16(m_vendor))
        return;
    // Listed before the signal, so a slot that calls copyDevices() finds the new device.
    m_devices.append(device);
    emit deviceMatched(device);
}

void LinuxHidManager::removed(const QString &sysPath)
{
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices.at(i)->sysPath() != sysPath)
            continue;
        // The local pointer keeps the device alive through its removal callback and the signal,
        // both of which run when it is no longer listed. A path that was filtered out by vendor
        // matches nothing and is ignored.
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
