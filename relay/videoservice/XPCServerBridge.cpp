/*
 * Routes calls between registered clients: a caller registers an identifier under a name, and
 * later frames, texts and coordinates are checked against that registration and passed to the
 * proxies of the receiving clients. Two tables under m_lock carry this, one from identifier to
 * client and one from name to identifiers, and they must change together. The usual path is to
 * check the caller, copy the target proxies under the lock, release it and then send, because
 * std::mutex is not recursive and sending under it would hold up other callers. A timer thread
 * shares m_checkTimeCount with the calls and empties the first-open camera after 60 ticks without
 * activity.
 */
#include "XPCServerBridge.h"
#include "LogCategories.h"

#include "RelayLogText.h"
#include "SecretMask.h"

#include <QDebug>
#include <QRegularExpression>

namespace {

// Clients are routed by comparing their registered name with these texts exactly, case included,
// so a client under a differently spelled name is kept in the registry but gets none of the calls
// aimed at one name.
const QString kVirtualCamera = QStringLiteral("ZoltVirtualZir");
const QString kApplication = QStringLiteral("Orbicon");
const QString kAssistant = QStringLiteral("ZoltRTSPAssistant");
const QString kAudioDriver = QStringLiteral("ZoltHALDriver");
const QString kDisconnect = QStringLiteral("Disconnect ");

// The text after the first "=", or a null text when there is none.
QString valueAfterEquals(const QString &message)
{
    // Only the piece between the first and second "=" is returned: "A=B=C" gives "B". Callers test
    // for null to tell a message without "=" from one that carries a value.
    const QStringList parts = message.split(QLatin1Char('='));
    return parts.size() >= 2 ? parts.at(1) : QString();
}

// Like a leading decimal number is read from a text: blanks, a sign, digits; 0 otherwise.
int leadingInteger(const QString &text)
{
    // Text after the digits is ignored, so "1 abc" gives 1 and " -2x" gives -2, while "abc" gives
    // 0. Digits too large for an int also give 0, since toInt returns 0 when it fails.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// RTSP addresses in relayed texts may carry a camera's user and password.
QString forLog(const QString &message) { return SecretMask::maskAddressCredentials(message); }

// Keeps a null text apart from an empty one in the log, where both would otherwise print as
// nothing.
QString orNil(const QString &text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

} // namespace

XPCServerBridge::XPCServerBridge(ClientConnector connector, ExitHandler exitHandler, bool runKeepAliveTimer)
    : m_connector(std::move(connector)), m_exit(std::move(exitHandler))
{
    qCDebug(lcRelay, "=======> On XPC init");
    // No lock is needed here, because the timer thread that shares this count has not been started
    // yet.
    m_checkTimeCount = 0;
    if (runKeepAliveTimer)
        m_timer = std::thread([this] { timerLoop(); });
}

// The timer thread uses this object, so it has to be stopped and joined before any member goes
// away. The farewell to the clients comes after the join, so no keep-alive notice from the timer
// can follow it.
XPCServerBridge::~XPCServerBridge()
{
    {
        std::lock_guard<std::mutex> g(m_timerMutex);
        // Set under the mutex the timer waits with; otherwise the change could fall between its
        // check of the flag and its sleep, and the wake-up would be lost until the second runs
        // out.
        m_stopTimer = true;
        m_timerCv.notify_all();
    }
    // Not joinable when the bridge was built without the keep-alive timer.
    if (m_timer.joinable())
        m_timer.join();
    announceServerDisconnect();
}

// Only sends the notice: the registry stays as it is, and the clients remain registered until they
// leave or their connections fail.
void XPCServerBridge::announceServerDisconnect()
{
    qCDebug(lcRelay, "[ %s ]", "disconnectFromServer");
    for (const auto &target : everyClient())
        target->receiveServerDisconnect();
}

void XPCServerBridge::timerLoop()
{
    std::unique_lock<std::mutex> l(m_timerMutex);
    while (!m_stopTimer) {
        // Returns true only when a stop was asked for, whether before or during the wait; a full
        // second without one returns false and leads to a tick.
        if (m_timerCv.wait_for(l, std::chrono::seconds(1), [this] { return m_stopTimer; }))
            return;
        // The tick sends to clients, which may take time, so the mutex is released to let the
        // destructor set the stop flag meanwhile. A stop set during the tick is seen by the loop
        // condition once the mutex is held again.
        l.unlock();
        keepAliveTick();
        l.lock();
    }
}

void XPCServerBridge::keepAliveTick()
{
    bool clear = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The count goes up once a tick and returns to 0 on an accepted frame, a camera-on call or
        // a client leaving. With no such activity the 60th tick, from 59 to 60, clears the camera.
        clear = ++m_checkTimeCount >= 60;
    }
    // Must run after the lock is released, since setFirstOpenCamera takes m_lock itself. It also
    // sets the count back to 0, so in a quiet relay the empty identifier is sent again every 60
    // ticks.
    if (clear)
        setFirstOpenCamera(QStringLiteral(""));
}

// The caller must hold m_lock. An identifier that is not registered counts as not owned, just like
// one registered by another connection.
bool XPCServerBridge::ownsLocked(const QString &identifier) const
{
    const auto it = m_clientConnections.constFind(identifier);
    return it != m_clientConnections.cend() && it->caller == CallerScope::current();
}

// The refusals are logged after the lock: a log write may block (a full
// pipe, a slow disk) and must not hold up the other callers.
void XPCServerBridge::logRefused(const char *method, const QString &identifier)
{
    qCDebug(lcRelay, "[ %s ] Refused call from unregistered client: %s", method, qPrintable(orNil(identifier)));
}

// The answer holds for the moment of the look-up only: the lock is released before returning and
// the client may leave right after. Callers therefore look the client up again when they need its
// data.
bool XPCServerBridge::callerOwns(const char *method, const QString &identifier) const
{
    bool owns = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        owns = ownsLocked(identifier);
    }
    if (!owns)
        logRefused(method, identifier);
    return owns;
}

// Meant for calls that carry no identifier: it is enough that the current connection has
// registered at least one client, under whatever name.
bool XPCServerBridge::callerRegistered(const char *method) const
{
    bool registered = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const Client &c : m_clientConnections)
            registered = registered || c.caller == CallerScope::current();
    }
    if (!registered)
        qCDebug(lcRelay, "[ %s ] Refused call from an unregistered connection", method);
    return registered;
}

// Returns shared pointers rather than identifiers, so a client that leaves while a frame is being
// sent keeps its proxy alive until the loop over the targets ends. An empty result can mean a
// refused caller or simply no virtual camera; only the refusal is logged.
XPCServerBridge::Targets XPCServerBridge::frameTargets(const char *method, const QString &client, bool skipSender)
{
    Targets out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (ownsLocked(client)) {
            // Reset only for the owner of the identifier, so refused frames cannot keep the
            // first-open camera from timing out.
            m_checkTimeCount = 0;
            for (const QString &id : m_connectionsIdentifier.value(kVirtualCamera)) {
                if (skipSender && id == client)
                    continue;
                const auto it = m_clientConnections.constFind(id);
                if (it != m_clientConnections.cend())
                    out.append(it->proxy);
            }
            return out;
        }
    }
    logRefused(method, client);
    return out;
}

XPCServerBridge::Targets XPCServerBridge::targetsNamed(const QString &name, const QString &except) const
{
    Targets out;
    std::lock_guard<std::mutex> g(m_lock);
    // value() gives an empty list for an unknown name and adds no entry, which keeps the table
    // limited to names that have clients.
    for (const QString &id : m_connectionsIdentifier.value(name)) {
        // A null exception leaves nobody out. This works because registerClient turns down empty
        // identifiers, so no real client is mistaken for "no exception".
        if (!except.isNull() && id == except)
            continue;
        const auto it = m_clientConnections.constFind(id);
        if (it != m_clientConnections.cend())
            out.append(it->proxy);
    }
    return out;
}

// An identifier stands in one name's list at a time, so walking all the lists yields each client
// once. Clients come grouped by name, in the key order of the QMap.
XPCServerBridge::Targets XPCServerBridge::everyClient(const QString &except) const
{
    Targets out;
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_connectionsIdentifier.cbegin(); it != m_connectionsIdentifier.cend(); ++it) {
        for (const QString &id : it.value()) {
            if (!except.isNull() && id == except)
                continue;
            const auto c = m_clientConnections.constFind(id);
            if (c != m_clientConnections.cend())
                out.append(c->proxy);
        }
    }
    return out;
}

// The caller must hold m_lock, as both sizes have to come from the same state. Two names shared by
// three clients read "names: 2, registered: 3".
QString XPCServerBridge::describeLocked() const
{
    // Counts only: the whole table at every change would grow the log with
    // the square of the clients.
    return QStringLiteral("names: %1, registered: %2").arg(m_connectionsIdentifier.size()).arg(m_clientConnections.size());
}

// The caller must hold m_lock and take care of the name lists, which this leaves alone. An unknown
// identifier changes nothing.
void XPCServerBridge::clearClientConnectionByIdentifier(const QString &identifier, Targets *released,
                                                        QStringList *log)
{
    const auto it = m_clientConnections.find(identifier);
    if (it == m_clientConnections.end())
        return;
    // Handing the proxy over before the erase keeps it alive until the caller has released the
    // lock; otherwise dropping the last reference could run its destructor under m_lock.
    released->append(it->proxy);
    m_clientConnections.erase(it);
    log->append(QStringLiteral("[ clearClientConnectionByIdentifier: ] Disconnect register by: %1, %2")
                    .arg(identifier, describeLocked()));
}

void XPCServerBridge::writeLog(const QStringList &lines)
{
    // The line is passed as an argument and not as the format, so a "%" in an identifier or a name
    // is printed as it stands.
    for (const QString &line : lines)
        qCDebug(lcRelay, "%s", qPrintable(line));
}

// The caller must hold m_lock. The search may stop at the first hit because registerClient keeps
// an identifier in one list only, and that return is also what makes erasing the entry inside the
// loop harmless to the iterator.
void XPCServerBridge::clearConnectionIdentifiersByIdentifer(const QString &identifier)
{
    for (auto it = m_connectionsIdentifier.begin(); it != m_connectionsIdentifier.end(); ++it) {
        if (it.value().removeAll(identifier) > 0) {
            // A name nobody holds any more is forgotten.
            if (it.value().isEmpty())
                m_connectionsIdentifier.erase(it);
            return;
        }
    }
}

// Runs in three stages: the checks that can refuse the caller, the connection to the client
// without the lock, and the change of both tables in one locked step. The logging and the first
// messages to the new client follow after the lock.
void XPCServerBridge::registerClient(const XpcEndpoint &endpoint, const QString &identifier, const QString &name)
{
    if (identifier.isEmpty() || name.isEmpty()) {
        qCDebug(lcRelay, "[ %s ] Invalid register without identifier or name", "registerClient:withIdentifier:withName:");
        return;
    }
    if (name == kApplication) {
        bool admitted = true;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Until requireApplicationCallers has been called the set is not consulted and any
            // caller may use the application's name.
            admitted = !m_applicationCallersOnly || m_applicationCallers.contains(CallerScope::current());
        }
        if (!admitted) {
            qCDebug(lcRelay, "[ %s ] Refused register as the application from another program: %s",
                    "registerClient:withIdentifier:withName:", qPrintable(forLog(identifier)));
            return;
        }
    }
    bool heldByAnother = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_clientConnections.constFind(identifier);
        // The same connection may register its identifier again, which replaces its proxy or name;
        // an identifier held by a different connection is refused.
        heldByAnother = it != m_clientConnections.cend() && it->caller != CallerScope::current();
    }
    if (heldByAnother) {
        qCDebug(lcRelay, "[ %s ] Refused register of an identifier that another connection holds: %s",
               "registerClient:withIdentifier:withName:", qPrintable(identifier));
        return;
    }

    // The connection is opened outside the lock: its failure handler takes it.
    auto address = std::make_shared<std::atomic<const XPCClientProtocol *>>(nullptr);
    // The failure handler needs the proxy's address, which exists only once the connector has
    // returned, so it reads it through a shared cell filled afterwards. clientGone compares that
    // address with the registered proxy, so a late failure of a replaced connection does not
    // remove its successor.
    std::shared_ptr<XPCClientProtocol> proxy =
        m_connector(endpoint, [this, identifier, address] { clientGone(identifier, address->load()); });
    address->store(proxy.get());

    Targets released;
    QStringList log;
    QString firstOpen;
    QString selected;
    int mode = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // These two names have one holder at a time, and the newcomer displaces the old one. If
        // "a" holds the application's name and "b" registers for it, "a" leaves both tables and
        // the list becomes just "b". Other names may be shared by several clients.
        if (m_connectionsIdentifier.contains(name) && (name == kAssistant || name == kApplication)) {
            for (const QString &old : m_connectionsIdentifier.value(name))
                clearClientConnectionByIdentifier(old, &released, &log);
            m_connectionsIdentifier.remove(name);
        }
        if (!proxy) {
            log << QStringLiteral("[ registerClient:withIdentifier:withName: ] Invalid register by: %1(%2), %3")
                       .arg(name, identifier, describeLocked());
        } else {
            // Searched only after the displacement above, which may already have removed this same
            // identifier.
            const auto existing = m_clientConnections.find(identifier);
            if (existing != m_clientConnections.end()) {
                released.append(existing->proxy);
                // The same identifier under another name leaves that name's list.
                if (existing->name != name)
                    clearConnectionIdentifiersByIdentifer(identifier);
            }
            // insert replaces the value of an existing key, so after a repeated registration calls
            // go to the new proxy. The caller number stored here is what ownsLocked later
            // compares.
            m_clientConnections.insert(identifier, Client {proxy, name, CallerScope::current()});
            QStringList &list = m_connectionsIdentifier[name];
            // Listed once, so a client that registers again does not get every call twice.
            if (!list.contains(identifier))
                list.append(identifier);
            log << QStringLiteral("[ registerClient:withIdentifier:withName: ] Register by: %1(%2), %3")
                       .arg(name, identifier, describeLocked());
            // Copied while the lock is held, so the messages below describe the state at the
            // moment the client joined.
            firstOpen = m_firstOpenCameraIdentifier;
            selected = m_sgSelectedUniqueId;
            mode = m_pluginMode;
        }
    }
    writeLog(log);
    if (!proxy)
        return;
    // Lets go of the replaced proxies now that m_lock is free, in case these are their last
    // references.
    released.clear();
    // Brings a newcomer up to date, whatever its name: it learns the open camera at once instead
    // of waiting for the next change. The selected camera follows only while none is open and the
    // plugin mode is not 1.
    proxy->receiveOpeningCameraByClient(firstOpen);
    if (firstOpen.isEmpty() && mode != 1)
        proxy->receiveOPenUVCCameraByUniqueID(selected);
}

// The order of the tests decides the outcome: ownership comes first, then the texts that change
// the relay's own state and are not passed on, then the exit, and what is left is forwarded. The
// first two are recognised anywhere in the text, the exit only as the whole text.
void XPCServerBridge::broadcast(const QString &message, const QString &client)
{
    qCDebug(lcRelay, "When server receive message: %s, by client: %s",
            qPrintable(forLog(RelayLogText::shortened(orNil(message)))),
            qPrintable(forLog(RelayLogText::shortened(orNil(client)))));
    if (!callerOwns("broadcast:byClient:", client))
        return;
    // "SWITCH_CAMERA=cam2" stores "cam2" for later use and tells no client now. Without a "=" the
    // former selection stays, and the message still ends here.
    if (message.contains(QLatin1String("SWITCH_CAMERA"))) {
        const QString value = valueAfterEquals(message);
        if (!value.isNull()) {
            std::lock_guard<std::mutex> g(m_lock);
            m_sgSelectedUniqueId = value;
        }
        return;
    }
    if (message.contains(QLatin1String("XPC_Plugin_mode"))) {
        const QString value = valueAfterEquals(message);
        if (!value.isNull()) {
            std::lock_guard<std::mutex> g(m_lock);
            // "XPC_Plugin_mode=1" stores 1, which keeps registerClient from sending the selected
            // camera to newcomers; a value without a leading number stores 0.
            m_pluginMode = leadingInteger(value);
        }
        return;
    }
    // Only the application's own control message ends the relay; the word
    // inside another text is just text.
    if (message == QLatin1String("EXIT")) {
        bool fromApplication = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // If the client has left since the ownership check, value() gives an empty Client
            // whose name matches nothing, and the exit is refused.
            fromApplication = m_clientConnections.value(client).name == kApplication;
        }
        if (fromApplication) {
            // Called with m_lock released, so a handler that comes back into the bridge does not
            // block on it.
            m_exit(0);
            return;
        }
        qCDebug(lcRelay, "[ %s ] EXIT refused from a client that is not the application", "broadcast:byClient:");
        return;
    }
    // A text with MULTIPLE_STREAM goes back to its sender as well; other texts go to everyone
    // else.
    forwardMessage(message, client, message.contains(QLatin1String("MULTIPLE_STREAM")));
}

void XPCServerBridge::forwardMessage(const QString &message, const QString &sender, bool includeSender)
{
    // The null QString means that no client is left out, as everyClient tests for null and not for
    // empty.
    for (const auto &target : everyClient(includeSender ? QString() : sender))
        target->receiveMessage(message);
}

// Does two things: it passes the coordinates to the virtual cameras, and when they hold at least
// one rectangle while no camera is open, it asks one virtual camera to open the selected one.
void XPCServerBridge::broadcastCoordinates(const QVariantMap &coordinates, const QString &client)
{
    if (!callerOwns("broadcastCoordinates:byClient:", client))
        return;
    const Targets targets = targetsNamed(kVirtualCamera);
    for (const auto &target : targets)
        target->receiveCoordinates(coordinates);
    // "head" is looked at only when there is no "body" key, so an empty "body" list ends the call
    // even if "head" has entries.
    QVariant rects;
    if (coordinates.contains(QStringLiteral("body")))
        rects = coordinates.value(QStringLiteral("body"));
    else if (coordinates.contains(QStringLiteral("head")))
        rects = coordinates.value(QStringLiteral("head"));
    else
        return;
    if (rects.toList().isEmpty())
        return;
    QString selected;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_firstOpenCameraIdentifier.isEmpty())
            return;
        selected = m_sgSelectedUniqueId;
    }
    // One client is asked, not all of them: the first in the list, which is the one listed
    // longest, since registerClient appends newcomers at the end.
    if (!targets.isEmpty())
        targets.first()->receiveOPenUVCCameraByUniqueID(selected);
}

// This and the other frame calls share one pattern: frameTargets checks the caller, restarts the
// keep-alive count and returns the proxies, and the sends run without the lock. A refused caller
// gets an empty list, so the loop does nothing.
void XPCServerBridge::broadcastFrameData(const QByteArray &frame, int rowByte, const QString &client)
{
    for (const auto &target : frameTargets("broadcastFrameData:andRowByte:byClient:", client))
        target->receiveFrameData(frame, rowByte);
}

void XPCServerBridge::broadcastNV12PlannarFrameData(const QByteArray &frame, const QString &client)
{
    for (const auto &target : frameTargets("broadcastNV12PlannarFrameData:byClient:", client))
        target->receiveNV12PlannarFrameData(frame);
}

// The device text travels with the frame for the receivers and plays no part in choosing them.
void XPCServerBridge::broadcastNV12PlannarFrameDataForMultiStream(const QByteArray &frame, const QString &device,
                                                                  const QString &client)
{
    for (const auto &target : frameTargets("broadcastNV12PlannarFrameDataForMultiStream:andDevice:byClient:", client))
        target->receiveNV12PlannarFrameDataForMultiStream(frame, device);
}

void XPCServerBridge::broadcastYUVFrameData(const QByteArray &frame, int width, int height, const QString &client)
{
    // Passes true to leave the sender out, so a virtual camera that sends such a frame does not
    // receive it back. The other frame calls do not make this exception.
    for (const auto &target : frameTargets("broadcastYUVFrameData:andWidth:andHeight:byClient:", client, true))
        target->receiveYUVFrameData(frame, width, height);
}

void XPCServerBridge::broadcastRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                             int lineSizeUV, const QString &client)
{
    for (const auto &target : frameTargets("broadcastRtspFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:byClient:",
                                              client))
        target->receiveRtspFrameData(frame, width, height, lineSizeY, lineSizeUV);
}

void XPCServerBridge::broadcastMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                  int lineSizeUV, const QString &rtspUrl, const QString &client)
{
    for (const auto &target : frameTargets(
             "broadcastMultiRtspFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:forRtspUrl:byClient:", client))
        target->receiveMultiRtspFrameData(frame, width, height, lineSizeY, lineSizeUV, rtspUrl);
}

void XPCServerBridge::broadcastSmartDirectFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                    int lineSizeUV, const QString &client)
{
    for (const auto &target : frameTargets("broadcastSmartDirectFrameData:withWidth:withHeight:withLineSizeY:withLineSizeUV:byClient:",
                                              client))
        target->receiveSmartDirectFrameData(frame, width, height, lineSizeY, lineSizeUV);
}

void XPCServerBridge::notifyServerCameraOnByClient(const QString &identifier)
{
    if (!callerOwns("notifyServerCameraOnByClient:", identifier))
        return;
    // The latest caller wins: its identifier replaces one that is already stored.
    setFirstOpenCamera(identifier);
}

// Stores first and sends afterwards, so a client that registers in between reads the new value.
// The lock must be released before the send, because targetsNamed takes it again. An empty
// identifier means that no camera is open.
void XPCServerBridge::setFirstOpenCamera(const QString &identifier)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_checkTimeCount = 0;
        m_firstOpenCameraIdentifier = identifier;
    }
    sendFirstCameraOpenIdentifier(identifier);
}

void XPCServerBridge::sendFirstCameraOpenIdentifier(const QString &identifier)
{
    for (const auto &target : targetsNamed(kVirtualCamera))
        target->receiveOpeningCameraByClient(identifier);
}

// The check belongs here and not in leave, which is also reached when a connection has failed and
// the call is not made on behalf of the client's own connection.
void XPCServerBridge::disconnectFromClient(const QString &identifier)
{
    if (!callerOwns("disconnectFromClient:", identifier))
        return;
    leave(identifier);
}

void XPCServerBridge::leave(const QString &identifier)
{
    // Taken out of the registry in one step, so a client that leaves and is
    // found dead at the same time leaves once.
    Targets released;
    QStringList log;
    Targets othersForDisconnect;
    bool wasFirstOpen = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_checkTimeCount = 0;
        const auto it = m_clientConnections.constFind(identifier);
        if (it == m_clientConnections.cend())
            return;
        // Read before the entry is erased below, after which the iterator is no longer valid.
        const bool application = it->name == kApplication;
        clearConnectionIdentifiersByIdentifer(identifier);
        clearClientConnectionByIdentifier(identifier, &released, &log);
        if (application) {
            // "Disconnect " as if the leaving application had sent it: to all others.
            for (auto n = m_connectionsIdentifier.cbegin(); n != m_connectionsIdentifier.cend(); ++n)
                for (const QString &id : n.value())
                    if (m_clientConnections.contains(id))
                        othersForDisconnect.append(m_clientConnections.value(id).proxy);
        }
        wasFirstOpen = !m_firstOpenCameraIdentifier.isEmpty() && m_firstOpenCameraIdentifier == identifier;
        // The stored identifier is emptied in the same locked step as the removal, so nobody can
        // read a first-open camera whose client is already gone.
        if (wasFirstOpen)
            m_firstOpenCameraIdentifier = QStringLiteral("");
    }
    writeLog(log);
    for (const auto &target : othersForDisconnect)
        target->receiveMessage(kDisconnect);
    if (wasFirstOpen)
        sendFirstCameraOpenIdentifier(QStringLiteral(""));
}

// The address is only compared, never followed, so it does not matter whether that proxy still
// exists. A mismatch means the identifier now belongs to a newer connection, which must stay.
void XPCServerBridge::clientGone(const QString &identifier, const XPCClientProtocol *proxy)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_clientConnections.constFind(identifier);
        if (it == m_clientConnections.cend() || it->proxy.get() != proxy)
            return;
    }
    qCDebug(lcRelay, "[ %s ] Client went away: %s", "clientGone", qPrintable(identifier));
    leave(identifier);
}

// The switch works one way, as nothing here turns it off again, and it does not remove clients
// already registered under the application's name.
void XPCServerBridge::requireApplicationCallers()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_applicationCallersOnly = true;
}

void XPCServerBridge::admitApplicationCaller(quint64 caller)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_applicationCallers.insert(caller);
}

void XPCServerBridge::callerGone(quint64 caller)
{
    QStringList gone;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // One connection may have registered several identifiers. They are gathered first because
        // leave takes m_lock itself and changes the table being searched.
        gone = CallerScope::identifiersOf(m_clientConnections, caller);
        m_applicationCallers.remove(caller);
    }
    for (const QString &identifier : gone)
        leave(identifier);
}

// Any registered connection may trigger the notice to all clients, itself included; the relay
// keeps running and the registry is unchanged.
void XPCServerBridge::disconnectFromServer()
{
    if (!callerRegistered("disconnectFromServer"))
        return;
    announceServerDisconnect();
}

// Reaches the audio driver clients only, and does nothing when none is registered.
void XPCServerBridge::broadcastDefaultOutput(quint32 objectId)
{
    if (!callerRegistered("broadcastDefaultOutput:"))
        return;
    for (const auto &target : targetsNamed(kAudioDriver))
        target->receiveDefaultOutputObjectId(objectId);
}

// Returns a copy made under the lock, so the caller can go through it while clients come and go;
// an unknown name gives an empty list.
QStringList XPCServerBridge::identifiersOf(const QString &name) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_connectionsIdentifier.value(name);
}

QString XPCServerBridge::firstOpenCameraIdentifier() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_firstOpenCameraIdentifier;
}

QString XPCServerBridge::selectedUniqueId() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_sgSelectedUniqueId;
}

int XPCServerBridge::pluginMode() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_pluginMode;
}

int XPCServerBridge::checkTimeCount() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_checkTimeCount;
}
