#include "SingleInstance.h"

#include "system/Paths.h"

SingleInstance::SingleInstance(const QString &lockFilePath)
    : path(lockFilePath)
    , lock(std::make_unique<QLockFile>(lockFilePath))
{
    // The instance runs for days: age alone must never make its lock stale,
    // only a holder that no longer runs.
    lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultLockFilePath()
{
    return Paths::runtimeDir() + QStringLiteral("/Orbicon.lock");
}

bool SingleInstance::tryAcquire()
{
    if (lock->isLocked())
        return true;
    return lock->tryLock(0);
}

void SingleInstance::release()
{
    if (lock->isLocked())
        lock->unlock();
}

bool SingleInstance::isHeld() const
{
    return lock->isLocked();
}
