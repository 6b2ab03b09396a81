#pragma once

#include <QJsonObject>
#include <QString>

// How the server link reads the members of its messages: a wrong JSON type
// reads as the empty value, never as a conversion.
namespace ServerMessage {

// The string value; empty when missing or not a string.
QString readText(const QJsonObject &object, const QString &key);
// The integral number; 0 when missing, not a number or not whole.
int readInt(const QJsonObject &object, const QString &key);
// The object; empty when missing or not an object.
QJsonObject readObject(const QJsonObject &object, const QString &key);
// The boolean; false when missing or not a boolean.
bool readBool(const QJsonObject &object, const QString &key);

} // namespace ServerMessage
