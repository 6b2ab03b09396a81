/*
 * Feeds the input, cut into reads, to a connected Shure microphone protocol that reports to a
 * checking sink.
 */
#include "FuzzHarness.h"
#include "MicrophoneProtocol.h"

ORBICON_FUZZ_TARGET(fuzz_shure)
{
    FuzzHarness::quiet();
    FuzzHarness::CheckingSink sink(true);
    auto protocol = MicrophoneProtocol::create(sink, QStringLiteral("Shure (MXA310/710/910)"));
    protocol->connected();
    for (const QByteArray &read : FuzzHarness::reads(data, size))
        protocol->read(read);
    return 0;
}
