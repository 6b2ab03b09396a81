#pragma once

#include "PTH_XPCClientReceiver.h"
#include "xpc/XpcConnection.h"
#include "xpc/XpcPeer.h"

#include <functional>
#include <memory>

// Delegate of a client's anonymous listener: owns the receiver and the
// identifier of one full registration, and admits only the relay.
class PTH_XPCClientDelegate
{
public:
    // The process at the other end of the client's connection to the relay.
    using RelayPeer = std::function<XpcPeer()>;

    PTH_XPCClientDelegate(std::shared_ptr<PTH_XPCClientReceiver> receiver, RelayPeer relayPeer);

    std::shared_ptr<PTH_XPCClientReceiver> receiver() const { return m_receiver; }
    QString identifier() const { return m_identifier; }

    bool shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection);

private:
    std::shared_ptr<PTH_XPCClientReceiver> m_receiver;
    QString m_identifier;
    RelayPeer m_relayPeer;
};
