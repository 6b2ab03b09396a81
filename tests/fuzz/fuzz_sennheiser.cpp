/*
 * Feeds the input as a series of raw reads to one connected Sennheiser protocol that reports to a
 * checking sink.
 */
#include "FuzzHarness.h"
#include "MicrophoneProtocol.h"

ORBICON_FUZZ_TARGET(fuzz_sennheiser)
{
    FuzzHarness::quiet();
    FuzzHarness::CheckingSink sink;
    auto protocol = MicrophoneProtocol::create(sink, QStringLiteral("Sennheiser (TCC2)"));
    protocol->connected();
    for (const QByteArray &read : FuzzHarness::reads(data, size))
        protocol->read(read);
    return 0;
}
