/*
 * Builds deterministic PCM chunks and runs of packets, so a test can recompute the bytes it
 * expects.
 */
#include "QuicAudioFixtures.h"

#include "QuicAudioPacket.h"

namespace QuicAudioFixtures {

QByteArray pcmChunk(int seed, int bytes)
{
    QByteArray pcm(bytes, '\0');
    // Seed 0 starts 1, 8, 15 and seed 1 starts 32, 39; the pattern repeats every 256 bytes.
    for (int i = 0; i < bytes; ++i)
        pcm[i] = static_cast<char>((i * 7 + seed * 31 + 1) & 0xFF);
    return pcm;
}

QByteArray packet(int seed)
{
    return QuicAudioPacket::build(pcmChunk(seed), 1);
}

QByteArray packets(int firstSeed, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += packet(firstSeed + i);
    return out;
}

} // namespace QuicAudioFixtures
