#pragma once

#include "BoundedByteQueue.h"
#include "QuicAudioReassembler.h"

#include <quic/MsQuic.h>

#include <QByteArray>
#include <QMutex>

#include <atomic>

// The queues and staging of one side of the bridge. The send side is
// filled on the GUI thread and drained by the send tick; the receive side is
// filled by the stream callback (QUIC worker thread) and drained by the
// receive tick (GUI thread).
class RodarerQueues
{
public:
    // Entries waiting in the receive queue at which it is emptied: audio that
    // far behind is dropped so the microphone catches up.
    static constexpr int ResetWaiting = 21;
    // Sample offsets compared with the previous packet.
    static constexpr int SampleOffsets[6] = {100, 133, 200, 233, 300, 333};

    RodarerQueues();

    void clear();

    // Send side. A chunk larger than the staging buffer is refused (false).
    bool queueChunk(const QByteArray& chunk);
    int latestLength() const { return m_latestLength.load(); }
    BoundedByteQueue& sendQueue() { return m_send; }

    // Receive side, one receive indication (every buffer of it, joined):
    // the size limits, then whole packets cut from the stream, each deduped
    // and queued. Returns the number of packets queued.
    int receiveIndication(const QByteArray& indication);
    // The same for the stream callback's buffers: their lengths are checked
    // before any byte is copied.
    int receiveIndication(const QUIC_BUFFER* buffers, uint32_t count);
    BoundedByteQueue& receiveQueue() { return m_receive; }
    int receiveLength() const;

    // Stages data (at most the staging size) and zeroes it when the bytes
    // at the sample offsets repeat the previous call's; offsets past the
    // data read the cleared staging. Returns the staged bytes.
    QByteArray dedupe(const QByteArray& data);

    // Server mode's staging: its latest length and bytes, under one lock.
    QMutex& serverStagingLock() { return m_serverLock; }
    int serverLatestLengthLocked() const { return m_serverLatest; }
    QByteArray serverStagingLocked() const { return m_serverStaging; }
    void setServerLatestLengthLocked(int length) { m_serverLatest = length; }

private:
    // The overflow check and its reset; true when the indication is refused.
    bool refuseOverflowLocked(quint64 length);

    std::atomic<int> m_latestLength {0};
    BoundedByteQueue m_send;
    BoundedByteQueue m_receive;

    mutable QMutex m_stagingLock; // receive staging, sample, reassembler, counters
    QByteArray m_staging;
    int m_receiveLength = 0;
    char m_previousSample[6] = {};
    QuicAudioReassembler m_reassembler;
    qint64 m_accepted = 0;

    QMutex m_serverLock;
    int m_serverLatest = 0;
    QByteArray m_serverStaging;
};
