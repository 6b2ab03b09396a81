#pragma once

#include "UsbTypes.h"

#include <QList>
#include <QString>

// One USB device as the bus shows it: ids, location, standard requests on
// the device itself and its interfaces.
class UsbDevice
{
public:
    virtual ~UsbDevice();

    virtual quint16 vendorId() const = 0;
    virtual quint16 productId() const = 0;
    // Where the device sits on the bus; stable while it stays plugged in.
    virtual quint32 locationId() const = 0;
    // False once the device has been unplugged; every request then fails
    // with UsbResults::NoDevice.
    virtual bool isConnected() const = 0;
    // The product string the device gives for itself (its name).
    virtual QString productString() const = 0;

    // Index of the serial-number string descriptor (0: none).
    virtual UsbResult serialNumberStringIndex(quint8 *index) const = 0;
    // A standard request to the device (GET_DESCRIPTOR and the like).
    virtual UsbResult deviceRequest(UsbControlRequest &request) = 0;

    // Interfaces of the given class and subclass (-1 for any), all protocols
    // and alternate settings, in descriptor order.
    virtual QList<UsbInterfacePtr> findInterfaces(int interfaceClass, int interfaceSubClass) = 0;
};
