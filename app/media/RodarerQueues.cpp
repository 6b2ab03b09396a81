/*
 * Moves audio through one side of the bridge: outgoing chunks go straight into the send queue,
 * while incoming bytes pass the size checks, the reassembler and dedupe before they reach the
 * receive queue. The staging buffer, the previous sample, the reassembler and the counters share
 * m_stagingLock, which the receive path holds while it cuts and queues packets.
 */
#include "RodarerQueues.h"

#include "QuicAudioLog.h"
#include "QuicAudioPacket.h"

#include <cstring>

constexpr int RodarerQueues::SampleOffsets[6];

RodarerQueues::RodarerQueues()
    : m_staging(QuicAudioPacket::StagingBytes, '\0')
{
}

void RodarerQueues::clear()
{
    m_latestLength = 0;
    m_send.clear();
    m_receive.clear();
    QMutexLocker lock(&m_stagingLock);
    m_staging.fill('\0');
    m_receiveLength = 0;
    std::memset(m_previousSample, 0, sizeof m_previousSample);
    m_reassembler.clear();
    m_accepted = 0;
}

// A refused chunk leaves latestLength and the queue as they were.
bool RodarerQueues::queueChunk(const QByteArray& chunk)
{
    if (chunk.size() > QuicAudioPacket::StagingBytes)
        return false;
    m_latestLength = chunk.size();
    m_send.append(chunk);
    return true;
}

int RodarerQueues::receiveLength() const
{
    QMutexLocker lock(&m_stagingLock);
    return m_receiveLength;
}

QByteArray RodarerQueues::dedupe(const QByteArray& data)
{
    // Whole packets arrive here from receiveIndication, so offset 100 is byte 80 of the PCM, after
    // the 20-byte header.
    const int length = qMin(data.size(), QuicAudioPacket::StagingBytes);
    char* staging = m_staging.data();
    // Only the data and the sampled offsets are ever read back.
    std::memset(staging, 0, static_cast<size_t>(qMax(length, SampleOffsets[5] + 1)));
    std::memcpy(staging, data.constData(), static_cast<size_t>(length));
    char sample[6];
    for (int i = 0; i < 6; ++i)
        sample[i] = staging[SampleOffsets[i]];
    // A repeat is blanked over its full length, header included, but still returned at that
    // length, so the timing holds. The previous sample starts as zeros, so a first packet with six
    // zero samples counts as a repeat.
    if (std::memcmp(sample, m_previousSample, sizeof sample) == 0)
        std::memset(staging, 0, static_cast<size_t>(length));
    else
        std::memcpy(m_previousSample, sample, sizeof sample);
    m_receiveLength = length;
    return QByteArray(staging, length);
}

// The caller must hold m_stagingLock. A refusal resets only the receive length; queued packets and
// a partly assembled one stay.
bool RodarerQueues::refuseOverflowLocked(quint64 length)
{
    if (length <= quint64(QuicAudioPacket::StagingBytes))
        return false;
    qCDebug(lcQuicAudio, "Warning : VMic Buffer Overflow !");
    m_receiveLength = 0;
    return true;
}

int RodarerQueues::receiveIndication(const QUIC_BUFFER* buffers, uint32_t count)
{
    // Summed in 64 bits, so many 32-bit lengths cannot wrap past the check; once it passes, the
    // total also fits the int casts below.
    quint64 total = 0;
    for (uint32_t i = 0; i < count; ++i)
        total += buffers[i].Length;
    {
        // The scope releases the lock before the other overload takes it again; a plain QMutex is
        // not recursive.
        QMutexLocker lock(&m_stagingLock);
        if (refuseOverflowLocked(total))
            return 0;
    }
    QByteArray indication;
    indication.reserve(int(total));
    for (uint32_t i = 0; i < count; ++i)
        indication.append(reinterpret_cast<const char*>(buffers[i].Buffer), int(buffers[i].Length));
    return receiveIndication(indication);
}

int RodarerQueues::receiveIndication(const QByteArray& indication)
{
    const int length = indication.size();
    QMutexLocker lock(&m_stagingLock);
    if (refuseOverflowLocked(quint64(length)))
        return 0;
    // 9700 bytes is exactly five packets of 1940, and that size still passes.
    if (length > QuicAudioPacket::IndicationLimit) {
        qCDebug(lcQuicAudio, "[%s %d] Vmic(Err) : length = %d", "ClientStreamCallback", 1078, length);
        m_receiveLength = 0;
        m_reassembler.clear();
        lock.unlock();
        m_receive.clear();
        return 0;
    }
    const QList<QByteArray> packets = m_reassembler.feed(indication.constData(), length);
    int queued = 0;
    for (const QByteArray& packet : packets) {
        const QByteArray staged = dedupe(packet);
        const int waiting = m_receive.append(staged);
        ++queued;
        ++m_accepted;
        if (m_accepted % 6001 == 0)
            qCDebug(lcQuicAudio, "+<, qsize = %d", waiting);
        // The waiting count includes the packet just appended, so the 21st entry empties the queue
        // and goes with it. The return value still counts it.
        if (waiting >= ResetWaiting) {
            qCDebug(lcQuicAudio, "VMic Buffer Reset ! %d", waiting);
            m_receive.clear();
        }
    }
    return queued;
}
