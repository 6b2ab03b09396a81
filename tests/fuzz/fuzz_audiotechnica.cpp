/*
 * Drives one ATND1061 protocol through a whole input, so state left by one read meets the next.
 */
#include "FuzzHarness.h"
#include "MicrophoneProtocol.h"

// Reads alternate between the control connection and the notice group.
ORBICON_FUZZ_TARGET(fuzz_audiotechnica)
{
    FuzzHarness::quiet();
    FuzzHarness::CheckingSink sink;
    auto protocol = MicrophoneProtocol::create(sink, QStringLiteral("ATND1061"));
    protocol->connected();
    int i = 0;
    for (const QByteArray &read : FuzzHarness::reads(data, size)) {
        // For A, 0x01, B, 0x01, C: A and C reach read(), B notice(); empty pieces also take a
        // turn.
        if (i++ % 2 == 0)
            protocol->read(read);
        else
            protocol->notice(QString::fromUtf8(read));
        protocol->reconnectTick();
    }
    return 0;
}
