/*
 * Runs a package install as a chain of steps on the owner's thread, with the slow work elsewhere.
 * startPackageInstall clears the old files, has a worker count the archive's entries, then starts
 * the folder watcher and the archiver and polls the progress by timer. The poll that sees success,
 * failure or the last allowed try stops the timer, and the final report waits until both threads
 * have ended. installPackage wraps the same chain in a local event loop. The run number ties each
 * delayed step to its install.
 */
#include "LibraryHelper.h"

#include "LogCategories.h"
#include "system/Paths.h"
#include "RunInstall.h"
#include "RunStatus.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent>

QString LibraryHelper::packageFolder() { return Paths::executableDir() + QStringLiteral("/OrbiconAIPackage/"); }

LibraryHelper::LibraryHelper(QObject *parent)
    : QObject(parent)
    , install(new RunInstall(this))
    , status(new RunStatus(this))
{
    connect(install, &RunInstall::stopGetStatus, status, &RunStatus::onStopGetStatus);
    RunInstall *installer = install;
    // Passed as a function, so the path is read from the installer when it is asked for, not fixed
    // at construction.
    status->setStagingSource([installer] { return installer->stagingPath(); });
    connect(&pollTimer, &QTimer::timeout, this, &LibraryHelper::pollPackageInstall);
}

LibraryHelper::~LibraryHelper()
{
    // Destroying a QThread that still runs aborts the program, so both are waited for here: the
    // archiver first, then the watcher, once it has been told to stop.
    install->wait();
    status->onStopGetStatus();
    status->wait();
}

bool LibraryHelper::deleteLibrary()
{
    // The removal is recursive, so a path without this folder name and its slash is refused. That
    // includes the empty path before the first setParms.
    if (!dstPath.contains(QLatin1String("OrbiconAIPackage/"))) {
        qCDebug(lcMedia).noquote() << "Delete Library Error : " + dstPath;
        return false;
    }
    qCDebug(lcMedia) << "Delete original library files.";
    return QDir(dstPath).removeRecursively();
}

void LibraryHelper::setParms(const QString &archive, const QString &destination, int expectedEntries)
{
    path = archive;
    dstPath = destination;
    qCDebug(lcMedia).noquote() << QStringLiteral("setParms :: path = %1, dstPath = %2").arg(archive, destination);
    install->setParms(archive, destination);
    status->setParms(archive, destination, expectedEntries);
}

void LibraryHelper::runStus()
{
    qCDebug(lcMedia) << "LibraryHelper::runStus()::start";
    status->start(QThread::InheritPriority);
}

void LibraryHelper::startInstall()
{
    qCDebug(lcMedia) << "LibraryHelper::startInstall()::start";
    install->start(QThread::InheritPriority);
}

int LibraryHelper::getStatus() const { return status->progress(); }

void LibraryHelper::stopInstall()
{
    // Blocks until the archiver has ended by itself; nothing here interrupts it. The progress is
    // reset last, when the watcher can no longer change it.
    qCDebug(lcMedia) << "LibraryHelper::startInstall()::wait";
    install->wait();
    emit install->stopGetStatus();
    qCDebug(lcMedia) << "LibraryHelper::runStatus()::wait";
    status->wait();
    qCDebug(lcMedia) << "LibraryHelper::startInstall()::exit";
    status->resetProgress();
}

bool LibraryHelper::installSucceeded() const { return install->succeeded(); }

void LibraryHelper::installPackage(const QString &archive, bool downloadOk, const QString &destination,
                                   const Report &report, int maxPolls, int pollMs)
{
    if (!downloadOk) {
        report(-2);
        return;
    }
    QEventLoop loop;
    // Needed because quit() has no effect on a loop that is not running yet: a final report that
    // came before exec() would otherwise leave the loop waiting forever.
    bool ended = false;
    startPackageInstall(archive, destination,
                        [&](int progress) {
                            report(progress);
                            if (progress < 0) {
                                ended = true;
                                loop.quit();
                            }
                        },
                        maxPolls, pollMs);
    if (!ended)
        loop.exec();
}

void LibraryHelper::startPackageInstall(const QString &archive, const QString &destination, const Report &report,
                                        int maxPolls, int pollMs)
{
    pendingReport = report;
    pendingArchive = archive;
    installing = true;
    // A listing, delayed start or thread end that captured an older number sees the difference and
    // does nothing.
    const quint64 run = ++installRun;
    pendingReport(0);
    deleteLibrary();
    pollsLeft = maxPolls;
    pollTimer.setInterval(pollMs);
    // The archiver lists a large package for minutes: on a worker, the
    // rest follows here when it is done.
    auto *listing = new QFutureWatcher<int>(this);
    connect(listing, &QFutureWatcher<int>::finished, this, [this, listing, run, archive, destination] {
        listing->deleteLater();
        if (run != installRun)
            return;
        setParms(archive, destination, listing->result());
        // The folder watcher a second after the listing, the archiver with
        // it, as the blocking form had them.
        QTimer::singleShot(kStatusDelayMs, this, [this, run] {
            if (run != installRun)
                return;
            runStus();
            startInstall();
            // The timer must be started before the direct poll, which returns at once while the
            // timer is inactive.
            pollTimer.start();
            pollPackageInstall();
        });
    });
    listing->setFuture(QtConcurrent::run([archive] {
        bool listed = false;
        const int expected = RunInstall::expectedEntries(RunInstall::listMembers(archive, &listed));
        return listed ? expected : 0;
    }));
}

void LibraryHelper::pollPackageInstall()
{
    if (!pendingReport || !pollTimer.isActive())
        return;
    const int progress = getStatus();
    pendingReport(progress);
    --pollsLeft;
    // A progress of 99 counts as done, 98 does not.
    const bool done = progress > 98;
    // An install that ended without filling the folder will not fill it.
    const bool failed = install->isFinished() && !install->succeeded();
    // With the default values the first poll comes at once and the 500th after 499 intervals of
    // 500 ms, so an install is given up after about 250 seconds.
    if (!done && !failed && pollsLeft > 0)
        return;
    pollTimer.stop();
    // The threads end on their own time (the archiver has its own limit);
    // the result is reported once both have, without waiting for them here.
    emit install->stopGetStatus();
    const quint64 run = installRun;
    const auto finish = [this, run, done] {
        // Runs up to three times for one install, but goes on only when both threads have ended
        // and the report has not yet been given.
        if (run != installRun || !pendingReport || !install->isFinished() || !status->isFinished())
            return;
        disconnect(installEnded);
        disconnect(statusEnded);
        qCDebug(lcMedia) << "LibraryHelper::startInstall()::exit";
        status->resetProgress();
        installing = false;
        // The report and the archive path are taken out of the members first, so a callback that
        // starts another install can set them anew without losing them here.
        const Report report = std::move(pendingReport);
        pendingReport = nullptr;
        const QString archive = pendingArchive;
        report(done ? -1 : -2);
        QFile::remove(archive);
    };
    disconnect(installEnded);
    disconnect(statusEnded);
    installEnded = connect(install, &QThread::finished, this, finish);
    statusEnded = connect(status, &QThread::finished, this, finish);
    // If both threads ended before the connections were made, no signal will come, so this direct
    // call gives the report.
    finish();
}
