/*
 * Cuts a byte stream after its last separator and keeps the rest for the next call: with ">" as
 * separator, "a>b>c" returns "a>b>" and keeps "c".
 */
#include "TailFramer.h"

#include "LogCategories.h"

QByteArray TailFramer::take(const QByteArray &bytes)
{
    // The separator may straddle the kept tail and the new bytes.
    const QByteArray data = m_tail.isEmpty() ? bytes : m_tail + bytes;
    m_tail.clear();
    const int last = data.lastIndexOf(m_separator);
    if (last < 0) {
        if (data.size() > kTailLimit)
            overflow();
        else
            m_tail = data;
        return QByteArray();
    }
    const int end = last + m_separator.size();
    // A separator ends the silence, so the next overflow is logged again; until then repeated
    // overflows log once.
    m_warned = false;
    if (data.size() - end > kTailLimit)
        overflow();
    else
        m_tail = data.mid(end);
    return data.left(end);
}

void TailFramer::overflow()
{
    m_tail.clear();
    if (!m_warned)
        qCWarning(lcLink, "microphone message over %d bytes without separator dropped", kTailLimit);
    m_warned = true;
}

void TailFramer::reset()
{
    m_tail.clear();
    m_warned = false;
}
