#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One serial port as the system lists it.
struct SerialPortEntry
{
    QString portName;       // "ttyACM0"
    QString systemLocation; // "/dev/ttyACM0": what a QSerialPort opens
    bool hasVendorIdentifier = false;
    quint16 vendorIdentifier = 0;
    bool hasProductIdentifier = false;
    quint16 productIdentifier = 0;
    QString serialNumber; // the USB device's, empty when it has none
    quint32 locationId = 0; // UsbLocation of the USB device; 0 when unknown
};

// The serial ports of the machine with their USB identifiers. Only the
// listing is a seam: the ports themselves are opened with QSerialPort.
// Without an installed back end the system's listing (QSerialPortInfo)
// answers. Any thread may ask.
class SerialPortCatalogue
{
public:
    using Factory = SerialPortCatalogue *(*)();

    virtual ~SerialPortCatalogue();
    virtual QList<SerialPortEntry> availablePorts() = 0;

    // The process's catalogue: a test's override, else the installed back
    // end (made on first use), else the system's listing.
    static SerialPortCatalogue *instance();
    // Registers the back end's factory (Platform::install()).
    static void install(Factory factory);
    // A test's own catalogue in front of the others (not owned; null removes it).
    static void setOverride(SerialPortCatalogue *catalogue);
    // Qt's listing of the system's ports.
    static QList<SerialPortEntry> systemPorts();
};
