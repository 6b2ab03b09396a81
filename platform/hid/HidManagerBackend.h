#pragma once

#include "HidDeviceRef.h"

#include <QList>
#include <QObject>

// The HID manager: the devices that match (by vendor), their arrival and
// removal. Signals are emitted on the thread the manager lives on (the GUI thread).
class HidManagerBackend : public QObject
{
    Q_OBJECT
public:
    explicit HidManagerBackend(QObject *parent = nullptr) : QObject(parent) {}

    using Factory = HidManagerBackend *(*)();

    // The process's HID manager, made by the registered factory on first use.
    static HidManagerBackend *shared();
    // Registers the factory of the process's manager (Platform::install()).
    static void install(Factory factory);

    // Only devices of that vendor match; a negative value matches every device.
    virtual void setDeviceMatching(int vendorId) = 0;
    // Starts matching: deviceMatched follows for every device present and later arrivals.
    virtual int open() = 0;
    // The matching devices now present.
    virtual QList<HidDevicePtr> copyDevices() const = 0;

signals:
    void deviceMatched(HidDevicePtr device);
    void deviceRemoved(HidDevicePtr device);
};
