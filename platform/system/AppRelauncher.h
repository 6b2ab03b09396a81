#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starts the application again after an update has replaced it, and quits
// the running one: a detached /bin/sh runs a fixed script that waits 10 s
// (the running application has ended by then) and then runs the program,
// whose path and "-noweb" reach the script as its arguments only. Stands in
// for the desktop's quit-and-relaunch script. Any thread.
class AppRelauncher
{
public:
    static QString shellProgram();
    static QString script();
    // The arguments of /bin/sh for the program.
    static QStringList shellArguments(const QString &program);

    // False when the shell could not be started.
    static bool relaunch(const QString &program);
    // Ends the application's event loop, after delayMs, on its own thread.
    static void quitApplication(int delayMs = 0);

    // Tests see the starts and quits instead (null restores the real ones).
    using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;
    using Quitter = std::function<void(int delayMs)>;
    static void setStarter(Starter starter);
    static void setQuitter(Quitter quitter);
};
