#pragma once

#include "system/NetworkConfigurationManager.h"

// The system's network configurations as a test delivers them: while it
// exists, every object that asks for the shared manager gets this one.
class ScriptedNetworkConfigurations : public NetworkConfigurationManager
{
public:
    ScriptedNetworkConfigurations() { setOverride(this); }
    ~ScriptedNetworkConfigurations() override { setOverride(nullptr); }

    static NetworkConfiguration configuration(const QString &name, NetworkConfiguration::BearerType bearer)
    {
        NetworkConfiguration config;
        config.name = name;
        config.bearerType = bearer;
        config.state = NetworkConfiguration::Active;
        return config;
    }
    static NetworkConfiguration ethernet(const QString &name = QStringLiteral("eth0"))
    {
        return configuration(name, NetworkConfiguration::BearerEthernet);
    }
    static NetworkConfiguration wlan(const QString &name = QStringLiteral("wlan0"))
    {
        return configuration(name, NetworkConfiguration::BearerWLAN);
    }
};
