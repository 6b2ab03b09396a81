/*
 * Turns the unit's JSON into sink reports. WebSocket messages and USB text arrive by separate
 * entry points and meet in report(), which drops them while the sink's enabled value is 0. That
 * value is set from the tracking message, which only the WebSocket path handles.
 */
#include "Halo80Protocol.h"

#include "LogCategories.h"
#include "NurevaProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

// A JSON object held in a string member; invalid when it holds none.
bool innerObject(const QJsonValue &value, QJsonObject *out)
{
    // The member holds JSON as quoted text, so it is parsed a second time. A missing member gives
    // empty text, which fails to parse, and out then keeps its old value.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *out = doc.object();
    return true;
}

} // namespace

void Halo80Protocol::connected()
{
    qCDebug(lcLink).noquote() << m_model + QStringLiteral(" Connected");
    const QJsonObject subscribe{{QStringLiteral("method"), QStringLiteral("subscriber")},
                                {QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), QStringLiteral("name")}}}};
    m_sink.sendText(QString::fromUtf8(QJsonDocument(subscribe).toJson(QJsonDocument::Compact)));
}

void Halo80Protocol::message(const QString &text)
{
    qCDebug(lcLink).noquote() << m_model + QStringLiteral(" onTextMessageReceived : ") + text;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return;
    const QJsonObject outer = doc.object();
    if (text.contains(QLatin1String("ado_3d_tracking_en"))) {
        // The switch is passed on and stored in the sink, and the message ends here without
        // reaching report().
        const int n = ProtocolText::decimal(outer.value(QLatin1String("value")).toString());
        qCDebug(lcLink).noquote() << QStringLiteral("ThreeDAdoTrackEn : %1").arg(n);
        m_sink.reportTracking(n);
        m_sink.setEnabled(n);
        return;
    }
    report(text, outer);
}

void Halo80Protocol::coordinates(const QString &text)
{
    if (text.contains(QLatin1String("spkphone")) && !text.contains(QLatin1String("stop")))
        qCDebug(lcLink).noquote() << QStringLiteral("onUSB%1CoordinateReceived %2").arg(m_model, text);
    // The text must bring its own closing brace: "{}"} becomes {"value":"{}"}. If parsing fails,
    // outer is empty.
    const QJsonObject outer = QJsonDocument::fromJson(QByteArrayLiteral("{\"value\":") + text.toUtf8()).object();
    report(text, outer);
}

void Halo80Protocol::report(const QString &text, const QJsonObject &outer)
{
    QJsonObject inner;
    const bool valid = innerObject(outer.value(QLatin1String("value")), &inner);
    if (m_sink.enabled() == 0)
        return;
    // The stop word is sought in the raw text, so it counts even when the inner JSON cannot be
    // read.
    if (text.contains(QLatin1String("stop"))) {
        m_sink.reportVoiceStop();
        return;
    }
    if (valid)
        reportLoudest(inner);
}

void Halo80Protocol::reportLoudest(const QJsonObject &inner)
{
    int best = 0;
    int bestLevel = 0;
    int bx = 0, by = 0, bz = 0;
    for (int i = 0; i < kUnits; ++i) {
        QJsonObject unit;
        innerObject(inner.value(QStringLiteral("spkphone%1").arg(i)), &unit);
        const int x = JsonRead::wholeNumber(unit.value(QLatin1String("x")));
        const int y = JsonRead::wholeNumber(unit.value(QLatin1String("y")));
        const int z = JsonRead::wholeNumber(unit.value(QLatin1String("z")));
        // A unit at 0, 0, 0 gets the silent level, so it loses to a unit with a position and a
        // level above -200.
        const int level = (x || y || z) ? JsonRead::wholeNumber(unit.value(QLatin1String("vollv"))) : kSilentLevel;
        // Unit 0 is taken whatever its level, since levels can be below the starting 0. With -40,
        // -25, -200 and -200, unit 1 wins and is reported as 2; a tie keeps the lower unit.
        if (i == 0 || level > bestLevel) {
            best = i;
            bestLevel = level;
            bx = x;
            by = y;
            bz = z;
        }
    }
    m_sink.reportPosition(bx, by, bz, 1, best + 1);
}
