/*
 * Answers the device's property calls from one table. Each call finds the row for the selector:
 * the row gives presence, size and settability directly, and its Value kind tells the getter where
 * the data comes from, either the row itself or a field of the device. Setting goes round the
 * table and handles its two selectors by name.
 */
#include "ZoltDevice.h"

#include "PlugInLog.h"
#include "PropertyData.h"

#include "cmio/CmioPropertySelectors.h"

namespace {

// Selects the getter's branch. String and Constant read the row, the ID, pid and exclude kinds
// read the device's fields, ZeroByte writes a single 0, and Nothing reports 0 bytes used.
enum class Value { String, Constant, PlugInId, StreamId, MasterPid, ExcludeNonDAL, ZeroByte, Untouched, Nothing };

// The size must equal what the Value kind writes: 8 for a string reference, 4 for constants, IDs
// and the settable values, 1 for ZeroByte. Otherwise a caller that allocates by the reported size
// gets a wrong buffer.
struct Row
{
    // Selectors are unique in the table, as the search stops at the first match.
    CMIOObjectPropertySelector selector;
    // Kept apart from size, because a row may be known and have a size while the property is
    // reported as absent.
    bool has;
    UInt32 size;
    Value value;
    const char *text; // String
    SInt32 constant;  // Constant
    bool settable;
};

// Characters are below 0x80, so the code fits the signed constant field unchanged.
constexpr CMIOObjectPropertySelector kBuiltIn = Cmio::code('b', 'l', 't', 'n');

// A new settable property needs more than a row with settable true: setPropertyDataWithAddress
// must also store it.
const Row kRows[] = {
    {kCMIOObjectPropertyName, true, 8, Value::String, "Zolt USB VZir", 0, false},
    {kCMIOObjectPropertyManufacturer, true, 8, Value::String, "Zolt Inc.", 0, false},
    {kCMIOObjectPropertyElementCategoryName, true, 8, Value::String, "Zolt Category", 0, false},
    {kCMIOObjectPropertyElementNumberName, true, 8, Value::String, "Zolt Element Number Name", 0, false},
    {kCMIODevicePropertyPlugIn, true, 4, Value::PlugInId, nullptr, 0, false},
    {kCMIODevicePropertyDeviceUID, true, 8, Value::String, "Zolt Device", 0, false},
    {kCMIODevicePropertyModelUID, true, 8, Value::String, "Zolt Model", 0, false},
    {kCMIODevicePropertyTransportType, true, 4, Value::Constant, nullptr, SInt32(kBuiltIn), false},
    {kCMIODevicePropertyDeviceIsAlive, true, 4, Value::Constant, nullptr, 1, false},
    {kCMIODevicePropertyDeviceHasChanged, true, 4, Value::Constant, nullptr, 0, false},
    {kCMIODevicePropertyDeviceIsRunning, true, 4, Value::Constant, nullptr, 1, false},
    {kCMIODevicePropertyDeviceIsRunningSomewhere, true, 4, Value::Constant, nullptr, 1, false},
    {kCMIODevicePropertyDeviceCanBeDefaultDevice, true, 4, Value::Constant, nullptr, 1, false},
    {kCMIODevicePropertyHogMode, true, 4, Value::Constant, nullptr, -1, false},
    {kCMIODevicePropertyLatency, true, 4, Value::Constant, nullptr, 0, false},
    {kCMIODevicePropertyStreams, true, 4, Value::StreamId, nullptr, 0, false},
    {kCMIODevicePropertyDeviceMaster, true, 4, Value::MasterPid, nullptr, 0, true},
    {kCMIODevicePropertyExcludeNonDALAccess, true, 4, Value::ExcludeNonDAL, nullptr, 0, true},
    {kCMIODevicePropertyCanProcessAVCCommand, true, 1, Value::ZeroByte, nullptr, 0, false},
    {kCMIODevicePropertyCanProcessRS422Command, true, 1, Value::ZeroByte, nullptr, 0, false},
    {kCMIODevicePropertyStreamConfiguration, false, 8, Value::Untouched, nullptr, 0, false},
    {kCMIODevicePropertyLinkedCoreAudioDeviceUID, false, 8, Value::Nothing, nullptr, 0, false},
};

// Returns a pointer into the static table, or null for an unknown selector, which callers turn
// into false, size 0 or 0 bytes used.
const Row *rowOf(CMIOObjectPropertySelector selector)
{
    for (const Row &r : kRows)
        if (r.selector == selector)
            return &r;
    return nullptr;
}

} // namespace

bool ZoltDevice::hasPropertyWithAddress(const CMIOObjectPropertyAddress &address)
{
    const Row *r = rowOf(address.mSelector);
    return r && r->has;
}

bool ZoltDevice::isPropertySettableWithAddress(const CMIOObjectPropertyAddress &address)
{
    const Row *r = rowOf(address.mSelector);
    return r && r->settable;
}

UInt32 ZoltDevice::getPropertyDataSizeWithAddress(const CMIOObjectPropertyAddress &address, UInt32, const void *)
{
    const Row *r = rowOf(address.mSelector);
    return r ? r->size : 0;
}

void ZoltDevice::getPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32, const void *,
                                            UInt32 dataSize, UInt32 *dataUsed, void *data)
{
    const Row *r = rowOf(address.mSelector);
    if (!r) {
        if (dataUsed)
            *dataUsed = 0;
        return;
    }
    switch (r->value) {
    case Value::String:
        PropertyData::putString(r->text, dataSize, dataUsed, data);
        break;
    case Value::Constant:
        PropertyData::put(r->constant, dataSize, dataUsed, data);
        break;
    case Value::PlugInId:
        PropertyData::put(pluginId, dataSize, dataUsed, data);
        break;
    case Value::StreamId:
        PropertyData::put(streamId, dataSize, dataUsed, data);
        break;
    case Value::MasterPid:
        PropertyData::put(masterPid.load(), dataSize, dataUsed, data);
        break;
    case Value::ExcludeNonDAL:
        // Widened from bool to four bytes to match the row's size.
        PropertyData::put(UInt32(excludeNonDALAccess.load() ? 1 : 0), dataSize, dataUsed, data);
        break;
    case Value::ZeroByte:
        PropertyData::put(quint8(0), dataSize, dataUsed, data);
        break;
    case Value::Untouched:
        ZVZ_LOG("ZoltVirtualZir: TODO kCMIODevicePropertyStreamConfiguration");
        break;
    case Value::Nothing:
        if (dataUsed)
            *dataUsed = 0;
        break;
    }
}

// Both settable values are four bytes wide, so the data is read once before the selector is
// checked. Shorter data or any other selector changes nothing.
void ZoltDevice::setPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32, const void *,
                                            UInt32 dataSize, const void *data)
{
    SInt32 v = 0;
    if (!PropertyData::take(dataSize, data, &v))
        return;
    if (address.mSelector == kCMIODevicePropertyDeviceMaster)
        masterPid = v;
    else if (address.mSelector == kCMIODevicePropertyExcludeNonDALAccess)
        excludeNonDALAccess = v != 0;
}
