#pragma once

#include "DaemonRegistration.h"
#include "XPCClientConnection.h"
#include "XPCClientDelegate.h"
#include "XPCClientManagerDelegate.h"
#include "XPCServerProtocol.h"
#include "XPCServerProxy.h"

#include <memory>

using VideoRelayClientSide = XPCClientSide<XPCClientReceiver, XPCClientDelegate, XPCClientManagerDelegate,
                                           XPCServerProtocol, XPCServerProxy, &XPCServerProxy::registerClient>;

// A process's link to the virtual-camera relay: builds the anonymous
// listener on which the relay calls back, connects to the relay's service,
// registers under the client name, hands every relay callback to the
// delegate, and offers one sender per relay call.
//
// Senders may be called from any thread; while there is no connection they
// send nothing. A frame sender waits while four frames are still queued for
// the relay, so frames are not lost before they reach it.
class XPCClientManager : public XPCClientConnection<XPCClientManager, VideoRelayClientSide>
{
public:
    static const QString &serviceName(); // "com.Zolt.VirtualCamera.ZoltXPCService"

    // The process-wide manager, created once.
    static XPCClientManager *sharedInstance();
    // A further manager, for a process that stands for several clients
    // (measurements, tests).
    static std::shared_ptr<XPCClientManager> create();

    ~XPCClientManager();

    // From XPCClientConnection: setBundleName, bundleName, setDelegate,
    // clientIdentifier ("None" until the first registration), endpoint,
    // server (null while there is no connection) and registerClient (on a
    // live connection it only repeats the registration call).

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
    friend class XPCClientConnection<XPCClientManager, VideoRelayClientSide>;

    XPCClientManager();
    void installReceiverHandlers(XPCClientReceiver &receiver);

    DaemonRegistrar m_registrar {&XPCClientManager::serviceDaemon};
    AuthorizationRef m_authRef; // guarded by m_mutex
};
