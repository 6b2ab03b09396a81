#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>

// A queue of byte arrays with its own lock that never holds more than
// Bound entries: the oldest goes first, so stale audio is dropped, never
// delayed. Any thread.
class BoundedByteQueue
{
public:
    static constexpr int Bound = 51;

    // Returns the number of entries after the append.
    int append(const QByteArray& entry);
    // Empty when nothing waits.
    QByteArray takeFirst();
    void clear();
    int size() const;

private:
    mutable QMutex m_lock;
    QList<QByteArray> m_entries;
};
