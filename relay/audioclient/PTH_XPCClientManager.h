#pragma once

#include "DaemonRegistration.h"
#include "PTH_XPCClientDelegate.h"
#include "PTH_XPCClientManagerDelegate.h"
#include "PTH_XPCServerProtocol.h"
#include "xpc/XpcConnection.h"
#include "xpc/XpcListener.h"

#include <functional>
#include <memory>
#include <mutex>

// A process's link to the audio relay: installs the relay when asked,
// builds the anonymous listener the relay calls back on, connects,
// registers under the client name, hands every relay call to the delegate
// and offers one sender per relay call, each with this client's identifier.
//
// Senders may be called from any thread; without a connection they send
// nothing. Audio buffers and microphone data wait at most 50 to a
// connection (the oldest go first); commands are never dropped.
class PTH_XPCClientManager : public std::enable_shared_from_this<PTH_XPCClientManager>
{
public:
    static const QString &serviceName(); // "com.zolt.Audio.PlayThroughHelper"
    static constexpr int kFrameQueueLimit = 50;
    static constexpr int kRetryWaitMs = 3000;

    // The process-wide manager, made once.
    static PTH_XPCClientManager *shared();
    // A further manager, for a process that stands for several clients (tests).
    static std::shared_ptr<PTH_XPCClientManager> create();

    ~PTH_XPCClientManager();

    void setBundleName(const QString &name);
    QString bundleName() const;
    void setDelegate(std::shared_ptr<PTH_XPCClientManagerDelegate> delegate);
    // "None" before the first registration.
    QString clientIdentifier() const;
    // Invalid before the first registration.
    XpcEndpoint endpoint() const;
    // How the invalidation handler waits before it registers again
    // (milliseconds); tests put a clock of their own here.
    void setRetryWait(std::function<void(int msecs)> wait);

    // Registers; on a live connection it only sends the registration again.
    void registerClient();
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

    // The relay's remote proxy, or null without a connection.
    std::shared_ptr<PTH_XPCServerProtocol> server() const;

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
    PTH_XPCClientManager();
    void startListeningServersEvents(PTH_XPCClientReceiver &receiver);
    std::shared_ptr<PTH_XPCClientManagerDelegate> delegate() const;
    void onInvalidated(XpcConnection *which);
    void onInterrupted();
    // The connection and the identifier, read together.
    bool link(std::shared_ptr<XpcConnection> *connection, QString *identifier) const;

    mutable std::mutex m_mutex;
    std::mutex m_registerMutex;
    AuthorizationRef m_authRef;
    std::unique_ptr<XpcListener> m_listener;
    std::shared_ptr<PTH_XPCClientDelegate> m_listenerDelegate;
    std::shared_ptr<XpcConnection> m_connection;
    QString m_bundleName;
    QString m_clientIdentifier;
    std::shared_ptr<PTH_XPCClientManagerDelegate> m_managerDelegate;
    std::function<void(int)> m_retryWait;
    DaemonRegistrar m_registrar {&PTH_XPCClientManager::serviceDaemon};
};
