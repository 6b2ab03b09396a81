#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// Keeps the application to one running instance per user with a lock file in
// the private runtime folder. The lock names the process that holds it, so a
// process that was killed outright (SIGKILL, a crash) leaves a lock that the
// next start recognises as stale and takes over.
class SingleInstance
{
public:
    // The lock of the application ("Orbicon"), or another one (tests).
    explicit SingleInstance(const QString &lockFilePath = defaultLockFilePath());
    ~SingleInstance();

    // True when this process is the first instance (the lock is now held).
    bool tryAcquire();
    // Lets a new start become the first instance; harmless when not held.
    void release();
    bool isHeld() const;

    QString lockFilePath() const { return path; }
    static QString defaultLockFilePath();

private:
    QString path;
    std::unique_ptr<QLockFile> lock;
};
