#pragma once

#include "DaemonRegistration.h"
#include "PTH_XPCClientDelegate.h"
#include "PTH_XPCClientManagerDelegate.h"
#include "PTH_XPCServerProtocol.h"
#include "PTH_XPCServerProxy.h"
#include "XPCClientConnection.h"

#include <functional>
#include <memory>

using AudioRelayClientSide =
    XPCClientSide<PTH_XPCClientReceiver, PTH_XPCClientDelegate, PTH_XPCClientManagerDelegate, PTH_XPCServerProtocol,
                  PTH_XPCServerProxy, &PTH_XPCServerProxy::PTH_registerFromClient>;

// A process's link to the audio relay: installs the relay when asked,
// builds the anonymous listener the relay calls back on, connects,
// registers under the client name, hands every relay call to the delegate
// and offers one sender per relay call, each with this client's identifier.
//
// Senders may be called from any thread; without a connection they send
// nothing. Audio buffers and microphone data wait at most 50 to a
// connection (the oldest go first); commands are never dropped.
class PTH_XPCClientManager : public XPCClientConnection<PTH_XPCClientManager, AudioRelayClientSide>
{
public:
    static const QString &serviceName(); // "com.zolt.Audio.PlayThroughHelper"
    static constexpr int kFrameQueueLimit = 50;
    // kRetryWaitMs (3000) from XPCClientConnection.

    // The process-wide manager, made once.
    static PTH_XPCClientManager *shared();
    // A further manager, for a process that stands for several clients (tests).
    static std::shared_ptr<PTH_XPCClientManager> create();

    ~PTH_XPCClientManager();

    // From XPCClientConnection: setBundleName, bundleName, setDelegate,
    // clientIdentifier ("None" before the first registration), endpoint
    // (invalid before it), server (null without a connection) and
    // registerClient (on a live connection it only sends the registration
    // again).

    // How the invalidation handler waits before it registers again
    // (milliseconds); tests put a clock of their own here.
    using XPCClientConnection::setRetryWait;

    // Makes the installation right and installs the relay; registers only
    // when the right was granted. The completion gets whether it was.
    void registerClientWithAuthorizeCheckOnCompletion(const std::function<void(bool)> &completion);
    bool authorizationCreate();
    bool installHelperWithAuth(const AuthorizationRef &authorization);

    static ServiceDaemon serviceDaemon();
    bool registerSMAppService();
    bool unregisterSMAppService();
    QString getServiceCurrentStatusMessage() const;
    void setServiceCurrentStatusMessage(long status, const QString &error);
    static QString vcamAppServiceStatus(long status);
    static QString appServiceErrorMessage(long code, const QString &description);

    void notifyDisconnect();
    void notifyMessage(const QString &message);
    void notifyStartPlayThrough();
    void notifyStopPlayThrough();
    void notifyChangedZoltDevice(const QString &device);
    void notifyRemovedZoltDevice(const QString &device);
    void notifyAddedZoltDevice(const QString &device);
    void notifySetPlaySoundsDevice(const QString &uid);
    void notifyGetMicrophoneData(const QByteArray &data);
    void broadcastDefaultOutputId(quint32 objectId);
    void notifyAudioPlayThroughRegistered();
    void broadcastAudioBuffer(const QByteArray &buffer);

private:
    friend class XPCClientConnection<PTH_XPCClientManager, AudioRelayClientSide>;

    PTH_XPCClientManager();
    // The shared connection's hook: in place before each registration.
    void installReceiverHandlers(PTH_XPCClientReceiver &receiver) { startListeningServersEvents(receiver); }
    void startListeningServersEvents(PTH_XPCClientReceiver &receiver);

    AuthorizationRef m_authRef; // guarded by m_mutex
    DaemonRegistrar m_registrar {&PTH_XPCClientManager::serviceDaemon};
};
