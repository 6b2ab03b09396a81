/*
 * Keeps a token bucket per sender address: take() finds or creates the bucket, refills it for the
 * time passed, then spends one token or refuses. Refilling happens on access, so no timer runs,
 * and prune() walks the table only when a newcomer finds it full.
 */
#include "SenderRateLimit.h"

#include <algorithm>

SenderRateLimit::SenderRateLimit()
    : SenderRateLimit(Budget())
{
}

SenderRateLimit::SenderRateLimit(const Budget &budget)
    : m_budget(budget)
{
    m_clock.start();
}

bool SenderRateLimit::take(const QHostAddress &sender)
{
    return take(sender, m_clock.elapsed());
}

void SenderRateLimit::refill(Bucket &bucket, qint64 nowMs) const
{
    // With the default budget, 1500 ms since the last refill gain 1.5 * 2 = 3 tokens, capped at
    // the burst of 10; a time that runs backwards gains nothing.
    const double gained = double(std::max<qint64>(0, nowMs - bucket.atMs)) * m_budget.perSecond / 1000.0;
    bucket.tokens = std::min<double>(m_budget.burst, bucket.tokens + gained);
    bucket.atMs = nowMs;
}

void SenderRateLimit::prune(qint64 nowMs)
{
    // Full buckets carry nothing a new one would not.
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        refill(it.value(), nowMs);
        if (it.value().tokens >= m_budget.burst)
            it = m_buckets.erase(it);
        else
            ++it;
    }
}

bool SenderRateLimit::take(const QHostAddress &sender, qint64 nowMs)
{
    const QString key = sender.toString();
    auto it = m_buckets.find(key);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= kSendersKept) {
            prune(nowMs);
            // Still full of busy senders: a newcomer waits, the table stays bounded.
            if (m_buckets.size() >= kSendersKept)
                return false;
        }
        Bucket fresh;
        fresh.tokens = m_budget.burst;
        fresh.atMs = nowMs;
        it = m_buckets.insert(key, fresh);
    } else {
        refill(it.value(), nowMs);
    }
    // Tokens are fractional, so 0.9 is still a refusal.
    if (it.value().tokens < 1.0)
        return false;
    it.value().tokens -= 1.0;
    return true;
}
