#pragma once

#include <QByteArray>

// Audio packets for the bridge's tests: a chunk whose every sample is
// distinct (so dedupe never fires by accident), and packets built from it.
namespace QuicAudioFixtures {

// 1920 bytes; sample values follow seed so two seeds never share the
// bytes at the sampled offsets.
QByteArray pcmChunk(int seed, int bytes = 1920);
QByteArray packet(int seed);
QByteArray packets(int firstSeed, int count);

} // namespace QuicAudioFixtures
