#pragma once

#include "hid/HidManagerBackend.h"
#include "SimHidDevice.h"
#include "sim/SimWorld.h"

#include <QList>

// The simulated HID manager: every HID interface of the simulated world's
// devices that matches the vendor. Devices of the maker's vendor without a
// "hid" entry get the default facet (one interface with their identity).
class SimHidManager : public HidManagerBackend
{
    Q_OBJECT
public:
    static constexpr quint16 MakerVendorId = 0x34a1;

    explicit SimHidManager(SimWorld *world, QObject *parent = nullptr);
    ~SimHidManager() override;

    void setDeviceMatching(int vendorId) override;
    int open() override;
    QList<HidDevicePtr> copyDevices() const override;

    // The handle of one interface of a simulated device, if it matched.
    std::shared_ptr<SimHidDevice> handleFor(const QString &uniqueId, int interfaceIndex = 0) const;

private:
    void onAttached(const SimDevicePtr &device);
    void onDetached(const SimDevicePtr &device);
    bool matches(const SimDevice &device) const;

    SimWorld *m_world;
    int m_vendor = -1;
    bool m_open = false;
    QList<std::shared_ptr<SimHidDevice>> m_devices;
};
