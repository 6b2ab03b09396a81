#pragma once

#include "serial/SerialPortCatalogue.h"

// The machine's USB serial ports as udev has them: every tty node whose
// parent is a USB device, with that device's vendor and product ids, serial
// number and location (UsbLocation). Ports of no USB device (the board's
// own UARTs, virtual consoles) are not listed: the maker's devices are all
// on USB. Any thread may ask; each call enumerates afresh.
class LinuxSerialPortCatalogue : public SerialPortCatalogue
{
public:
    QList<SerialPortEntry> availablePorts() override;
};
