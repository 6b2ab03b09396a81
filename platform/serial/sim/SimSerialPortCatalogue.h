#pragma once

#include "serial/SerialPortCatalogue.h"

// The serial ports of the simulated world: those the attached cameras show
// now (see SimSerialFacet).
class SimSerialPortCatalogue : public SerialPortCatalogue
{
public:
    SimSerialPortCatalogue();
    QList<SerialPortEntry> availablePorts() override;
};
