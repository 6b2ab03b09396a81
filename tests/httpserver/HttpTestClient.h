#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>

// One parsed answer as it came over the wire.
struct RawResponse
{
    bool valid = false;
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray raw; // status line, headers and body bytes exactly as received

    QByteArray header(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
};

// A blocking client over loopback, used from the test thread while the
// server runs on threads of its own.
class HttpTestClient
{
public:
    bool connectTo(quint16 port, const QString &host = QStringLiteral("127.0.0.1"));
    void send(const QByteArray &bytes);
    // Reads exactly one answer (Content-Length, chunked or until close).
    RawResponse readResponse(int timeoutMs = 10000);
    // Reads one line such as an interim "100 Continue" status line.
    QByteArray readLine(int timeoutMs = 10000);
    // True when the server closes the connection within the time.
    bool waitClosed(int timeoutMs = 10000);
    QByteArray readAvailable(int waitMs);

    QTcpSocket socket;

private:
    bool fill(int timeoutMs);
    QByteArray buffer;
};

// GET request text with the Host header of this server.
QByteArray getRequest(const QByteArray &target, quint16 port, const QByteArray &extraHeaders = QByteArray());
