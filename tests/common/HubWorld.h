#pragma once

// The simulated world of tests/hub/data/hub-world.json: RL46, OPT47 Pro,
// RL46, in attach order, with all-digit serial numbers; each device speaks
// the maker's vendor HID protocol once installVendors() ran.
#include "SimVendors.h"

#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QString>

namespace HubWorld {

const QString kRl46A = QStringLiteral("0x1410000034a10101");
const QString kOpt47Pro = QStringLiteral("0x1420000034a1010c");
const QString kRl46B = QStringLiteral("0x1430000034a10101");

inline SimUvcFacet *uvcOf(const QString &uniqueId)
{
    SimDevicePtr d = SimWorld::instance()->deviceByUniqueId(uniqueId);
    return d ? d->facet<SimUvcFacet>() : nullptr;
}

inline void clearRequests()
{
    for (const QString &id : {kRl46A, kOpt47Pro, kRl46B}) {
        if (SimUvcFacet *uvc = uvcOf(id))
            uvc->clearRequests();
    }
}

using SimVendors::installVendors;
using SimVendors::vendorOf;
using SimVendors::vendors;

} // namespace HubWorld
