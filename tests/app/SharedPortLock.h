#pragma once

// The process tests of every build tree on this machine start Orbicon on its
// one fixed port, and ctest's resource lock only orders the tests of one
// tree. This lock, held for the life of a test program, orders them across
// trees. It is a kernel lock on an open file, so it goes with its holder
// however the holder ends, and the programs the test starts never inherit it.
// A test in a network namespace of its own shares no port and takes no lock.
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class SharedPortLock
{
public:
    explicit SharedPortLock(quint16 port)
        : path(QDir::tempPath() + QString("/orbicon-tests-port-%1.lock").arg(port))
    {
    }
    SharedPortLock(const SharedPortLock &) = delete;
    SharedPortLock &operator=(const SharedPortLock &) = delete;
    ~SharedPortLock()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Waits until no other test program holds the lock, at most deadlineMs.
    bool acquire(int deadlineMs)
    {
        constexpr int kPollMs = 200;
        if (TestEnv::ownNetwork())
            return true;
        if (fd < 0)
            fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= deadlineMs)
                return false;
            QTest::qWait(kPollMs);
        }
    }

private:
    QString path;
    int fd = -1;
};
