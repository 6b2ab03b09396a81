/*
 * Runs one input through the URL decoder, the request-line logger and the control escaper, and
 * reports a violation when a result breaks its rule.
 */
#include "FuzzRegistry.h"

#include "httpserver/HttpRequest.h"

// The query and url-encoded decoders, and the request line as it is logged.
ORBICON_FUZZ_TARGET(fuzz_urlcoding)
{
    // No copy is made: text points into the caller's buffer and is valid only during this call.
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const QByteArray decoded = HttpRequest::urlDecode(text);
    // An escape such as %41 shrinks from three bytes to one, so decoding can never lengthen the
    // text.
    if (decoded.size() > text.size())
        FuzzHarness::onViolation()(QStringLiteral("decoding grew the text"));
    const QByteArray logged = HttpRequest::loggableRequestLine("GET", text, "HTTP/1.1");
    for (const char c : logged)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            FuzzHarness::onViolation()(QStringLiteral("control character in the logged line"));
    // A secret value never survives into the log.
    const QByteArray secret = "pw=S3cr3tV4lue&" + text;
    if (HttpRequest::loggableRequestLine("GET", "/list?" + secret, "HTTP/1.1").contains("S3cr3tV4lue"))
        FuzzHarness::onViolation()(QStringLiteral("secret logged"));
    const QByteArray escaped = HttpRequest::escapeControls(text);
    if (escaped.contains('\n') || escaped.contains('\r'))
        FuzzHarness::onViolation()(QStringLiteral("line break escaped"));
    return 0;
}
