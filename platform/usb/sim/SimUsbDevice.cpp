/*
 * Answers USB device queries from the simulated device's current state and serves string
 * descriptors as its control pipe would. Interfaces exist only for a device with a UVC facet, and
 * findInterfaces() hands out the same objects each time. Reading the serial number takes two
 * steps: serialNumberStringIndex() gives the index, then deviceRequest() returns the text stored
 * under it.
 */
#include "SimUsbDevice.h"

#include "SimUsbInterface.h"

#include "sim/SimUvcFacet.h"

#include <cstring>

namespace {
constexpr quint8 kSerialStringIndex = 3;
constexpr int kVideoClass = 14;
constexpr int kVideoControl = 1;
constexpr int kVideoStreaming = 2;
} // namespace

SimUsbDevice::SimUsbDevice(SimDevicePtr device) : m_device(std::move(device))
{
    if (m_device->facet<SimUvcFacet>()) {
        m_interfaces.append(std::make_shared<SimUsbInterface>(m_device, kVideoClass, kVideoControl, 0));
        m_interfaces.append(std::make_shared<SimUsbInterface>(m_device, kVideoClass, kVideoStreaming, 1));
    }
}

quint16 SimUsbDevice::vendorId() const
{
    return m_device->vendorId();
}

quint16 SimUsbDevice::productId() const
{
    return m_device->productId();
}

quint32 SimUsbDevice::locationId() const
{
    return m_device->locationId();
}

bool SimUsbDevice::isConnected() const
{
    return m_device->isAttached();
}

QString SimUsbDevice::productString() const
{
    return m_device->name();
}

UsbResult SimUsbDevice::serialNumberStringIndex(quint8 *index) const
{
    if (!isConnected())
        return UsbResults::NoDevice;
    // Index 0 tells the caller there is no serial string; a null pointer still gets the connection
    // check.
    if (index)
        *index = m_device->serialNumber().isEmpty() ? 0 : kSerialStringIndex;
    return UsbResults::Success;
}

UsbResult SimUsbDevice::deviceRequest(UsbControlRequest &request)
{
    if (!isConnected())
        return UsbResults::NoDevice;
    request.lengthDone = 0;
    // GET_DESCRIPTOR of a string: the language list (index 0) or the serial number.
    if (request.bmRequestType != 0x80 || request.bRequest != 6 || (request.wValue >> 8) != 3)
        return UsbResults::PipeStalled;
    const int index = request.wValue & 0xFF;
    QByteArray descriptor;
    if (index == 0) {
        // Length 4, type 3, then language 0x0409 (US English), low byte first.
        descriptor = QByteArray::fromHex("04030904");
    } else if (index == kSerialStringIndex && !m_device->serialNumber().isEmpty()) {
        // The length byte counts the 2-byte header plus two bytes per UTF-16 unit: 126 units give
        // 254, the largest even number a byte can hold.
        const QString serial = m_device->serialNumber().left(126);
        descriptor.append(char(2 + 2 * serial.size()));
        descriptor.append(char(3));
        for (QChar c : serial) {
            descriptor.append(char(c.unicode() & 0xFF));
            descriptor.append(char(c.unicode() >> 8));
        }
    } else {
        return UsbResults::PipeStalled;
    }
    // A short wLength cuts the reply but not its length byte: asking for 2 bytes of a 10-unit
    // serial returns the header alone, which says 22.
    const int n = qMin(descriptor.size(), int(request.wLength));
    if (request.data && n > 0)
        std::memcpy(request.data, descriptor.constData(), size_t(n));
    request.lengthDone = quint32(n);
    return UsbResults::Success;
}

QList<UsbInterfacePtr> SimUsbDevice::findInterfaces(int interfaceClass, int interfaceSubClass)
{
    QList<UsbInterfacePtr> found;
    for (const UsbInterfacePtr &i : m_interfaces) {
        // A negative argument matches anything, so (14, -1) finds both video interfaces.
        if ((interfaceClass < 0 || i->interfaceClass() == interfaceClass)
            && (interfaceSubClass < 0 || i->interfaceSubClass() == interfaceSubClass))
            found.append(i);
    }
    return found;
}
