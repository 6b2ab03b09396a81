#pragma once

#include "UvcControlRow.h"

#include <cstdint>

// The fifteen standard controls of one camera family, in this fixed order.
struct UvcControlTable
{
    UvcControlRow exposure;
    UvcControlRow brightness;
    UvcControlRow contrast;
    UvcControlRow saturation;
    UvcControlRow sharpness;
    UvcControlRow whiteBalance;
    UvcControlRow autoWhiteBalance;
    UvcControlRow absoluteFocus;
    UvcControlRow autoFocus;
    UvcControlRow pan;
    UvcControlRow tilt;
    UvcControlRow zoom;
    UvcControlRow powerLineFrequency;
    UvcControlRow backLightCompensation;
    UvcControlRow lowLightCompensation;

    // The table of a camera: the Pro3 models by product whatever the vendor,
    // then the maker's cameras, then everyone else.
    static const UvcControlTable &forDevice(uint32_t vendorId, uint32_t productId);
};

extern const UvcControlTable uvcControlsPro3;
extern const UvcControlTable uvcControlsMaker;
extern const UvcControlTable uvcControlsGeneric;
