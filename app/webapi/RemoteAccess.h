#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

// Whether the web API takes connections from other machines, and the key a
// browser there logs in with. Off until the user turns it on; the key is
// random, made on first use and renewed on request, never derived from
// anything another machine can learn. Both are kept in the per-user
// settings folder in a file only its owner reads (the key is a secret).
// Any thread; the signals come from the thread that made the change.
class RemoteAccess : public QObject
{
    Q_OBJECT
public:
    // Reads the file (the default one in the settings folder unless given).
    explicit RemoteAccess(const QString &file = defaultFile(), QObject *parent = nullptr);

    static QString defaultFile();

    bool isEnabled() const;
    QString loginKey() const;

    // False when the choice could not be stored (nothing changes then).
    bool setEnabled(bool on);
    // A fresh key, stored; the empty text when it could not be.
    QString renewKey();

    // The key as a log line may show it.
    static QString masked(const QString &key);

    // Characters of a key: no 0/O or 1/I/l, so it can be read out and typed.
    static constexpr int kKeyLength = 20;
    static const char kKeyAlphabet[];

signals:
    void enabledChanged(bool on);
    void keyChanged(const QString &key);

private:
    static QString makeKey();
    // Writes both values, owner-only; under the lock.
    bool store(bool on, const QString &key);

    const QString file;
    mutable QMutex mutex;
    bool enabled = false;
    QString key;
};
