/*
 * Plays the client side of an HTTP exchange with blocking socket calls, so that a test reads as a
 * plain sequence of sends and receives. Received bytes collect in one buffer: fill() appends what
 * the socket has, and the reading methods cut their part off the front. Bytes after one answer
 * therefore stay for the next call, which lets a test take pipelined answers one by one.
 * connectTo() has to succeed before the other calls make sense.
 */
#include "HttpTestClient.h"

#include <QElapsedTimer>

// Gives the first match, ignoring case. An absent header and one with an empty value both come
// back empty.
QByteArray RawResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

int RawResponse::headerCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &h : headers)
        count += h.first.compare(name, Qt::CaseInsensitive) == 0;
    return count;
}

bool HttpTestClient::connectTo(quint16 port, const QString &host)
{
    socket.connectToHost(host, port);
    return socket.waitForConnected(5000);
}

void HttpTestClient::send(const QByteArray &bytes)
{
    // write() queues the bytes; outside an event loop it is the wait below that pushes them out.
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
}

bool HttpTestClient::fill(int timeoutMs)
{
    // Bytes the socket already holds raise no new readyRead, so waiting for one could run into the
    // timeout.
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs))
        return false;
    buffer += socket.readAll();
    return true;
}

// The line keeps its CRLF, so an empty line returns as two bytes, while a timeout returns an empty
// array and leaves partial input in the buffer.
QByteArray HttpTestClient::readLine(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!buffer.contains("\r\n")) {
        if (timer.elapsed() > timeoutMs || !fill(int(qMax<qint64>(1, timeoutMs - timer.elapsed()))))
            return QByteArray();
    }
    const int end = buffer.indexOf("\r\n") + 2;
    const QByteArray line = buffer.left(end);
    buffer.remove(0, end);
    return line;
}

// The buffer is cut at the very end, so an early return leaves valid false and the received bytes
// in place.
RawResponse HttpTestClient::readResponse(int timeoutMs)
{
    RawResponse response;
    QElapsedTimer timer;
    timer.start();
    // At least 1, because a negative timeout makes Qt wait without limit.
    auto remaining = [&] { return int(qMax<qint64>(1, timeoutMs - timer.elapsed())); };

    while (!buffer.contains("\r\n\r\n")) {
        if (timer.elapsed() > timeoutMs || !fill(remaining()))
            return response;
    }
    const int headEnd = buffer.indexOf("\r\n\r\n") + 4;
    const QByteArray head = buffer.left(headEnd);
    QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.takeFirst().trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    if (parts.size() < 2)
        return response;
    response.status = parts.at(1).toInt();
    // For "HTTP/1.1 404 Not found" this skips 8 + 3 characters and two spaces, so a reason made of
    // several words stays whole.
    response.reason = statusLine.mid(parts.at(0).size() + parts.at(1).size() + 2);
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    int pos = headEnd;
    // A length of "0" is not empty text, so it takes this branch and gives an empty body.
    if (!response.header("Content-Length").isEmpty()) {
        const int length = response.header("Content-Length").toInt();
        while (buffer.size() < pos + length) {
            if (timer.elapsed() > timeoutMs || !fill(remaining()))
                return response;
        }
        response.body = buffer.mid(pos, length);
        pos += length;
    } else if (response.header("Transfer-Encoding").toLower() == "chunked") {
        for (;;) {
            while (buffer.indexOf("\r\n", pos) < 0) {
                if (timer.elapsed() > timeoutMs || !fill(remaining()))
                    return response;
            }
            const int lineEnd = buffer.indexOf("\r\n", pos);
            bool ok = false;
            const int size = buffer.mid(pos, lineEnd - pos).trimmed().toInt(&ok, 16);
            if (!ok)
                return response;
            // With "3\r\ncde\r\n" at position 0, lineEnd is 1, the data starts at 3 and the next
            // size line at 8.
            while (buffer.size() < lineEnd + 2 + size + 2) {
                if (timer.elapsed() > timeoutMs || !fill(remaining()))
                    return response;
            }
            response.body += buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
            if (size == 0)
                break;
        }
    } else {
        while (socket.state() == QAbstractSocket::ConnectedState && fill(remaining())) {
        }
        buffer += socket.readAll();
        response.body = buffer.mid(pos);
        pos = buffer.size();
    }
    response.raw = buffer.left(pos);
    buffer.remove(0, pos);
    response.valid = true;
    return response;
}

bool HttpTestClient::waitClosed(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Outside an event loop the socket notices the close while it is being waited on, hence the
    // short waits. Late bytes go to the buffer.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
        if (socket.waitForReadyRead(50))
            buffer += socket.readAll();
    }
    return socket.state() != QAbstractSocket::ConnectedState;
}

QByteArray HttpTestClient::readAvailable(int waitMs)
{
    socket.waitForReadyRead(waitMs);
    buffer += socket.readAll();
    const QByteArray out = buffer;
    buffer.clear();
    return out;
}

QByteArray getRequest(const QByteArray &target, quint16 port, const QByteArray &extraHeaders)
{
    // Extra header lines must each end in CRLF, since the empty line that closes the head follows
    // directly.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + extraHeaders
        + "\r\n";
}
