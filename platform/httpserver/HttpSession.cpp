/*
 * Lets copies of a session work on one shared block of values, guarded by the mutex inside it. A
 * session without that block is the null session: reads give empty results and writes do nothing,
 * so callers may use it unchecked.
 */
#include "HttpSession.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QUuid>

HttpSession::HttpSession(bool canStore)
{
    if (!canStore)
        return;
    data = QSharedPointer<Data>::create();
    // The 16 bytes of a random UUID become 32 hex digits. The id does not change after this, which
    // is why getId() reads it without the lock.
    data->id = QUuid::createUuid().toRfc4122().toHex();
    data->lastAccess = QDateTime::currentMSecsSinceEpoch();
}

QByteArray HttpSession::getId() const
{
    return data ? data->id : QByteArray();
}

void HttpSession::set(const QByteArray &key, const QVariant &value)
{
    if (!data)
        return;
    QMutexLocker lock(&data->mutex);
    data->values.insert(key, value);
}

QVariant HttpSession::get(const QByteArray &key) const
{
    if (!data)
        return QVariant();
    QMutexLocker lock(&data->mutex);
    return data->values.value(key);
}

void HttpSession::remove(const QByteArray &key)
{
    if (!data)
        return;
    QMutexLocker lock(&data->mutex);
    data->values.remove(key);
}

bool HttpSession::contains(const QByteArray &key) const
{
    if (!data)
        return false;
    QMutexLocker lock(&data->mutex);
    return data->values.contains(key);
}

qint64 HttpSession::getLastAccess() const
{
    if (!data)
        return 0;
    QMutexLocker lock(&data->mutex);
    return data->lastAccess;
}

void HttpSession::setLastAccess()
{
    if (!data)
        return;
    QMutexLocker lock(&data->mutex);
    data->lastAccess = QDateTime::currentMSecsSinceEpoch();
}
