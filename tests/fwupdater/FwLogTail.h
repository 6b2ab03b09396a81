#pragma once

#include "Logger.h"

#include <QFile>
#include <QStringList>

// The lines the library's own log received since this object was made.
class FwLogTail
{
public:
    FwLogTail() : m_skip(all().size()) {}

    QStringList lines() const { return all().mid(m_skip); }
    bool contains(const QString &text) const
    {
        for (const QString &line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    // Every line of the log file, a message spanning lines as several.
    static QStringList all()
    {
        QFile f(Logger::defaultFolder() + QStringLiteral("FWUpdaterLog_0.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    int m_skip;
};
