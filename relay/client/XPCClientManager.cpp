/*
 * Connects an application to the virtual camera relay in both directions. Outgoing calls pass
 * through sendToServer, which supplies the server proxy and this client's identifier; incoming
 * ones reach the receiver, whose handlers forward them to the manager's delegate. The connection
 * handling itself lies in the base class, set up here with its queue policy and log names. A
 * separate group of methods installs and registers the relay's daemon, using paths derived from
 * the same service name that clients connect to.
 */
#include "XPCClientManager.h"
#include "LogCategories.h"

#include "system/Paths.h"

#include <QDebug>

const QString &XPCClientManager::serviceName()
{
    static const QString name = QStringLiteral("com.Zolt.VirtualCamera.ZoltXPCService");
    return name;
}

// The static is initialised once, even when several threads call at the same time. It keeps
// ownership, so callers must not delete the returned pointer.
XPCClientManager *XPCClientManager::sharedInstance()
{
    static std::shared_ptr<XPCClientManager> instance = create();
    return instance.get();
}

// The manager has to be owned by a shared_ptr, because installReceiverHandlers calls
// weak_from_this; without such an owner that reference would be empty.
std::shared_ptr<XPCClientManager> XPCClientManager::create()
{
    return std::shared_ptr<XPCClientManager>(new XPCClientManager);
}

namespace {

// Frames waiting for the relay before a frame sender waits.
constexpr int kOutgoingFrameLimit = 4;

// The names these log lines have always carried.
constexpr XPCClientLinkSettings::LogNames kLogNames {"void XPCClientManager::registerClient()",
                                                     "XPCClientManager::registerClient()::<lambda()>",
                                                     "XPCClientManager::registerClient()::<lambda()>"};

} // namespace

// With the Block policy a full queue holds up the sender and drops no frame, so the frame
// broadcasts can block the calling thread while the relay reads slowly.
XPCClientManager::XPCClientManager()
    : XPCClientConnection({{kOutgoingFrameLimit, XpcConnection::OverflowPolicy::Block},
                           XPCClientLinkSettings::RegistrationLog::Logged, kLogNames})
{
}

XPCClientManager::~XPCClientManager() = default;

// Gives the receiver one handler for each kind of relay call. Each lambda only maps a call to the
// matching delegate method; toDelegate wraps it into the handler that is stored and finds the
// delegate to pass in.
void XPCClientManager::installReceiverHandlers(XPCClientReceiver &r)
{
    // Held weakly so that the stored handler does not keep the manager alive.
    std::weak_ptr<XPCClientManager> weak = weak_from_this();
    // This helper captures this but is used only while the method runs; what the receiver stores
    // is the result of toDelegate.
    auto with = [this](auto call) { return toDelegate(call); };
    r.setOnMessageReceiveHandler(
        with([](XPCClientManagerDelegate &d, const QString &m) { d.onReceiveMessage(m); }));
    r.setOnCoordinatesReceiveHandler(with(
        [](XPCClientManagerDelegate &d, const QVariantMap &c) { d.onReceiveCoordinates(c); }));
    // The manager is needed only for the name in the log line; the delegate hears of the
    // disconnect even when the manager is gone.
    r.setOnServerDisconnectHandler(with([weak](XPCClientManagerDelegate &d) {
        if (auto self = weak.lock())
            qCDebug(lcRelay, "%s receive server disconnected", qPrintable(self->bundleName()));
        d.onReceiveServerDisconnect();
    }));
    r.setOnFrameDataReceiveHandler(with([](XPCClientManagerDelegate &d, const QByteArray &f,
                                           int row) { d.onReceiveFrameData(f, row); }));
    r.setOnNV12PlannarFrameDataReceiveHandler(with(
        [](XPCClientManagerDelegate &d, const QByteArray &f) { d.onReceiveNV12PlannarFrameData(f); }));
    r.setOnNV12PlannarFrameForMultiStreamReceiveHandler(
        with([](XPCClientManagerDelegate &d, const QByteArray &f, const QString &device) {
            d.onReceiveNV12PlannarForMultiStream(f, device);
        }));
    // Width, height and the two line sizes are all plain ints in the order XPCClientInterface
    // passes them, so a swapped pair would still compile.
    r.setOnRtspFrameDataReceiveHandler(with([](XPCClientManagerDelegate &d, const QByteArray &f,
                                               int w, int h, int ly, int luv) { d.onReceiveRtspFrameData(f, w, h, ly, luv); }));
    // The trailing url tells the delegate which source the frame belongs to, which the
    // single-stream handler above does not carry.
    r.setOnMultiRtspFrameDataReceiveHandler(
        with([](XPCClientManagerDelegate &d, const QByteArray &f, int w, int h, int ly, int luv,
                const QString &url) { d.onReceiveMultiRtspFrameData(f, w, h, ly, luv, url); }));
    r.setOnUVCCameraOpenReceiveHandler(
        with([](XPCClientManagerDelegate &d) { d.onReceiveOpenUVCCamera(); }));
    r.setOnUVCCameraOpenByUniqueIdReceiveHandler(with([](XPCClientManagerDelegate &d,
                                                         const QString &id) { d.onReceiveOpenUVCCameraByUniqueId(id); }));
    r.setOnUVCCameraOpeningReceiveHandler(with([](XPCClientManagerDelegate &d,
                                                  const QString &id) { d.onReceiveOpeningUVCCameraByClient(id); }));
    r.setOnYUVFrameDataReceiveHandler(with([](XPCClientManagerDelegate &d, const QByteArray &f,
                                              int w, int h) { d.onReceiveYUVFrameData(f, w, h); }));
    r.setOnSmartDirectorFrameDataReceiveHandler(
        with([](XPCClientManagerDelegate &d, const QByteArray &f, int w, int h, int ly, int luv) {
            d.onReceiveSmartDirectorFrameData(f, w, h, ly, luv);
        }));
    r.setOnDefaultOutputObjectIdReceiveHandler(
        with([](XPCClientManagerDelegate &d, quint32 v) { d.onReceiveDefaultOutputObjectId(v); }));
}

// Pastes the call into a lambda, so the word identifier in the uses below means the lambda's
// parameter, not a variable of the method. broadcastMessage, for instance, becomes
// server.broadcast(message, identifier). Q_UNUSED covers a call that leaves the identifier out.
// The lambda captures the method's arguments by reference and is therefore valid only until the
// method returns.
#define WITH_SERVER(call)                                                                                          \
    sendToServer([&](XPCServerProxy &server, const QString &identifier) {                                          \
        Q_UNUSED(identifier);                                                                                      \
        server.call;                                                                                               \
    })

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

// Device and identifier are both strings, so their order matters: the device comes first and the
// sender's identifier last, as in the multi-stream RTSP call below.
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

// Only sends the notice and does not close the connection. A caller about to exit can follow it
// with waitUntilSent, so that the notice is written first.
void XPCClientManager::broadcastClientWillDisconnect()
{
    WITH_SERVER(disconnectFromClient(identifier));
}

bool XPCClientManager::waitUntilSent(int msecs) const
{
    // The local copy keeps the connection alive during the wait, even if the manager replaces its
    // own. Without a connection nothing is pending, which counts as success.
    const std::shared_ptr<XpcConnection> current = connection();
    return !current || current->waitUntilSent(msecs);
}

// Unlike the other broadcasts, this one passes no identifier to the server.
void XPCClientManager::broadcastDefaultOutput(quint32 objectId)
{
    WITH_SERVER(broadcastDefaultOutput(objectId));
}

#undef WITH_SERVER

// The property list and the socket path both follow from serviceName, so the name must stay the
// same for the daemon and its clients to meet. The program is expected beside the running
// executable.
ServiceDaemon XPCClientManager::serviceDaemon()
{
    return ServiceDaemon {serviceName() + QStringLiteral(".plist"),
                          Paths::executableDir() + QStringLiteral("/ZoltXPCService"),
                          Paths::serviceSocketPath(serviceName())};
}

// Uses the caller's authorization for this installation only and leaves m_authRef as it is,
// whereas authorizationCreate obtains one and stores it.
bool XPCClientManager::installHelperWithAuth(const AuthorizationRef &authorization)
{
    return DaemonRegistration::installWithRetry(serviceDaemon(), authorization, "ZoltVirtualCameraXPC job bless success !",
                                                "ZoltVirtualCameraXPC job bless error: %s");
}

bool XPCClientManager::authorizationCreate()
{
    AuthorizationRef authorization;
    // On failure m_authRef keeps its earlier value and no installation is tried.
    if (!DaemonRegistration::createInstallAuthorization(&authorization))
        return false;
    {
        // The lock covers just the assignment; the installation, which may retry, works with the
        // local copy and so does not block other users of m_mutex.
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

// Status and error are merged into one text before being stored, so the getter below returns a
// finished message and not the two parts.
void XPCClientManager::setServiceCurrentStatusMessage(const QString &status, const QString &error)
{
    m_registrar.setStatusMessage(DaemonRegistration::statusMessage(status, error));
}

QString XPCClientManager::getServiceCurrentStatusMessage() const
{
    return m_registrar.statusMessage();
}
