#include "QuicAudioReassembler.h"

#include "QuicAudioPacket.h"

QList<QByteArray> QuicAudioReassembler::feed(const char* data, int len)
{
    QList<QByteArray> packets;
    int pos = 0;
    while (pos < len) {
        // Fill the buffer up to one packet at most.
        const int take = qMin(len - pos, QuicAudioPacket::PacketBytes - m_buffer.size());
        m_buffer.append(data + pos, take);
        pos += take;
        // Skip to the next valid header once eight bytes are there.
        int start = 0;
        while (m_buffer.size() - start >= 8
               && !QuicAudioPacket::headerValid(m_buffer.constData() + start, m_buffer.size() - start))
            ++start;
        if (start > 0) {
            m_skipped += start;
            m_buffer.remove(0, start);
        }
        if (m_buffer.size() == QuicAudioPacket::PacketBytes) {
            packets.append(m_buffer);
            m_buffer.clear();
        }
    }
    return packets;
}

void QuicAudioReassembler::clear()
{
    m_buffer.clear();
}
