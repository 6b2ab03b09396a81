#pragma once

#include "UsbTypes.h"

#include <QList>
#include <QObject>

// The USB devices of the machine. The back end is the one Platform::install()
// registered. Arrival and removal signals come on the thread that changed the
// device set.
class UsbBackend : public QObject
{
    Q_OBJECT
public:
    using Factory = UsbBackend *(*)();

    // The process's back end, made by the registered factory on first use.
    static UsbBackend *instance();
    // Registers the factory of the process's back end (Platform::install()).
    static void install(Factory factory);

    // Every USB device now attached, in bus order.
    virtual QList<UsbDevicePtr> devices() = 0;

signals:
    void deviceArrived(UsbDevicePtr device);
    void deviceRemoved(UsbDevicePtr device);

protected:
    using QObject::QObject;
};

Q_DECLARE_METATYPE(UsbDevicePtr)
