#pragma once

#include "cmio/CMIOHardwarePlugIn.h"
#include "cmio/CmioObjects.h"

#include <cstring>

// Writing one property value into a caller's buffer: nothing (and 0 bytes
// used) when the buffer is smaller than the value.
namespace PropertyData {

template <typename T>
void put(const T &value, UInt32 dataSize, UInt32 *dataUsed, void *data)
{
    if (dataSize < sizeof(T) || !data) {
        if (dataUsed)
            *dataUsed = 0;
        return;
    }
    std::memcpy(data, &value, sizeof(T));
    if (dataUsed)
        *dataUsed = UInt32(sizeof(T));
}

// A constant string's reference, 8 bytes.
inline void putString(const char *text, UInt32 dataSize, UInt32 *dataUsed, void *data)
{
    const CmioTypeRef *ref = CmioConstantString(text);
    put(ref, dataSize, dataUsed, data);
}

// The value at data when at least sizeof(T) bytes are given.
template <typename T>
bool take(UInt32 dataSize, const void *data, T *out)
{
    if (dataSize < sizeof(T) || !data)
        return false;
    std::memcpy(out, data, sizeof(T));
    return true;
}

} // namespace PropertyData
