#pragma once

#include "UvcDescriptors.h"

#include "usb/UsbDevice.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

// One USB device of the machine, read from its sysfs folder
// (/sys/bus/usb/devices/1-3.2): ids, strings, location and descriptors as
// they were when it arrived. Its interfaces are the UVC VideoControl ones
// (requests through the device's V4L2 node); the device nodes the kernel made
// for it are found through their sysfs parent each time they are asked for,
// since drivers bind after the device arrives. Any thread.
class LinuxUsbDevice : public UsbDevice, public std::enable_shared_from_this<LinuxUsbDevice>
{
public:
    // sysfsRoot: where "class/video4linux" and the like are ("/sys").
    explicit LinuxUsbDevice(const QString &sysPath, const QString &sysfsRoot = QStringLiteral("/sys"));

    quint16 vendorId() const override { return m_vendorId; }
    quint16 productId() const override { return m_productId; }
    quint32 locationId() const override { return m_locationId; }
    bool isConnected() const override;
    QString productString() const override { return m_product; }
    UsbResult serialNumberStringIndex(quint8 *index) const override;
    UsbResult deviceRequest(UsbControlRequest &request) override;
    QList<UsbInterfacePtr> findInterfaces(int interfaceClass, int interfaceSubClass) override;

    QString sysPath() const { return m_sysPath; }
    // The bus's number for the device: a new one at every plug.
    int deviceNumber() const { return m_deviceNumber; }
    QString serialNumber() const { return m_serial; }
    QString manufacturer() const { return m_manufacturer; }
    // The same id the capture back end gives this camera's video device.
    QString uniqueId() const;
    const UvcDescriptors &descriptors() const { return m_descriptors; }

    // The node that captures (uvcvideo's first one; the second is metadata),
    // empty while none is bound.
    QString videoNode() const;
    QStringList hidrawNodes() const;
    QStringList ttyNodes() const;

    // The back end saw the device leave.
    void markRemoved() { m_removed = true; }

private:
    QStringList classNodes(const QString &cls) const;

    QString m_sysPath;
    QString m_sysfsRoot;
    quint16 m_vendorId = 0;
    quint16 m_productId = 0;
    quint32 m_locationId = 0;
    int m_deviceNumber = 0;
    QString m_product;
    QString m_manufacturer;
    QString m_serial;
    UvcDescriptors m_descriptors;
    std::atomic<bool> m_removed{false};

    std::mutex m_lock;
    bool m_interfacesMade = false;
    QList<UsbInterfacePtr> m_interfaces;
};
