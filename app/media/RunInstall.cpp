#include "RunInstall.h"

#include "LogCategories.h"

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
    QStringList members;
    bool pastHeader = false;
    for (const QByteArray &raw : lister.readAllStandardOutput().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // The archive's own "Path =" comes before the line of dashes.
        if (line.startsWith(QLatin1String("----------")))
            pastHeader = true;
        else if (pastHeader && line.startsWith(QLatin1String("Path = ")))
            members << line.mid(7);
    }
    if (ok)
        *ok = finished && lister.exitStatus() == QProcess::NormalExit && lister.exitCode() == 0;
    return members;
}

bool RunInstall::isUnsafeMember(const QString &member)
{
    if (member.isEmpty() || member.startsWith(QLatin1Char('/')) || member.startsWith(QLatin1Char('\\')) ||
        (member.size() > 1 && member.at(1) == QLatin1Char(':')))
        return true;
    const QStringList parts = QString(member).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

int RunInstall::expectedEntries(const QStringList &members)
{
    QSet<QString> top, onnx, yolo;
    for (const QString &m : members) {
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
    ok = install();
}

bool RunInstall::install()
{
    bool listed = false;
    const QStringList members = listMembers(pathInstall, &listed);
    if (!listed) {
        qCWarning(lcMedia).noquote() << "RunInstall: cannot list" << pathInstall;
        return false;
    }
    for (const QString &m : members) {
        if (isUnsafeMember(m)) {
            qCWarning(lcMedia).noquote() << "RunInstall: refused member" << m;
            return false;
        }
    }
    QDir destination(dstPathInstall);
    const QString parent = QFileInfo(QDir::cleanPath(dstPathInstall)).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    // Beside the destination, so the final moves are renames on one file system.
    QTemporaryDir staging(parent + QStringLiteral("/.aipackage-XXXXXX"));
    if (!staging.isValid())
        return false;
    // The status thread counts the staging folder while it fills.
    setStagingPath(staging.path());
    const auto done = [this](bool result) {
        setStagingPath(QString());
        return result;
    };
    QProcess archiver;
    archiver.start(archiverProgram(), {QStringLiteral("x"), pathInstall, QStringLiteral("-o") + staging.path(),
                                       QStringLiteral("-aoa"), QStringLiteral("-y")});
    if (!archiver.waitForFinished(kArchiverTimeoutMs) || archiver.exitStatus() != QProcess::NormalExit ||
        archiver.exitCode() != 0) {
        archiver.kill();
        archiver.waitForFinished();
        qCWarning(lcMedia).noquote() << "RunInstall: the archiver failed" << archiver.exitCode();
        return done(false);
    }
    if (!destination.mkpath(QStringLiteral(".")))
        return done(false);
    const QDir unpacked(staging.path());
    bool moved = true;
    for (const QFileInfo &entry :
         unpacked.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = destination.filePath(entry.fileName());
        // "-aoa": what the package brings replaces what is there.
        QFileInfo existing(target);
        if (existing.isDir() && !existing.isSymLink())
            QDir(target).removeRecursively();
        else if (existing.exists() || existing.isSymLink())
            QFile::remove(target);
        moved = QFile::rename(entry.absoluteFilePath(), target) && moved;
    }
    return done(moved);
}
