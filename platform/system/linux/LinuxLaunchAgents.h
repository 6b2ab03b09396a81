#pragma once

#include "system/LaunchAgents.h"

class ProcessServices;

// A loaded agent is its program running for this user: loading starts it
// when none runs, unloading stops every one of the user's processes that
// runs the program.
class LinuxLaunchAgents : public LaunchAgents
{
public:
    explicit LinuxLaunchAgents(ProcessServices *processes) : m_processes(processes) {}
    void load(const LaunchAgentJob &job) override;
    void unload(const LaunchAgentJob &job) override;

    // The user's processes that run the program (also after it was replaced on disk).
    static QList<qint64> processesRunning(ProcessServices *processes, const QString &program);

private:
    ProcessServices *m_processes;
};
