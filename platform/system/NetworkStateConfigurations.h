#pragma once

#include "NetworkConfigurationManager.h"
#include "SystemTypes.h"

class NetworkState;

// Network configurations as the machine's network state tells them: one per
// interface on the network path (up, not loopback), named after it, active
// while it has an IPv4 address; online while a usable path exists. Each
// change of the state is compared with the last look, and only what differs
// is reported. Lives on the GUI thread, like the state it follows.
class NetworkStateConfigurations : public NetworkConfigurationManager
{
    Q_OBJECT
public:
    explicit NetworkStateConfigurations(NetworkState *state, QObject *parent = nullptr);

    static NetworkConfiguration configurationOf(const NetworkInterfaceInfo &info);

private:
    void onStateChanged();

    NetworkState *m_state;
    NetworkSnapshot m_last;
};
