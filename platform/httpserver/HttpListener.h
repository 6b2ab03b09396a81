#pragma once

#include <QHostAddress>
#include <QTcpServer>

#include <thread>

class HttpConnectionHandlerPool;
class HttpRequestHandler;
class QSettings;

// Accepts connections and hands each to a handler of its pool. Reads "host"
// (empty: every address) and "port" of the listener group it is given and
// listens as soon as it is made. A connection beyond maxThreads is answered
// 503 and closed. Connections are accepted on a thread of the listener's own,
// so a busy GUI thread does not hold up a new connection.
class HttpListener : public QTcpServer
{
    Q_OBJECT
public:
    HttpListener(QSettings *settings, HttpRequestHandler *requestHandler, QObject *parent = nullptr);
    // Listens on this address and port instead of the group's "host" and
    // "port" (port 0: any free one).
    HttpListener(QSettings *settings, HttpRequestHandler *requestHandler, const QHostAddress &address, quint16 port,
                 QObject *parent = nullptr);
    ~HttpListener() override;

    void listen();
    void close();

    HttpConnectionHandlerPool *connectionPool() const { return pool; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void startAccepting();
    void stopAccepting();
    void acceptLoop(int listenFd, int wakeFd);
    void dispatch(int socketDescriptor);

    std::thread acceptThread;
    int wakeFd = -1;
    QSettings *const settings;
    HttpRequestHandler *const requestHandler;
    HttpConnectionHandlerPool *pool = nullptr;
    QHostAddress fixedAddress; // null: the group's host and port
    quint16 fixedPort = 0;
};
