/*
 * Models one interface of a simulated device: exclusive opening, and control requests passed on to
 * the UVC facet. A caller has to open() it before controlRequest(), which also checks at each call
 * that the device is attached. The open state is one atomic flag, shared by all holders of the
 * object.
 */
#include "SimUsbInterface.h"

#include "sim/SimUvcFacet.h"

#include <cstring>

SimUsbInterface::SimUsbInterface(SimDevicePtr device, int interfaceClass, int interfaceSubClass, int number)
    : m_device(std::move(device)), m_class(interfaceClass), m_subClass(interfaceSubClass), m_number(number)
{
}

UsbResult SimUsbInterface::open()
{
    if (!m_device->isAttached())
        return UsbResults::NoDevice;
    bool expected = false;
    // Test and set are one step, so of two threads opening at once just one gets Success.
    return m_open.compare_exchange_strong(expected, true) ? UsbResults::Success : UsbResults::ExclusiveAccess;
}

UsbResult SimUsbInterface::close()
{
    // Attachment is not checked here, so an interface can still be closed after its device has
    // gone.
    bool expected = true;
    return m_open.compare_exchange_strong(expected, false) ? UsbResults::Success : UsbResults::NotOpen;
}

UsbResult SimUsbInterface::controlRequest(int pipe, UsbControlRequest &request)
{
    request.lengthDone = 0;
    if (!m_device->isAttached())
        return UsbResults::NoDevice;
    if (!m_open.load())
        return UsbResults::NotOpen;
    if (pipe != 0 || (request.wLength > 0 && !request.data))
        return UsbResults::BadArgument;
    SimUvcFacet *uvc = m_device->facet<SimUvcFacet>();
    // Class requests addressed to this interface (low byte of wIndex).
    if (!uvc || (request.wIndex & 0xFF) != m_number || (request.bmRequestType & 0x60) != 0x20)
        return UsbResults::PipeStalled;
    // Bit 7 gives the direction: 0x21 carries data to the facet, 0xA1 reads from it.
    const bool toDevice = (request.bmRequestType & 0x80) == 0;
    QByteArray data;
    if (toDevice)
        data = QByteArray(static_cast<const char *>(request.data), request.wLength);
    if (!uvc->handleRequest(request.bmRequestType, request.bRequest, request.wValue, request.wIndex,
                            request.wLength, data))
        return UsbResults::PipeStalled;
    if (!toDevice) {
        // A longer answer is cut to wLength, the size the caller gave for its buffer.
        const int n = qMin(data.size(), int(request.wLength));
        if (n > 0)
            std::memcpy(request.data, data.constData(), size_t(n));
        request.lengthDone = quint32(n);
    } else {
        request.lengthDone = request.wLength;
    }
    return UsbResults::Success;
}
