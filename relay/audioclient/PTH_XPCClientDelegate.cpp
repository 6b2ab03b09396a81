/*
 * Guards a client's call-back listener: a connection is accepted only from the relay process, and
 * its messages then go to the receiver.
 */
#include "PTH_XPCClientDelegate.h"

#include "LogCategories.h"
#include "PTH_XPCClientInterface.h"
#include "RelayPeerCheck.h"

#include <QDebug>
#include <QUuid>

PTH_XPCClientDelegate::PTH_XPCClientDelegate(std::shared_ptr<PTH_XPCClientReceiver> receiver, RelayPeer relayPeer)
    : m_receiver(std::move(receiver)),
      m_identifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      m_relayPeer(std::move(relayPeer))
{
}

// The expected peer is fetched at each attempt, not stored, so it can follow a new relay
// connection.
bool PTH_XPCClientDelegate::shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection)
{
    const XpcPeer peer = connection->peer();
    if (!RelayPeerCheck::isRelay(peer, m_relayPeer ? m_relayPeer() : XpcPeer())) {
        qCDebug(lcRelay, "%s Refused connection from process %lld of user %lld", "listener:shouldAcceptNewConnection:",
                peer.pid(), peer.uid());
        return false;
    }
    // The handler holds its own reference, so the receiver outlives this delegate while the
    // connection keeps the handler.
    std::shared_ptr<PTH_XPCClientReceiver> receiver = m_receiver;
    connection->setMessageHandler([receiver](const XpcMessage &message) {
        if (!PTH_XPCClientInterface::invoke(*receiver, message))
            qCDebug(lcRelay, "Dropped unknown audio relay call: %s", message.selector().constData());
    });
    return true;
}
