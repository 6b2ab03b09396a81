#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

class QTcpSocket;

// The answer to one request. Headers keep one value per name (a second
// setHeader with the same name replaces the first). The first write() sends
// the status line and the headers together with the first body bytes in one
// socket write: a single last-part write goes out with Content-Length, a
// non-last write starts chunked transfer unless the caller set
// Content-Length. Bytes handed to write() are copied before it returns.
class HttpResponse
{
public:
    explicit HttpResponse(QTcpSocket *socket);

    void setHeader(const QByteArray &name, const QByteArray &value);
    void setHeader(const QByteArray &name, int value);
    QByteArray getHeader(const QByteArray &name) const;
    QList<QPair<QByteArray, QByteArray>> getHeaders() const { return headers; }

    // Set-Cookie lines are kept apart: a response may carry several.
    void setCookie(const QByteArray &cookieLine);

    void setStatus(int statusCode, const QByteArray &description = QByteArray());
    int getStatusCode() const { return statusCode; }

    void write(const QByteArray &data, bool lastPart = false);

    bool hasSentLastPart() const { return sentLastPart; }
    bool isHeaderSent() const { return sentHeaders; }
    bool isConnected() const;

    // Tells a HEAD request apart: headers are sent, body bytes are not.
    void setHeadOnly(bool headOnly) { this->headOnly = headOnly; }

    static QByteArray reasonPhrase(int statusCode);

private:
    QByteArray headerBlock() const;
    void send(const QByteArray &bytes);

    QTcpSocket *socket;
    int statusCode = 200;
    QByteArray statusText = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<QByteArray> cookies;
    bool sentHeaders = false;
    bool sentLastPart = false;
    bool chunked = false;
    bool headOnly = false;
};
