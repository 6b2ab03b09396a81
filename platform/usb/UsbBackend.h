#pragma once

#include "UsbTypes.h"

#include <QList>
#include <QObject>

// The USB devices of the machine. The back end is chosen once from
// ORBICON_PLATFORM ("sim": the simulated device world; the only one so far).
// Arrival and removal signals come on the thread that changed the device set.
class UsbBackend : public QObject
{
    Q_OBJECT
public:
    static UsbBackend *instance();

    // Every USB device now attached, in bus order.
    virtual QList<UsbDevicePtr> devices() = 0;

signals:
    void deviceArrived(UsbDevicePtr device);
    void deviceRemoved(UsbDevicePtr device);

protected:
    using QObject::QObject;
};

Q_DECLARE_METATYPE(UsbDevicePtr)
