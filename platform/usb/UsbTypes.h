#pragma once

#include <QtGlobal>

#include <memory>

// Result codes of the USB layer: 0 is success, the rest name what went wrong
// in the way the callers expect to test for them.
using UsbResult = quint32;

namespace UsbResults {
constexpr UsbResult Success = 0;
constexpr UsbResult Error = 0xE00002BC;           // general failure
constexpr UsbResult NoDevice = 0xE00002C0;        // the device is gone
constexpr UsbResult BadArgument = 0xE00002C2;
constexpr UsbResult ExclusiveAccess = 0xE00002C5; // the interface is already open
constexpr UsbResult NotOpen = 0xE00002CD;
constexpr UsbResult PipeStalled = 0xE000404F;     // the device refused the request
} // namespace UsbResults

// A USB setup packet and its data stage. For device-to-host requests the
// answer is written to data (at most wLength bytes) and lengthDone says how
// many bytes came.
struct UsbControlRequest
{
    quint8 bmRequestType = 0;
    quint8 bRequest = 0;
    quint16 wValue = 0;
    quint16 wIndex = 0;
    quint16 wLength = 0;
    void *data = nullptr;
    quint32 lengthDone = 0;
};

class UsbDevice;
class UsbInterface;
using UsbDevicePtr = std::shared_ptr<UsbDevice>;
using UsbInterfacePtr = std::shared_ptr<UsbInterface>;
