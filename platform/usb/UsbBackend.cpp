#include "UsbBackend.h"

#include "SimUsbBackend.h"
#include "UsbDevice.h"
#include "UsbInterface.h"

#include <mutex>

UsbDevice::~UsbDevice() = default;
UsbInterface::~UsbInterface() = default;

UsbBackend *UsbBackend::instance()
{
    static UsbBackend *backend = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<UsbDevicePtr>("UsbDevicePtr");
        const QString platform = qEnvironmentVariable("ORBICON_PLATFORM", QStringLiteral("sim"));
        if (platform != QLatin1String("sim"))
            qWarning("[usb] no \"%s\" back end yet, using the simulated devices", qPrintable(platform));
        backend = new SimUsbBackend;
    });
    return backend;
}
