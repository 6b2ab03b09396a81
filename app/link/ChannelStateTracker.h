#pragma once

#include <QString>
#include <QVector>

// Single-talker channel state shared by the meter and direction protocols:
// turns a stream of (channel, status) readings into start and end reports,
// ending the previous channel when the talker moves.
class ChannelStateTracker
{
public:
    struct Report
    {
        int channel;
        QString status;
        bool operator==(const Report &o) const { return channel == o.channel && status == o.status; }
    };

    // One reading with channel 1 to 8 and "SoundStart" or "SoundEnd"; returns
    // the reports it causes, in order.
    QVector<Report> reading(int channel, const QString &status);

    int lastChannel() const { return m_lastChannel; }
    QString lastSoundStatus() const { return m_lastSoundStatus; }

private:
    int m_lastChannel = 0;
    QString m_lastSoundStatus;
};
