/*
 * Holds three constant control tables, and forDevice returns a reference to one of them, testing
 * the product before the vendor.
 */
#include "UvcControlTable.h"

#include "CameraModels.h"

// clang-format off
const UvcControlTable uvcControlsPro3 = {
    {1, 4, 4, 0},  {4, 2, 2, 0},  {4, 3, 2, 0},  {4, 7, 2, 0},  {4, 8, 2, 0},
    {4, 10, 4, 0}, {4, 11, 4, 0}, {1, 6, 2, 0},  {1, 8, 1, 0},  {1, 14, 4, 0},
    {1, 15, 4, 0}, {1, 11, 4, 0}, {4, 5, 2, 0},  {4, 1, 4, 0},  {1, 3, 1, 0},
};

// Pan and tilt share unit 1, selector 13 and a 60-byte value here, so only the type column tells
// them apart.
const UvcControlTable uvcControlsMaker = {
    {1, 4, 4, 0},  {2, 2, 2, 0},  {2, 3, 2, 0},  {2, 7, 2, 0},  {2, 8, 2, 0},
    {2, 10, 4, 0}, {2, 11, 4, 0}, {1, 6, 2, 0},  {1, 8, 1, 0},  {1, 13, 60, 0},
    {1, 13, 60, 1}, {1, 11, 4, 0}, {2, 5, 2, 0}, {2, 1, 4, 0},  {1, 3, 1, 0},
};

const UvcControlTable uvcControlsGeneric = {
    {1, 4, 4, 0},  {3, 2, 2, 0},  {3, 3, 2, 0},  {3, 7, 2, 0},  {3, 8, 2, 0},
    {3, 10, 4, 0}, {3, 11, 4, 0}, {1, 6, 8, 0},  {0, 0, 0, 0},  {1, 14, 4, 0},
    {9, 1, 4, 0},  {1, 11, 4, 0}, {3, 5, 2, 0},  {3, 1, 4, 0},  {1, 3, 1, 0},
};
// clang-format on

const UvcControlTable &UvcControlTable::forDevice(uint32_t vendorId, uint32_t productId)
{
    // The cast drops the high bits, so 0x10001 would be looked up as 0x0001. The second test keeps
    // such ids out of the Pro3 table.
    if (CameraModels::isPro3Product(quint16(productId)) && productId <= 0xffff)
        return uvcControlsPro3;
    if (vendorId == CameraModels::kMakerVendorId)
        return uvcControlsMaker;
    return uvcControlsGeneric;
}
