#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
}

bool LoopbackHttpServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

quint16 LoopbackHttpServer::port() const { return m_server.serverPort(); }

QUrl LoopbackHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackHttpServer::setFile(const QString &path, const QByteArray &bytes) { m_files.insert(path.toUtf8(), bytes); }

// Faults are used up in order, one for each request that is not a repeat of a cut one; with none
// queued, requests are answered normally. The byte count matters only to Cut and Stall.
void LoopbackHttpServer::queueFault(Fault fault, int bytes) { m_faults.append({fault, bytes}); }

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requestsTo(const QByteArray &path) const
{
    QList<Request> out;
    for (const Request &request : m_requests) {
        if (request.path == path)
            out << request;
    }
    return out;
}

void LoopbackHttpServer::release(Fault fault, int bytes)
{
    const auto held = m_held;
    m_held.clear();
    for (const auto &h : held) {
        // The pointer is null when the client's socket was deleted while its request was held.
        if (h.first)
            answer(h.first, h.second, fault, bytes);
    }
}

void LoopbackHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Buffers are keyed by socket address, so a later socket at the same address must not
        // inherit old bytes.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.remove(socket); });
    }
}

void LoopbackHttpServer::onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length").toInt();
        // Nothing is removed yet, so the next readyRead parses the same head again. With the blank
        // line at 100 and a length of 20, 124 bytes are needed.
        if (buffer.size() < end + 4 + length)
            return; // the body is still coming
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        // The network stack may send a cut request again by itself: the
        // repeat meets the same cut instead of taking the next fault.
        const bool repeat = !m_requests.isEmpty() && m_lastFault.first == Fault::Cut &&
                            m_requests.last().path == request.path &&
                            m_requests.last().headers.value("range") == request.headers.value("range");
        // Appended only after the repeat test, which compares with the request before this one.
        m_requests.append(request);
        const QPair<Fault, int> fault =
            repeat ? m_lastFault : m_faults.isEmpty() ? qMakePair(Fault::None, 0) : m_faults.takeFirst();
        m_lastFault = fault;
        emit requestReceived();
        if (fault.first == Fault::Hold)
            m_held.append({QPointer<QTcpSocket>(socket), request});
        else
            answer(socket, request, fault.first, fault.second);
    }
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const Request &request, Fault fault, int bytes)
{
    // A path with no file gets 404 whatever the fault, and the queued fault is still spent.
    if (fault == Fault::NotFound || !m_files.contains(request.path)) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        socket->disconnectFromHost();
        return;
    }
    const QByteArray file = m_files.value(request.path);
    qint64 from = 0;
    const QByteArray range = request.headers.value("range");
    // Only the start of the range counts; the answer runs to the file's end. For "bytes=100-" and
    // a 1000-byte file, that is 100-999/1000 with length 900.
    if (range.startsWith("bytes=") && fault != Fault::IgnoreRange)
        from = range.mid(6, range.indexOf('-') - 6).toLongLong();
    const bool partial = range.startsWith("bytes=") && fault != Fault::IgnoreRange;
    const QByteArray body = file.mid(int(from));
    QByteArray head = partial ? QByteArray("HTTP/1.1 206 Partial Content\r\n") : QByteArray("HTTP/1.1 200 OK\r\n");
    if (partial)
        head += "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(file.size() - 1) + "/"
                + QByteArray::number(file.size()) + "\r\n";
    if (fault != Fault::NoLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    switch (fault) {
    // The head has already declared the full length, so the client can tell that the body fell
    // short.
    case Fault::Cut:
        socket->write(body.left(bytes));
        socket->flush();
        socket->disconnectFromHost();
        break;
    case Fault::Stall:
        socket->write(body.left(bytes));
        socket->flush();
        // The connection stays open with the rest unsent, leaving the client to wait.
        break;
    default:
        socket->write(body);
        socket->disconnectFromHost();
        break;
    }
}
