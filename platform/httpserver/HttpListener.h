#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>

#include <QHash>

#include <chrono>
#include <thread>
#include <vector>

class HttpConnectionHandlerPool;
class HttpRequestHandler;
class QSettings;

// Accepts connections and hands each to a handler of its pool. Reads "host"
// (empty: every address) and "port" of the listener group it is given and
// listens as soon as it is made. Connections are accepted on a thread of the
// listener's own, so a busy GUI thread does not hold up a new connection, and
// wait there, without a handler, until their request head is complete: an
// idle or trickling client costs a descriptor, not a thread. A head not
// complete headTimeout after the accept is answered 408 (a connection that
// sent nothing is closed); a complete one that finds no handler by then, 503.
// "maxPendingConnections" (default 4096) bounds the waiting ones; once half
// of them wait, a peer that already has maxConnectionsPerPeer waiting is
// answered 503 at once, so new peers still find room.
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
    struct Pending;
    void acceptLoop(int listenFd, int wakeFd);
    void dispatch(int socketDescriptor);
    // Reads what a waiting connection has sent, without taking it; true
    // when the connection is to be dropped.
    bool peekHead(Pending &pending);
    bool handOver(Pending &pending);
    void dropPending(Pending &pending, int statusCode);

    std::vector<Pending> pendingConnections; // the accept thread's own
    // Answered and half-closed: read and dropped until the client closes
    // or lingerTimeout ends, so bytes still on their way cannot turn the
    // close into a reset that loses the answer.
    struct Closing
    {
        int fd;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Closing> closingConnections;
    QHash<QByteArray, int> pendingPerPeer;
    std::vector<char> peekBuffer;
    int maxPending = 4096;

    std::thread acceptThread;
    int wakeFd = -1;
    QSettings *const settings;
    HttpRequestHandler *const requestHandler;
    HttpConnectionHandlerPool *pool = nullptr;
    QHostAddress fixedAddress; // null: the group's host and port
    quint16 fixedPort = 0;
};
