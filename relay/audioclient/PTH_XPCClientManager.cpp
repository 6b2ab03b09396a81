#include "PTH_XPCClientManager.h"

#include "LogCategories.h"
#include "PTH_XPCServerProxy.h"
#include "system/Paths.h"
#include "xpc/XpcMainQueue.h"

#include <QDebug>

#include <chrono>
#include <thread>

const QString &PTH_XPCClientManager::serviceName()
{
    static const QString name = QStringLiteral("com.zolt.Audio.PlayThroughHelper");
    return name;
}

PTH_XPCClientManager *PTH_XPCClientManager::shared()
{
    static std::shared_ptr<PTH_XPCClientManager> instance = create();
    return instance.get();
}

std::shared_ptr<PTH_XPCClientManager> PTH_XPCClientManager::create()
{
    return std::shared_ptr<PTH_XPCClientManager>(new PTH_XPCClientManager);
}

PTH_XPCClientManager::PTH_XPCClientManager()
    : m_clientIdentifier(QStringLiteral("None")),
      m_retryWait([](int msecs) { std::this_thread::sleep_for(std::chrono::milliseconds(msecs)); })
{
}

PTH_XPCClientManager::~PTH_XPCClientManager() = default;

void PTH_XPCClientManager::setBundleName(const QString &name)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_bundleName = name;
}

QString PTH_XPCClientManager::bundleName() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_bundleName;
}

void PTH_XPCClientManager::setDelegate(std::shared_ptr<PTH_XPCClientManagerDelegate> delegate)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_managerDelegate = std::move(delegate);
}

std::shared_ptr<PTH_XPCClientManagerDelegate> PTH_XPCClientManager::delegate() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_managerDelegate;
}

QString PTH_XPCClientManager::clientIdentifier() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_clientIdentifier;
}

XpcEndpoint PTH_XPCClientManager::endpoint() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_listener ? m_listener->endpoint() : XpcEndpoint();
}

void PTH_XPCClientManager::setRetryWait(std::function<void(int)> wait)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_retryWait = std::move(wait);
}

void PTH_XPCClientManager::registerClient()
{
    // One registration at a time: the interruption and invalidation paths may both come here.
    std::lock_guard<std::mutex> once(m_registerMutex);
    std::unique_lock<std::mutex> l(m_mutex);
    const QString name = m_bundleName;
    if (m_connection) {
        auto connection = m_connection;
        const XpcEndpoint endpoint = m_listener->endpoint();
        const QString identifier = m_clientIdentifier;
        l.unlock();
        PTH_XPCServerProxy(connection).PTH_registerFromClient(endpoint, identifier, name);
        return;
    }

    std::unique_ptr<XpcListener> listener = XpcListener::anonymous();
    if (!listener) {
        qCDebug(lcRelay, "%s - cannot create the listener for: %s", "registerClient", qPrintable(name));
        return;
    }
    auto connection = XpcConnection::toService(serviceName());
    connection->setFrameQueueLimit(kFrameQueueLimit, XpcConnection::OverflowPolicy::DropOldest);
    auto receiver = std::make_shared<PTH_XPCClientReceiver>();
    std::weak_ptr<XpcConnection> weakConnection = connection;
    auto listenerDelegate = std::make_shared<PTH_XPCClientDelegate>(receiver, [weakConnection] {
        auto c = weakConnection.lock();
        return c ? c->peer() : XpcPeer();
    });

    std::weak_ptr<PTH_XPCClientManager> weak = shared_from_this();
    XpcConnection *raw = connection.get();
    connection->setInvalidationHandler([weak, raw] {
        qCDebug(lcRelay, "%s invalidation", "registerClient_block_invoke");
        if (auto self = weak.lock())
            self->onInvalidated(raw);
    });
    connection->setInterruptionHandler([weak] {
        qCDebug(lcRelay, "%s interruption", "registerClient_block_invoke_2");
        if (auto self = weak.lock())
            self->onInterrupted();
    });
    listener->setAcceptHandler([listenerDelegate](const std::shared_ptr<XpcConnection> &incoming) {
        return listenerDelegate->shouldAcceptNewConnection(incoming);
    });
    listener->resume();
    connection->resume();

    m_listener = std::move(listener);
    m_listenerDelegate = listenerDelegate;
    m_connection = connection;
    m_clientIdentifier = listenerDelegate->identifier();
    const QString identifier = m_clientIdentifier;
    const XpcEndpoint endpoint = m_listener->endpoint();
    l.unlock();
    // In place before the registration, so nothing the relay sends at once is lost.
    startListeningServersEvents(*receiver);
    PTH_XPCServerProxy(connection).PTH_registerFromClient(endpoint, identifier, name);
}

void PTH_XPCClientManager::startListeningServersEvents(PTH_XPCClientReceiver &r)
{
    std::weak_ptr<PTH_XPCClientManager> weak = shared_from_this();
    auto with = [weak](auto call) {
        return [weak, call](auto &&...args) {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto d = self->delegate())
                call(*d, args...);
        };
    };
    using D = PTH_XPCClientManagerDelegate;
    r.setOnReceiveDisconnectFromClient(with([](D &d, const QString &id) { d.onReceiveDisconnectFromClient(id); }));
    r.setOnReceiveDisconnectFromServer(with([](D &d) { d.onReceiveDisconnectFromServer(); }));
    r.setOnReceiveMessage(with([](D &d, const QString &m, const QString &id) { d.onReceiveMessage(m, id); }));
    r.setOnReceiveDefaultOutputId(with([](D &d, quint32 v) { d.onReceiveDefaultOutputId(v); }));
    r.setOnReceiveAudioPlayThroughRegistered(with([](D &d) { d.onReceiveAudioPlayThroughRegistered(); }));
    r.setOnReceiveAudioBuffer(with([](D &d, const QByteArray &b) { d.onReceiveAudioBuffer(b); }));
    r.setOnReceiveStartPlayThrough(with([](D &d, const QString &id) { d.onReceiveStartPlayThrough(id); }));
    r.setOnReceiveStopPlayThrough(with([](D &d, const QString &id) { d.onReceiveStopPlayThrough(id); }));
    r.setOnReceiveChangedZoltDevice(
        with([](D &d, const QString &n, const QString &id) { d.onReceiveChangedZoltDevice(n, id); }));
    r.setOnReceiveRemovedZoltDevice(
        with([](D &d, const QString &n, const QString &id) { d.onReceiveRemovedZoltDevice(n, id); }));
    r.setOnReceiveAddedZoltDevice(with([](D &d, const QString &n, const QString &id) { d.onReceiveAddedZoltDevice(n, id); }));
    r.setOnReceiveSetPlaySoundsDevice(
        with([](D &d, const QString &u, const QString &id) { d.onReceiveSetPlaySoundsDevice(u, id); }));
    r.setOnReceiveMicrophonedata(
        with([](D &d, const QByteArray &b, const QString &id) { d.onReceiveMicrophoneData(b, id); }));
}

void PTH_XPCClientManager::onInvalidated(XpcConnection *which)
{
    std::function<void(int)> wait;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        wait = m_retryWait;
    }
    wait(kRetryWaitMs);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_connection.get() != which)
            return;
        m_connection.reset();
    }
    registerClient();
}

void PTH_XPCClientManager::onInterrupted()
{
    // A relay that comes back knows no client: register again on the live
    // connection, which reconnects; when no relay answers yet, the connection
    // becomes invalid and the invalidation path keeps trying.
    std::weak_ptr<PTH_XPCClientManager> weak = shared_from_this();
    XpcMainQueue::dispatchAfter(1000, [weak] {
        if (auto self = weak.lock())
            self->registerClient();
    });
}

void PTH_XPCClientManager::registerClientWithAuthorizeCheckOnCompletion(const std::function<void(bool)> &completion)
{
    const bool authorized = authorizationCreate();
    if (authorized)
        registerClient();
    completion(authorized);
}

bool PTH_XPCClientManager::authorizationCreate()
{
    AuthorizationRef authorization;
    if (!DaemonRegistration::createInstallAuthorization(&authorization))
        return false;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_authRef = authorization;
    }
    return installHelperWithAuth(authorization);
}

bool PTH_XPCClientManager::installHelperWithAuth(const AuthorizationRef &authorization)
{
    return DaemonRegistration::installWithRetry(serviceDaemon(), authorization, "ZoltAudioPlayThrough job bless success !",
                                                "ZoltAudioPlayThrough job bless failed 2 with error: %s",
                                                "ZoltAudioPlayThrough job bless failed 1 with error: %s");
}

ServiceDaemon PTH_XPCClientManager::serviceDaemon()
{
    return ServiceDaemon {serviceName() + QStringLiteral(".plist"),
                          Paths::executableDir() + QStringLiteral("/ZoltAudioPlayThroughHelper"),
                          Paths::serviceSocketPath(serviceName())};
}

bool PTH_XPCClientManager::registerSMAppService() { return m_registrar.registerSMAppService(); }

bool PTH_XPCClientManager::unregisterSMAppService() { return m_registrar.unregisterSMAppService(); }

QString PTH_XPCClientManager::getServiceCurrentStatusMessage() const { return m_registrar.statusMessage(); }

void PTH_XPCClientManager::setServiceCurrentStatusMessage(long status, const QString &error)
{
    m_registrar.setStatusMessage(DaemonRegistration::statusMessage(vcamAppServiceStatus(status), error));
}

QString PTH_XPCClientManager::vcamAppServiceStatus(long status) { return DaemonRegistration::statusText(status); }

QString PTH_XPCClientManager::appServiceErrorMessage(long code, const QString &description)
{
    return DaemonRegistration::errorText(code, description);
}

std::shared_ptr<PTH_XPCServerProtocol> PTH_XPCClientManager::server() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_connection)
        return nullptr;
    return std::make_shared<PTH_XPCServerProxy>(m_connection);
}

bool PTH_XPCClientManager::link(std::shared_ptr<XpcConnection> *connection, QString *identifier) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    *connection = m_connection;
    *identifier = m_clientIdentifier;
    return bool(*connection);
}

#define WITH_SERVER(call)                                                                                          \
    std::shared_ptr<XpcConnection> connection;                                                                     \
    QString identifier;                                                                                            \
    if (!link(&connection, &identifier))                                                                           \
        return;                                                                                                    \
    PTH_XPCServerProxy(connection).call

void PTH_XPCClientManager::notifyDisconnect() { WITH_SERVER(PTH_disconnectFromClient(identifier)); }

void PTH_XPCClientManager::notifyMessage(const QString &message)
{
    qCDebug(lcRelay, "%s - say: %s", "-[PTH_XPCClientManager notifyMessage:]", qPrintable(message));
    WITH_SERVER(PTH_broadcastMessage(message, identifier));
}

void PTH_XPCClientManager::notifyStartPlayThrough() { WITH_SERVER(PTH_startPlayThroughByIdentifier(identifier)); }

void PTH_XPCClientManager::notifyStopPlayThrough() { WITH_SERVER(PTH_stopPlayThroughByIdentifier(identifier)); }

void PTH_XPCClientManager::notifyChangedZoltDevice(const QString &device)
{
    WITH_SERVER(PTH_broadcastChangedZoltDevice(device, identifier));
}

void PTH_XPCClientManager::notifyRemovedZoltDevice(const QString &device)
{
    WITH_SERVER(PTH_broadcastZoltDeviceRemoved(device, identifier));
}

void PTH_XPCClientManager::notifyAddedZoltDevice(const QString &device)
{
    WITH_SERVER(PTH_broadcastZoltDeviceAdded(device, identifier));
}

void PTH_XPCClientManager::notifySetPlaySoundsDevice(const QString &uid)
{
    WITH_SERVER(PTH_broadcastSetPlaySoundsDevice(uid, identifier));
}

void PTH_XPCClientManager::notifyGetMicrophoneData(const QByteArray &data)
{
    WITH_SERVER(PTH_broadcastMicrophoneData(data, identifier));
}

void PTH_XPCClientManager::broadcastDefaultOutputId(quint32 objectId)
{
    WITH_SERVER(PTH_broadcastDefaultOutput(objectId, identifier));
}

void PTH_XPCClientManager::notifyAudioPlayThroughRegistered()
{
    WITH_SERVER(PTH_broadcastAudioPlayThroughRegisteredByIdentifier(identifier));
}

void PTH_XPCClientManager::broadcastAudioBuffer(const QByteArray &buffer)
{
    WITH_SERVER(PTH_broadcastAudioBuffer(buffer, identifier));
}

#undef WITH_SERVER
