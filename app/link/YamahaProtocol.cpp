/*
 * Talks to a networked microphone in newline-ended text lines and turns its meter readings into
 * per-channel status reports for the sink. The dialogue is a chain: connected asks for the run
 * mode, that reply triggers the name and peripheral queries, and a matching name starts the
 * request timer. Meter replies then pass from handleRead through handleLine to levelLine. Beam
 * models need a direction line before a level line, since m_channel carries the channel from one
 * to the other.
 */
#include "YamahaProtocol.h"

#include "MicrophoneWords.h"
#include "SennheiserProtocol.h"

using P = MicrophoneModel::Protocol;

namespace {
constexpr int kLevelOffset = 126;
constexpr int kPeripherals = 16;

// A meter field is a small hexadecimal number; a negative one reads as
// silence, and taking the offset away never overflows.
int levelOf(int raw)
{
    // A raw 126 gives level 0, and a raw 0 gives -126, the same as a negative one.
    return raw >= 0 ? raw - kLevelOffset : -kLevelOffset;
}

// The beam field is half the angle; one past 359 degrees is no direction.
int angleOf(int halfAngle)
{
    // 179 gives 358; 180 would give a full 360 and becomes -1.
    return halfAngle >= 0 && halfAngle < 180 ? 2 * halfAngle : -1;
}

// The status and info lists are later written by index, which does not grow a QStringList, so
// kChannelSlots has to cover both kPeripherals and kChannels.
QStringList emptySlots()
{
    QStringList l;
    for (int i = 0; i < MicrophoneWords::kChannelSlots; ++i)
        l << QString();
    return l;
}
} // namespace

YamahaProtocol::YamahaProtocol(MicrophoneSink &sink, const MicrophoneModel &row, QString model)
    : MicrophoneProtocol(sink, row, std::move(model)),
      m_channelStatus(emptySlots()),
      m_lastChannelStatus(emptySlots()),
      m_channelInfo(emptySlots())
{
}

void YamahaProtocol::connected()
{
    MicrophoneProtocol::connected();
    m_sink.send("devstatus runmode\n");
}

void YamahaProtocol::requestTick()
{
    // One write per request, as the device takes them.
    const QByteArray all(m_row.meterCommands);
    // The split takes the newlines away, so each command gets its own back; empty pieces would
    // otherwise go out as bare newlines.
    for (const QByteArray &command : all.split('\n'))
        if (!command.isEmpty())
            m_sink.send(command + '\n');
}

void YamahaProtocol::handleRead(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and an empty piece; that last piece is no line.
    lines.removeLast();
    for (const QString &line : qAsConst(lines))
        if (handleLine(line) == Line::StopRead)
            return;
}

YamahaProtocol::Line YamahaProtocol::handleLine(const QString &line)
{
    if (line.contains(QLatin1String("OK devstatus runmode"))) {
        m_sink.send("devinfo devicename\n");
        for (int i = 1; i <= kPeripherals; ++i)
            m_sink.send(QByteArrayLiteral("event rm:getperipheralipaddress ") + QByteArray::number(i) + '\n');
        return Line::Next;
    }
    if (line.contains(QLatin1String("OK devinfo devicename"))) {
        // Polling starts only after the name matches. Another device is dropped, and the rest of
        // its read is ignored.
        if (line.contains(QLatin1String(m_row.deviceName))) {
            m_sink.startRequestTimer(10000);
            m_sink.setConnected(true);
            return Line::Next;
        }
        m_sink.dropConnection();
        return Line::StopRead;
    }
    if (line.contains(QLatin1String("BeamDirection raw"))) {
        if (m_row.protocol == P::YamahaBeam) {
            const int angle = angleOf(ProtocolText::hexadecimal(MeterText::between(line, 32, 6)));
            const int c = MeterText::sectorOf(angle);
            // Sector 0 keeps the previous channel, so a line without a usable direction does not
            // lose it.
            if (c)
                m_channel = c;
        }
        return Line::Next;
    }
    if (line.contains(QLatin1String(m_row.levelKey)))
        return levelLine(line);
    if (line.contains(QLatin1String("OK event rm:getperipheralipaddress"))) {
        const int first = line.indexOf(QLatin1Char('"'));
        const int last = line.lastIndexOf(QLatin1Char('"'));
        if (first >= 0 && last > first) {
            const QStringList parts = line.mid(first + 1, last - first - 1).split(QLatin1Char(':'));
            // "3:abc" stores "abc" at index 2. Text without a colon gives 0 and fails the range
            // test below.
            const int n = parts.size() >= 2 ? ProtocolText::decimal(parts.at(0)) : 0;
            if (n >= 1 && n <= kPeripherals)
                m_channelInfo[n - 1] = parts.at(1);
        }
    }
    return Line::Next;
}

YamahaProtocol::Line YamahaProtocol::levelLine(const QString &line)
{
    switch (m_row.protocol) {
    case P::YamahaBeam:
    case P::YamahaSingle: {
        if (m_row.protocol == P::YamahaSingle)
            m_channel = 1;
        const int v = ProtocolText::hexadecimal(MeterText::between(line, 31, 3));
        // Without a level or a known channel there is nothing to report, and the remaining lines
        // of this read are skipped too.
        if (v == 0 || m_channel == 0)
            return Line::StopRead;
        m_soundStatus = MeterText::statusOf(levelOf(v));
        for (const ChannelStateTracker::Report &r : m_tracker.reading(m_channel, m_soundStatus))
            m_sink.reportPreset(r.channel, r.status);
        return Line::Next;
    }
    case P::YamahaInputs: {
        QVector<int> levels;
        for (const QString &field : line.mid(60).split(QLatin1Char(' '))) {
            const int v = ProtocolText::hexadecimal(field);
            if (v > 0)
                levels << levelOf(v);
        }
        reportLevels(levels);
        return Line::Next;
    }
    case P::YamahaOutputs: {
        QVector<int> levels;
        const QStringList fields = line.mid(31).split(QLatin1Char(' '));
        // The field's place is the channel here, so a zero field stays in as -126.
        for (int i = 0; i < fields.size() && i < MicrophoneWords::kChannels; ++i)
            levels << levelOf(ProtocolText::hexadecimal(fields.at(i)));
        reportLevels(levels);
        return Line::Next;
    }
    default:
        return Line::Next;
    }
}

void YamahaProtocol::reportLevels(const QVector<int> &levels)
{
    for (int u = 0; u < levels.size() && u < MicrophoneWords::kChannels; ++u) {
        const QString status = MeterText::statusOf(levels.at(u));
        m_channelStatus[u] = status;
        // Only changes are reported. The remembered statuses start empty, so a channel's first
        // non-empty status counts as one.
        if (status != m_lastChannelStatus.at(u))
            m_sink.reportPreset(u + 1, status);
        m_lastChannelStatus[u] = status;
    }
}
