/*
 * Declares the device object that the property entry points reach through ZoltCMIOObject. Its
 * constants live in a table in the source file, so the fields here are just the values that differ
 * at run time.
 */
#pragma once

#include "ZoltCMIOObject.h"

#include <atomic>

// The one virtual-camera device: a holder of constant properties plus the
// two the host may set.
class ZoltDevice : public ZoltCMIOObject
{
public:
    bool hasPropertyWithAddress(const CMIOObjectPropertyAddress &address) override;
    bool isPropertySettableWithAddress(const CMIOObjectPropertyAddress &address) override;
    UInt32 getPropertyDataSizeWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                          const void *qualifierData) override;
    void getPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                    const void *qualifierData, UInt32 dataSize, UInt32 *dataUsed,
                                    void *data) override;
    void setPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                    const void *qualifierData, UInt32 dataSize, const void *data) override;

    // Atomic, as is masterPid, so a set and a get on different threads do not race.
    std::atomic<bool> excludeNonDALAccess {false};
    // This ID and streamId are filled in during initialisation, before the device is published.
    CMIOObjectID pluginId = 0;
    CMIOObjectID streamId = 0;
    std::atomic<SInt32> masterPid {0};
};
