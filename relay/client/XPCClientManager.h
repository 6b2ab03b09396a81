#pragma once

#include "DaemonRegistration.h"
#include "XPCClientDelegate.h"
#include "XPCClientManagerDelegate.h"
#include "XPCServerProtocol.h"
#include "xpc/XpcConnection.h"
#include "xpc/XpcListener.h"

#include <memory>
#include <mutex>

// A process's link to the virtual-camera relay: builds the anonymous
// listener on which the relay calls back, connects to the relay's service,
// registers under the client name, hands every relay callback to the
// delegate, and offers one sender per relay call.
//
// Senders may be called from any thread; while there is no connection they
// send nothing. A frame sender waits while four frames are still queued for
// the relay, so frames are not lost before they reach it.
class XPCClientManager : public std::enable_shared_from_this<XPCClientManager>
{
public:
    static const QString &serviceName(); // "com.Zolt.VirtualCamera.ZoltXPCService"

    // The process-wide manager, created once.
    static XPCClientManager *sharedInstance();
    // A further manager, for a process that stands for several clients
    // (measurements, tests).
    static std::shared_ptr<XPCClientManager> create();

    ~XPCClientManager();

    void setBundleName(const QString &name);
    QString bundleName() const;
    void setDelegate(std::shared_ptr<XPCClientManagerDelegate> delegate);
    // "None" until the first registration.
    QString clientIdentifier() const;

    // Registers with the relay; on a live connection it only repeats the
    // registration call.
    void registerClient();

    void broadcastMessage(const QString &message);
    void broadcastCoordinates(const QVariantMap &coordinates);
    void broadcastFrameData(const QByteArray &frame, int rowByte);
    void broadcastNV12PlannarFrameData(const QByteArray &frame);
    void broadcastNV12PlannarFrameForMultiStream(const QByteArray &frame, const QString &device);
    void broadcastYUVFrameData(const QByteArray &frame, int width, int height);
    void broadcastRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV);
    void broadcastMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV,
                                     const QString &rtspUrl);
    void broadcastSmartDirectorFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                         int lineSizeUV);
    void notifyServerCameraOpen();
    void broadcastClientWillDisconnect();
    // Waits until the calls made so far are written to the relay (at the
    // process's end); false when msecs passed first.
    bool waitUntilSent(int msecs) const;
    void broadcastDefaultOutput(quint32 objectId);

    // The endpoint of the listener the relay calls back on (invalid before
    // the first registration).
    XpcEndpoint endpoint() const;

    // The relay's remote proxy, or null while there is no connection.
    std::shared_ptr<XPCServerProtocol> server() const;

    // The relay as a daemon of the system's service registry: its service
    // list, the relay program beside this one and the relay's socket.
    static ServiceDaemon serviceDaemon();
    // Installs the relay daemon (one more try after a failure).
    bool installHelperWithAuth(const AuthorizationRef &authorization);
    // Makes the installation right, then installs as above.
    bool authorizationCreate();
    // Registers the relay daemon unless it waits for approval; true when registered.
    bool registerSMAppService();
    // Stops the relay this process registered.
    bool unregisterSMAppService();

    // Installation status texts kept for the developer window.
    static QString vcamAppServiceStatus(long status);
    static QString appServiceErrorMessage(long code, const QString &description);
    void setServiceCurrentStatusMessage(const QString &status, const QString &error);
    QString getServiceCurrentStatusMessage() const;

private:
    XPCClientManager();
    void installReceiverHandlers(XPCClientReceiver &receiver);
    std::shared_ptr<XPCClientManagerDelegate> delegate() const;
    void onInvalidated(XpcConnection *which);
    void onInterrupted();

    mutable std::mutex m_mutex;
    std::mutex m_registerMutex;
    std::unique_ptr<XpcListener> m_listener;
    std::shared_ptr<XPCClientDelegate> m_listenerDelegate;
    std::shared_ptr<XpcConnection> m_connection;
    QString m_bundleName;
    QString m_clientIdentifier;
    std::shared_ptr<XPCClientManagerDelegate> m_managerDelegate;
    DaemonRegistrar m_registrar {&XPCClientManager::serviceDaemon};
    AuthorizationRef m_authRef;
};
