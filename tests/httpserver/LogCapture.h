#pragma once

#include <QStringList>

// Collects the Qt log lines of every thread while it exists.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &text) const;
    void clear();
};
