#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QVariant>

// One browser session of the session store: an id and values. Copies share
// the same data, so a session taken on one connection thread is seen by all.
class HttpSession
{
public:
    HttpSession() = default; // the null session
    explicit HttpSession(bool canStore);

    bool isNull() const { return !data; }
    QByteArray getId() const;

    void set(const QByteArray &key, const QVariant &value);
    QVariant get(const QByteArray &key) const;
    void remove(const QByteArray &key);
    bool contains(const QByteArray &key) const;

    qint64 getLastAccess() const;
    void setLastAccess();

private:
    struct Data
    {
        QByteArray id;
        qint64 lastAccess = 0;
        QMap<QByteArray, QVariant> values;
        mutable QMutex mutex;
    };
    QSharedPointer<Data> data;
};
