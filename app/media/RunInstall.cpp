/*
 * Installs a package in stages on its own thread: list the archive, check the members, unpack into
 * a temporary folder, then move the top entries into the destination. A failure before the moves
 * leaves existing destination entries alone. The staging path is shared with other threads under
 * stagingLock, and the outcome is published through an atomic flag once install returns.
 */
#include "RunInstall.h"

#include "LogCategories.h"
#include "system/ArchiveMembers.h"
#include "system/BoundedUnpack.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

QString RunInstall::archiverProgram() { return QStringLiteral("/usr/bin/7za"); }

RunInstall::RunInstall(QObject *parent)
    : QThread(parent)
{
}

// Call before start: the install thread reads both paths without a lock.
void RunInstall::setParms(const QString &path, const QString &dstPath)
{
    pathInstall = path;
    dstPathInstall = dstPath;
    qCDebug(lcMedia).noquote() << QStringLiteral("RunInstall :: pathInstall = %1, dstPathInstall = %2").arg(path, dstPath);
}

QStringList RunInstall::listMembers(const QString &archive, bool *ok)
{
    QProcess lister;
    lister.start(archiverProgram(), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), archive});
    const bool finished = lister.waitForFinished(kArchiverTimeoutMs);
    QList<ArchiveMembers::Member> members;
    const bool read = ArchiveMembers::fromSevenZipListing(lister.readAllStandardOutput(), &members);
    QStringList names;
    for (const ArchiveMembers::Member &m : members)
        names << m.name;
    // Ok needs a readable listing, an exit within the timeout, a normal end and exit code 0. The
    // names read so far are returned even when it is false.
    if (ok)
        *ok = read && finished && lister.exitStatus() == QProcess::NormalExit && lister.exitCode() == 0;
    return names;
}

bool RunInstall::isUnsafeMember(const QString &member)
{
    return !ArchiveMembers::nameStaysInside(member);
}

// For "readme", "onnx/a", "onnx/b/x", "onnx/b/y" and "yolo/c" the sets hold 3 top entries, 2 in
// onnx and 1 in yolo, which gives 6. Sets are needed because a folder shows up once for each
// member below it.
int RunInstall::expectedEntries(const QStringList &members)
{
    QSet<QString> top, onnx, yolo;
    for (const QString &m : members) {
        // Backslashes count as separators too, and empty parts are skipped, so "onnx/" adds only a
        // top entry.
        const QStringList parts = QString(m).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        top.insert(parts.at(0));
        if (parts.size() >= 2 && parts.at(0) == QLatin1String("onnx"))
            onnx.insert(parts.at(1));
        if (parts.size() >= 2 && parts.at(0) == QLatin1String("yolo"))
            yolo.insert(parts.at(1));
    }
    return int(top.size() + onnx.size() + yolo.size());
}

QString RunInstall::stagingPath() const
{
    QMutexLocker lock(&stagingLock);
    return staging;
}

void RunInstall::setStagingPath(const QString &path)
{
    QMutexLocker lock(&stagingLock);
    staging = path;
}

void RunInstall::run()
{
    qCDebug(lcMedia) << "Thread ~ RunInstall()";
    // The flag keeps the previous run's result until install returns, so read it after the thread
    // has finished.
    ok = install();
}

bool RunInstall::install()
{
    QProcess lister;
    lister.start(archiverProgram(), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), pathInstall});
    const bool listed = lister.waitForFinished(kArchiverTimeoutMs) && lister.exitStatus() == QProcess::NormalExit
                        && lister.exitCode() == 0;
    QList<ArchiveMembers::Member> members;
    if (!listed || !ArchiveMembers::fromSevenZipListing(lister.readAllStandardOutput(), &members)) {
        qCWarning(lcMedia).noquote() << "RunInstall: cannot list" << pathInstall;
        return false;
    }
    // Plain files and folders inside the destination, within the size cap.
    const ArchiveMembers::Verdict verdict = ArchiveMembers::check(members);
    if (!verdict.accepted()) {
        qCWarning(lcMedia).noquote() << "RunInstall: refused" << verdict.reason;
        return false;
    }
    QDir destination(dstPathInstall);
    // cleanPath drops a trailing slash first: "/data/ai/" gives "/data", where absolutePath alone
    // would give "/data/ai" and put the staging folder inside the destination.
    const QString parent = QFileInfo(QDir::cleanPath(dstPathInstall)).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    // Beside the destination, so the final moves are renames on one file system.
    QTemporaryDir staging(parent + QStringLiteral("/.aipackage-XXXXXX"));
    if (!staging.isValid())
        return false;
    // The status thread counts the staging folder while it fills.
    setStagingPath(staging.path());
    // Each return after the path is published must go through done. It clears the path before the
    // local QTemporaryDir is destroyed and deletes the folder, so the path is withdrawn first. The
    // local staging hides the member of the same name.
    const auto done = [this](bool result) {
        setStagingPath(QString());
        return result;
    };
    const BoundedUnpack::Run run = BoundedUnpack::run(
        archiverProgram(),
        {QStringLiteral("x"), pathInstall, QStringLiteral("-o") + staging.path(), QStringLiteral("-aoa"), QStringLiteral("-y")},
        staging.path(), ArchiveMembers::declaredBytes(members), kArchiverTimeoutMs);
    if (run.result != BoundedUnpack::Result::Done) {
        qCWarning(lcMedia).noquote() << "RunInstall: the archiver failed:" << BoundedUnpack::describe(run);
        return done(false);
    }
    if (!destination.mkpath(QStringLiteral(".")))
        return done(false);
    const QDir unpacked(staging.path());
    bool moved = true;
    for (const QFileInfo &entry :
         unpacked.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Only top entries are moved, so an existing "onnx" folder is replaced as a whole and its
        // old contents are not merged.
        const QString target = destination.filePath(entry.fileName());
        // "-aoa": what the package brings replaces what is there.
        QFileInfo existing(target);
        // isDir follows links, so the isSymLink test keeps removeRecursively away from the folder
        // a link points to; only the link itself is removed. The second test is needed for broken
        // links, for which exists is false.
        if (existing.isDir() && !existing.isSymLink())
            QDir(target).removeRecursively();
        else if (existing.exists() || existing.isSymLink())
            QFile::remove(target);
        // The rename stands before "&& moved" so that one failure does not skip the remaining
        // entries. QFile::rename does not overwrite, hence the removal above.
        moved = QFile::rename(entry.absoluteFilePath(), target) && moved;
    }
    return done(moved);
}
