#include "XPCClientManager.h"
#include "LogCategories.h"

#include "XPCServerProxy.h"
#include "system/Paths.h"
#include "xpc/XpcMainQueue.h"

#include <QDebug>

#include <chrono>
#include <thread>

namespace {

// Frames waiting for the relay before a frame sender waits.
constexpr int kOutgoingFrameLimit = 4;

} // namespace

const QString &XPCClientManager::serviceName()
{
    static const QString name = QStringLiteral("com.Zolt.VirtualCamera.ZoltXPCService");
    return name;
}

XPCClientManager *XPCClientManager::sharedInstance()
{
    static std::shared_ptr<XPCClientManager> instance = create();
    return instance.get();
}

std::shared_ptr<XPCClientManager> XPCClientManager::create()
{
    return std::shared_ptr<XPCClientManager>(new XPCClientManager);
}

XPCClientManager::XPCClientManager() : m_clientIdentifier(QStringLiteral("None")) {}

XPCClientManager::~XPCClientManager() = default;

void XPCClientManager::setBundleName(const QString &name)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_bundleName = name;
}

QString XPCClientManager::bundleName() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_bundleName;
}

void XPCClientManager::setDelegate(std::shared_ptr<XPCClientManagerDelegate> delegate)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_managerDelegate = std::move(delegate);
}

std::shared_ptr<XPCClientManagerDelegate> XPCClientManager::delegate() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_managerDelegate;
}

QString XPCClientManager::clientIdentifier() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_clientIdentifier;
}

void XPCClientManager::registerClient()
{
    // One registration at a time: the interruption and invalidation paths
    // may both come here.
    std::lock_guard<std::mutex> once(m_registerMutex);
    std::unique_lock<std::mutex> l(m_mutex);
    const QString name = m_bundleName;
    qCDebug(lcRelay, "%s - with: %s", Q_FUNC_INFO, qPrintable(name));
    if (m_connection) {
        auto connection = m_connection;
        const XpcEndpoint endpoint = m_listener->endpoint();
        const QString identifier = m_clientIdentifier;
        l.unlock();
        XPCServerProxy(connection).registerClient(endpoint, identifier, name);
        return;
    }

    std::unique_ptr<XpcListener> listener = XpcListener::anonymous();
    if (!listener) {
        qCDebug(lcRelay, "%s - cannot create the listener for: %s", Q_FUNC_INFO, qPrintable(name));
        return;
    }
    auto connection = XpcConnection::toService(serviceName());
    connection->setFrameQueueLimit(kOutgoingFrameLimit, XpcConnection::OverflowPolicy::Block);
    auto receiver = std::make_shared<XPCClientReceiver>();
    std::weak_ptr<XpcConnection> weakConnection = connection;
    auto listenerDelegate = std::make_shared<XPCClientDelegate>(receiver, [weakConnection] {
        auto c = weakConnection.lock();
        return c ? c->peer() : XpcPeer();
    });

    std::weak_ptr<XPCClientManager> weak = shared_from_this();
    XpcConnection *raw = connection.get();
    connection->setInvalidationHandler([weak, raw] {
        qCDebug(lcRelay, "%s invalidation", Q_FUNC_INFO);
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        if (auto self = weak.lock())
            self->onInvalidated(raw);
    });
    connection->setInterruptionHandler([weak] {
        qCDebug(lcRelay, "%s interruption", Q_FUNC_INFO);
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
    qCDebug(lcRelay, "%s - connection and listener resumed (%s): %s", Q_FUNC_INFO, qPrintable(name), qPrintable(identifier));

    // In place before the registration, so the relay's immediate answer is not lost.
    installReceiverHandlers(*receiver);
    l.unlock();
    XPCServerProxy(connection).registerClient(endpoint, identifier, name);
}

void XPCClientManager::installReceiverHandlers(XPCClientReceiver &r)
{
    std::weak_ptr<XPCClientManager> weak = shared_from_this();
    auto with = [weak](auto call) {
        return [weak, call](auto &&...args) {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto d = self->delegate())
                call(*self, *d, args...);
        };
    };
    r.setOnMessageReceiveHandler(
        with([](XPCClientManager &, XPCClientManagerDelegate &d, const QString &m) { d.onReceiveMessage(m); }));
    r.setOnCoordinatesReceiveHandler(with(
        [](XPCClientManager &, XPCClientManagerDelegate &d, const QVariantMap &c) { d.onReceiveCoordinates(c); }));
    r.setOnServerDisconnectHandler(with([](XPCClientManager &self, XPCClientManagerDelegate &d) {
        qCDebug(lcRelay, "%s receive server disconnected", qPrintable(self.bundleName()));
        d.onReceiveServerDisconnect();
    }));
    r.setOnFrameDataReceiveHandler(with([](XPCClientManager &, XPCClientManagerDelegate &d, const QByteArray &f,
                                           int row) { d.onReceiveFrameData(f, row); }));
    r.setOnNV12PlannarFrameDataReceiveHandler(with(
        [](XPCClientManager &, XPCClientManagerDelegate &d, const QByteArray &f) { d.onReceiveNV12PlannarFrameData(f); }));
    r.setOnNV12PlannarFrameForMultiStreamReceiveHandler(
        with([](XPCClientManager &, XPCClientManagerDelegate &d, const QByteArray &f, const QString &device) {
            d.onReceiveNV12PlannarForMultiStream(f, device);
        }));
    r.setOnRtspFrameDataReceiveHandler(with([](XPCClientManager &, XPCClientManagerDelegate &d, const QByteArray &f,
                                               int w, int h, int ly, int luv) { d.onReceiveRtspFrameData(f, w, h, ly, luv); }));
    r.setOnMultiRtspFrameDataReceiveHandler(
        with([](XPCClientManager &, XPCClientManagerDelegate &d, const QByteArray &f, int w, int h, int ly, int luv,
                const QString &url) { d.onReceiveMultiRtspFrameData(f, w, h, ly, luv, url); }));
    r.setOnUVCCameraOpenReceiveHandler(
        with([](XPCClientManager &, XPCClientManagerDelegate &d) { d.onReceiveOpenUVCCamera(); }));
    r.setOnUVCCameraOpenByUniqueIdReceiveHandler(with([](XPCClientManager &, XPCClientManagerDelegate &d,
                                                         const QString &id) { d.onReceiveOpenUVCCameraByUniqueId(id); }));
    r.setOnUVCCameraOpeningReceiveHandler(with([](XPCClientManager &, XPCClientManagerDelegate &d,
                                                  const QString &id) { d.onReceiveOpeningUVCCameraByClient(id); }));
    r.setOnYUVFrameDataReceiveHandler(with([](XPCClientManager &, XPCClientManagerDelegate &d, const QByteArray &f,
                                              int w, int h) { d.onReceiveYUVFrameData(f, w, h); }));
    r.setOnSmartDirectorFrameDataReceiveHandler(
        with([](XPCClientManager &, XPCClientManagerDelegate &d, const QByteArray &f, int w, int h, int ly, int luv) {
            d.onReceiveSmartDirectorFrameData(f, w, h, ly, luv);
        }));
    r.setOnDefaultOutputObjectIdReceiveHandler(
        with([](XPCClientManager &, XPCClientManagerDelegate &d, quint32 v) { d.onReceiveDefaultOutputObjectId(v); }));
}

void XPCClientManager::onInvalidated(XpcConnection *which)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_connection.get() != which)
            return;
        m_connection.reset();
    }
    registerClient();
}

void XPCClientManager::onInterrupted()
{
    // The relay went away. When it comes back it knows no client, so register
    // again in any case: on the live connection this reconnects to the new
    // relay, and when none answers yet the connection becomes invalid and the
    // invalidation path keeps trying every three seconds.
    std::weak_ptr<XPCClientManager> weak = shared_from_this();
    XpcMainQueue::dispatchAfter(1000, [weak] {
        if (auto self = weak.lock())
            self->registerClient();
    });
}

XpcEndpoint XPCClientManager::endpoint() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_listener ? m_listener->endpoint() : XpcEndpoint();
}

std::shared_ptr<XPCServerProtocol> XPCClientManager::server() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_connection)
        return nullptr;
    return std::make_shared<XPCServerProxy>(m_connection);
}

#define WITH_SERVER(call)                                                                                          \
    std::shared_ptr<XpcConnection> connection;                                                                     \
    QString identifier;                                                                                            \
    {                                                                                                              \
        std::lock_guard<std::mutex> g(m_mutex);                                                                    \
        connection = m_connection;                                                                                 \
        identifier = m_clientIdentifier;                                                                           \
    }                                                                                                              \
    if (!connection)                                                                                               \
        return;                                                                                                    \
    XPCServerProxy server(connection);                                                                             \
    server.call

void XPCClientManager::broadcastMessage(const QString &message)
{
    WITH_SERVER(broadcast(message, identifier));
}

void XPCClientManager::broadcastCoordinates(const QVariantMap &coordinates)
{
    WITH_SERVER(broadcastCoordinates(coordinates, identifier));
}

void XPCClientManager::broadcastFrameData(const QByteArray &frame, int rowByte)
{
    WITH_SERVER(broadcastFrameData(frame, rowByte, identifier));
}

void XPCClientManager::broadcastNV12PlannarFrameData(const QByteArray &frame)
{
    WITH_SERVER(broadcastNV12PlannarFrameData(frame, identifier));
}

void XPCClientManager::broadcastNV12PlannarFrameForMultiStream(const QByteArray &frame, const QString &device)
{
    WITH_SERVER(broadcastNV12PlannarFrameDataForMultiStream(frame, device, identifier));
}

void XPCClientManager::broadcastYUVFrameData(const QByteArray &frame, int width, int height)
{
    WITH_SERVER(broadcastYUVFrameData(frame, width, height, identifier));
}

void XPCClientManager::broadcastRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                              int lineSizeUV)
{
    WITH_SERVER(broadcastRtspFrameData(frame, width, height, lineSizeY, lineSizeUV, identifier));
}

void XPCClientManager::broadcastMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                   int lineSizeUV, const QString &rtspUrl)
{
    WITH_SERVER(broadcastMultiRtspFrameData(frame, width, height, lineSizeY, lineSizeUV, rtspUrl, identifier));
}

void XPCClientManager::broadcastSmartDirectorFrameData(const QByteArray &frame, int width, int height,
                                                       int lineSizeY, int lineSizeUV)
{
    WITH_SERVER(broadcastSmartDirectFrameData(frame, width, height, lineSizeY, lineSizeUV, identifier));
}

void XPCClientManager::notifyServerCameraOpen()
{
    WITH_SERVER(notifyServerCameraOnByClient(identifier));
}

void XPCClientManager::broadcastClientWillDisconnect()
{
    WITH_SERVER(disconnectFromClient(identifier));
}

bool XPCClientManager::waitUntilSent(int msecs) const
{
    std::shared_ptr<XpcConnection> connection;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        connection = m_connection;
    }
    return !connection || connection->waitUntilSent(msecs);
}

void XPCClientManager::broadcastDefaultOutput(quint32 objectId)
{
    WITH_SERVER(broadcastDefaultOutput(objectId));
    Q_UNUSED(identifier);
}

#undef WITH_SERVER

ServiceDaemon XPCClientManager::serviceDaemon()
{
    return ServiceDaemon {serviceName() + QStringLiteral(".plist"),
                          Paths::executableDir() + QStringLiteral("/ZoltXPCService"),
                          Paths::serviceSocketPath(serviceName())};
}

bool XPCClientManager::installHelperWithAuth(const AuthorizationRef &authorization)
{
    return DaemonRegistration::installWithRetry(serviceDaemon(), authorization, "ZoltVirtualCameraXPC job bless success !",
                                                "ZoltVirtualCameraXPC job bless error: %s");
}

bool XPCClientManager::authorizationCreate()
{
    AuthorizationRef authorization;
    if (!DaemonRegistration::createInstallAuthorization(&authorization))
        return false;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_authRef = authorization;
    }
    return DaemonRegistration::installWithRetry(serviceDaemon(), authorization, "Job bless success", "Job bless error: %s");
}

bool XPCClientManager::registerSMAppService() { return m_registrar.registerSMAppService(); }

bool XPCClientManager::unregisterSMAppService() { return m_registrar.unregisterSMAppService(); }

QString XPCClientManager::vcamAppServiceStatus(long status)
{
    return DaemonRegistration::statusText(status);
}

QString XPCClientManager::appServiceErrorMessage(long code, const QString &description)
{
    return DaemonRegistration::errorText(code, description);
}

void XPCClientManager::setServiceCurrentStatusMessage(const QString &status, const QString &error)
{
    m_registrar.setStatusMessage(DaemonRegistration::statusMessage(status, error));
}

QString XPCClientManager::getServiceCurrentStatusMessage() const
{
    return m_registrar.statusMessage();
}
