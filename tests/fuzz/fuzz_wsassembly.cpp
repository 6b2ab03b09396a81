#include "FuzzRegistry.h"

#include "CameraConnectionManager.h"
#include "WebSocketClient.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

// What a server sends after the WebSocket handshake, as the clients of the
// management server and of the network cameras take it: an input is a byte
// choosing the client's caps (the server link's or the camera's, halved a
// number of times so small inputs reach them), then the raw frames, written
// to a fresh connection over loopback. Rule: no message larger than the cap
// reaches the client, however the frames split it.

namespace {

void broken(const QString &what)
{
    FuzzHarness::onViolation()(what);
}

struct Loop
{
    QTcpServer server;
    Loop() { server.listen(QHostAddress::LocalHost, 0); }

    // Answers the handshake of the connection that comes in, then writes the frames.
    static void answer(QTcpSocket *socket, const QByteArray &frames)
    {
        QByteArray head;
        QElapsedTimer t;
        t.start();
        while (!head.contains("\r\n\r\n") && t.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            head += socket->readAll();
        }
        QByteArray key;
        for (const QByteArray &line : head.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "sec-websocket-key")
                key = line.mid(colon + 1).trimmed();
        }
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n" + frames);
        socket->flush();
        socket->disconnectFromHost();
    }
};

} // namespace

ORBICON_FUZZ_TARGET(fuzz_wsassembly)
{
    FuzzHarness::ensureApplication();
    static Loop &loop = *new Loop;
    if (size < 1 || !loop.server.isListening())
        return 0;
    const qint64 base = data[0] & 0x80 ? WebSocketClient::kMaxIncomingMessage : CameraConnectionManager::kMaxIncomingMessage;
    const qint64 cap = qMax<qint64>(16, base >> (data[0] & 0x1f));
    const QByteArray frames = QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1));

    QWebSocket client(QString(), QWebSocketProtocol::Version13);
    client.setMaxAllowedIncomingMessageSize(cap);
    client.setMaxAllowedIncomingFrameSize(cap);
    qint64 largest = 0;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString &m) {
        largest = qMax<qint64>(largest, m.size());
    });
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray &m) {
        largest = qMax<qint64>(largest, m.size());
    });
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(loop.server.serverPort())));
    QElapsedTimer waited;
    waited.start();
    while (!loop.server.hasPendingConnections() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTcpSocket *peer = loop.server.nextPendingConnection();
    if (!peer)
        return 0;
    Loop::answer(peer, frames);
    QElapsedTimer t;
    t.start();
    while (client.state() != QAbstractSocket::UnconnectedState && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    client.abort();
    delete peer;
    QCoreApplication::processEvents();
    if (largest > cap)
        broken(QStringLiteral("a message of %1 bytes past a cap of %2").arg(largest).arg(cap));
    return 0;
}
