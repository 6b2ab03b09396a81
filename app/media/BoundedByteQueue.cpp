/*
 * Guards one list with one mutex, held for the whole of each method.
 */
#include "BoundedByteQueue.h"

int BoundedByteQueue::append(const QByteArray& entry)
{
    QMutexLocker lock(&m_lock);
    // At 51 entries the oldest leaves before the append, so the count returned is 51 again.
    if (m_entries.size() >= Bound)
        m_entries.removeFirst();
    m_entries.append(entry);
    return m_entries.size();
}

QByteArray BoundedByteQueue::takeFirst()
{
    QMutexLocker lock(&m_lock);
    return m_entries.isEmpty() ? QByteArray() : m_entries.takeFirst();
}

void BoundedByteQueue::clear()
{
    QMutexLocker lock(&m_lock);
    m_entries.clear();
}

int BoundedByteQueue::size() const
{
    QMutexLocker lock(&m_lock);
    return m_entries.size();
}
