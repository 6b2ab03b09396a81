#include "FuzzRegistry.h"

#include "QuicAudioPacket.h"
#include "QuicAudioReassembler.h"
#include "RodarerQueues.h"

#include <QString>

// Received stream bytes from a peer that follows no rule: the header check
// at every offset, the reassembler fed in pieces, the receive stage. After
// any input two valid packets follow; the second must come out whole.

namespace {

QByteArray validPacket(int seed)
{
    QByteArray pcm(QuicAudioPacket::PcmBytes, '\0');
    for (int i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<char>((i * 7 + seed * 31 + 1) & 0xFF);
    return QuicAudioPacket::build(pcm, 1);
}

} // namespace

ORBICON_FUZZ_TARGET(fuzz_quicaudio)
{
    const int len = static_cast<int>(qMin<size_t>(size, 200000));
    const char* bytes = reinterpret_cast<const char*>(data);
    for (int i = 0; i <= len; ++i)
        QuicAudioPacket::headerValid(bytes + i, len - i);

    const int step = len > 0 ? (static_cast<unsigned char>(bytes[0]) % 1500) + 1 : 1;
    QuicAudioReassembler reassembler;
    for (int pos = 0; pos < len; pos += step) {
        for (const QByteArray& p : reassembler.feed(bytes + pos, qMin(step, len - pos)))
            if (p.size() != QuicAudioPacket::PacketBytes || !QuicAudioPacket::headerValid(p.constData(), p.size()))
                FuzzHarness::onViolation()(QStringLiteral("reassembler gave a %1-byte packet").arg(p.size()));
    }
    if (reassembler.pendingBytes() >= QuicAudioPacket::PacketBytes)
        FuzzHarness::onViolation()(QStringLiteral("reassembler holds %1 bytes").arg(reassembler.pendingBytes()));
    const QByteArray next = validPacket(1) + validPacket(2);
    const QList<QByteArray> after = reassembler.feed(next.constData(), next.size());
    if (after.isEmpty() || after.last() != validPacket(2))
        FuzzHarness::onViolation()(QStringLiteral("the stream did not resync after %1 bytes").arg(len));

    RodarerQueues queues;
    queues.receiveIndication(QByteArray(bytes, len));
    queues.receiveIndication(next);
    QByteArray last;
    for (QByteArray e = queues.receiveQueue().takeFirst(); !e.isEmpty(); e = queues.receiveQueue().takeFirst())
        last = e;
    if (last != validPacket(2))
        FuzzHarness::onViolation()(QStringLiteral("the receive stage lost the next valid packet"));
    return 0;
}
