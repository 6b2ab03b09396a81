#pragma once

#include "hid/HidManagerBackend.h"

#include <QList>
#include <QString>

#include <memory>
#include <thread>

class LinuxHidDevice;
struct udev;
struct udev_monitor;

// The machine's hidraw nodes from libudev. A monitor thread watches for
// arrival and removal and hands each event to the manager's thread, which
// alone keeps the device list and emits the signals.
class LinuxHidManager : public HidManagerBackend
{
    Q_OBJECT
public:
    explicit LinuxHidManager(QObject *parent = nullptr);
    ~LinuxHidManager() override;

    void setDeviceMatching(int vendorId) override;
    int open() override;
    QList<HidDevicePtr> copyDevices() const override;

private:
    void run();
    void added(const QString &sysPath, const QString &node);
    void removed(const QString &sysPath);

    int m_vendor = -1;
    bool m_open = false;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    int m_stopFd = -1;
    std::thread m_thread;
    QList<std::shared_ptr<LinuxHidDevice>> m_devices; // manager's thread only
};
