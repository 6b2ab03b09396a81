/*
 * Appends the pieces to one buffer and lets the request read after each, until it is complete or
 * gives up. Only a complete request is then checked: its body size, repeated headers, version and
 * the line meant for the log.
 */
#include "FuzzRegistry.h"

#include "httpserver/HttpRequest.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLoggingCategory>

// The request reader on raw bytes arriving in pieces (split at 0x01):
// request line, headers, url-encoded and multipart bodies.
ORBICON_FUZZ_TARGET(fuzz_httprequest)
{
    static const bool once = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
        return true;
    }();
    Q_UNUSED(once)
    const int maxSize = 4000;
    const qint64 maxMultiPart = 20000;
    HttpRequest request(maxSize, maxMultiPart);
    QByteArray arrived;
    QBuffer device(&arrived);
    device.open(QIODevice::ReadWrite);
    const QList<QByteArray> pieces =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)).split('\x01');
    for (const QByteArray &piece : pieces) {
        // Writing and reading share one position in the buffer, so it goes to the end for the
        // piece and back to where the request stopped. If 5 bytes were read and 4 arrive, it moves
        // from 5 to 9 and back to 5.
        const qint64 at = device.pos();
        device.seek(arrived.size());
        device.write(piece);
        device.seek(at);
        request.readFromDevice(&device);
        const HttpRequest::RequestStatus status = request.getStatus();
        if (status == HttpRequest::Complete || status == HttpRequest::AbortSize || status == HttpRequest::AbortBroken)
            break;
    }
    if (request.getStatus() == HttpRequest::Complete) {
        if (request.getBody().size() > maxSize)
            FuzzHarness::onViolation()(QStringLiteral("body of %1 bytes kept").arg(request.getBody().size()));
        for (const char *name : {"host", "origin", "sec-fetch-site", "content-length"})
            if (request.getHeaders(name).size() > 1)
                FuzzHarness::onViolation()(QStringLiteral("duplicate %1 accepted").arg(QLatin1String(name)));
        if (request.getVersion() != "HTTP/1.1" && request.getVersion() != "HTTP/1.0")
            FuzzHarness::onViolation()(QStringLiteral("version accepted"));
        const QByteArray logged =
            HttpRequest::loggableRequestLine(request.getMethod(), request.getRawPath(), request.getVersion());
        // Where char is signed, a byte from 0x80 up would be negative and count as a control
        // character without the cast.
        for (const char c : logged)
            if (static_cast<unsigned char>(c) < 0x20)
                FuzzHarness::onViolation()(QStringLiteral("control character in the logged line"));
        request.getParameterMap();
        request.getCookieMap();
        request.isKeepAlive();
    }
    return 0;
}
