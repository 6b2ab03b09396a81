#pragma once

#include <QByteArray>

// The local wall-clock time for log stamps and reply keys. The zone is read
// again at most once a minute instead of on every call, so a stamp costs
// neither a time-zone file check nor a lock; a zone change shows within a
// minute.
namespace LocalClock {

struct Time
{
    int year = 0; // e.g. 2026
    int month = 0; // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

Time now();

// "yy.MM.dd hh:mm:ss " and, with milliseconds, "yy.MM.dd hh:mm:ss.zzz ".
void appendLogStamp(QByteArray &out, const Time &t, bool milliseconds);
// "yyyyMMdd_HHmmss"
QByteArray compactStamp(const Time &t);

} // namespace LocalClock
