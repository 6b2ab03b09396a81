#pragma once

#include <QString>
#include <QtGlobal>

// A device's location on the machine's buses as one 32-bit number: the bus in
// the top byte, then one hexadecimal digit per port on the way to it. The
// capture and USB back ends both derive a camera's unique id from it, so the
// video device and its control interface name one camera.
//
// The top byte is the bus plus 16, never below 0x10 (as on the machines the
// location ids come from): the HID side names a device by its location in
// hexadecimal without leading zeros and finds its camera by the eight digits
// of the camera's unique id, so a location must always have all eight.
namespace UsbLocation {

constexpr int kBusOffset = 0x10;

// busNumber: sysfs "busnum"; portPath: the ports after the bus in the kernel's
// device name ("1-3.2" gives "3.2"). Ports above 15 and paths deeper than six
// hubs do not fit: their digits are clamped to 15 and cut off, as buses past
// 239 are to the top byte's 0xff. No bus (0) leaves the top byte 0.
inline quint32 fromPorts(int busNumber, const QString &portPath)
{
    quint32 id = busNumber > 0 ? quint32(qMin(busNumber + kBusOffset, 0xFF)) << 24 : 0;
    int shift = 20;
    for (const QString &part : portPath.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (shift < 0)
            break;
        bool ok = false;
        const int port = part.toInt(&ok);
        if (!ok)
            break;
        id |= quint32(qBound(0, port, 15)) << shift;
        shift -= 4;
    }
    return id;
}

// The kernel's device name ("1-3.2"): its bus and ports.
inline quint32 fromKernelName(const QString &name)
{
    const int dash = name.indexOf(QLatin1Char('-'));
    if (dash <= 0)
        return 0;
    bool ok = false;
    const int bus = name.left(dash).toInt(&ok);
    return ok ? fromPorts(bus, name.mid(dash + 1)) : 0;
}

// "0x" + location (8 digits) + vendor (4) + product (4), lower case: the form
// the simulated devices use as well.
inline QString uniqueId(quint32 locationId, quint16 vendorId, quint16 productId)
{
    return QStringLiteral("0x%1%2%3")
        .arg(locationId, 8, 16, QLatin1Char('0'))
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'));
}

} // namespace UsbLocation
