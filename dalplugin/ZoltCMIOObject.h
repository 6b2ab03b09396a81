#pragma once

#include "cmio/CMIOHardwarePlugIn.h"

// What the plug-in's objects answer for the entry points' property calls.
// Each decides by the address's selector alone.
class ZoltCMIOObject
{
public:
    virtual ~ZoltCMIOObject() = default;

    virtual bool hasPropertyWithAddress(const CMIOObjectPropertyAddress &address) = 0;
    virtual bool isPropertySettableWithAddress(const CMIOObjectPropertyAddress &address) = 0;
    virtual UInt32 getPropertyDataSizeWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                                  const void *qualifierData) = 0;
    // A buffer smaller than the property receives nothing and dataUsed 0.
    virtual void getPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                            const void *qualifierData, UInt32 dataSize, UInt32 *dataUsed,
                                            void *data) = 0;
    // Data smaller than the property changes nothing.
    virtual void setPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                            const void *qualifierData, UInt32 dataSize, const void *data) = 0;

    CMIOObjectID objectId = 0;
};
