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
    settings.maxMultiPartSize = config->value(QStringLiteral("maxMultiPartSize"), 1000000).toLongLong();
    minCount = qMax(0, config->value(QStringLiteral("minThreads"), 1).toInt());
    maxCount = qMax(1, config->value(QStringLiteral("maxThreads"), 100).toInt());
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

HttpConnectionHandler *HttpConnectionHandlerPool::getConnectionHandler()
{
    QMutexLocker lock(&mutex);
    for (HttpConnectionHandler *handler : qAsConst(pool)) {
        if (!handler->isBusy()) {
            handler->setBusy();
            return handler;
        }
    }
    if (pool.size() >= maxCount)
        return nullptr;
    auto *handler = new HttpConnectionHandler(settings, requestHandler);
    handler->setBusy();
    pool.append(handler);
    return handler;
}

int HttpConnectionHandlerPool::size() const
{
    QMutexLocker lock(&mutex);
    return pool.size();
}

void HttpConnectionHandlerPool::cleanup()
{
    QMutexLocker lock(&mutex);
    if (pool.size() <= minCount)
        return;
    for (int i = 0; i < pool.size(); ++i) {
        HttpConnectionHandler *handler = pool.at(i);
        if (!handler->isBusy()) {
            pool.removeAt(i);
            delete handler;
            qCDebug(lcHttpTrace, "[agent]HttpConnectionHandlerPool: Removed connection handler (%p), pool size is now %i",
                   static_cast<void *>(handler), int(pool.size()));
            return; // one per interval, so a burst does not tear down every thread at once
        }
    }
}
