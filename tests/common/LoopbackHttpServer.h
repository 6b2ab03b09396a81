#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 at a port the system chooses, for
// download tests. It serves files from memory, answers a Range header
// "bytes=N-" with 206 and Content-Range, logs every request with its
// headers, and plays one queued fault per request (a request repeated right
// after its cut meets the same cut):
//   Cut         sends the headers of the whole answer, then `bytes` of the body, and closes;
//   IgnoreRange answers 200 with the whole file whatever the Range says;
//   NoLength    answers without Content-Length and closes at the end;
//   Stall       sends `bytes` of the body and then nothing, keeping the connection;
//   Hold        answers nothing until release();
//   NotFound    answers 404.
// Lives on the thread that made it.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    enum class Fault { None, Cut, IgnoreRange, NoLength, Stall, Hold, NotFound };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body; // the Content-Length bytes after the headers
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr);

    bool listen();
    quint16 port() const;
    QUrl url(const QString &path) const;

    void setFile(const QString &path, const QByteArray &bytes);
    // The next request without a fault of its own takes this one.
    void queueFault(Fault fault, int bytes = 0);
    // Answers the requests held back by Hold, with the fault given.
    void release(Fault fault = Fault::None, int bytes = 0);

    QList<Request> requests() const { return m_requests; }
    // The requests for one path (with its query), in order.
    QList<Request> requestsTo(const QByteArray &path) const;
    // Connections accepted so far, whether or not they sent a request.
    int connectionCount() const { return m_connections; }

signals:
    void requestReceived();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request, Fault fault, int bytes);

    QMap<QByteArray, QByteArray> m_files;
    QList<QPair<Fault, int>> m_faults;
    QPair<Fault, int> m_lastFault{Fault::None, 0};
    QList<Request> m_requests;
    QList<QPair<QPointer<QTcpSocket>, Request>> m_held;
    QMap<QTcpSocket *, QByteArray> m_pending;
    int m_connections = 0;
    // Last: its sockets go first, while what they use still exists.
    QTcpServer m_server;
};
