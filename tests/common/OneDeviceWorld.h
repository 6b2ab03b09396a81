#pragma once

// The simulated world of the one-device tests: replaced by a devices list,
// read through its first device and that device's facets; HID retries
// without real pauses.
#include "HidRetrySleeper.h"
#include "UVCZirRegistry.h"

#include "sim/SimWorld.h"

#include <QByteArray>

#include <initializer_list>

namespace OneDeviceWorld {

// Drops the camera objects, so the next lookup binds the new device.
inline void releaseCameras(std::initializer_list<int> indexes)
{
    for (int i : indexes)
        releaseUVCZirInstance(i);
}

// Replaces the world by the device entries `devices` (comma separated).
inline bool reset(const QByteArray &devices)
{
    return SimWorld::instance()->resetFromJson("{ \"devices\": [" + (devices.isEmpty() ? QByteArray() : " " + devices + " ") + "] }");
}

inline SimDevicePtr device()
{
    const QList<SimDevicePtr> list = SimWorld::instance()->devices();
    return list.isEmpty() ? nullptr : list.first();
}

template<typename Facet>
Facet *facet()
{
    const SimDevicePtr d = device();
    return d ? d->template facet<Facet>() : nullptr;
}

// HID retries without pauses for the scope.
class NoPauses
{
public:
    NoPauses() { HidRetrySleeper::set([](unsigned) {}); }
    ~NoPauses() { HidRetrySleeper::set(HidRetrySleeper::Function()); }
    NoPauses(const NoPauses &) = delete;
    NoPauses &operator=(const NoPauses &) = delete;
};

} // namespace OneDeviceWorld
