/*
 * Answers the host's property calls on the plug-in object, where the name is the one property it
 * knows. Each query tests the selector against the name first; anything else is logged with the
 * query's own name and gets the negative answer of false, zero or no data. The object keeps no
 * state, so calls may come in any order.
 */
#include "ZoltPlugIn.h"

#include "PlugInLog.h"
#include "PropertyData.h"
#include "ZoltObjectStore.h"

#include "cmio/CmioPropertySelectors.h"

std::shared_ptr<ZoltPlugIn> ZoltPlugIn::SharedPlugIn()
{
    // Built on the first call; C++ makes that safe even when several threads arrive together, and
    // every caller shares the one instance.
    static std::shared_ptr<ZoltPlugIn> plugIn = std::make_shared<ZoltPlugIn>();
    return plugIn;
}

namespace {
void unhandled(const char *what, const CMIOObjectPropertyAddress &address)
{
    ZVZ_LOG("ZoltVirtualZir: PlugIn unhandled %s for %s", what,
            qPrintable(ZoltObjectStore::StringFromPropertySelector(address.mSelector)));
}
} // namespace

bool ZoltPlugIn::hasPropertyWithAddress(const CMIOObjectPropertyAddress &address)
{
    if (address.mSelector == kCMIOObjectPropertyName)
        return true;
    unhandled("hasPropertyWithAddress", address);
    return false;
}

bool ZoltPlugIn::isPropertySettableWithAddress(const CMIOObjectPropertyAddress &address)
{
    // The name is known but read-only, so this false is returned without a log line.
    if (address.mSelector == kCMIOObjectPropertyName)
        return false;
    unhandled("isPropertySettableWithAddress", address);
    return false;
}

UInt32 ZoltPlugIn::getPropertyDataSizeWithAddress(const CMIOObjectPropertyAddress &address, UInt32, const void *)
{
    if (address.mSelector == kCMIOObjectPropertyName)
        return 8;
    unhandled("getPropertyDataSizeWithAddress", address);
    return 0;
}

void ZoltPlugIn::getPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32, const void *,
                                            UInt32 dataSize, UInt32 *dataUsed, void *data)
{
    if (address.mSelector == kCMIOObjectPropertyName) {
        PropertyData::putString("Zolt Virtual Camera Plugin", dataSize, dataUsed, data);
        return;
    }
    unhandled("getPropertyDataWithAddress", address);
}

void ZoltPlugIn::setPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32, const void *, UInt32,
                                            const void *)
{
    unhandled("setPropertyDataWithAddress", address);
}
