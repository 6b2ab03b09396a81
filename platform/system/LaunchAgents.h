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

    // The RTSP assistant's agent.
    static QString rtspAssistantLabel();
    // The job of a label the product installs: its description under
    // ~/Library/LaunchAgents and its program beside the running one, with no
    // arguments. An unknown label gives a job without a program.
    static LaunchAgentJob jobForLabel(const QString &label);
    // load / unload of the label's job; an unknown label does nothing.
    void loadLabel(const QString &label);
    void unloadLabel(const QString &label);

    // Starts the program unless it runs already.
    virtual void load(const LaunchAgentJob &job) = 0;
    // Stops the user's processes of the program, whoever started them.
    virtual void unload(const LaunchAgentJob &job) = 0;
};
