#pragma once

#include <QString>
#include <QStringList>

// The rules of command parameter texts: fields joined by "," with nothing
// around them, no quoting and no escaping.
namespace CommandText {

// Splits at every separator and keeps empty fields: "a,,b" is three fields,
// the empty text is one empty field.
QStringList split(const QString &text, QChar separator = QLatin1Char(','));

// Field i, or the empty text when the text has fewer fields.
QString field(const QStringList &fields, int i);

// Joins the fields; false (and *text untouched) when a field holds the
// separator, because it would shift every later field.
bool join(const QStringList &fields, QString *text, QChar separator = QLatin1Char(','));

// A decimal field read with a plain integer conversion; 0 when it is not a number.
int toNumber(const QString &field);

} // namespace CommandText
