#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>

// A budget of datagrams per sender address: a burst, then a steady rate.
// A flood from one sender (or from addresses spoofed as one) is dropped
// without an answer and leaves the others theirs. The table is bounded.
// Lives on the thread that asks it.
class SenderRateLimit
{
public:
    struct Budget
    {
        int burst = 10;
        int perSecond = 2;
    };
    static constexpr int kSendersKept = 1024;

    SenderRateLimit();
    explicit SenderRateLimit(const Budget &budget);

    // Takes one datagram from the sender's budget; false when it is spent.
    bool take(const QHostAddress &sender);
    // The same at a given time on the limiter's clock (tests).
    bool take(const QHostAddress &sender, qint64 nowMs);

private:
    struct Bucket
    {
        double tokens = 0;
        qint64 atMs = 0;
    };
    void refill(Bucket &bucket, qint64 nowMs) const;
    void prune(qint64 nowMs);

    Budget m_budget;
    QElapsedTimer m_clock;
    QHash<QString, Bucket> m_buckets;
};
