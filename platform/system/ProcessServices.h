#pragma once

#include "SystemTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What the desktop offers a process about itself and its session: CPU load,
// the login item, the default browser, staying awake, media access, the
// system version, opening system settings, and the process table with
// detached starts by argument list.
class ProcessServices
{
public:
    using Factory = ProcessServices *(*)();
    virtual ~ProcessServices();

    static ProcessServices *shared();
    static void install(Factory factory);
    // A test's back end in front of the installed one (not owned; null removes it).
    static void setOverride(ProcessServices *backend);

    // Percent of one CPU the process used since the previous call (the first
    // call: since the process started); -1 when it cannot be read.
    virtual float cpuLoad() = 0;
    // Adds or removes the program as started with the user's session.
    virtual bool setLoginItem(bool add, const QString &programPath) = 0;
    // The name of the application that opens the address; empty when none.
    virtual QString defaultBrowserName(const QString &url) = 0;
    // Keeps the session from idling while the process lives.
    virtual bool beginActivity(const QString &reason) = 0;
    virtual MediaAuthorization mediaAuthorization(MediaType type) = 0;
    // The answer arrives on any thread.
    virtual void requestMediaAccess(MediaType type, std::function<void(bool granted)> answer) = 0;
    virtual OsVersion systemVersion() = 0;
    // Opens a system-settings address (x-apple.systempreferences:...).
    virtual bool openSystemSettings(const QString &url) = 0;

    // The user's processes, in process-id order.
    virtual QList<ProcessEntry> processes() = 0;
    // Starts the program (absolute path) with the arguments, not waited for;
    // its process id or -1.
    virtual qint64 startDetached(const QString &program, const QStringList &arguments) = 0;
    // Asks the process to end when it still runs the executable.
    virtual bool terminate(qint64 pid, const QString &executablePath) = 0;
};
