/*
 * Scans udev's tty subsystem and builds one port entry for each tty that has both a device node
 * and a USB device above it. The ids, serial number and location come from that USB device, the
 * names from the tty itself. The udev handles the code owns sit in unique_ptrs, so early returns
 * and skipped devices release them. When udev cannot be reached or scanned, the result is an empty
 * list, with no separate error.
 */
#include "LinuxSerialPortCatalogue.h"

#include "usb/UsbLocation.h"

#include <libudev.h>

#include <memory>

namespace {

struct UdevDeleter
{
    void operator()(udev *u) const { udev_unref(u); }
    void operator()(udev_enumerate *e) const { udev_enumerate_unref(e); }
    void operator()(udev_device *d) const { udev_device_unref(d); }
};

QString attribute(udev_device *device, const char *name)
{
    const char *value = udev_device_get_sysattr_value(device, name);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

// Writes *out only on success, so after a failure the caller's value stands. The text "1a2b" gives
// 0x1a2b; "10000" parses but does not fit 16 bits and is refused, as is a missing attribute.
bool hexAttribute(udev_device *device, const char *name, quint16 *out)
{
    bool ok = false;
    const uint v = attribute(device, name).toUInt(&ok, 16);
    if (ok && v <= 0xffff)
        *out = quint16(v);
    return ok && v <= 0xffff;
}

} // namespace

QList<SerialPortEntry> LinuxSerialPortCatalogue::availablePorts()
{
    QList<SerialPortEntry> ports;
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context)
        return ports;
    std::unique_ptr<udev_enumerate, UdevDeleter> list(udev_enumerate_new(context.get()));
    if (!list || udev_enumerate_add_match_subsystem(list.get(), "tty") < 0 || udev_enumerate_scan_devices(list.get()) < 0)
        return ports;
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list.get()))
    {
        std::unique_ptr<udev_device, UdevDeleter> tty(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!tty)
            continue;
        const char *node = udev_device_get_devnode(tty.get());
        // Not owned: it lives as long as the tty device.
        udev_device *usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
        if (!node || !usb)
            continue;
        SerialPortEntry port;
        port.portName = QString::fromUtf8(udev_device_get_sysname(tty.get()));
        port.systemLocation = QString::fromUtf8(node);
        port.hasVendorIdentifier = hexAttribute(usb, "idVendor", &port.vendorIdentifier);
        port.hasProductIdentifier = hexAttribute(usb, "idProduct", &port.productIdentifier);
        port.serialNumber = attribute(usb, "serial");
        // The kernel names a USB device by its bus and port chain, such as "1-4.2".
        port.locationId = UsbLocation::fromKernelName(QString::fromUtf8(udev_device_get_sysname(usb)));
        ports.append(port);
    }
    return ports;
}
