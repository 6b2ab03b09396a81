#include "TailFramer.h"

#include "LogCategories.h"

QByteArray TailFramer::take(const QByteArray &bytes)
{
    QByteArray data = bytes;
    if (m_discarding) {
        // Skip the rest of the oversized message, through its separator.
        const int end = data.indexOf(m_separator);
        if (end < 0)
            return QByteArray();
        data.remove(0, end + m_separator.size());
        m_discarding = false;
    }
    const int last = data.lastIndexOf(m_separator);
    if (last < 0) {
        if (m_tail.size() + data.size() > kTailLimit) {
            qCWarning(lcLink, "microphone message over %d bytes without separator dropped", kTailLimit);
            m_tail.clear();
            m_discarding = true;
            return QByteArray();
        }
        m_tail += data;
        return QByteArray();
    }
    const int end = last + m_separator.size();
    QByteArray complete = m_tail;
    m_tail.clear();
    complete += data.left(end);
    const QByteArray rest = data.mid(end);
    if (rest.size() > kTailLimit) {
        qCWarning(lcLink, "microphone message over %d bytes without separator dropped", kTailLimit);
        m_discarding = true;
    } else {
        m_tail = rest;
    }
    return complete;
}

void TailFramer::reset()
{
    m_tail.clear();
    m_discarding = false;
}
