#pragma once

#include "system/LaunchAgents.h"

class ProcessServices;

// A loaded agent is its program running for this user: loading starts it
// when none runs, unloading stops every one of the user's processes that
// runs the program. The pid of a started agent is kept in a file of the
// runtime folder, so an unload after this process was killed finds it; the
// agents it started end (SIGTERM) when it exits.
class LinuxLaunchAgents : public LaunchAgents
{
public:
    explicit LinuxLaunchAgents(ProcessServices *processes) : m_processes(processes) {}
    void load(const LaunchAgentJob &job) override;
    void unload(const LaunchAgentJob &job) override;

    // The user's processes that run the program (also after it was replaced on disk).
    static QList<qint64> processesRunning(ProcessServices *processes, const QString &program);
    static QString pidFileFor(const LaunchAgentJob &job);

private:
    ProcessServices *m_processes;
};
