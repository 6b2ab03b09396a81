/*
 * Polls the device for beam azimuth and input peak and turns the replies into channel reports. An
 * azimuth line only updates the remembered channel; the next peak line is judged for that channel,
 * and m_tracker decides which reports reach the sink.
 */
#include "SennheiserProtocol.h"

#include "MicrophoneWords.h"

#include <QStringList>

namespace MeterText {

int sectorOf(int angle)
{
    if (angle < 0 || angle > 359)
        return 0;
    if (angle <= 22 || angle >= 338)
        return 1;
    // 23 to 67 give channel 2, and 337 gives 314 / 45 + 2 = 8; channel 1 wraps around 0 and is
    // handled above.
    return (angle - 23) / 45 + 2;
}

QString between(const QString &line, int prefix, int suffix)
{
    QString rest = line.mid(prefix);
    const QString end = rest.right(suffix);
    if (!end.isEmpty())
        rest.remove(end);
    return rest;
}

QString statusOf(int level)
{
    return level >= kTalkThreshold ? MicrophoneWords::soundStart() : MicrophoneWords::soundEnd();
}

} // namespace MeterText

void SennheiserProtocol::connected()
{
    MicrophoneProtocol::connected();
    m_sink.startRequestTimer(1000);
    m_sink.setConnected(true);
}

void SennheiserProtocol::requestTick()
{
    m_sink.send("{\"m\":{\"beam\":{\"azimuth\":null}}}\r\n");
    m_sink.send("{\"m\":{\"in1\":{\"peak\":null}}}\r\n");
}

void SennheiserProtocol::handleRead(const QString &text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast(); // the piece after the last separator
    for (const QString &line : qAsConst(lines)) {
        if (line.contains(QLatin1String("azimuth"))) {
            // In {"m":{"beam":{"azimuth":120}}} the number starts after 24 characters and three
            // braces follow it.
            m_azimuth = ProtocolText::decimal(MeterText::between(line, 24, 3));
            const int c = MeterText::sectorOf(m_azimuth);
            // An angle out of range keeps the previous channel.
            if (c)
                m_channel = c;
        } else if (line.contains(QLatin1String("peak"))) {
            const int level = ProtocolText::decimal(MeterText::between(line, 20, 3));
            if (m_azimuth == kNoAzimuth || m_channel == 0)
                return;
            m_soundStatus = MeterText::statusOf(level);
            for (const ChannelStateTracker::Report &r : m_tracker.reading(m_channel, m_soundStatus))
                m_sink.reportPreset(r.channel, r.status);
        }
    }
}
