#pragma once

#include "SystemTypes.h"

#include <QObject>

// The machine's network: reachability flags, interfaces with their IPv4
// addresses, the default route. changed() comes on the GUI thread after the
// system reported a change of routes, addresses or links.
class NetworkState : public QObject
{
    Q_OBJECT
public:
    using Factory = NetworkState *(*)();
    explicit NetworkState(QObject *parent = nullptr) : QObject(parent) {}
    ~NetworkState() override;

    static NetworkState *shared();
    static void install(Factory factory);
    static void setOverride(NetworkState *backend);

    // Starts watching (idempotent); false when the system cannot be watched.
    virtual bool start() = 0;
    virtual NetworkSnapshot snapshot() = 0;

signals:
    void changed();
};
