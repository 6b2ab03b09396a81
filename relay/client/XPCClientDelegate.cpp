/*
 * Gives one registration its random identifier and screens the connections that arrive at the
 * client's listener. An admitted connection has its messages dispatched to the receiver; a refused
 * one gets no handler.
 */
#include "XPCClientDelegate.h"
#include "LogCategories.h"

#include "RelayPeerCheck.h"
#include "XPCClientInterface.h"

#include <QDebug>
#include <QUuid>

#include <unistd.h>

XPCClientDelegate::XPCClientDelegate(std::shared_ptr<XPCClientReceiver> receiver, RelayPeer relayPeer)
    : m_receiver(std::move(receiver)),
      m_identifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      m_relayPeer(std::move(relayPeer))
{
    qCDebug(lcRelay, "%s created id: %s", Q_FUNC_INFO, qPrintable(m_identifier));
}

bool XPCClientDelegate::shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection)
{
    const XpcPeer peer = connection->peer();
    // The relay's process is looked up anew for each connection, so the comparison follows the
    // current link and not an earlier relay process.
    const XpcPeer relay = m_relayPeer ? m_relayPeer() : XpcPeer();
    // Stands in for the relay's code-signature check: the kernel-reported
    // process must be the very relay we are connected to, run by our user.
    if (!RelayPeerCheck::isRelay(peer, relay)) {
        qCDebug(lcRelay, "%s Refused connection from process %lld of user %lld", Q_FUNC_INFO, peer.pid(), peer.uid());
        return false;
    }
    // The handler shares ownership of the receiver and does not capture this, so messages can
    // still be delivered after the delegate is gone.
    std::shared_ptr<XPCClientReceiver> receiver = m_receiver;
    connection->setMessageHandler([receiver](const XpcMessage &message) {
        if (!XPCClientInterface::invoke(*receiver, message))
            qCDebug(lcRelay, "Dropped unknown relay call: %s", message.selector().constData());
    });
    // The path serves the log only; an empty one does not affect admission.
    const QString path = peer.executablePath();
    if (path.isEmpty())
        qCDebug(lcRelay, "Failed to get process name for PID: %lld", peer.pid());
    else
        qCDebug(lcRelay, "%s New connection from process: %s", Q_FUNC_INFO, qPrintable(path));
    return true;
}
