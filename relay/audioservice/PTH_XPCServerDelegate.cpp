/*
 * Admits clients to the audio relay and ties each accepted connection to one shared bridge, which
 * the first accepted connection creates. Calls arriving on a connection go through its message
 * handler into the bridge; calls the other way use a second connection, opened to the client's
 * endpoint by the connector given to the bridge. The handlers hold the bridge weakly, so the
 * delegate decides when it ends. One mutex guards the bridge pointer and another the list of
 * outgoing connections, which releaseBridge needs to wait for the final messages.
 */
#include "PTH_XPCServerDelegate.h"

#include "LogCategories.h"
#include "PTH_XPCClientProxy.h"
#include "PTH_XPCServerInterface.h"
#include "RelayPeerCheck.h"

#include <QDebug>

#include <algorithm>
#include <chrono>

namespace {

// Audio buffers and microphone data waiting for one client before its
// oldest are dropped (one second of sound); commands never are.
constexpr int kClientFrameQueueLimit = 50;
// A client that leaves this many commands unread no longer reads: it is dropped.
constexpr int kClientBacklogLimit = 20000;
// Limits the backlog by size, 33,554,432 bytes, beside the limit by count above.
constexpr qint64 kClientBacklogBytes = 32 * 1024 * 1024;

} // namespace

PTH_XPCServerDelegate::PTH_XPCServerDelegate(QStringList allowedPrograms)
    : m_allowed(std::move(allowedPrograms)), m_links(std::make_shared<ClientLinks>())
{
}

QStringList PTH_XPCServerDelegate::defaultAllowedPrograms(const QString &relayDir)
{
    QStringList names {QStringLiteral("Orbicon"), QStringLiteral("ZoltAudioSyncPlayThrough")};
    // The value " A,../B,,C" adds A and C: the blank is trimmed, "../B" holds a slash and the
    // empty part is skipped.
    for (const QString &extra : qEnvironmentVariable("ORBICON_AUDIO_RELAY_CLIENTS").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = extra.trimmed();
        // Names only: the allowed programs stay those shipped beside the relay.
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..") && name != QLatin1String("."))
            names << name;
    }
    QStringList out;
    for (const QString &name : names)
        out << relayDir + QLatin1Char('/') + name;
    return out;
}

std::shared_ptr<PTH_XPCServerBridge> PTH_XPCServerDelegate::serverBridge() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_serverBridge;
}

bool PTH_XPCServerDelegate::shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection)
{
    qCDebug(lcRelay, "Listening new connection comming to PTH_XPCserver");
    const XpcPeer peer = connection->peer();
    // The check comes before the bridge is made and the handlers are set, so a refused connection
    // leaves no trace in the delegate.
    if (!RelayPeerCheck::isAllowedClient(peer, m_allowed)) {
        qCDebug(lcRelay, "%s Refused connection from process %lld of user %lld (%s)", "listener:shouldAcceptNewConnection:",
                peer.pid(), peer.uid(), qPrintable(peer.executablePath()));
        return false;
    }

    std::shared_ptr<PTH_XPCServerBridge> bridge;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_serverBridge) {
            // The connector captures the shared list instead of this, so it does not depend on the
            // delegate's lifetime.
            auto links = m_links;
            m_serverBridge = std::make_shared<PTH_XPCServerBridge>(
                [links](const XpcEndpoint &endpoint, std::function<void()> onGone) -> std::shared_ptr<PTH_XPCClientProtocol> {
                    auto c = XpcConnection::toEndpoint(endpoint);
                    c->setFrameQueueLimit(kClientFrameQueueLimit, XpcConnection::OverflowPolicy::DropOldest);
                    c->setBacklogLimit(kClientBacklogLimit);
                    c->setBacklogByteLimit(kClientBacklogBytes);
                    {
                        std::lock_guard<std::mutex> lg(links->mutex);
                        auto &v = links->connections;
                        // Entries of connections that have ended are removed at each new one,
                        // which keeps the list from growing with every reconnect.
                        v.erase(std::remove_if(v.begin(), v.end(), [](const auto &w) { return w.expired(); }), v.end());
                        v.push_back(c);
                    }
                    // The limits and this handler must be in place before resume, or an early
                    // close could pass without onGone.
                    c->setInvalidationHandler(std::move(onGone));
                    c->resume();
                    if (c->isInvalid())
                        return nullptr;
                    return std::make_shared<PTH_XPCClientProxy>(c);
                });
        }
        bridge = m_serverBridge;
    }
    const quint64 caller = connection->id();
    // A strong reference in the handlers would keep the bridge alive after releaseBridge and delay
    // the goodbye its destructor sends.
    std::weak_ptr<PTH_XPCServerBridge> weak = bridge;
    connection->setMessageHandler([weak, caller](const XpcMessage &message) {
        auto b = weak.lock();
        if (!b)
            return;
        // The scope must enclose the whole invoke, because the bridge judges by the current caller
        // which identifiers a call may act for.
        PTH_XPCServerBridge::CallerScope scope(caller);
        if (!PTH_XPCServerInterface::invoke(*b, message))
            qCDebug(lcRelay, "Dropped unknown call: %s", message.selector().constData());
    });
    connection->setInvalidationHandler([weak, caller] {
        if (auto b = weak.lock())
            b->callerGone(caller);
    });
    qCDebug(lcRelay, "%s New connection from process: %s", "listener:shouldAcceptNewConnection:",
            qPrintable(peer.executablePath()));
    return true;
}

void PTH_XPCServerDelegate::releaseBridge(int msecs)
{
    std::shared_ptr<PTH_XPCServerBridge> bridge;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Only the swap happens under the lock; the bridge's destructor calls out to clients and
        // must not hold up other users of m_mutex.
        bridge.swap(m_serverBridge);
    }
    if (!bridge)
        return;
    // Keep the client connections until the last words are written.
    std::vector<std::shared_ptr<XpcConnection>> links;
    {
        std::lock_guard<std::mutex> g(m_links->mutex);
        for (const auto &w : m_links->connections)
            if (auto c = w.lock())
                links.push_back(c);
    }
    // The strong references are collected before this reset, since the weak entries may expire
    // once the bridge lets go.
    bridge.reset();
    // One deadline serves all clients: with 2000 ms, a first client that takes 500 leaves 1500 for
    // the rest.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
    for (const auto &c : links) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !c->waitUntilSent(int(left.count())))
            return;
    }
}
