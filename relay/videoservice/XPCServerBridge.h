#pragma once

#include "XPCCallerScope.h"

#include <QSet>
#include "XPCClientProtocol.h"
#include "XPCServerProtocol.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The relay's one exported object: the registry of clients by identifier and
// by client name, and the routing of every call between them.
//
// Each call is made on behalf of a caller, the connection it came on
// (CallerScope). Frames, texts, coordinates, camera and leave calls are
// taken only from the connection that registered the identifier they carry.
class XPCServerBridge : public XPCServerProtocol
{
public:
    // Opens the relay's connection to a client's endpoint. onGone is called
    // when that connection fails later (the client went away). Null when no
    // connection can be made.
    using ClientConnector =
        std::function<std::shared_ptr<XPCClientProtocol>(const XpcEndpoint &endpoint, std::function<void()> onGone)>;
    using ExitHandler = std::function<void(int status)>;

    // Marks the calls made on this thread as coming from one connection.
    using CallerScope = XPCCallerScope<XPCServerBridge>;

    XPCServerBridge(ClientConnector connector, ExitHandler exitHandler, bool runKeepAliveTimer = true);
    ~XPCServerBridge() override;

    void registerClient(const XpcEndpoint &endpoint, const QString &identifier, const QString &name) override;
    void broadcast(const QString &message, const QString &client) override;
    void broadcastCoordinates(const QVariantMap &coordinates, const QString &client) override;
    void broadcastFrameData(const QByteArray &frame, int rowByte, const QString &client) override;
    void broadcastNV12PlannarFrameData(const QByteArray &frame, const QString &client) override;
    void broadcastNV12PlannarFrameDataForMultiStream(const QByteArray &frame, const QString &device,
                                                     const QString &client) override;
    void broadcastYUVFrameData(const QByteArray &frame, int width, int height, const QString &client) override;
    void broadcastRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV,
                                const QString &client) override;
    void broadcastMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV,
                                     const QString &rtspUrl, const QString &client) override;
    void broadcastSmartDirectFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                       int lineSizeUV, const QString &client) override;
    void notifyServerCameraOnByClient(const QString &identifier) override;
    void disconnectFromClient(const QString &identifier) override;
    void disconnectFromServer() override;
    void broadcastDefaultOutput(quint32 objectId) override;

    // Tells every client that the relay goes away (also done when the bridge is released).
    void announceServerDisconnect();
    // One keep-alive tick (the timer makes one a second).
    void keepAliveTick();
    // The connection a caller used is gone: its clients leave.
    void callerGone(quint64 caller);
    // From then on only the callers admitted here may register under the
    // application's name (whose "EXIT" ends the relay): the listener's
    // delegate admits the connections of the application's own program.
    void requireApplicationCallers();
    void admitApplicationCaller(quint64 caller);

    // State, for the log and for tests.
    QStringList identifiersOf(const QString &name) const;
    QString firstOpenCameraIdentifier() const;
    QString selectedUniqueId() const;
    int pluginMode() const;
    int checkTimeCount() const;

private:
    struct Client
    {
        std::shared_ptr<XPCClientProtocol> proxy;
        QString name;
        quint64 caller = 0;
    };
    using Targets = QVector<std::shared_ptr<XPCClientProtocol>>;

    // Log lines are written after m_lock is released: a log write may block.
    bool ownsLocked(const QString &identifier) const;
    static void logRefused(const char *method, const QString &identifier);
    static void writeLog(const QStringList &lines);
    bool callerOwns(const char *method, const QString &identifier) const;
    bool callerRegistered(const char *method) const;
    // The virtual-camera clients a frame from client goes to, the keep-alive
    // count reset, in one look at the registry; none when the caller does not
    // own the identifier.
    Targets frameTargets(const char *method, const QString &client, bool skipSender = false);
    Targets targetsNamed(const QString &name, const QString &except = QString()) const;
    Targets everyClient(const QString &except = QString()) const;
    void forwardMessage(const QString &message, const QString &sender, bool includeSender);
    void setFirstOpenCamera(const QString &identifier);
    void leave(const QString &identifier);
    void clientGone(const QString &identifier, const XPCClientProtocol *proxy);
    void clearClientConnectionByIdentifier(const QString &identifier, Targets *released, QStringList *log);
    void clearConnectionIdentifiersByIdentifer(const QString &identifier);
    QString describeLocked() const;
    void sendFirstCameraOpenIdentifier(const QString &identifier);
    void timerLoop();

    ClientConnector m_connector;
    ExitHandler m_exit;

    mutable std::mutex m_lock;
    QString m_firstOpenCameraIdentifier; // null: never set
    int m_pluginMode = 0;
    bool m_applicationCallersOnly = false;
    QSet<quint64> m_applicationCallers;
    int m_checkTimeCount = 0;
    QHash<QString, Client> m_clientConnections;
    QMap<QString, QStringList> m_connectionsIdentifier;
    QString m_sgSelectedUniqueId; // null: no selection yet

    std::mutex m_timerMutex;
    std::condition_variable m_timerCv;
    bool m_stopTimer = false;
    std::thread m_timer;
};
