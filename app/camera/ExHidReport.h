#pragma once

#include <cstdint>

// The 512-byte record of a vendor HID exchange.
struct ExHidReport
{
    uint8_t reportId = 0;
    uint8_t command = 0;
    uint16_t length = 0; // little endian on the wire
    uint8_t data[508] = {};
};

static_assert(sizeof(ExHidReport) == 512, "ExHidReport is exactly one 512-byte report");
