/*
 * Declares the shared object that speaks for the plug-in through the property calls of
 * ZoltCMIOObject. It adds no fields of its own, so its answers depend on the arguments alone.
 */
#pragma once

#include "ZoltCMIOObject.h"

#include <memory>

// The plug-in object: answers only its name.
class ZoltPlugIn : public ZoltCMIOObject
{
public:
    static std::shared_ptr<ZoltPlugIn> SharedPlugIn();

    // Both lifecycle calls are empty because the object acquires nothing: there is no order to
    // keep between them and the property calls.
    void initialize() {}
    void teardown() {}

    bool hasPropertyWithAddress(const CMIOObjectPropertyAddress &address) override;
    bool isPropertySettableWithAddress(const CMIOObjectPropertyAddress &address) override;
    UInt32 getPropertyDataSizeWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                          const void *qualifierData) override;
    void getPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                    const void *qualifierData, UInt32 dataSize, UInt32 *dataUsed,
                                    void *data) override;
    void setPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                    const void *qualifierData, UInt32 dataSize, const void *data) override;
};
