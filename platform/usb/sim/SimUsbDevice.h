/*
 * Presents one simulated device through the USB device interface, holding the device and the
 * interface objects built for it.
 */
#pragma once

#include "usb/UsbDevice.h"

#include "sim/SimDevice.h"

class SimUsbInterface;

// A simulated device seen from the USB side.
class SimUsbDevice : public UsbDevice
{
public:
    explicit SimUsbDevice(SimDevicePtr device);

    quint16 vendorId() const override;
    quint16 productId() const override;
    quint32 locationId() const override;
    bool isConnected() const override;
    QString productString() const override;
    UsbResult serialNumberStringIndex(quint8 *index) const override;
    UsbResult deviceRequest(UsbControlRequest &request) override;
    QList<UsbInterfacePtr> findInterfaces(int interfaceClass, int interfaceSubClass) override;

    SimDevicePtr simDevice() const { return m_device; }

private:
    SimDevicePtr m_device;
    // Filled only in the constructor and kept, so that an interface's open state lasts from one
    // lookup to the next.
    QList<UsbInterfacePtr> m_interfaces;
};
