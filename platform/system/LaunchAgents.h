#pragma once

#include <QString>
#include <QStringList>

// A per-user agent: its description's path and the program it runs.
struct LaunchAgentJob
{
    QString plistPath;
    QString program;
    QStringList arguments;
};

// Loading and unloading per-user agents. Results are not reported, as with
// the system's command; calls return once the request is made.
class LaunchAgents
{
public:
    using Factory = LaunchAgents *(*)();
    virtual ~LaunchAgents();

    static LaunchAgents *shared();
    static void install(Factory factory);
    static void setOverride(LaunchAgents *backend);

    // Starts the program unless it runs already.
    virtual void load(const LaunchAgentJob &job) = 0;
    // Stops the user's processes of the program, whoever started them.
    virtual void unload(const LaunchAgentJob &job) = 0;
};
