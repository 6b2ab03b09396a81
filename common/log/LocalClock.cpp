/*
 * Reads the system clock and converts it to local fields, which the two stamp functions turn into
 * text. Each thread keeps its last converted second, so further calls within that second only take
 * new milliseconds. The time of the last zone read is shared by all threads.
 */
#include "LocalClock.h"

#include <atomic>
#include <ctime>

namespace LocalClock {

namespace {

constexpr time_t kZoneRereadSeconds = 60;
// Starting at 0 makes the first call read the zone.
std::atomic<time_t> g_zoneReadAt {0};

// The broken-down second last converted on this thread.
struct SecondCache
{
    time_t second = -1;
    std::tm fields {};
};

void appendTwo(QByteArray &out, int value)
{
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

} // namespace

Time now()
{
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    thread_local SecondCache cache;
    if (ts.tv_sec != cache.second) {
        // localtime_r reads the zone only once per process; tzset() reads it again.
        time_t readAt = g_zoneReadAt.load(std::memory_order_relaxed);
        // The second test catches a clock set back, which would otherwise delay the next read.
        if (ts.tv_sec - readAt >= kZoneRereadSeconds || ts.tv_sec < readAt) {
            // Of several threads arriving together one wins the exchange and calls tzset(); the
            // others go on without waiting.
            if (g_zoneReadAt.compare_exchange_strong(readAt, ts.tv_sec))
                ::tzset();
        }
        ::localtime_r(&ts.tv_sec, &cache.fields);
        cache.second = ts.tv_sec;
    }
    Time t;
    t.year = cache.fields.tm_year + 1900;
    t.month = cache.fields.tm_mon + 1;
    t.day = cache.fields.tm_mday;
    t.hour = cache.fields.tm_hour;
    t.minute = cache.fields.tm_min;
    t.second = cache.fields.tm_sec;
    t.millisecond = int(ts.tv_nsec / 1000000);
    return t;
}

void appendLogStamp(QByteArray &out, const Time &t, bool milliseconds)
{
    appendTwo(out, t.year % 100);
    out += '.';
    appendTwo(out, t.month);
    out += '.';
    appendTwo(out, t.day);
    out += ' ';
    appendTwo(out, t.hour);
    out += ':';
    appendTwo(out, t.minute);
    out += ':';
    appendTwo(out, t.second);
    if (milliseconds) {
        out += '.';
        // 7 ms gives '0' and then "07", so "007".
        out += char('0' + t.millisecond / 100);
        appendTwo(out, t.millisecond % 100);
    }
    out += ' ';
}

QByteArray compactStamp(const Time &t)
{
    QByteArray out;
    out.reserve(15);
    appendTwo(out, t.year / 100);
    appendTwo(out, t.year % 100);
    appendTwo(out, t.month);
    appendTwo(out, t.day);
    out += '_';
    appendTwo(out, t.hour);
    appendTwo(out, t.minute);
    appendTwo(out, t.second);
    return out;
}

} // namespace LocalClock
