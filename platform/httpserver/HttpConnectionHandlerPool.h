#pragma once

#include "HttpConnectionHandler.h"

#include <QList>
#include <QMutex>
#include <QObject>

class QSettings;
class QTimer;

// The connection handlers of one listener. Reads the listener group:
// "minThreads" (handlers kept when idle, default 1), "maxThreads" (most
// connections served at once, default 100), "cleanupInterval" (ms between
// removals of one idle handler above minThreads, default 1000),
// "readTimeout", "maxRequestSize", "maxMultiPartSize"; "sslKeyFile" and
// "sslCertFile" only draw a warning, the kit speaks plain HTTP.
class HttpConnectionHandlerPool : public QObject
{
    Q_OBJECT
public:
    HttpConnectionHandlerPool(const QSettings *settings, HttpRequestHandler *requestHandler,
                              QObject *parent = nullptr);
    ~HttpConnectionHandlerPool() override;

    // An idle handler, marked busy, or null when maxThreads are all busy.
    HttpConnectionHandler *getConnectionHandler();

    int size() const;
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
    int cleanupMs;
    QList<HttpConnectionHandler *> pool;
    QTimer *cleanupTimer;
    mutable QMutex mutex;
};
