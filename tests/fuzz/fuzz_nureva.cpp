/*
 * Passes each message of the input as UTF-8 text to one connected nureva protocol that reports to
 * a checking sink.
 */
#include "FuzzHarness.h"
#include "MicrophoneProtocol.h"

ORBICON_FUZZ_TARGET(fuzz_nureva)
{
    FuzzHarness::quiet();
    FuzzHarness::CheckingSink sink;
    auto protocol = MicrophoneProtocol::create(sink, QStringLiteral("nureva HDL300"));
    protocol->connected();
    for (const QByteArray &message : FuzzHarness::reads(data, size))
        protocol->message(QString::fromUtf8(message));
    return 0;
}
