/*
 * Builds the request texts for a device's JSON options and cuts values out of its replies.
 * writeRequest and readRequest check the name first, assemble the text and return an empty array
 * when a check fails, so callers have to test for that before sending. On the way back, replyText
 * copies the text out of the raw buffer and the colon helpers split it. Nothing is kept between
 * calls.
 */
#include "OptionJson.h"

#include <QRegularExpression>

bool OptionJson::isValidName(const QString &name)
{
    // Names go between quotes without escaping, so this check keeps them from breaking the JSON.
    // The comparison is ASCII only: "é" is refused.
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

QByteArray OptionJson::quote(const QString &text)
{
    // The devices read Latin-1: characters of that range go as their byte,
    // anything beyond it as a JSON escape so nothing is lost as "?".
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u < 0x20 || u > 0xFF)
                out.append(QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0')).toLatin1());
            else
                out.append(char(u));
        }
    }
    out.append('"');
    return out;
}

bool OptionJson::isJsonNumber(const QString &text)
{
    // Matches "-0.5e3" but not "007", "+1", ".5" or an empty text.
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

QByteArray OptionJson::writeRequest(const QString &name, const QString &value, bool quoted)
{
    if (!isValidName(name))
        return QByteArray();
    QByteArray data;
    if (quoted) {
        data = quote(value);
    } else {
        if (!isJsonNumber(value))
            return QByteArray();
        data = value.toLatin1();
    }
    QByteArray text = "{\"optName\":\"" + name.toLatin1() + "\",\"optData\":" + data + "}";
    // Checked after escaping, which adds bytes: with the name "ado_coord" the quoted form has 36
    // bytes around the value, leaving 471 for its escaped text.
    if (text.size() > kMaxRequestBytes)
        return QByteArray();
    return text;
}

QByteArray OptionJson::readRequest(const QString &name)
{
    if (!isValidName(name))
        return QByteArray();
    QByteArray text = "{\"optName\":\"" + name.toLatin1() + "\"}";
    if (text.size() > kMaxRequestBytes)
        return QByteArray();
    return text;
}

QByteArray OptionJson::replyText(const unsigned char *buffer, int size)
{
    if (!buffer || size <= 1)
        return QByteArray();
    const char *start = reinterpret_cast<const char *>(buffer) + 1;
    const int max = size - 1;
    int n = 0;
    while (n < max && start[n] != '\0')
        ++n;
    return QByteArray(start, n);
}

QByteArray OptionJson::betweenFirstColons(const QByteArray &text)
{
    const int first = text.indexOf(':');
    if (first < 0)
        return QByteArray();
    const int second = text.indexOf(':', first + 1);
    return second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1);
}

QByteArray OptionJson::afterFirstColon(const QByteArray &text)
{
    const int first = text.indexOf(':');
    if (first < 0)
        return QByteArray();
    QByteArray rest = text.mid(first + 1);
    // An empty value must stay distinct from a missing colon, which readOption detects with
    // isNull().
    if (rest.isNull())
        rest = QByteArray("");
    return rest;
}
