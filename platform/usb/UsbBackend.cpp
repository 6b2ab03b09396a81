/*
 * Keeps the process-wide slot for the USB back end and registers UsbDevicePtr with Qt before
 * handing it out, so queued signals can carry it.
 */
#include "UsbBackend.h"

#include "UsbDevice.h"
#include "UsbInterface.h"
#include "backend/BackendSlot.h"

UsbDevice::~UsbDevice() = default;
UsbInterface::~UsbInterface() = default;

namespace {
BackendSlot<UsbBackend> s_slot("usb");
} // namespace

void UsbBackend::install(Factory factory) { s_slot.install(factory); }

UsbBackend *UsbBackend::instance()
{
    static const int metaType = qRegisterMetaType<UsbDevicePtr>("UsbDevicePtr");
    Q_UNUSED(metaType);
    return s_slot.get();
}
