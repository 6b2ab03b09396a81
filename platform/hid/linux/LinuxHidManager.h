#pragma once

#include "hid/HidManagerBackend.h"
#include "usb/linux/UdevWatch.h"

#include <QList>
#include <QString>

#include <memory>

class LinuxHidDevice;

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
    void added(const QString &sysPath, const QString &node);
    void removed(const QString &sysPath);

    int m_vendor = -1;
    bool m_open = false;
    QList<std::shared_ptr<LinuxHidDevice>> m_devices; // manager's thread only
    std::unique_ptr<UdevWatch> m_watch; // last: its thread ends first
};
