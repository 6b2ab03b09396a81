#pragma once

#include <QtGlobal>

// USB identifiers of the maker's devices that the HID side tests.
namespace ZoltUsbIds {
constexpr quint32 VendorId = 0x34a1;
// The wireless link dongle "Zoltlink".
constexpr quint32 ZoltlinkProductId = 0x0205;
} // namespace ZoltUsbIds
