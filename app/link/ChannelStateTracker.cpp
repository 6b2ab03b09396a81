/*
 * Compares each reading with the stored one before it and returns only what changed, so a status
 * repeated on one channel yields no report.
 */
#include "ChannelStateTracker.h"

#include "MicrophoneWords.h"

QVector<ChannelStateTracker::Report> ChannelStateTracker::reading(int channel, const QString &status)
{
    QVector<Report> out;
    const bool same = channel == m_lastChannel;
    const bool wasStart = m_lastSoundStatus == MicrophoneWords::soundStart();
    if (status == MicrophoneWords::soundStart()) {
        if (same) {
            if (!wasStart)
                out.append({channel, status});
        } else {
            // With channel 3 talking, a start on channel 1 gives the end of 3, then the start of
            // 1.
            if (wasStart && m_lastChannel != 0)
                out.append({m_lastChannel, MicrophoneWords::soundEnd()});
            out.append({channel, status});
        }
    } else if (status == MicrophoneWords::soundEnd()) {
        if (same) {
            if (m_lastSoundStatus != MicrophoneWords::soundEnd())
                out.append({channel, status});
        } else if (wasStart) {
            // An end read on another channel is reported for the channel that was talking.
            out.append({m_lastChannel, MicrophoneWords::soundEnd()});
        }
    }
    m_lastChannel = channel;
    m_lastSoundStatus = status;
    return out;
}
