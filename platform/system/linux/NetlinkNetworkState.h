#pragma once

#include "system/NetworkState.h"

class QSocketNotifier;

// The network from the kernel's routing socket: a NETLINK_ROUTE socket
// joined to the link, IPv4 address and IPv4 route groups tells of changes
// (one changed() per burst); each snapshot dumps links, addresses and
// routes anew. Reachable while a default route exists.
class NetlinkNetworkState : public NetworkState
{
    Q_OBJECT
public:
    explicit NetlinkNetworkState(QObject *parent = nullptr);
    ~NetlinkNetworkState() override;

    bool start() override;
    NetworkSnapshot snapshot() override;

private:
    void onReadable();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_changePending = false;
};
