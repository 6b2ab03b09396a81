#include "FuzzHarness.h"
#include "MicrophoneProtocol.h"

// A message whose first byte is odd comes over the WebSocket, else over USB.
ORBICON_FUZZ_TARGET(fuzz_halo80)
{
    FuzzHarness::quiet();
    FuzzHarness::CheckingSink sink;
    auto protocol = MicrophoneProtocol::create(sink, QStringLiteral("HALO80"));
    protocol->connected();
    for (const QByteArray &message : FuzzHarness::reads(data, size)) {
        if (message.isEmpty())
            continue;
        const QString text = QString::fromUtf8(message.mid(1));
        if (message.at(0) & 1)
            protocol->message(text);
        else
            protocol->coordinates(text);
    }
    return 0;
}
