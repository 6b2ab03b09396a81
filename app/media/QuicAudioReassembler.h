#pragma once

#include <QByteArray>
#include <QList>

// Cuts the received stream into whole 1940-byte packets. QUIC hands the
// stream over in pieces that follow its own packets (about 1200 bytes), so
// one audio packet arrives in two or more receive indications. A packet
// starts only at a valid header; bytes before one are skipped, so a damaged
// packet costs itself and the stream finds its step again. Holds at most one
// packet's bytes. Used from one thread at a time.
class QuicAudioReassembler
{
public:
    QList<QByteArray> feed(const char* data, int len);
    void clear();
    int pendingBytes() const { return m_buffer.size(); }
    qint64 skippedBytes() const { return m_skipped; }

private:
    QByteArray m_buffer;
    qint64 m_skipped = 0;
};
