/*
 * Acts as a camera with an HTTP port and a WebSocket port, both on loopback and picked by the
 * system. HTTP bytes gather per socket until a request is whole; it is then recorded, answered by
 * its path and announced by a signal. WebSocket messages are recorded without a reply.
 */
#include "SimNetworkCamera.h"

#include <QTcpSocket>
#include <QWebSocket>

SimNetworkCamera::SimNetworkCamera(QObject *parent)
    : QObject(parent), ws(QStringLiteral("camera"), QWebSocketServer::NonSecureMode)
{
    connect(&http, &QTcpServer::newConnection, this, &SimNetworkCamera::onConnection);
    connect(&ws, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *client = ws.nextPendingConnection()) {
            ++wsConnections;
            wsPath = client->requestUrl().path().toUtf8();
            clients << client;
            client->setParent(this);
            connect(client, &QWebSocket::textMessageReceived, this, [this](const QString &m) { messages << m; });
            connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
        }
    });
}

bool SimNetworkCamera::listen()
{
    return http.listen(QHostAddress::LocalHost) && ws.listen(QHostAddress::LocalHost);
}

QList<SimNetworkCamera::Request> SimNetworkCamera::requestsTo(const QByteArray &path) const
{
    QList<Request> out;
    for (const Request &r : received)
        if (r.path == path)
            out << r;
    return out;
}

void SimNetworkCamera::dropWebSockets()
{
    // Entries are not taken out of the list; the pointer of a deleted client turns null and is
    // passed over.
    for (const QPointer<QWebSocket> &client : clients)
        if (client)
            client->close();
}

void SimNetworkCamera::onConnection()
{
    while (QTcpSocket *socket = http.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void SimNetworkCamera::onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = pending[socket];
    buffer += socket->readAll();
    // One read may carry several requests or part of one, so this goes on until the buffer holds
    // no whole request.
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        request.raw = buffer.left(end + 4);
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        const int length = request.headers.value("content-length").toInt();
        // With the blank line at 50 and a length of 5, the request needs 59 bytes. Until then
        // nothing is removed, and the headers are parsed again at the next read. A missing length
        // counts as 0.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        received << request;

        Answer answer = answers.value(request.path, Answer{404, QByteArray()});
        // A queued answer is used up and goes before the standing one, which applies again once
        // the queue is empty.
        QList<Answer> &once = queued[request.path];
        if (!once.isEmpty())
            answer = once.takeFirst();
        // The connection stays open after the reply, so the client needs the length to know where
        // the body ends.
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: application/json\r\n"
                           "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
        socket->write(reply);
        emit requestReceived();
    }
}
