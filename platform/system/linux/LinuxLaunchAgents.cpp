#include "LinuxLaunchAgents.h"

#include "LinuxProcessServices.h"
#include "system/ProcessServices.h"

#include "system/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <signal.h>

namespace {

// Agents this process started: ended when it exits.
struct Started
{
    qint64 pid;
    QString program;
    QString pidFile;
};
std::mutex g_startedLock;
QList<Started> &started()
{
    static QList<Started> list;
    return list;
}

bool runsProgram(qint64 pid, const QString &program)
{
    const QString exe = LinuxProcessServices::executableOf(pid);
    if (exe.isEmpty())
        return false;
    const QString resolved = QFileInfo(program).canonicalFilePath();
    return exe == program || exe == resolved || exe == program + QStringLiteral(" (deleted)")
           || (!resolved.isEmpty() && exe == resolved + QStringLiteral(" (deleted)"));
}

// Agents belong to one login session, as launch agents do: its runtime
// folder names it. Another session of the same user (another
// XDG_RUNTIME_DIR) keeps its own agents.
bool inThisSession(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray key = QByteArrayLiteral("XDG_RUNTIME_DIR=");
    QByteArray theirs;
    for (const QByteArray &entry : file.readAll().split('\0'))
        if (entry.startsWith(key))
            theirs = entry.mid(key.size());
    return theirs == qgetenv("XDG_RUNTIME_DIR");
}

void endStartedAgents()
{
    std::lock_guard<std::mutex> guard(g_startedLock);
    for (const Started &s : started()) {
        // Only while the pid still runs the agent's program: pids are reused.
        if (runsProgram(s.pid, s.program))
            ::kill(pid_t(s.pid), SIGTERM);
        QFile::remove(s.pidFile);
    }
    started().clear();
}

} // namespace

QString LinuxLaunchAgents::pidFileFor(const LaunchAgentJob &job)
{
    return Paths::runtimeDir() + QLatin1Char('/') + QFileInfo(job.plistPath).completeBaseName() + QStringLiteral(".pid");
}

QList<qint64> LinuxLaunchAgents::processesRunning(ProcessServices *processes, const QString &program)
{
    QList<qint64> pids;
    // The kernel names the executable by its resolved path.
    QString resolved = QFileInfo(program).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = program;
    const QStringList names = {program, resolved, program + QStringLiteral(" (deleted)"),
                               resolved + QStringLiteral(" (deleted)")};
    for (const ProcessEntry &entry : processes->processes()) {
        if (names.contains(entry.executablePath))
            pids << entry.pid;
    }
    return pids;
}

QList<qint64> LinuxLaunchAgents::agentsRunning(ProcessServices *processes, const QString &program)
{
    QList<qint64> pids = processesRunning(processes, program);
    pids.erase(std::remove_if(pids.begin(), pids.end(), [](qint64 pid) { return !inThisSession(pid); }), pids.end());
    return pids;
}

void LinuxLaunchAgents::load(const LaunchAgentJob &job)
{
    if (!agentsRunning(m_processes, job.program).isEmpty())
        return;
    const qint64 pid = m_processes->startDetached(job.program, job.arguments);
    if (pid <= 0)
        return;
    // A later start finds it there when this process was killed before its end.
    const QString pidFile = pidFileFor(job);
    QFile file(pidFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(pid) + '\n');
    std::lock_guard<std::mutex> guard(g_startedLock);
    // The list first: exit handlers run in reverse order, so it is then
    // destroyed only after endStartedAgents has used it.
    started();
    static const bool atExit = std::atexit(&endStartedAgents) == 0;
    Q_UNUSED(atExit);
    started().append({pid, job.program, pidFile});
}

void LinuxLaunchAgents::unload(const LaunchAgentJob &job)
{
    QList<qint64> pids = agentsRunning(m_processes, job.program);
    const QString pidFile = pidFileFor(job);
    QFile file(pidFile);
    if (file.open(QIODevice::ReadOnly)) {
        const qint64 recorded = file.readAll().trimmed().toLongLong();
        if (recorded > 0 && !pids.contains(recorded) && runsProgram(recorded, job.program))
            pids << recorded;
        file.close();
    }
    QFile::remove(pidFile);
    for (qint64 pid : pids)
        m_processes->terminate(pid, LinuxProcessServices::executableOf(pid));
    std::lock_guard<std::mutex> guard(g_startedLock);
    for (int i = started().size() - 1; i >= 0; --i)
        if (started().at(i).pidFile == pidFile)
            started().removeAt(i);
}
