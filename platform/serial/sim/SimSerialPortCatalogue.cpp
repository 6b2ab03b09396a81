/*
 * Asks the simulated world's devices for their serial facets and collects the ports these list
 * now; the constructor first makes sure the facet type is registered.
 */
#include "SimSerialPortCatalogue.h"

#include "SimSerialFacet.h"

#include "sim/SimWorld.h"

SimSerialPortCatalogue::SimSerialPortCatalogue()
{
    SimSerialFacet::registerWith(SimWorld::instance());
}

QList<SerialPortEntry> SimSerialPortCatalogue::availablePorts()
{
    QList<SerialPortEntry> ports;
    for (const SimDevicePtr &device : SimWorld::instance()->devices()) {
        SerialPortEntry entry;
        if (SimSerialFacet *f = device->facet<SimSerialFacet>(); f && f->listedPort(&entry))
            ports.append(entry);
    }
    return ports;
}
