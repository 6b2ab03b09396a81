#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

class HttpRequest;
class HttpRequestHandler;
class QTcpSocket;
class QTimer;

// The listener group's values that every connection uses, read once by the pool.
struct HttpConnectionSettings
{
    int readTimeout = 10000;           // ms a connection may stay silent
    int headTimeout = 10000;           // ms from a request's start until its head is complete
    int minBodyRate = 16384;           // bytes/s a body must keep up once headTimeout has passed
    int lingerTimeout = 2000;          // ms a refused client may go on sending before the close
    int maxRequestSize = 16000;        // request line, headers and an ordinary body
    qint64 maxMultiPartSize = 1000000; // a multipart/form-data body
};

// Serves one connection at a time on a thread of its own: reads requests,
// hands each to the request handler and keeps HTTP/1.1 connections open for
// the next request until the client closes or readTimeout passes in silence.
class HttpConnectionHandler : public QObject
{
    Q_OBJECT
public:
    HttpConnectionHandler(const HttpConnectionSettings &settings, HttpRequestHandler *requestHandler);
    ~HttpConnectionHandler() override;

    // Busy from the moment the pool hands out the handler until its
    // connection has closed.
    bool isBusy() const { return busy.load(); }
    // The peer is kept for the pool's per-peer count: written and read
    // under the pool's lock only.
    void setBusy(const QByteArray &peerKey = QByteArray())
    {
        ++uses;
        peer = peerKey;
        busy.store(true);
    }
    const QByteArray &peerKey() const { return peer; }
    // How often the pool has handed the handler out.
    quint64 useCount() const { return uses.load(); }

    // Takes over an accepted socket; to be called on the handler's thread.
    void handleConnection(qintptr socketDescriptor);
    // Hands an accepted socket to the handler's thread; callable from any
    // thread. The socket passes under a standard lock, so ThreadSanitizer
    // sees its way too.
    void takeConnection(qintptr socketDescriptor);
    // Closes the connection if it is kept alive with no request begun;
    // callable from any thread (done on the handler's own).
    void closeIfIdle();

protected:
    void customEvent(QEvent *event) override;

private slots:
    void read();
    void readTimeout();
    void headTimeout();
    void bodyRateCheck();
    void disconnected();
    void lingerTimeout();
    void slotManualFWUpdate();

private:
    void readRequests();
    void answerError(int statusCode);
    // Lets the request handler answer from the head alone; true when it did.
    bool answerHeadOnly();
    void closeConnection();
    // Once the answer has left: the write side is closed, the read side
    // stays open to drop what the client still sends.
    void halfCloseWhenSent();
    void shutdown(QThread *target);

    const HttpConnectionSettings settings;
    HttpRequestHandler *const requestHandler;
    QThread thread;
    QTimer *readTimer;
    // Runs from a request's first byte until its head is complete; partial
    // reads do not extend it, so a trickling client cannot hold the thread.
    QTimer *headTimer;
    // From the end of the head, the body must arrive at minBodyRate or
    // better (after a grace of headTimeout), however often it trickles.
    QTimer *bodyTimer;
    QElapsedTimer bodyClock;
    // Runs while a refused request's client may still be sending: its bytes
    // are read and dropped until it closes or the time ends.
    QTimer *lingerTimer;
    bool lingering = false;
    bool halfClosed = false;
    bool bodyAdmitted = false;
    QTcpSocket *socket = nullptr;
    HttpRequest *currentRequest = nullptr;
    bool continueSent = false;
    int answeredOnConnection = 0; // a fresh connection is never idle-closed
    std::atomic<bool> busy {false};
    std::atomic<quint64> uses {0};
    QByteArray peer;
    std::mutex mailboxMutex;
    std::vector<qintptr> mailbox; // accepted sockets on their way to the thread
};
