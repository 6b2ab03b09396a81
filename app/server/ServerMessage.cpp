/*
 * Reads single members of a JSON object with a strict type check, so callers need no error path of
 * their own.
 */
#include "ServerMessage.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace ServerMessage {

QString readText(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

int readInt(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // 2.0 passes, 2.5 and 3000000000 read as 0; the range is checked first because converting an
    // out-of-range double to int is undefined.
    if (std::floor(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return int(d);
}

QJsonObject readObject(const QJsonObject &object, const QString &key)
{
    return object.value(key).toObject();
}

bool readBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isBool() && v.toBool();
}

} // namespace ServerMessage
