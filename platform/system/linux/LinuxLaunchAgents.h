#pragma once

#include "system/LaunchAgents.h"

class ProcessServices;

// A loaded agent is its program running in this login session (the
// processes of this user with this process's XDG_RUNTIME_DIR): loading
// starts it when none runs there, unloading stops every one of them; the
// same program in another session is left alone. The pid of a started
// agent is kept in a file of the runtime folder, so an unload after this
// process was killed finds it; the agents it started end (SIGTERM) when it
// exits.
class LinuxLaunchAgents : public LaunchAgents
{
public:
    explicit LinuxLaunchAgents(ProcessServices *processes) : m_processes(processes) {}
    void load(const LaunchAgentJob &job) override;
    void unload(const LaunchAgentJob &job) override;

    // The user's processes that run the program (also after it was replaced on disk).
    static QList<qint64> processesRunning(ProcessServices *processes, const QString &program);
    // Those of them in this login session.
    static QList<qint64> agentsRunning(ProcessServices *processes, const QString &program);
    static QString pidFileFor(const LaunchAgentJob &job);

private:
    ProcessServices *m_processes;
};
