/*
 * Makes a text fit for a single log line.
 */
#include "RelayLogText.h"

namespace RelayLogText {

QString shortened(const QString &text)
{
    if (text.isNull())
        return text;
    constexpr int kShown = 160;
    QString out;
    for (const QChar c : text.left(kShown)) {
        // A newline (10) becomes \x0a, padded to two hex digits.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // Counts the original text: 200 characters end in "... (200 characters)".
    if (text.size() > kShown)
        out += QStringLiteral("... (%1 characters)").arg(text.size());
    return out;
}

} // namespace RelayLogText
