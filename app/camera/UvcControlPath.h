#pragma once

#include "UVCZirDeviceInfo.h"
#include "UvcControlId.h"

class DeviceBinding;
class MacCamera;

// The UVC side of a back end: the standard controls by control id
// (UvcControl::Id; one table of getters and setters on the bound camera),
// their ranges, and extension-unit reads and writes with the unit chosen by
// kind and model.
// Runs on the caller's thread with a snapshot of the bound camera.
class UvcControlPath
{
public:
    explicit UvcControlPath(DeviceBinding &binding);
    UvcControlPath(const UvcControlPath &) = delete;
    UvcControlPath &operator=(const UvcControlPath &) = delete;

    // Extension-unit requests for the bound device's record (the HID road of
    // kind 1 is decided by the caller).
    int getExProperty(const UVCZirDeviceInfo &record, int selector, void *buffer, int length, int kind);
    int setExProperty(const UVCZirDeviceInfo &record, int selector, const void *data, int length, int kind);

    int getProperty(int controlId, int *value);
    int setProperty(int controlId, int value, int flag);
    int getPropertyRange(int controlId, int *min, int *max, int *def);

private:
    static int rangeProcessingUnit(const MacCamera &control);

    DeviceBinding &binding;
};
