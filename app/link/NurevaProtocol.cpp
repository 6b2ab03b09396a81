/*
 * Polls a Nureva device with JSON requests over the WebSocket and turns each audioLocation reply
 * into channel activity. Connecting asks for the device info and starts a one-second timer, whose
 * ticks ask for the talker's location. A reply's azimuth selects one of eight channels and its
 * power level decides between start and end; the tracker then determines which reports reach the
 * sink.
 */
#include "NurevaProtocol.h"

#include "LogCategories.h"
#include "MicrophoneWords.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace JsonRead {

int wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The range is tested before the cast, which would be undefined for a value outside int. So
    // 12.0 gives 12, while 12.5 and 1e12 give 0.
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return 0;
    return int(d);
}

} // namespace JsonRead

NurevaProtocol::NurevaProtocol(MicrophoneSink &sink, const MicrophoneModel &row, QString model)
    : MicrophoneProtocol(sink, row, std::move(model)), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

int NurevaProtocol::channelOf(int azimuth)
{
    // Each channel spans 17.5 units from -70: azimuth -70 gives 1 and 0 gives 5. At 70 the result
    // is 9, which is capped to 8; -71 gives about 0.94, truncated to 0 for no channel.
    const double c = std::trunc((double(azimuth) + 70.0) / 17.5 + 1.0);
    if (c < 1.0)
        return 0;
    return c > MicrophoneWords::kChannels ? MicrophoneWords::kChannels : int(c);
}

void NurevaProtocol::connected()
{
    qCDebug(lcLink, "Nureva Connected");
    sendRequest(QStringLiteral("v1/devices/info"));
    m_sink.startRequestTimer(1000);
}

void NurevaProtocol::requestTick() { sendRequest(QStringLiteral("v1/devices/audioLocation")); }

void NurevaProtocol::sendRequest(const QString &request)
{
    const QJsonObject o{{QStringLiteral("request"), request},
                        {QStringLiteral("requestId"), QString::number(m_clock())},
                        {QStringLiteral("clientId"), QStringLiteral("Zolt")}};
    m_sink.sendText(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

void NurevaProtocol::message(const QString &text)
{
    qCDebug(lcLink).noquote() << QStringLiteral("Nureva onTextMessageReceived : ") + text;
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    // Replies to the device info request end here, as does text that isn't a JSON object, since it
    // yields an empty one.
    if (!o.value(QLatin1String("request")).toString().contains(QLatin1String("audioLocation")))
        return;
    const QJsonObject body = o.value(QLatin1String("body")).toObject();
    m_channel = channelOf(JsonRead::wholeNumber(body.value(QLatin1String("azimuth"))));
    const double power = body.value(QLatin1String("powerLevel")).toDouble(0.0);
    if (m_channel < 1 || m_channel > MicrophoneWords::kChannels)
        return;
    // The threshold is exclusive: a level of exactly 50 counts as ended, as does a missing one,
    // read as 0.
    m_soundStatus = power > 50.0 ? MicrophoneWords::soundStart() : MicrophoneWords::soundEnd();
    for (const ChannelStateTracker::Report &r : m_tracker.reading(m_channel, m_soundStatus))
        m_sink.reportPreset(r.channel, r.status);
}
