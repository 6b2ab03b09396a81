#pragma once

#include <QHash>
#include <QString>

#include <functional>

// Per-sender budget for lines about datagrams anyone may send: at most
// `perSecond` lines per sender in each second; the rest are counted and
// reported in one line when the sender next gets a line in. Owned by one
// thread.
class LogRateLimit
{
public:
    using Clock = std::function<qint64()>; // milliseconds, rising

    explicit LogRateLimit(int perSecond = kDefaultPerSecond, Clock clock = Clock());

    // Whether a line about this sender may be written now. When it may and
    // lines of the sender were held back before, *suppressed gets their count
    // (else 0) so the caller can say so first.
    bool admit(const QString &sender, int *suppressed);

    // "N lines from <sender> suppressed"
    static QString summary(const QString &sender, int suppressed);

    void setClock(Clock c) { clock = std::move(c); } // tests

    static constexpr int kDefaultPerSecond = 10;
    // Senders remembered at once; past it, new ones share one budget.
    static constexpr int kMaxSenders = 256;

private:
    struct Budget
    {
        qint64 windowStart = 0;
        int used = 0;
        int held = 0;
    };

    int perSecond;
    Clock clock;
    QHash<QString, Budget> budgets;
};
