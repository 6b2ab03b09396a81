#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The units of a device's UVC VideoControl interfaces, read from its raw
// descriptors (sysfs "descriptors": the device descriptor, then the
// configuration's). Only the first configuration counts: it is the one
// uvcvideo binds.
struct UvcDescriptors
{
    enum class UnitType { CameraTerminal, InputTerminal, ProcessingUnit, ExtensionUnit, Other };

    struct Unit
    {
        int id = 0;
        UnitType type = UnitType::Other;
        QByteArray guid; // extension units: 16 bytes
    };

    struct Interface
    {
        int number = 0;
        int interfaceClass = 0;
        int interfaceSubClass = 0;
        QList<Unit> units; // VideoControl interfaces only
    };

    QList<Interface> interfaces; // in descriptor order, one per interface number
    quint8 serialNumberIndex = 0;

    // Malformed lengths end the walk: what came before stays.
    static UvcDescriptors parse(const QByteArray &raw);

    // The unit of that id on a VideoControl interface, null when none.
    const Unit *unit(int interfaceNumber, int unitId) const;
};
