#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// The audio packet both directions of the speakerphone bridge carry: a
// 20-byte header and the PCM of one 20 ms chunk.
namespace QuicAudioPacket {

constexpr int HeaderBytes = 20;
constexpr int PcmBytes = 1920;
constexpr int PacketBytes = HeaderBytes + PcmBytes;
// One receive indication above this is dropped and empties the receive queue.
constexpr int IndicationLimit = 9700;
// Size of every staging buffer; larger input is refused before any copy.
constexpr int StagingBytes = 97000;
// The microphone output warns from this many bytes (four packets) on.
constexpr int MicWarnBytes = 7760;
constexpr int SendBufferBytes = 194000;

// Marker words whose sum is 0 modulo 2^32.
constexpr quint32 MarkerWord0 = 0x426C7565u;
constexpr quint32 MarkerWord1 = 0xBD938A9Bu;

// r % 65535 + 1 for the first draw of the C generator seeded with seconds,
// so every packet of one second carries the same field.
quint16 randomFieldForSecond(std::time_t seconds);

// Marker, reserved, the chunk's length (low 16 bits), reserved, the random
// field, reserved, then the chunk.
QByteArray build(const QByteArray& pcm, quint16 randomField);

// Only the two marker words are read: valid when they sum to 0. len < 8 is
// never valid.
bool headerValid(const char* data, int len);

} // namespace QuicAudioPacket
