/*
 * Ties a daemon's registration to whether its Unix socket takes connections. Registering launches
 * the program and keeps its process id under the plist name; unregistering takes that id out again
 * and ends the process. After starting or stopping a process, both poll the socket until it
 * reaches the wanted state or a time limit passes, so they can block the calling thread for
 * seconds. The mutex guards only the id map and is released before the waiting.
 */
#include "LinuxServiceRegistry.h"

#include "system/ProcessServices.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr int kStartWaitMs = 10000;
constexpr int kStopWaitMs = 5000;
constexpr int kPollMs = 20;
// The service management's "launch denied" code, for a program that cannot start.
constexpr int kLaunchDenied = 11;

// The condition is tested before the clock, so a state that already holds returns without a sleep.
// The limit is looked at between tests and can be overrun by one poll.
template <typename Done>
bool waitUntil(int limitMs, Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}
} // namespace

bool LinuxServiceRegistry::socketAccepts(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address {};
    // The path must be shorter than sun_path: the zeroed rest of the struct then ends the string.
    // With Linux's 108 bytes, 107 is the longest path accepted.
    if (native.isEmpty() || size_t(native.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

ServiceStatus LinuxServiceRegistry::status(const ServiceDaemon &daemon)
{
    if (socketAccepts(daemon.socketPath))
        return ServiceStatus::Enabled;
    // Asked only after the socket, so a daemon that answers counts as enabled even when its
    // program file is gone.
    if (!QFileInfo(daemon.program).isExecutable())
        return ServiceStatus::NotFound;
    return ServiceStatus::NotRegistered;
}

bool LinuxServiceRegistry::registerService(const ServiceDaemon &daemon, int *errorCode, QString *error)
{
    if (errorCode)
        *errorCode = 0;
    if (error)
        error->clear();
    // A daemon that already accepts gets no entry in m_started, so a later unregisterService
    // leaves it running.
    if (socketAccepts(daemon.socketPath))
        return true;
    const qint64 pid = m_processes->startDetached(daemon.program, {});
    if (pid <= 0) {
        if (errorCode)
            *errorCode = kLaunchDenied;
        if (error)
            *error = QStringLiteral("cannot start %1").arg(daemon.program);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_started.insert(daemon.plistName, pid);
    }
    if (!waitUntil(kStartWaitMs, [&] { return socketAccepts(daemon.socketPath); })) {
        if (errorCode)
            *errorCode = kLaunchDenied;
        if (error)
            *error = QStringLiteral("%1 does not accept on %2").arg(daemon.program, daemon.socketPath);
        return false;
    }
    return true;
}

bool LinuxServiceRegistry::unregisterService(const ServiceDaemon &daemon, QString *error)
{
    if (error)
        error->clear();
    qint64 pid = 0;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Reading and removing are one step under the lock, so a second call gets 0 and returns
        // true without terminating anything.
        pid = m_started.take(daemon.plistName);
    }
    if (pid <= 0)
        return true;
    if (!m_processes->terminate(pid, daemon.program))
        return true; // it ended already
    if (!waitUntil(kStopWaitMs, [&] { return !socketAccepts(daemon.socketPath); })) {
        if (error)
            *error = QStringLiteral("%1 still accepts on %2").arg(daemon.program, daemon.socketPath);
        return false;
    }
    return true;
}
