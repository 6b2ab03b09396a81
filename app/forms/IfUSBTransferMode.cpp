/*
 * Fetches one byte through getExProperty from the camera object registered under 255 and widens it
 * to the caller's int.
 */
#include "IfUSBTransferMode.h"

#include "UVCZir.h"
#include "UVCZirRegistry.h"

namespace {
constexpr int kUnitKind = 6;
constexpr int kSelector = 1;
constexpr int kDefaultCamera = 255;
} // namespace

int IfUSBTransferMode::getTransferMode(int *mode)
{
    const UVCZirPtr camera = getUVCZirInstance(kDefaultCamera);
    if (!camera || !mode)
        return -1;
    unsigned char value = 0;
    // Read into a local first, so a failure leaves *mode as it was.
    if (camera->getExProperty(kSelector, &value, 1, kUnitKind) != 0)
        return -1;
    *mode = value;
    return 0;
}
