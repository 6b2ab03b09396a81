#pragma once

#include "HttpConnectionHandler.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>

class QSettings;
class QTimer;

// The connection handlers of one listener. Reads the listener group:
// "minThreads" (handlers kept when idle, default 1), "maxThreads" (most
// connections served at once, default 100), "cleanupInterval" (ms between
// clean-ups, default 1000: each removes, above minThreads, every handler
// that has stayed idle since the one before, so the threads of a burst go
// together once a whole interval has passed without them),
// "maxConnectionsPerPeer" (handlers one client address may hold, loopback
// too, default 32: above a browser's six per host and its polls),
// "readTimeout", "headTimeout" (default the smaller of 10000 and
// readTimeout), "minBodyRate" (bytes/s, default 16384; 0: none),
// "maxRequestSize", "maxMultiPartSize"; "sslKeyFile" and
// "sslCertFile" only draw a warning, the kit speaks plain HTTP.
class HttpConnectionHandlerPool : public QObject
{
    Q_OBJECT
public:
    HttpConnectionHandlerPool(const QSettings *settings, HttpRequestHandler *requestHandler,
                              QObject *parent = nullptr);
    ~HttpConnectionHandlerPool() override;

    // An idle handler, marked busy, or null when maxThreads are all busy.
    // A peer from another machine finds none once all but loopbackReserve()
    // are busy: the local page keeps room when remote clients crowd in.
    // Once all but twice the reserve are busy, every handler whose
    // connection is only kept alive between requests is told to close it.
    HttpConnectionHandler *getConnectionHandler(bool loopbackPeer = true);
    // The same for a connection from peerKey (its address), which finds
    // none either while that peer holds maxConnectionsPerPeer handlers.
    HttpConnectionHandler *getConnectionHandler(const QByteArray &peerKey, bool loopbackPeer);
    int maxConnectionsPerPeer() const { return perPeerCount; }
    int loopbackReserve() const { return maxCount / 10; }
    int nearlyFullCount() const { return maxCount - 2 * loopbackReserve(); }

    int size() const;
    // Handlers waiting for a connection.
    int idleCount() const;
    int minThreads() const { return minCount; }
    int maxThreads() const { return maxCount; }
    int cleanupInterval() const { return cleanupMs; }
    HttpConnectionSettings connectionSettings() const { return settings; }

private slots:
    void cleanup();

private:
    HttpRequestHandler *const requestHandler;
    HttpConnectionSettings settings;
    int minCount;
    int maxCount;
    int perPeerCount;
    int cleanupMs;
    QList<HttpConnectionHandler *> pool;
    // The idle handlers at the last clean-up, with their use counts then.
    QHash<HttpConnectionHandler *, quint64> idleAtLastCleanup;
    QTimer *cleanupTimer;
    mutable QMutex mutex;
};
