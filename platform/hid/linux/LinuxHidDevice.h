#pragma once

#include "hid/HidDeviceRef.h"
#include "hid/HidReportQueue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <thread>


// One hidraw node. Its identity comes from sysfs (the HID device's uevent,
// the USB device above it) so it is known before the node is opened. Open
// starts a reader thread; the reports it reads wait in a queue and are
// handled on the thread the device is scheduled on, by a queued call there
// or at once by runLoopRunOnce(), as the simulated devices do. An unplugged
// node ends the reader; close joins it. Any thread.
class LinuxHidDevice : public HidDeviceRef, public std::enable_shared_from_this<LinuxHidDevice>
{
public:
    // sysPath: the hidraw class device (/sys/class/hidraw/hidraw0, resolved);
    // node: its /dev path.
    LinuxHidDevice(const QString &sysPath, const QString &node);
    ~LinuxHidDevice() override;

    QVariant property(const QString &key) const override;
    int open() override;
    int close() override;
    bool isOpen() const override;
    void scheduleWithRunLoop() override;
    void unscheduleFromRunLoop() override;
    void registerInputReportCallback(InputReportCallback callback, int bufferLength) override;
    void registerRemovalCallback(std::function<void()> callback) override;
    void runLoopRunOnce() override;
    int setReport(int reportId, const unsigned char *bytes, int length) override;
    bool sameDevice(const HidDeviceRef &other) const override;

    // Feature reports (HIDIOCGFEATURE / HIDIOCSFEATURE): the first byte is
    // the report id. get answers the bytes the device gave, empty on failure.
    QByteArray getFeatureReport(int reportId, int length);
    int setFeatureReport(const QByteArray &report);
    // The report descriptor as the kernel read it (sysfs).
    QByteArray reportDescriptor() const;
    // Bus type, vendor and product from HIDIOCGRAWINFO on the open node.
    bool rawInfo(int *busType, int *vendorId, int *productId) const;

    QString node() const { return m_node; }
    QString sysPath() const { return m_sysPath; }
    quint16 vendorId() const { return m_vendorId; }
    quint16 productId() const { return m_productId; }
    // The manager saw the node leave.
    void deviceWasRemoved();

private:
    void readLoop(int fd, int stopFd);
    void enqueue(const QByteArray &report);
    void stopReader();

    QString m_sysPath;
    QString m_node;
    QString m_hidPath; // the HID device above the node
    quint16 m_vendorId = 0;
    quint16 m_productId = 0;
    quint32 m_locationId = 0;
    QString m_manufacturer;
    QString m_product;
    QString m_serial;

    mutable std::mutex m_lock;
    int m_fd = -1;
    int m_stopFd = -1;
    std::thread m_reader;
    bool m_removed = false;
    const std::shared_ptr<HidReportQueue> m_reports = std::make_shared<HidReportQueue>();
};
