/*
 * Hands out connection handlers, each with a thread of its own, and keeps the number of threads
 * between a floor and a ceiling. A caller gets a handler already marked busy, either an idle one
 * or a new one while there is room, and otherwise null. Nothing is handed back explicitly: a
 * handler clears its own busy flag, and the next search or clean-up sees that. A timer retires
 * handlers that stayed unused over a whole interval. The mutex guards the list and the peer keys,
 * since hand-out and clean-up may run on different threads.
 */
#include "HttpConnectionHandlerPool.h"

#include "HttpTrace.h"

#include <QMutexLocker>
#include <QSettings>
#include <QTimer>

HttpConnectionHandlerPool::HttpConnectionHandlerPool(const QSettings *config,
                                                     HttpRequestHandler *requestHandler, QObject *parent)
    : QObject(parent)
    , requestHandler(requestHandler)
    , cleanupTimer(new QTimer(this))
{
    settings.readTimeout = config->value(QStringLiteral("readTimeout"), 10000).toInt();
    settings.maxRequestSize = config->value(QStringLiteral("maxRequestSize"), 16000).toInt();
    // With no value set, a readTimeout of 5000 gives a headTimeout of 5000 and one of 30000 gives
    // 10000. A configured value may exceed readTimeout.
    settings.headTimeout = qMax(1, config->value(QStringLiteral("headTimeout"), qMin(10000, settings.readTimeout)).toInt());
    settings.minBodyRate = qMax(0, config->value(QStringLiteral("minBodyRate"), 16384).toInt());
    settings.lingerTimeout = qMax(0, config->value(QStringLiteral("lingerTimeout"), 2000).toInt());
    settings.maxMultiPartSize = config->value(QStringLiteral("maxMultiPartSize"), 1000000).toLongLong();
    minCount = qMax(0, config->value(QStringLiteral("minThreads"), 1).toInt());
    maxCount = qMax(1, config->value(QStringLiteral("maxThreads"), 100).toInt());
    perPeerCount = qMax(1, config->value(QStringLiteral("maxConnectionsPerPeer"), 32).toInt());
    cleanupMs = qMax(1, config->value(QStringLiteral("cleanupInterval"), 1000).toInt());
    if (!config->value(QStringLiteral("sslKeyFile")).toString().isEmpty()
        || !config->value(QStringLiteral("sslCertFile")).toString().isEmpty())
        qWarning("HttpConnectionHandlerPool: SSL is not supported");
    connect(cleanupTimer, &QTimer::timeout, this, &HttpConnectionHandlerPool::cleanup);
    cleanupTimer->start(cleanupMs);
    // The first connections find their threads running.
    for (int i = 0; i < qMin(minCount, maxCount); ++i)
        pool.append(new HttpConnectionHandler(settings, requestHandler));
}

HttpConnectionHandlerPool::~HttpConnectionHandlerPool()
{
    QMutexLocker lock(&mutex);
    qDeleteAll(pool);
    pool.clear();
}

HttpConnectionHandler *HttpConnectionHandlerPool::getConnectionHandler(bool loopbackPeer)
{
    // An empty key is not counted against any peer, so only the overall limits apply here.
    return getConnectionHandler(QByteArray(), loopbackPeer);
}

HttpConnectionHandler *HttpConnectionHandlerPool::getConnectionHandler(const QByteArray &peerKey, bool loopbackPeer)
{
    QMutexLocker lock(&mutex);
    int busy = 0;
    int peerBusy = 0;
    for (const HttpConnectionHandler *handler : qAsConst(pool)) {
        if (!handler->isBusy())
            continue;
        ++busy;
        peerBusy += !peerKey.isEmpty() && handler->peerKey() == peerKey ? 1 : 0;
    }
    // Connections that only wait for a next request give their threads
    // back, so the clients that are sending one get them.
    if (busy + 1 >= nearlyFullCount()) {
        // This only asks: the closing happens on each handler's own thread, so the freed handlers
        // serve later calls rather than this one. With maxThreads 100 the reserve is 10 and the
        // asking starts at 79 busy.
        for (HttpConnectionHandler *handler : qAsConst(pool))
            if (handler->isBusy())
                handler->closeIfIdle();
    }
    // With maxThreads 100, remote peers are refused from 90 busy on. Below 10 threads the reserve
    // is 0 and both kinds of peer share the same limit.
    if (!loopbackPeer && busy >= maxCount - loopbackReserve())
        return nullptr;
    if (peerBusy >= perPeerCount)
        return nullptr;
    for (HttpConnectionHandler *handler : qAsConst(pool)) {
        if (!handler->isBusy()) {
            // Marked while the lock is held, so no second caller can get the same handler and the
            // clean-up cannot retire it before its socket arrives.
            handler->setBusy(peerKey);
            return handler;
        }
    }
    if (pool.size() >= maxCount)
        return nullptr;
    auto *handler = new HttpConnectionHandler(settings, requestHandler);
    handler->setBusy(peerKey);
    pool.append(handler);
    return handler;
}

int HttpConnectionHandlerPool::size() const
{
    QMutexLocker lock(&mutex);
    return pool.size();
}

int HttpConnectionHandlerPool::idleCount() const
{
    QMutexLocker lock(&mutex);
    int idle = 0;
    for (const HttpConnectionHandler *handler : pool)
        idle += handler->isBusy() ? 0 : 1;
    return idle;
}

void HttpConnectionHandlerPool::cleanup()
{
    QList<HttpConnectionHandler *> retired;
    int left = 0;
    {
        QMutexLocker lock(&mutex);
        QHash<HttpConnectionHandler *, quint64> idleNow;
        // Busy handlers count towards minThreads too; a negative result removes nothing.
        int removable = pool.size() - minCount;
        for (int i = 0; i < pool.size();) {
            HttpConnectionHandler *handler = pool.at(i);
            if (!handler->isBusy()) {
                // The use count exposes a handler that served a connection between two clean-ups
                // and is idle again. With minThreads 1 and five idle handlers, the first run only
                // records them and the second removes four.
                const auto before = idleAtLastCleanup.constFind(handler);
                // Idle at the last clean-up and not handed out since.
                if (removable > 0 && before != idleAtLastCleanup.constEnd() && *before == handler->useCount()) {
                    // The next handler moves into position i, so i must not advance.
                    pool.removeAt(i);
                    retired << handler;
                    --removable;
                    continue;
                }
                idleNow.insert(handler, handler->useCount());
            }
            ++i;
        }
        // Retired handlers are not in the new table, so a later handler allocated at the same
        // address cannot match an old entry.
        idleAtLastCleanup.swap(idleNow);
        left = pool.size();
    }
    // Out of the pool, nobody else reaches them: their threads end without
    // holding up the hand-out of the others.
    int size = left + retired.size();
    for (HttpConnectionHandler *handler : qAsConst(retired)) {
        delete handler;
        qCDebug(lcHttpTrace, "[agent]HttpConnectionHandlerPool: Removed connection handler (%p), pool size is now %i",
                static_cast<void *>(handler), --size);
    }
}
