#pragma once

#include "UVCZirDeviceInfo.h"


class DeviceBinding;
class MacCamera;

// The UVC side of a back end: the standard controls by control id (one table
// of getters and setters on the bound camera), their ranges, and
// extension-unit reads and writes with the unit chosen by kind and model.
// Runs on the caller's thread with a snapshot of the bound camera.
class UvcControlPath
{
public:
    // The standard controls by the ids callers pass.
    enum ControlId {
        kContrast = 0,
        kBrightness = 1,
        kSharpness = 2,
        kSaturation = 3,
        kBackLightCompensation = 4,
        kWhiteBalance = 5,
        kAutoWhiteBalance = 6,
        kPan = 7,
        kTilt = 8,
        kZoom = 9,
        kFocus = 10,
        kAutoFocus = 11,
        kExposure = 12,
        kPowerLineFrequency = 13,
        kLowLightCompensation = 14,
    };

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
