#include "LinuxLaunchAgents.h"

#include "LinuxProcessServices.h"
#include "system/ProcessServices.h"

#include <QFileInfo>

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

void LinuxLaunchAgents::load(const LaunchAgentJob &job)
{
    if (!processesRunning(m_processes, job.program).isEmpty())
        return;
    m_processes->startDetached(job.program, job.arguments);
}

void LinuxLaunchAgents::unload(const LaunchAgentJob &job)
{
    for (qint64 pid : processesRunning(m_processes, job.program))
        m_processes->terminate(pid, LinuxProcessServices::executableOf(pid));
}
