/*
 * Moves the test into a network namespace of its own, where loopback carries multicast. enter()
 * makes the namespace, maps the user if not root, then sets up the interface through run(), which
 * starts a program and waits for it. g_reason holds why this has not succeeded and is emptied at
 * the end of a successful enter().
 */
#include "NetNamespace.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

QString g_reason = QStringLiteral("network namespace not entered");

bool writeFile(const char *path, const QByteArray &text)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

namespace NetNamespace {

bool run(const QStringList &argv, QString *error)
{
    // The pointers below lead into these arrays, so args must outlive the spawn and stay unchanged
    // after they are taken.
    QList<QByteArray> args;
    for (const QString &a : argv)
        args << a.toLocal8Bit();
    std::vector<char *> ptrs;
    for (QByteArray &a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value, not errno.
    const int rc = posix_spawnp(&pid, ptrs[0], nullptr, nullptr, ptrs.data(), environ);
    if (rc != 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(argv.value(0), QString::fromLocal8Bit(std::strerror(rc)));
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error)
            *error = QStringLiteral("%1 failed").arg(argv.join(QLatin1Char(' ')));
        return false;
    }
    return true;
}

QString enter()
{
    // Read before unshare(): in a new user namespace the ids show as the overflow id until they
    // are mapped.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // Root may make a network namespace directly; another user needs a user namespace with it to
    // gain the rights. The kernel refuses that second form to a process with several threads, so
    // enter() belongs before any are started.
    const int flags = uid == 0 ? CLONE_NEWNET : (CLONE_NEWUSER | CLONE_NEWNET);
    if (unshare(flags) != 0) {
        g_reason = QStringLiteral("cannot make a network namespace here (unshare: %1)")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return g_reason;
    }
    if (uid != 0) {
        // Root inside, mapped to the user outside.
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1\n")
            || !writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1\n")) {
            g_reason = QStringLiteral("cannot map the user into its namespace");
            return g_reason;
        }
    }
    QString error;
    if (!run({"ip", "link", "set", "lo", "up", "multicast", "on"}, &error)
        || !run({"ip", "route", "add", "224.0.0.0/4", "dev", "lo"}, &error)) {
        g_reason = QStringLiteral("cannot set up loopback in the namespace: %1").arg(error);
        return g_reason;
    }
    g_reason.clear();
    // For the fixtures, and the programs the test starts.
    qputenv("ORBICON_TEST_NETNS", "1");
    return g_reason;
}

QString skipReason() { return g_reason; }

} // namespace NetNamespace
