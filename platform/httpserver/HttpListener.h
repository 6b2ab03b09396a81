#pragma once

#include <QTcpServer>

class HttpConnectionHandlerPool;
class HttpRequestHandler;
class QSettings;

// Accepts connections and hands each to a handler of its pool. Reads "host"
// (empty: every address) and "port" of the listener group it is given and
// listens as soon as it is made. A connection beyond maxThreads is answered
// 503 and closed.
class HttpListener : public QTcpServer
{
    Q_OBJECT
public:
    HttpListener(QSettings *settings, HttpRequestHandler *requestHandler, QObject *parent = nullptr);
    ~HttpListener() override;

    void listen();
    void close();

    HttpConnectionHandlerPool *connectionPool() const { return pool; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSettings *const settings;
    HttpRequestHandler *const requestHandler;
    HttpConnectionHandlerPool *pool = nullptr;
};
