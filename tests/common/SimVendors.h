#pragma once

// The maker's vendor HID protocol (SimVendorHid) for each device of the
// simulated world, by unique id.
#include "hid/sim/SimHidFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QMap>
#include <QString>

#include <memory>

namespace SimVendors {

inline QMap<QString, std::shared_ptr<SimVendorHid>> &vendors()
{
    static QMap<QString, std::shared_ptr<SimVendorHid>> map;
    return map;
}

// Gives every device of the world a new vendor protocol, answering on its
// HID facet.
inline void installVendors()
{
    vendors().clear();
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        SimHidFacet *hid = d->facet<SimHidFacet>();
        auto vendor = hid ? hid->answerWithNewVendor() : std::make_shared<SimVendorHid>();
        vendors().insert(d->uniqueId(), vendor);
    }
}

inline SimVendorHid *vendorOf(const QString &uniqueId)
{
    return vendors().value(uniqueId).get();
}

} // namespace SimVendors
