#include "XPCServerDelegate.h"
#include "LogCategories.h"

#include "RelayPeerCheck.h"
#include "SharedLog.h"
#include "XPCClientProxy.h"
#include "XPCServerInterface.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <unistd.h>

namespace {

// Frames waiting for one client before its oldest frame is dropped: a slow
// client never holds up the relay or the other clients.
constexpr int kClientFrameQueueLimit = 4;
// Texts left unread by a client that no longer reads at all: it is dropped.
constexpr int kClientBacklogLimit = 20000;
// The same in bytes: a few huge texts left unread count as many.
constexpr qint64 kClientBacklogBytes = 32 * 1024 * 1024;
// Frames in shared slots a client has not given back before its next frames
// wait in its queue: a client that stops reading pins only these.
constexpr int kClientSharedFrameLimit = 2;
// How long a frame waits for room in a full client queue (holding back its
// sender) before that client counts as slow and loses frames instead.
constexpr int kSlowClientWaitMs = 40;
// Frames dropped for one client are logged at most this often.
constexpr qint64 kDropNoteIntervalMs = 1000;

// What was dropped for one client, logged now and then.
struct DropNote
{
    std::mutex mutex;
    QString who;
    quint64 logged = 0;
    std::chrono::steady_clock::time_point last {};

    void dropped(quint64 total)
    {
        std::lock_guard<std::mutex> g(mutex);
        const auto now = std::chrono::steady_clock::now();
        if (logged != 0 && now - last < std::chrono::milliseconds(kDropNoteIntervalMs))
            return;
        qCDebug(lcRelay, "frames dropped for the slow client %s: %llu since the last note, %llu in all",
                qPrintable(who), static_cast<unsigned long long>(total - logged), static_cast<unsigned long long>(total));
        logged = total;
        last = now;
    }
};

std::shared_ptr<XPCClientProtocol> connectToClient(const XpcEndpoint &endpoint, std::function<void()> onGone,
                                                   std::vector<std::weak_ptr<XpcConnection>> *links, std::mutex *lock)
{
    auto connection = XpcConnection::toEndpoint(endpoint);
    connection->setFrameQueueLimit(kClientFrameQueueLimit, XpcConnection::OverflowPolicy::DropOldest);
    connection->setBacklogLimit(kClientBacklogLimit);
    connection->setBacklogByteLimit(kClientBacklogBytes);
    connection->setSharedFrameLimit(kClientSharedFrameLimit);
    connection->setSlowReaderWait(kSlowClientWaitMs);
    auto note = std::make_shared<DropNote>();
    connection->setFrameDropHandler([note](quint64 total) { note->dropped(total); });
    {
        std::lock_guard<std::mutex> g(*lock);
        links->erase(std::remove_if(links->begin(), links->end(), [](const auto &w) { return w.expired(); }), links->end());
        links->push_back(connection);
    }
    connection->setInvalidationHandler(std::move(onGone));
    connection->resume();
    if (connection->isInvalid())
        return nullptr;
    {
        const XpcPeer peer = connection->peer();
        std::lock_guard<std::mutex> g(note->mutex);
        note->who = QStringLiteral("%1 (pid %2)").arg(QFileInfo(peer.executablePath()).fileName()).arg(peer.pid());
    }
    return std::make_shared<XPCClientProxy>(connection);
}

void exitRelay(int status)
{
    std::fflush(stderr);
    std::fflush(stdout);
    ::_exit(status);
}

} // namespace

XPCServerDelegate::XPCServerDelegate(QStringList applicationPrograms)
    : m_applicationPrograms(std::move(applicationPrograms)), m_clientLinks(std::make_shared<ClientLinks>())
{
}

QStringList XPCServerDelegate::defaultApplicationPrograms(const QString &relayDir)
{
    QStringList out {relayDir + QStringLiteral("/Orbicon")};
    for (const QString &extra :
         qEnvironmentVariable("ORBICON_VIDEO_RELAY_APPLICATION").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = extra.trimmed();
        // Whoever sets the relay's environment runs the relay itself too.
        if (QDir::isAbsolutePath(name))
            out << QDir::cleanPath(name);
        else if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..")
                 && name != QLatin1String("."))
            out << relayDir + QLatin1Char('/') + name;
    }
    return out;
}

void XPCServerDelegate::waitUntilDelivered(int msecs) const
{
    std::vector<std::shared_ptr<XpcConnection>> links;
    {
        std::lock_guard<std::mutex> g(m_clientLinks->mutex);
        for (const auto &w : m_clientLinks->connections)
            if (auto c = w.lock())
                links.push_back(c);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
    for (const auto &c : links) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !c->waitUntilSent(int(left.count())))
            return;
    }
}

std::shared_ptr<XPCServerBridge> XPCServerDelegate::bridge() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_serverBridege;
}

bool XPCServerDelegate::shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection)
{
    // Each connection re-checks the shared log's size.
    redirectLogToDocuments();
    qCDebug(lcRelay, "Listening new connection comming to XPCService");

    const XpcPeer peer = connection->peer();
    if (!peer.isValid() || peer.uid() != qint64(::geteuid())) {
        qCDebug(lcRelay, "%s Refused connection from process %lld of user %lld", "listener:shouldAcceptNewConnection:",
               peer.pid(), peer.uid());
        return false;
    }

    std::shared_ptr<XPCServerBridge> bridge;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_serverBridege) {
            auto links = m_clientLinks;
            m_serverBridege = std::make_shared<XPCServerBridge>(
                [links](const XpcEndpoint &endpoint, std::function<void()> onGone) {
                    return connectToClient(endpoint, std::move(onGone), &links->connections, &links->mutex);
                },
                exitRelay);
            m_serverBridege->requireApplicationCallers();
        }
        bridge = m_serverBridege;
    }
    const quint64 caller = connection->id();
    if (RelayPeerCheck::isAllowedClient(peer, m_applicationPrograms))
        bridge->admitApplicationCaller(caller);
    // Frames from a sender's slots go on to the clients as the same slots.
    connection->setFrameViews(true);
    connection->setMessageHandler([bridge, caller](const XpcMessage &message) {
        XPCServerBridge::CallerScope scope(caller);
        if (!XPCServerInterface::invoke(*bridge, message))
            qCDebug(lcRelay, "Dropped unknown call: %s", message.selector().constData());
    });
    std::weak_ptr<XPCServerBridge> weakBridge = bridge;
    connection->setInvalidationHandler([weakBridge, caller] {
        if (auto b = weakBridge.lock())
            b->callerGone(caller);
    });

    const QString path = peer.executablePath();
    if (path.isEmpty())
        qCDebug(lcRelay, "Failed to get process name for PID: %lld", peer.pid());
    else
        qCDebug(lcRelay, "%s New connection from process: %s", "listener:shouldAcceptNewConnection:", qPrintable(path));
    return true;
}
