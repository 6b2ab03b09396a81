#include "LibraryHelper.h"

#include "LogCategories.h"
#include "system/Paths.h"
#include "RunInstall.h"
#include "RunStatus.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>

QString LibraryHelper::packageFolder() { return Paths::executableDir() + QStringLiteral("/OrbiconAIPackage/"); }

LibraryHelper::LibraryHelper(QObject *parent)
    : QObject(parent)
    , install(new RunInstall(this))
    , status(new RunStatus(this))
{
    connect(install, &RunInstall::stopGetStatus, status, &RunStatus::onStopGetStatus);
    RunInstall *installer = install;
    status->setStagingSource([installer] { return installer->stagingPath(); });
    connect(&pollTimer, &QTimer::timeout, this, &LibraryHelper::pollPackageInstall);
}

LibraryHelper::~LibraryHelper()
{
    install->wait();
    status->onStopGetStatus();
    status->wait();
}

bool LibraryHelper::deleteLibrary()
{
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
    QThread::sleep(1);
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
    pendingReport(0);
    deleteLibrary();
    bool listed = false;
    const int expected = RunInstall::expectedEntries(RunInstall::listMembers(archive, &listed));
    setParms(archive, destination, listed ? expected : 0);
    runStus();
    startInstall();
    pollsLeft = maxPolls;
    pollTimer.setInterval(pollMs);
    pollTimer.start();
    pollPackageInstall();
}

void LibraryHelper::pollPackageInstall()
{
    if (!pendingReport)
        return;
    const int progress = getStatus();
    pendingReport(progress);
    --pollsLeft;
    const bool done = progress > 98;
    // An install that ended without filling the folder will not fill it.
    const bool failed = install->isFinished() && !install->succeeded();
    if (!done && !failed && pollsLeft > 0)
        return;
    pollTimer.stop();
    stopInstall();
    const Report report = std::move(pendingReport);
    pendingReport = nullptr;
    const QString archive = pendingArchive;
    report(done ? -1 : -2);
    QFile::remove(archive);
}
