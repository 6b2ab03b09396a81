/*
 * Relaunching and quitting each copy their hook under one shared mutex, then call the copy or,
 * when it is null, the real Qt path. The lock is released before the call, so a hook may itself
 * set hooks without deadlock.
 */
#include "AppRelauncher.h"

#include <QCoreApplication>
#include <QMutex>
#include <QProcess>
#include <QTimer>

namespace {

QMutex hooksMutex;
AppRelauncher::Starter starterHook;
AppRelauncher::Quitter quitterHook;

} // namespace

QString AppRelauncher::shellProgram() { return QStringLiteral("/bin/sh"); }

// After "-c" and the script, sh takes the next argument as $0 and the rest as "$@", so exec runs
// the program with -noweb. The quotes keep a path with spaces in one piece.
QString AppRelauncher::script() { return QStringLiteral("sleep 10; exec \"$0\" \"$@\""); }

QStringList AppRelauncher::shellArguments(const QString &program)
{
    return {QStringLiteral("-c"), script(), program, QStringLiteral("-noweb")};
}

bool AppRelauncher::relaunch(const QString &program)
{
    Starter starter;
    {
        QMutexLocker locker(&hooksMutex);
        starter = starterHook;
    }
    if (starter)
        return starter(shellProgram(), shellArguments(program));
    return QProcess::startDetached(shellProgram(), shellArguments(program));
}

void AppRelauncher::quitApplication(int delayMs)
{
    Quitter quitter;
    {
        QMutexLocker locker(&hooksMutex);
        quitter = quitterHook;
    }
    if (quitter) {
        quitter(delayMs);
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The timer and the quit belong to the application's thread.
    QMetaObject::invokeMethod(
        app, [app, delayMs] { QTimer::singleShot(delayMs, app, &QCoreApplication::quit); }, Qt::QueuedConnection);
}

void AppRelauncher::setStarter(Starter starter)
{
    QMutexLocker locker(&hooksMutex);
    starterHook = std::move(starter);
}

void AppRelauncher::setQuitter(Quitter quitter)
{
    QMutexLocker locker(&hooksMutex);
    quitterHook = std::move(quitter);
}
