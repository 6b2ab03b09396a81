/*
 * Builds and checks the framing of one audio packet. Multi-byte fields are written and read as
 * little-endian whatever the host's byte order, so build and headerValid agree on every platform.
 */
#include "QuicAudioPacket.h"

#include <QtEndian>

#include <cstdlib>

namespace QuicAudioPacket {

quint16 randomFieldForSecond(std::time_t seconds)
{
    std::srand(static_cast<unsigned>(seconds));
    const int r = std::rand();
    // The result runs from 1 to 65535 and is never 0: a draw of 65534 gives 65535, a draw of 65535
    // wraps to 1.
    return static_cast<quint16>(r % 65535 + 1);
}

QByteArray build(const QByteArray& pcm, quint16 randomField)
{
    QByteArray packet(HeaderBytes + pcm.size(), '\0');
    uchar* p = reinterpret_cast<uchar*>(packet.data());
    qToLittleEndian<quint32>(MarkerWord0, p);
    qToLittleEndian<quint32>(MarkerWord1, p + 4);
    // A full chunk of 1920 bytes (0x0780) is stored as 80 07.
    qToLittleEndian<quint16>(static_cast<quint16>(pcm.size() & 0xFFFF), p + 12);
    qToLittleEndian<quint16>(randomField, p + 16);
    if (!pcm.isEmpty())
        memcpy(p + HeaderBytes, pcm.constData(), static_cast<size_t>(pcm.size()));
    return packet;
}

bool headerValid(const char* data, int len)
{
    if (!data || len < 8)
        return false;
    const quint32 w0 = qFromLittleEndian<quint32>(data);
    const quint32 w1 = qFromLittleEndian<quint32>(data + 4);
    return static_cast<quint32>(w0 + w1) == 0u;
}

} // namespace QuicAudioPacket
