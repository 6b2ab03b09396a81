#pragma once

#include "XPCClientReceiver.h"
#include "xpc/XpcConnection.h"
#include "xpc/XpcPeer.h"

#include <functional>
#include <memory>

// Delegate of a client's anonymous listener: it owns the receiver and the
// identifier of one registration, and admits only the relay.
class XPCClientDelegate
{
public:
    // The process at the other end of the client's connection to the relay.
    using RelayPeer = std::function<XpcPeer()>;

    XPCClientDelegate(std::shared_ptr<XPCClientReceiver> receiver, RelayPeer relayPeer);

    std::shared_ptr<XPCClientReceiver> receiver() const { return m_receiver; }
    QString identifier() const { return m_identifier; }

    // Admits a connection only from the relay this client is connected to
    // (same process, same user); anything else is refused unresumed.
    bool shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection);

private:
    std::shared_ptr<XPCClientReceiver> m_receiver;
    QString m_identifier;
    RelayPeer m_relayPeer;
};
