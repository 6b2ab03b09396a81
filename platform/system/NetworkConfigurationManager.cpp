/*
 * Gives the bearer types their display names and routes access to the shared manager through one
 * file-local slot.
 */
#include "NetworkConfigurationManager.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<NetworkConfigurationManager> s_slot("network configurations");
} // namespace

QString NetworkConfiguration::bearerTypeName() const
{
    switch (bearerType) {
    case BearerEthernet:
        return QStringLiteral("Ethernet");
    case BearerWLAN:
        return QStringLiteral("WLAN");
    case BearerCellular:
        return QStringLiteral("Cellular");
    // Unknown, like a value outside the enum, ends at the null string below.
    case BearerUnknown:
        break;
    }
    return QString();
}

NetworkConfigurationManager::NetworkConfigurationManager(QObject *parent)
    : QObject(parent)
{
    // Queued connections copy the signals' argument by its registered type, so this must precede
    // the first emit.
    qRegisterMetaType<NetworkConfiguration>("NetworkConfiguration");
}

NetworkConfigurationManager::~NetworkConfigurationManager() = default;

void NetworkConfigurationManager::install(Factory factory) { s_slot.install(factory); }

NetworkConfigurationManager *NetworkConfigurationManager::shared() { return s_slot.get(); }

void NetworkConfigurationManager::setOverride(NetworkConfigurationManager *backend) { s_slot.setOverride(backend); }
