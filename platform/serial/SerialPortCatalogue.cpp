/*
 * Picks which catalogue answers for the machine's serial ports and provides the one based on Qt.
 * An override wins; otherwise the first request builds a catalogue from the registered factory, or
 * the Qt one, and keeps it.
 */
#include "SerialPortCatalogue.h"

#include <QSerialPortInfo>

#include <atomic>
#include <mutex>

namespace {

class SystemCatalogue : public SerialPortCatalogue
{
public:
    QList<SerialPortEntry> availablePorts() override { return systemPorts(); }
};

std::mutex s_lock;
SerialPortCatalogue::Factory s_factory = nullptr;
SerialPortCatalogue *s_installed = nullptr;
std::atomic<SerialPortCatalogue *> s_override{nullptr};

} // namespace

SerialPortCatalogue::~SerialPortCatalogue() = default;

SerialPortCatalogue *SerialPortCatalogue::instance()
{
    // The override is read without the lock, and while it is set no back end gets created.
    if (SerialPortCatalogue *c = s_override.load())
        return c;
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_installed) {
        // Lives for the process: ports listed by it may be asked about until the end.
        s_installed = s_factory ? s_factory() : new SystemCatalogue;
    }
    return s_installed;
}

void SerialPortCatalogue::install(Factory factory)
{
    // The factory is used only when the first catalogue is made, so it must be registered before
    // that; later calls leave the existing one in place.
    std::lock_guard<std::mutex> guard(s_lock);
    s_factory = factory;
}

void SerialPortCatalogue::setOverride(SerialPortCatalogue *catalogue)
{
    s_override.store(catalogue);
}

QList<SerialPortEntry> SerialPortCatalogue::systemPorts()
{
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        // QSerialPortInfo gives no USB location, so locationId keeps its default of 0, meaning
        // unknown.
        SerialPortEntry e;
        e.portName = info.portName();
        e.systemLocation = info.systemLocation();
        e.hasVendorIdentifier = info.hasVendorIdentifier();
        e.vendorIdentifier = info.vendorIdentifier();
        e.hasProductIdentifier = info.hasProductIdentifier();
        e.productIdentifier = info.productIdentifier();
        e.serialNumber = info.serialNumber();
        ports.append(e);
    }
    return ports;
}
