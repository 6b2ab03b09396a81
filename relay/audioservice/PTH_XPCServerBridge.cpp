/*
 * Relays calls between registered clients. PTH_registerFromClient opens a connection back to the
 * client and records it in two maps guarded by m_lock: identifier to proxy and caller, and name to
 * identifiers. The other protocol calls first check the calling connection, then mostly hand an
 * action to one of the two filter methods, which pick the receivers. A client leaves by its own
 * call, through callerGone or when its call-back connection closes, and all three ways end in
 * leave. Proxies are called and released while m_lock is free, because a closing connection comes
 * back into the bridge and takes it.
 */
#include "PTH_XPCServerBridge.h"

#include "LogCategories.h"
#include "RelayLogText.h"

#include <QDebug>

namespace {

// Client texts reach the log shortened and with control characters escaped,
// so a client can neither flood it nor write lines of its own.
QString forLog(const QString &text)
{
    // Without this case a null text would print as nothing and look the same as an empty one.
    return text.isNull() ? QStringLiteral("(null)") : RelayLogText::shortened(text);
}

// Joins adjacent string literals at compile time, so the argument must itself be a literal.
// "PTH_disconnectFromHelper" gives "-[PTH_XPCServerBridge PTH_disconnectFromHelper]".
#define BRIDGE_METHOD(selector) "-[PTH_XPCServerBridge " selector "]"

} // namespace

// Clients are found by exact comparison with the name they registered, so one that spells it
// differently gets none of the calls addressed to this name. The local static is built once, on
// first use, which keeps the returned reference valid after the call.
const QString &PTH_XPCServerBridge::applicationName()
{
    static const QString name = QStringLiteral("Orbicon");
    return name;
}

const QString &PTH_XPCServerBridge::playThroughName()
{
    static const QString name = QStringLiteral("AudioPlayThrough");
    return name;
}

const QString &PTH_XPCServerBridge::audioDriverName()
{
    static const QString name = QStringLiteral("Zolt VSpk Device");
    return name;
}

PTH_XPCServerBridge::PTH_XPCServerBridge(ClientConnector connector) : m_connector(std::move(connector)) {}

// Clients that are still registered hear of the end before the maps are destroyed. Weak pointers
// to the bridge no longer lock by now, so a call-back connection closing during destruction does
// not enter leave.
PTH_XPCServerBridge::~PTH_XPCServerBridge() { announceServerDisconnect(); }

void PTH_XPCServerBridge::announceServerDisconnect()
{
    filterConnectionForName(QString(), [](PTH_XPCClientProtocol &c) { c.PTH_receiveDisconnectFromServer(); });
}

// True only if the identifier is registered and was registered by the connection now calling. An
// unknown identifier and one held by another connection both give false, so a client cannot send
// in another's name. Calls that carry an identifier, apart from registration, go through this
// check before they act.
bool PTH_XPCServerBridge::callerOwns(const char *method, const QString &identifier) const
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_clientConnections.constFind(identifier);
        if (it != m_clientConnections.cend() && it->caller == CallerScope::current())
            return true;
    }
    qCDebug(lcRelay, "%s: refused a call for an identifier this connection did not register: %s", method,
            qPrintable(forLog(identifier)));
    return false;
}

// Runs the action on the clients registered under the name, or on all clients if the name is null.
// The receivers are copied under the lock and called after it is released: the mutex is not
// recursive, so an action that led back into the bridge would otherwise deadlock. The copied
// shared pointers keep each proxy alive meanwhile, so a client that leaves in between may still
// get this call.
void PTH_XPCServerBridge::filterConnectionForName(const QString &name, const Action &action) const
{
    Targets targets;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Tests for null and not for empty: an empty name that is not null is looked up like
        // others and finds nobody, since registration refuses empty names.
        if (name.isNull()) {
            for (const Client &c : m_clientConnections)
                targets.append(c.proxy);
        } else {
            // value() gives an empty list for an unknown name and, unlike operator[], adds no
            // entry to the map.
            for (const QString &id : m_connectionsIdentifier.value(name)) {
                const auto it = m_clientConnections.constFind(id);
                if (it != m_clientConnections.cend())
                    targets.append(it->proxy);
            }
        }
    }
    for (const auto &t : targets)
        action(*t);
}

// Runs the action on all clients but the one with this identifier, whatever names they registered.
// Copies the receivers first, for the same reasons as filterConnectionForName. A null identifier
// leaves nobody out.
void PTH_XPCServerBridge::filterConnectionWithoutIdentifier(const QString &identifier, const Action &action) const
{
    Targets targets;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto it = m_clientConnections.cbegin(); it != m_clientConnections.cend(); ++it)
            if (identifier.isNull() || it.key() != identifier)
                targets.append(it->proxy);
    }
    for (const auto &t : targets)
        action(*t);
}

// The caller must already hold m_lock; taking it here again would deadlock. Two clients a and b
// under one name and c under another give a text such as {AudioPlayThrough = (a, b); Orbicon =
// (c)}.
QString PTH_XPCServerBridge::describeNamesLocked() const
{
    QStringList parts;
    for (auto it = m_connectionsIdentifier.cbegin(); it != m_connectionsIdentifier.cend(); ++it)
        parts << QStringLiteral("%1 = (%2)").arg(forLog(it.key()), it.value().join(QStringLiteral(", ")));
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

void PTH_XPCServerBridge::PTH_registerFromClient(const XpcEndpoint &endpoint, const QString &identifier,
                                                 const QString &name)
{
    static const char *const method = BRIDGE_METHOD("PTH_registerFromClient:withIdentifier:withName:");
    // isEmpty() also covers null, so neither map ever gets a null or empty key.
    if (identifier.isEmpty() || name.isEmpty() || !endpoint.isValid()) {
        qCDebug(lcRelay, "%s: registering invalid by identifier: %s and name: %s", method, qPrintable(forLog(identifier)),
                qPrintable(forLog(name)));
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_clientConnections.constFind(identifier);
        // The connection that holds an identifier may register it again, which replaces its proxy
        // further down; a different connection is turned away before anything is opened.
        if (it != m_clientConnections.cend() && it->caller != CallerScope::current()) {
            qCDebug(lcRelay, "%s: refused the identifier %s, another connection holds it", method,
                    qPrintable(forLog(identifier)));
            return;
        }
    }
    // Opened outside the lock: its close handler takes the lock.
    // A closed call-back connection is that client's disconnect; it may
    // close after the bridge is gone.
    auto gone = std::make_shared<std::weak_ptr<PTH_XPCClientProtocol>>();
    // The bridge has to be owned by a shared_ptr for this to work; otherwise the weak pointer is
    // empty and the close handler does nothing.
    const std::weak_ptr<PTH_XPCServerBridge> self = weak_from_this();
    // The handler holds the bridge and the proxy weakly, so it keeps neither alive. It passes its
    // own proxy to leave, which can then tell a late close of an old connection from a close of
    // the current one.
    std::shared_ptr<PTH_XPCClientProtocol> proxy = m_connector(endpoint, [self, identifier, gone] {
        const auto bridge = self.lock();
        const auto p = gone->lock();
        if (bridge && p)
            bridge->leave(identifier, p);
    });
    if (!proxy) {
        qCDebug(lcRelay, "%s: registering invalid by identifier: %s and name: %s", method, qPrintable(forLog(identifier)),
                qPrintable(forLog(name)));
        return;
    }
    *gone = proxy;

    // Declared outside the locked block so that the old proxy outlives it. The insert below
    // overwrites the map's reference, and if that were the last one, the connection would close
    // while m_lock is held.
    std::shared_ptr<PTH_XPCClientProtocol> replaced;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto existing = m_clientConnections.find(identifier);
        if (existing != m_clientConnections.end()) {
            replaced = existing->proxy;
            // Registered again under another name: it moves to that name.
            for (QStringList &ids : m_connectionsIdentifier)
                ids.removeAll(identifier);
        }
        // The caller stored here is what callerOwns compares later and what callerGone searches
        // for.
        m_clientConnections.insert(identifier, Client {proxy, CallerScope::current()});
        QStringList &list = m_connectionsIdentifier[name];
        // Listed once, so a client that registers again does not get every call twice.
        if (!list.contains(identifier))
            list.append(identifier);
        qCDebug(lcRelay, "%s: (counnecting: %d) register successed by identifier: %s and name: %s \n all: %s", method,
                int(m_clientConnections.size()), qPrintable(identifier), qPrintable(forLog(name)),
                qPrintable(describeNamesLocked()));
    }
    // The replaced connection closes here, outside the lock.
    replaced.reset();
}

// Removes the client and then tells the remaining ones. With onlyProxy set, it acts only if that
// proxy is still the current one; null means whichever proxy is stored. A client can be reported
// gone in more than one way, but only the first report finds the entry, so the others are told
// once.
void PTH_XPCServerBridge::leave(const QString &identifier, const std::shared_ptr<PTH_XPCClientProtocol> &onlyProxy)
{
    std::shared_ptr<PTH_XPCClientProtocol> released;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_clientConnections.find(identifier);
        // Example: a client registers A with proxy 1 and again with proxy 2. If the close of proxy
        // 1 then arrives, the stored proxy is 2, the comparison fails and A stays registered.
        if (it == m_clientConnections.end() || (onlyProxy && it->proxy != onlyProxy))
            return;
        // Registration keeps an identifier under one name at a time, so the search can stop at the
        // first hit. The name itself stays in the map, even with an empty list.
        for (auto n = m_connectionsIdentifier.begin(); n != m_connectionsIdentifier.end(); ++n)
            if (n.value().removeAll(identifier) > 0)
                break;
        // Copied before erase makes the iterator invalid. The copy lives to the end of the
        // function, so the proxy is not destroyed under the lock.
        released = it->proxy;
        m_clientConnections.erase(it);
        // Read after the erase, so the list and the count in the log no longer include the leaving
        // client.
        QStringList connections = m_clientConnections.keys();
        connections.sort();
        qCDebug(lcRelay,
                "When server (current connected: %d) receive Disconect with client: %s  and names: %s of connections: %s ",
                int(m_clientConnections.size()), qPrintable(identifier), qPrintable(describeNamesLocked()),
                qPrintable(QStringLiteral("(") + connections.join(QStringLiteral(", ")) + QStringLiteral(")")));
    }
    // The leaving client is already out of the map and does not get its own notice.
    filterConnectionForName(QString(), [&identifier](PTH_XPCClientProtocol &c) { c.PTH_receiveDisconnectFromClient(identifier); });
}

void PTH_XPCServerBridge::PTH_disconnectFromClient(const QString &identifier)
{
    if (!callerOwns(BRIDGE_METHOD("PTH_disconnectFromClient:"), identifier))
        return;
    leave(identifier, nullptr);
}

// Removes the clients that one connection registered, which may be several. The identifiers are
// collected first because leave changes the map and takes m_lock itself. If the connection held A
// and B, B is still registered while A leaves and is sent that notice too.
void PTH_XPCServerBridge::callerGone(quint64 caller)
{
    QStringList gone;
    {
        std::lock_guard<std::mutex> g(m_lock);
        gone = CallerScope::identifiersOf(m_clientConnections, caller);
    }
    for (const QString &identifier : gone)
        leave(identifier, nullptr);
}

// One registered client on the calling connection is enough to have the disconnect announced to
// all clients, the caller's own included. The announcement removes nobody from the maps.
void PTH_XPCServerBridge::PTH_disconnectFromHelper()
{
    bool registered = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const Client &c : m_clientConnections)
            registered = registered || c.caller == CallerScope::current();
    }
    if (!registered) {
        qCDebug(lcRelay, "%s: refused from a connection that registered no client", BRIDGE_METHOD("PTH_disconnectFromHelper"));
        return;
    }
    announceServerDisconnect();
}

void PTH_XPCServerBridge::PTH_broadcastMessage(const QString &message, const QString &identifier)
{
    static const char *const method = BRIDGE_METHOD("PTH_broadcastMessage:byIdentifier:");
    // Logged before the ownership check, so a refused message leaves this line as well as the
    // refusal.
    qCDebug(lcRelay, "%s message: %s, from: %s", method, qPrintable(forLog(message)), qPrintable(forLog(identifier)));
    if (!callerOwns(method, identifier))
        return;
    // The null name selects all clients, so the sender gets its own message back.
    filterConnectionForName(QString(), [&](PTH_XPCClientProtocol &c) { c.PTH_receiveMessage(message, identifier); });
}

void PTH_XPCServerBridge::PTH_startPlayThroughByIdentifier(const QString &identifier)
{
    static const char *const method = BRIDGE_METHOD("PTH_startPlayThroughByIdentifier:");
    qCDebug(lcRelay, "%s: by %s", method, qPrintable(forLog(identifier)));
    if (!callerOwns(method, identifier))
        return;
    // The identifier passed on is the requester's, which tells the play-through clients who asked.
    // The lambda may capture by reference because the filter runs it before returning.
    filterConnectionForName(playThroughName(), [&](PTH_XPCClientProtocol &c) { c.PTH_receiveStartPlayThrough(identifier); });
}

void PTH_XPCServerBridge::PTH_stopPlayThroughByIdentifier(const QString &identifier)
{
    static const char *const method = BRIDGE_METHOD("PTH_stopPlayThroughByIdentifier:");
    qCDebug(lcRelay, "%s: by %s", method, qPrintable(forLog(identifier)));
    if (!callerOwns(method, identifier))
        return;
    filterConnectionForName(playThroughName(), [&](PTH_XPCClientProtocol &c) { c.PTH_receiveStopPlayThrough(identifier); });
}

void PTH_XPCServerBridge::PTH_broadcastChangedZoltDevice(const QString &device, const QString &identifier)
{
    static const char *const method = BRIDGE_METHOD("PTH_broadcastChangedZoltDevice:byIdentifier:");
    qCDebug(lcRelay, "%s: by %s", method, qPrintable(forLog(identifier)));
    if (!callerOwns(method, identifier))
        return;
    filterConnectionForName(playThroughName(),
                            [&](PTH_XPCClientProtocol &c) { c.PTH_receiveChangedZoltDevice(device, identifier); });
}

void PTH_XPCServerBridge::PTH_broadcastZoltDeviceRemoved(const QString &device, const QString &identifier)
{
    static const char *const method = BRIDGE_METHOD("PTH_broadcastZoltDeviceRemoved:byIdentifier:");
    qCDebug(lcRelay, "%s: with %s", method, qPrintable(forLog(device)));
    if (!callerOwns(method, identifier))
        return;
    filterConnectionForName(playThroughName(),
                            [&](PTH_XPCClientProtocol &c) { c.PTH_receiveZoltDeviceRemoved(device, identifier); });
}

void PTH_XPCServerBridge::PTH_broadcastZoltDeviceAdded(const QString &device, const QString &identifier)
{
    static const char *const method = BRIDGE_METHOD("PTH_broadcastZoltDeviceAdded:byIdentifier:");
    qCDebug(lcRelay, "%s: with %s", method, qPrintable(forLog(device)));
    if (!callerOwns(method, identifier))
        return;
    filterConnectionForName(playThroughName(),
                            [&](PTH_XPCClientProtocol &c) { c.PTH_receiveZoltDeviceAdded(device, identifier); });
}

void PTH_XPCServerBridge::PTH_broadcastSetPlaySoundsDevice(const QString &uid, const QString &identifier)
{
    static const char *const method = BRIDGE_METHOD("PTH_broadcastSetPlaySoundsDevice:byIdentifier:");
    qCDebug(lcRelay, "%s: with %s", method, qPrintable(forLog(uid)));
    if (!callerOwns(method, identifier))
        return;
    filterConnectionForName(playThroughName(),
                            [&](PTH_XPCClientProtocol &c) { c.PTH_receiveSetPlaySoundsDevice(uid, identifier); });
}

void PTH_XPCServerBridge::PTH_broadcastMicrophoneData(const QByteArray &data, const QString &identifier)
{
    if (!callerOwns(BRIDGE_METHOD("PTH_broadcastMicrophoneData:byIdentifier:"), identifier))
        return;
    // Limited to play-through clients, and the identifier goes with the data so they can tell
    // sources apart.
    filterConnectionForName(playThroughName(), [&](PTH_XPCClientProtocol &c) { c.PTH_receiveMicrophoneData(data, identifier); });
}

void PTH_XPCServerBridge::PTH_broadcastDefaultOutput(quint32 objectId, const QString &identifier)
{
    if (!callerOwns(BRIDGE_METHOD("PTH_broadcastDefaultOutput:byIdentifier:"), identifier))
        return;
    // One action serves two rounds, one for each name. An identifier is listed under a single
    // name, so no registration gets the id twice.
    const Action action = [objectId](PTH_XPCClientProtocol &c) { c.PTH_receiveDefaultOutputId(objectId); };
    filterConnectionForName(applicationName(), action);
    filterConnectionForName(audioDriverName(), action);
}

void PTH_XPCServerBridge::PTH_broadcastAudioPlayThroughRegisteredByIdentifier(const QString &identifier)
{
    static const char *const method = BRIDGE_METHOD("PTH_broadcastAudioPlayThroughRegisteredByIdentifier:");
    qCDebug(lcRelay, "%s: by %s", method, qPrintable(forLog(identifier)));
    if (!callerOwns(method, identifier))
        return;
    // Goes to clients of all names except the one that reports itself. The receivers are not told
    // which client it was.
    filterConnectionWithoutIdentifier(identifier, [](PTH_XPCClientProtocol &c) { c.PTH_receivePlayThroughRegistered(); });
}

void PTH_XPCServerBridge::PTH_broadcastAudioBuffer(const QByteArray &buffer, const QString &identifier)
{
    if (!callerOwns(BRIDGE_METHOD("PTH_broadcastAudioBuffer:byIdentifier:"), identifier))
        return;
    // Leaving out the sender keeps its own audio from coming back to it; the other clients get the
    // buffer whatever their name.
    filterConnectionWithoutIdentifier(identifier, [&buffer](PTH_XPCClientProtocol &c) { c.PTH_receiveAudioBuffer(buffer); });
}

// Returns a copy taken under the lock, which may be out of date by the time it is used. An unknown
// name gives an empty list.
QStringList PTH_XPCServerBridge::identifiersOf(const QString &name) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_connectionsIdentifier.value(name);
}

// Includes names whose clients have all left, since leave empties a name's list without removing
// the name.
QStringList PTH_XPCServerBridge::names() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_connectionsIdentifier.keys();
}

// True from the end of a successful registration until leave removes the entry, no matter which
// connection registered the identifier.
bool PTH_XPCServerBridge::isConnected(const QString &identifier) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_clientConnections.contains(identifier);
}
