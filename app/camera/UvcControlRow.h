#pragma once

#include <cstdint>

// One standard control of a camera: where it sits and how long its value is.
struct UvcControlRow
{
    int32_t unit = 0;     // UVC entity id: 1 camera terminal, 2..4 processing unit
    int32_t selector = 0;
    int32_t size = 0;     // bytes of the value
    int32_t type = 0;     // rows of selector 13: 0 pan, 1 tilt
};
