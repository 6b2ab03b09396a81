/*
 * Turns successive snapshots of the network state into signals about single interfaces. The
 * constructor takes the first snapshot as the baseline; each later change takes a new one, matches
 * interfaces by name and emits additions, changes and removals, then the online state.
 */
#include "NetworkStateConfigurations.h"

#include "NetworkState.h"

#include <QList>

namespace {

// The result points into the given list, so it holds only while that list lives unmodified.
const NetworkInterfaceInfo *find(const QList<NetworkInterfaceInfo> &interfaces, const QString &name)
{
    for (const NetworkInterfaceInfo &info : interfaces) {
        if (info.name == name)
            return &info;
    }
    return nullptr;
}

} // namespace

NetworkStateConfigurations::NetworkStateConfigurations(NetworkState *state, QObject *parent)
    : NetworkConfigurationManager(parent)
    , m_state(state)
{
    connect(m_state, &NetworkState::changed, this, &NetworkStateConfigurations::onStateChanged);
    m_state->start();
    // Interfaces present at this point become the baseline and are not announced as added.
    m_last = m_state->snapshot();
}

NetworkConfiguration NetworkStateConfigurations::configurationOf(const NetworkInterfaceInfo &info)
{
    NetworkConfiguration config;
    config.name = info.name;
    switch (info.type) {
    case InterfaceType::Wired:
        config.bearerType = NetworkConfiguration::BearerEthernet;
        break;
    case InterfaceType::WiFi:
        config.bearerType = NetworkConfiguration::BearerWLAN;
        break;
    case InterfaceType::Cellular:
        config.bearerType = NetworkConfiguration::BearerCellular;
        break;
    case InterfaceType::Other:
    case InterfaceType::Loopback:
        break;
    }
    // The states nest as bits: Active (0xe) contains Discovered (0x6), which contains Defined
    // (0x2). An interface gaining its first address goes from 0x6 to 0xe.
    config.state = info.ipv4Addresses.isEmpty() ? NetworkConfiguration::Discovered : NetworkConfiguration::Active;
    return config;
}

void NetworkStateConfigurations::onStateChanged()
{
    const NetworkSnapshot now = m_state->snapshot();
    // A look that failed tells nothing; the next change compares with the last good one.
    if (!now.readable)
        return;
    const NetworkSnapshot before = m_last;
    // Replaced before any signal goes out, so a slot that leads back here compares with this
    // snapshot and does not report the same difference twice.
    m_last = now;

    QList<NetworkConfiguration> added, changed, removed;
    for (const NetworkInterfaceInfo &info : now.interfaces) {
        const NetworkInterfaceInfo *old = find(before.interfaces, info.name);
        if (!old)
            added << configurationOf(info);
        else if (old->type != info.type || old->ipv4Addresses != info.ipv4Addresses)
            changed << configurationOf(info);
    }
    for (const NetworkInterfaceInfo &info : before.interfaces) {
        if (!find(now.interfaces, info.name)) {
            NetworkConfiguration gone = configurationOf(info);
            // The old entry may still carry addresses and so read as Active; a removed interface
            // is reported as merely Defined.
            gone.state = NetworkConfiguration::Defined;
            removed << gone;
        }
    }

    for (const NetworkConfiguration &config : qAsConst(added))
        emit configurationAdded(config);
    for (const NetworkConfiguration &config : qAsConst(changed))
        emit configurationChanged(config);
    for (const NetworkConfiguration &config : qAsConst(removed))
        emit configurationRemoved(config);
    if (before.satisfied != now.satisfied)
        emit onlineStateChanged(now.satisfied);
}
