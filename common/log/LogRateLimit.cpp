/*
 * Limits lines per sender in windows of one second. admit charges the sender's budget, refuses
 * what exceeds it, and reports the number refused with the next admitted line, for which summary
 * supplies the text.
 */
#include "LogRateLimit.h"

#include <QElapsedTimer>

#include <memory>

namespace {
constexpr qint64 kWindowMs = 1000;
const QString kOtherSenders = QStringLiteral("other senders");
} // namespace

LogRateLimit::LogRateLimit(int perSecond, Clock clock) : perSecond(perSecond), clock(std::move(clock))
{
    if (!this->clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        this->clock = [timer] { return timer->elapsed(); };
    }
}

bool LogRateLimit::admit(const QString &sender, int *suppressed)
{
    *suppressed = 0;
    const qint64 now = clock();
    QString key = sender;
    if (!budgets.contains(key) && budgets.size() >= kMaxSenders) {
        // Forget senders whose second is over and that hold nothing back.
        for (auto it = budgets.begin(); it != budgets.end();) {
            if (now - it->windowStart >= kWindowMs && it->held == 0)
                it = budgets.erase(it);
            else
                ++it;
        }
        // With the table still full, new senders share one budget, so it grows by at most this one
        // entry.
        if (budgets.size() >= kMaxSenders)
            key = kOtherSenders;
    }
    Budget &b = budgets[key];
    // With perSecond 5, seven calls in one window admit five and hold two; the first call of a
    // later window reports 2.
    if (now - b.windowStart >= kWindowMs) {
        b.windowStart = now;
        b.used = 0;
    }
    if (b.used >= perSecond) {
        ++b.held;
        return false;
    }
    ++b.used;
    *suppressed = b.held;
    b.held = 0;
    return true;
}

QString LogRateLimit::summary(const QString &sender, int suppressed)
{
    return QStringLiteral("%1 lines from %2 suppressed").arg(suppressed).arg(sender);
}
