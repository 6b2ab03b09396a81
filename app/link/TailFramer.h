#pragma once

#include <QByteArray>

// Keeps the unfinished end of a TCP stream for the next read, so a message
// split across reads is handled whole. A tail that grows past the limit is
// dropped; one warning until a complete message arrives again.
class TailFramer
{
public:
    static constexpr int kTailLimit = 64 * 1024;

    explicit TailFramer(QByteArray separator) : m_separator(std::move(separator)) {}

    // The kept tail and the new bytes up to and including the last
    // separator; the rest is kept. Empty when no separator was seen.
    QByteArray take(const QByteArray &bytes);
    void reset();

    int tailSize() const { return m_tail.size(); }

private:
    void overflow();

    const QByteArray m_separator;
    QByteArray m_tail;
    bool m_warned = false;
};
