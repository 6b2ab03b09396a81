#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <sys/socket.h>

// A hostile peer on 127.0.0.1 for the link caps: after a WebSocket handshake
// it streams one text message in unfinished fragments, or after an HTTP
// answer's head it streams the body, until `total` bytes went or the client
// hung up; what the client sends after the handshake is ignored. It writes a chunk only when the last one left, so the test's own
// memory stays small and the client's growth shows in VmHWM.
class FloodPeer : public QObject
{
public:
    enum class Mode { WebSocketFragments, HttpBody };

    FloodPeer(Mode mode, qint64 total, qint64 chunk = 64 * 1024) : mode(mode), total(total), chunk(chunk)
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                s->setParent(this);
                peer = s;
                ++connections;
                connect(s, &QTcpSocket::readyRead, this, [this, s]() { onReadable(s); });
                connect(s, &QTcpSocket::bytesWritten, this, [this, s]() { pump(s); });
                connect(s, &QTcpSocket::disconnected, this, [this]() { hungUp = true; });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }

    // Declared length of the HTTP body; kToTheEnd sends none (the body ends
    // with the connection), kChunked sends it in chunks.
    static constexpr qint64 kToTheEnd = -1;
    static constexpr qint64 kChunked = -2;
    qint64 declaredLength = kToTheEnd;
    // The HTTP body: its start, the filler up to `total`, its last bytes.
    QByteArray bodyStart;
    char filler = 'a';
    QByteArray bodyEnd;

    int connections = 0;
    bool hungUp = false;
    qint64 sent = 0;       // payload bytes written

private:
    void onReadable(QTcpSocket *s)
    {
        received += s->readAll();
        if (!started) {
            const int end = received.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            started = true;
            const QByteArray head = received.left(end);
            received.remove(0, end + 4);
            answerHead(s, head);
            pump(s);
        }
    }

    void answerHead(QTcpSocket *s, const QByteArray &head)
    {
        if (mode == Mode::HttpBody) {
            QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
            if (declaredLength >= 0)
                answer += "Content-Length: " + QByteArray::number(declaredLength) + "\r\n";
            else if (declaredLength == kChunked)
                answer += "Transfer-Encoding: chunked\r\n";
            else
                answer += "Connection: close\r\n";
            s->write(answer + "\r\n");
            return;
        }
        QByteArray key;
        for (const QByteArray &line : head.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "sec-websocket-key")
                key = line.mid(colon + 1).trimmed();
        }
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        s->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: "
                 + accept + "\r\n\r\n");
    }

    // One unmasked frame, never final: the message stays unfinished.
    QByteArray fragment(const QByteArray &payload) const
    {
        QByteArray frame;
        frame.append(char(sent == 0 ? 0x01 : 0x00));
        if (payload.size() < 126) {
            frame.append(char(payload.size()));
        } else if (payload.size() <= 0xffff) {
            frame.append(char(126));
            quint16 n = qToBigEndian(quint16(payload.size()));
            frame.append(reinterpret_cast<const char *>(&n), 2);
        } else {
            frame.append(char(127));
            quint64 n = qToBigEndian(quint64(payload.size()));
            frame.append(reinterpret_cast<const char *>(&n), 8);
        }
        return frame + payload;
    }

    // A body that ends with the connection ends once all of it left, and
    // only the sending half: closing outright with the client's request
    // body still unread would reset the connection and could cut the tail.
    void endBodyOnceSent(QTcpSocket *s)
    {
        if (mode != Mode::HttpBody || declaredLength != kToTheEnd || sent < total || halfClosed)
            return;
        s->flush();
        if (s->bytesToWrite() > 0)
            return;
        halfClosed = true;
        ::shutdown(int(s->socketDescriptor()), SHUT_WR);
    }

    void pump(QTcpSocket *s)
    {
        endBodyOnceSent(s);
        if (!started || hungUp || sent >= total || s->bytesToWrite() > 0)
            return;
        QByteArray payload(int(qMin(chunk, total - sent)), mode == Mode::HttpBody ? filler : 'a');
        if (mode == Mode::HttpBody && sent == 0)
            payload.replace(0, bodyStart.size(), bodyStart);
        if (mode == Mode::HttpBody && sent + payload.size() >= total)
            payload.replace(payload.size() - bodyEnd.size(), bodyEnd.size(), bodyEnd);
        const QByteArray frame = mode == Mode::WebSocketFragments ? fragment(payload) : QByteArray();
        sent += payload.size();
        if (mode == Mode::WebSocketFragments)
            s->write(frame);
        else if (declaredLength == kChunked)
            s->write(QByteArray::number(payload.size(), 16) + "\r\n" + payload + "\r\n" + (sent >= total ? "0\r\n\r\n" : ""));
        else
            s->write(payload);
        endBodyOnceSent(s);
    }

    Mode mode;
    qint64 total;
    qint64 chunk;
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    QByteArray received;
    bool started = false;
    bool halfClosed = false;
};

// The process's peak resident size so far, in KiB.
inline qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
