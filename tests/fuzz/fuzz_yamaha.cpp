/*
 * Connects one of four Yamaha protocols, feeds it the input after the first byte with a tick
 * request following each read, then checks the channel count.
 */
#include "FuzzHarness.h"
#include "MicrophoneProtocol.h"

// The first byte picks the model.
ORBICON_FUZZ_TARGET(fuzz_yamaha)
{
    static const char *const models[] = {"Yamaha RM-CG", "Yamaha RM-TT", "Yamaha RM-CR", "Yamaha RM-W Series"};
    if (size == 0)
        return 0;
    FuzzHarness::quiet();
    FuzzHarness::CheckingSink sink;
    // The remainder keeps the index in range: a first byte of 6 picks entry 2.
    auto protocol = MicrophoneProtocol::create(sink, QLatin1String(models[data[0] % 4]));
    protocol->connected();
    for (const QByteArray &read : FuzzHarness::reads(data + 1, size - 1)) {
        protocol->read(read);
        protocol->requestTick();
    }
    if (protocol->channelInfo().size() != 16)
        FuzzHarness::onViolation()(QStringLiteral("channel information of %1 entries").arg(protocol->channelInfo().size()));
    return 0;
}
