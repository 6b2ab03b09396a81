/*
 * Connects a process to the audio relay in both directions. Outgoing, each sender wraps one server
 * call in a lambda and gives it to sendToServer, which supplies the server proxy and this client's
 * identifier. Incoming, the receiver's callbacks are bound to the delegate before registration, so
 * they are ready when the relay first calls. Installing the relay is a separate path, run only on
 * request: obtain the right, install the daemon, then register.
 */
#include "PTH_XPCClientManager.h"

#include "LogCategories.h"
#include "system/Paths.h"

#include <QDebug>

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

// make_shared can't be used here, since the constructor is private.
std::shared_ptr<PTH_XPCClientManager> PTH_XPCClientManager::create()
{
    return std::shared_ptr<PTH_XPCClientManager>(new PTH_XPCClientManager);
}

// Once 50 droppable frames wait, the next pushes out the oldest, so a slow relay costs lost audio
// rather than growing memory and delay.
PTH_XPCClientManager::PTH_XPCClientManager()
    : XPCClientConnection({{kFrameQueueLimit, XpcConnection::OverflowPolicy::DropOldest},
                           XPCClientLinkSettings::RegistrationLog::Quiet,
                           {"registerClient", "registerClient_block_invoke", "registerClient_block_invoke_2"}})
{
}

PTH_XPCClientManager::~PTH_XPCClientManager() = default;

// Each callback passes its arguments on unchanged, payload first and the identifier last. A new
// relay event needs a line here too, or the delegate never hears of it.
void PTH_XPCClientManager::startListeningServersEvents(PTH_XPCClientReceiver &r)
{
    // A generic lambda, since each forwarding lambda below has a type of its own.
    auto with = [this](auto call) { return toDelegate(call); };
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

// The completion runs before this returns, after the registration call. Its value is the result of
// authorizationCreate, so true says nothing about whether registration worked.
void PTH_XPCClientManager::registerClientWithAuthorizeCheckOnCompletion(const std::function<void(bool)> &completion)
{
    const bool authorized = authorizationCreate();
    if (authorized)
        registerClient();
    completion(authorized);
}

// True needs the right and then a successful install. The lock covers only storing the reference
// and is released before the install, so other users of m_mutex needn't wait for it.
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

// The program is looked for beside the running executable, while plist and socket path both derive
// from serviceName, so renaming the service changes both.
ServiceDaemon PTH_XPCClientManager::serviceDaemon()
{
    return ServiceDaemon {serviceName() + QStringLiteral(".plist"),
                          Paths::executableDir() + QStringLiteral("/ZoltAudioPlayThroughHelper"),
                          Paths::serviceSocketPath(serviceName())};
}

bool PTH_XPCClientManager::registerSMAppService() { return m_registrar.registerSMAppService(); }

bool PTH_XPCClientManager::unregisterSMAppService() { return m_registrar.unregisterSMAppService(); }

QString PTH_XPCClientManager::getServiceCurrentStatusMessage() const { return m_registrar.statusMessage(); }

// The number becomes text, is combined with the error and stored in the registrar, where
// getServiceCurrentStatusMessage reads it back.
void PTH_XPCClientManager::setServiceCurrentStatusMessage(long status, const QString &error)
{
    m_registrar.setStatusMessage(DaemonRegistration::statusMessage(vcamAppServiceStatus(status), error));
}

QString PTH_XPCClientManager::vcamAppServiceStatus(long status) { return DaemonRegistration::statusText(status); }

QString PTH_XPCClientManager::appServiceErrorMessage(long code, const QString &description)
{
    return DaemonRegistration::errorText(code, description);
}

// The call text is pasted into the lambda, so the word identifier in a sender means the lambda's
// parameter. Locals are captured by reference, so the lambda must run before the sender returns.
#define WITH_SERVER(call)                                                                                          \
    sendToServer([&](PTH_XPCServerProxy &server, const QString &identifier) { server.call; })

void PTH_XPCClientManager::notifyDisconnect() { WITH_SERVER(PTH_disconnectFromClient(identifier)); }

void PTH_XPCClientManager::notifyMessage(const QString &message)
{
    // Logged before sending, so the line appears even when there is no connection and nothing goes
    // out.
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

// Fetches nothing despite its name: it sends the caller's bytes to the relay.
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

// Runs for each audio chunk the play-through hands over, so extra work or logging here is repeated
// at that rate.
void PTH_XPCClientManager::broadcastAudioBuffer(const QByteArray &buffer)
{
    WITH_SERVER(PTH_broadcastAudioBuffer(buffer, identifier));
}

#undef WITH_SERVER
