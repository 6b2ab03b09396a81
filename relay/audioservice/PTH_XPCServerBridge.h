#pragma once

#include "PTH_XPCClientProtocol.h"
#include "PTH_XPCServerProtocol.h"
#include "XPCCallerScope.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <mutex>

// The audio relay's one exported object: the clients by identifier
// (clientConnections) and by client name (connectionsIdentifier), and the
// routing of every call between them. Both tables are reached only under
// one lock; a route takes its proxies under it and calls them after.
//
// Each call is made on behalf of a caller, the connection it came on
// (CallerScope): a connection acts only for the identifiers it registered.
class PTH_XPCServerBridge : public PTH_XPCServerProtocol, public std::enable_shared_from_this<PTH_XPCServerBridge>
{
public:
    static const QString &applicationName();  // "Orbicon"
    static const QString &playThroughName();  // "AudioPlayThrough"
    static const QString &audioDriverName();  // "Zolt VSpk Device"

    // Opens the relay's connection to a client's endpoint; onGone runs when
    // that connection closes later. Null when none can be made.
    using ClientConnector =
        std::function<std::shared_ptr<PTH_XPCClientProtocol>(const XpcEndpoint &endpoint, std::function<void()> onGone)>;

    using CallerScope = XPCCallerScope<PTH_XPCServerBridge>;

    explicit PTH_XPCServerBridge(ClientConnector connector);
    // Tells every client that the relay goes away.
    ~PTH_XPCServerBridge() override;

    void PTH_registerFromClient(const XpcEndpoint &endpoint, const QString &identifier, const QString &name) override;
    void PTH_disconnectFromClient(const QString &identifier) override;
    void PTH_disconnectFromHelper() override;
    void PTH_broadcastMessage(const QString &message, const QString &identifier) override;
    void PTH_startPlayThroughByIdentifier(const QString &identifier) override;
    void PTH_stopPlayThroughByIdentifier(const QString &identifier) override;
    void PTH_broadcastChangedZoltDevice(const QString &device, const QString &identifier) override;
    void PTH_broadcastZoltDeviceRemoved(const QString &device, const QString &identifier) override;
    void PTH_broadcastZoltDeviceAdded(const QString &device, const QString &identifier) override;
    void PTH_broadcastSetPlaySoundsDevice(const QString &uid, const QString &identifier) override;
    void PTH_broadcastMicrophoneData(const QByteArray &data, const QString &identifier) override;
    void PTH_broadcastDefaultOutput(quint32 objectId, const QString &identifier) override;
    void PTH_broadcastAudioPlayThroughRegisteredByIdentifier(const QString &identifier) override;
    void PTH_broadcastAudioBuffer(const QByteArray &buffer, const QString &identifier) override;

    // Every client hears PTH_receiveDisconnectFromServer.
    void announceServerDisconnect();
    // The connection a caller used is gone: its identifiers leave.
    void callerGone(quint64 caller);

    // State, for the log and for tests.
    QStringList identifiersOf(const QString &name) const;
    QStringList names() const;
    bool isConnected(const QString &identifier) const;

private:
    struct Client
    {
        std::shared_ptr<PTH_XPCClientProtocol> proxy;
        quint64 caller = 0;
    };
    using Targets = QVector<std::shared_ptr<PTH_XPCClientProtocol>>;
    using Action = std::function<void(PTH_XPCClientProtocol &)>;

    bool callerOwns(const char *method, const QString &identifier) const;
    // With a name: every identifier listed under it; without: every connection.
    void filterConnectionForName(const QString &name, const Action &action) const;
    // Every connection but the one of identifier.
    void filterConnectionWithoutIdentifier(const QString &identifier, const Action &action) const;
    void leave(const QString &identifier, const std::shared_ptr<PTH_XPCClientProtocol> &onlyProxy);
    QString describeNamesLocked() const;

    ClientConnector m_connector;
    mutable std::mutex m_lock;
    QHash<QString, Client> m_clientConnections;
    QMap<QString, QStringList> m_connectionsIdentifier;
};
