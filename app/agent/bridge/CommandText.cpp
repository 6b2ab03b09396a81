/*
 * Cuts parameter texts into fields and joins them again, turning bad input into an empty field, 0
 * or false instead of an error.
 */
#include "CommandText.h"

namespace CommandText {

QStringList split(const QString &text, QChar separator)
{
    return text.split(separator, Qt::KeepEmptyParts);
}

QString field(const QStringList &fields, int i)
{
    return i >= 0 && i < fields.size() ? fields.at(i) : QString();
}

bool join(const QStringList &fields, QString *text, QChar separator)
{
    for (const QString &f : fields) {
        if (f.contains(separator))
            return false;
    }
    *text = fields.join(separator);
    return true;
}

int toNumber(const QString &field)
{
    bool ok = false;
    // Overflow also clears ok, so it reads as 0.
    const int value = field.toInt(&ok);
    return ok ? value : 0;
}

} // namespace CommandText
