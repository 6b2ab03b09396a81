/*
 * Collects status, headers and cookies in memory and sends them with the first write(), so header
 * changes made after that no longer reach the client. That first write also settles the framing, a
 * Content-Length or chunked transfer, and later writes follow it until one is marked last. send()
 * slows the caller down when the client reads slower than the answer is produced.
 */
#include "HttpResponse.h"

#include <QTcpSocket>

namespace {
// Above this many unsent bytes write() waits for the socket, so a large file
// does not pile up in memory.
const qint64 kMaxPendingBytes = 1 << 20;
// Limits each single wait in send(), not the whole answer: a slow client that keeps taking some
// bytes is not cut off.
const int kDrainTimeoutMs = 10000;
} // namespace

HttpResponse::HttpResponse(QTcpSocket *socket)
    : socket(socket)
{
}

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Names match without regard to case, so "content-length" replaces "Content-Length" and
    // write() finds either spelling.
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpResponse::setHeader(const QByteArray &name, int value)
{
    setHeader(name, QByteArray::number(value));
}

QByteArray HttpResponse::getHeader(const QByteArray &name) const
{
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return QByteArray();
}

void HttpResponse::setCookie(const QByteArray &cookieLine)
{
    cookies.append(cookieLine);
}

void HttpResponse::setStatus(int statusCode, const QByteArray &description)
{
    this->statusCode = statusCode;
    // Without a description the phrase comes from the table: setStatus(404) sends "404 Not found".
    statusText = description.isEmpty() ? reasonPhrase(statusCode) : description;
}

QByteArray HttpResponse::reasonPhrase(int statusCode)
{
    switch (statusCode) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not found";
    case 405: return "Method Not Allowed";
    case 408: return "Request timeout";
    case 413: return "Entity too large";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service unavailable";
    default: return "Status";
    }
}

QByteArray HttpResponse::headerBlock() const
{
    QByteArray block;
    block.reserve(256);
    block += "HTTP/1.1 " + QByteArray::number(statusCode) + ' ' + statusText + "\r\n";
    for (const auto &header : headers)
        block += header.first + ": " + header.second + "\r\n";
    for (const QByteArray &cookie : cookies)
        block += "Set-Cookie: " + cookie + "\r\n";
    block += "\r\n";
    return block;
}

void HttpResponse::write(const QByteArray &data, bool lastPart)
{
    if (sentLastPart) {
        qWarning("HttpResponse: write after the last part");
        return;
    }
    QByteArray out;
    if (!sentHeaders) {
        // As a first call, write("abc", true) sends Content-Length: 3 and the three bytes, while
        // write("abc") starts chunked transfer and sends "3\r\nabc\r\n".
        if (lastPart) {
            if (getHeader("Content-Length").isEmpty())
                setHeader("Content-Length", QByteArray::number(data.size()));
        } else if (getHeader("Content-Length").isEmpty()) {
            setHeader("Transfer-Encoding", "chunked");
            chunked = true;
        }
        out = headerBlock();
        sentHeaders = true;
    }
    if (!headOnly) {
        if (chunked) {
            // A chunk of size zero ends a chunked body, so empty data must not produce one before
            // the last part. Sizes are hexadecimal: 26 bytes are announced as "1a".
            if (!data.isEmpty())
                out += QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
            if (lastPart)
                out += "0\r\n\r\n";
        } else {
            out += data;
        }
    }
    sentLastPart = lastPart;
    send(out);
}

void HttpResponse::send(const QByteArray &bytes)
{
    // Body writes of a HEAD answer after the first one arrive here empty and end here.
    if (bytes.isEmpty() || !isConnected())
        return;
    socket->write(bytes);
    socket->flush();
    while (socket->bytesToWrite() > kMaxPendingBytes && isConnected()) {
        if (!socket->waitForBytesWritten(kDrainTimeoutMs)) {
            qWarning("HttpResponse: client does not take the answer, closing");
            // abort() discards what is still unsent and drops the connection, so isConnected()
            // turns false and a caller that streams can stop.
            socket->abort();
            return;
        }
    }
}

bool HttpResponse::isConnected() const
{
    return socket && socket->isOpen() && socket->state() == QAbstractSocket::ConnectedState;
}
