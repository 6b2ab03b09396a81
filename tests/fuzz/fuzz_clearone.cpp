/*
 * Hands the input, cut into raw reads, to one clearone protocol after announcing the connection;
 * the sink is declared first so that it outlives the protocol.
 */
#include "FuzzHarness.h"
#include "MicrophoneProtocol.h"

ORBICON_FUZZ_TARGET(fuzz_clearone)
{
    FuzzHarness::quiet();
    FuzzHarness::CheckingSink sink;
    auto protocol = MicrophoneProtocol::create(sink, QStringLiteral("BMA360"), QStringLiteral("clearone"),
                                               QStringLiteral("tamarind"));
    protocol->connected();
    for (const QByteArray &read : FuzzHarness::reads(data, size))
        protocol->read(read);
    return 0;
}
