/*
 * Picks an interface's address from the snapshot; an unknown name gives an empty string.
 */
#include "SystemTypes.h"

QString NetworkSnapshot::ipv4AddressOf(const QString &interfaceName) const
{
    const QStringList addresses = ipv4ByInterface.value(interfaceName);
    return addresses.isEmpty() ? QString() : addresses.last();
}
