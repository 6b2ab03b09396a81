/*
 * Gives the platform strategies their common tools: a private work folder, a folder name for each
 * package, bounded unpacking with tar and the search for the firmware type. Unpacking first lists
 * the archive twice, checks the members and adds up their declared sizes; only then does tar
 * write, with that sum as its limit. m_refusal is set when the package's content is the reason for
 * failure and stays empty when a folder or a tool fails. Callers use this to tell the two apart.
 */
#include "FirmwareUnpackStrategy.h"

#include "FwUpdaterLog.h"
#include "Logger.h"
#include "system/ArchiveMembers.h"
#include "system/BoundedUnpack.h"
#include "system/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>

#include <unistd.h>

namespace {

const QString kTar = QStringLiteral("tar");

void log(const QString &text)
{
    Logger::getInstance().log(text);
}

} // namespace

FirmwareUnpackStrategy::FirmwareUnpackStrategy(const FirmwareIntervals &intervals) : m_intervals(intervals) {}

FirmwareUnpackStrategy::~FirmwareUnpackStrategy() = default;

// The effective user id in the name gives each user a separate folder. An empty result means no
// private folder could be had, and callers must then not unpack or clean up anything.
QString FirmwareUnpackStrategy::workFolder()
{
    // The system's temporary folder is shared by every user here: the
    // packages' folders go into one only we can enter.
    const QString dir = QDir::tempPath() + QStringLiteral("/KespaZirFWUpdater-%1").arg(::geteuid());
    return Paths::ensurePrivateDir(dir) ? dir : QString();
}

// Looks at fixed places and not along PATH, so the environment cannot choose the program. If
// neither is executable the first path is still returned, and the failure shows up when the
// process is started.
QString FirmwareUnpackStrategy::tarProgram()
{
    for (const char *path : {"/usr/bin/tar", "/bin/tar"}) {
        if (QFileInfo(QLatin1String(path)).isExecutable())
            return QLatin1String(path);
    }
    return QStringLiteral("/usr/bin/tar");
}

QString FirmwareUnpackStrategy::generateTempPath(const QString &file) const
{
    const QString folder = workFolder();
    if (folder.isEmpty())
        return QString();
    // The hash covers the text of the path, not the file's content: the same path leads to the
    // same folder even after the file has changed. It only serves to make a valid folder name of
    // fixed length.
    const QByteArray md5 = QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Md5).toHex();
    return folder + QStringLiteral("/firmware_update_") + QString::fromLatin1(md5);
}

bool FirmwareUnpackStrategy::runTar(const QStringList &arguments, QByteArray *standardOutput)
{
    const QString program = tarProgram();
    qCDebug(lcFwUpdater, "Executable path: %s", qPrintable(program));
    log(kTar + QStringLiteral(" command: ") + program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Messages and listings then do not vary with the user's language, which the parsing of the
    // member list relies on.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(m_intervals.tarStartMs)) {
        log(QStringLiteral("Failed to start ") + kTar + QStringLiteral(" process"));
        log(QStringLiteral("Error: ") + process.errorString());
        return false;
    }
    if (!process.waitForFinished(m_intervals.tarFinishMs)) {
        log(kTar + QStringLiteral(" process failed to finish within the timeout period"));
        process.kill();
        // kill() only asks for the end; this gives the process time to be gone before the QProcess
        // object is destroyed.
        process.waitForFinished(m_intervals.tarKillMs);
        log(QStringLiteral("Error: ") + process.errorString());
        return false;
    }
    const QByteArray out = process.readAllStandardOutput();
    // The exit code means nothing after a crash, so the exit status is looked at first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        log(QStringLiteral("Error: ") + kTar + QStringLiteral(" process exited with non-zero code: ")
            + QString::number(process.exitCode()));
        log(QStringLiteral("Standard Error Output: ") + QString::fromLocal8Bit(process.readAllStandardError()));
        log(QStringLiteral("Standard Output: ") + QString::fromLocal8Bit(out));
        return false;
    }
    // Written only on success, so after a false return the caller's array is unchanged.
    if (standardOutput)
        *standardOutput = out;
    return true;
}

// Judges listings already at hand without running tar. A listing that cannot be parsed returns
// false with rejected empty, so an empty name does not mean acceptance.
bool FirmwareUnpackStrategy::listingIsSafe(const QByteArray &names, const QByteArray &verbose, QString *rejected)
{
    if (rejected)
        rejected->clear();
    QList<ArchiveMembers::Member> members;
    if (!ArchiveMembers::fromTarListing(names, verbose, &members))
        return false;
    const ArchiveMembers::Verdict verdict = ArchiveMembers::check(members);
    if (rejected)
        *rejected = verdict.member;
    return verdict.accepted();
}

bool FirmwareUnpackStrategy::membersAreSafe(const QString &file, qint64 *declaredBytes)
{
    // Names as stored (-P keeps a leading "/"), and the same list with the
    // member types in the first column and the sizes in the third.
    QByteArray names;
    QByteArray verbose;
    // The second listing runs only if the first succeeded. Both are needed, since names and
    // details are read together. A failure here leaves m_refusal empty because it says nothing
    // about the content.
    if (!runTar({QStringLiteral("-tPf"), file}, &names)
        || !runTar({QStringLiteral("-tvPf"), file, QStringLiteral("--numeric-owner")}, &verbose))
        return false;
    QList<ArchiveMembers::Member> members;
    if (!ArchiveMembers::fromTarListing(names, verbose, &members)) {
        log(QStringLiteral("Error: Unable to read the member list of ") + file);
        // A list that cannot be read counts as a refusal: without it neither the names nor the
        // total size could be checked.
        m_refusal = QStringLiteral("unreadable member list");
        return false;
    }
    const ArchiveMembers::Verdict verdict = ArchiveMembers::check(members);
    if (!verdict.accepted()) {
        m_refusal = verdict.reason;
        log(QStringLiteral("Error: Rejected archive member: ") + verdict.member);
        log(QStringLiteral("Error: ") + verdict.reason);
        return false;
    }
    *declaredBytes = ArchiveMembers::declaredBytes(members);
    return true;
}

bool FirmwareUnpackStrategy::unzipFile(const QString &file, const QString &dir)
{
    // One strategy object serves many packages, so the reason left by the previous one has to go
    // first.
    m_refusal.clear();
    // mkpath() also succeeds for a folder that already exists. As the folder is made before the
    // members are checked, a refused package can leave an empty one, which processFile removes.
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        log(QStringLiteral("Error: Unable to create the folder for ") + file);
        return false;
    }
    qint64 declared = 0;
    // Must come before the extraction: it rejects unwanted members while nothing has been written,
    // and it supplies the size limit used below.
    if (!membersAreSafe(file, &declared))
        return false;
    const QString program = tarProgram();
    const QStringList arguments{QStringLiteral("-xvf"), file, QStringLiteral("-C"), dir};
    qCDebug(lcFwUpdater, "Executable path: %s", qPrintable(program));
    log(kTar + QStringLiteral(" command: ") + program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
    // No more than the listing declared is written.
    const BoundedUnpack::Run run = BoundedUnpack::run(program, arguments, dir, declared, m_intervals.tarFinishMs);
    switch (run.result) {
    case BoundedUnpack::Result::Done:
        break;
    case BoundedUnpack::Result::NotStarted:
        log(QStringLiteral("Failed to start ") + kTar + QStringLiteral(" process"));
        log(QStringLiteral("Error: ") + QString::fromLocal8Bit(run.standardError));
        return false;
    case BoundedUnpack::Result::TimedOut:
        log(kTar + QStringLiteral(" process failed to finish within the timeout period"));
        return false;
    case BoundedUnpack::Result::TooLarge:
        // The only outcome of the run that blames the package itself. The other failures concern
        // the process and leave m_refusal empty.
        m_refusal = BoundedUnpack::describe(run);
        log(QStringLiteral("Error: Rejected archive: ") + m_refusal);
        return false;
    case BoundedUnpack::Result::Failed:
        log(QStringLiteral("Error: ") + kTar + QStringLiteral(" process exited with non-zero code: ")
            + QString::number(run.exitCode));
        log(QStringLiteral("Standard Error Output: ") + QString::fromLocal8Bit(run.standardError));
        log(QStringLiteral("Standard Output: ") + QString::fromLocal8Bit(run.standardOutput));
        return false;
    }
    log(QStringLiteral("File uncompressed successfully to: ") + dir);
    qCDebug(lcFwUpdater, "Firmware file uncompressed successfully to: %s", qPrintable(dir));
    return true;
}

// Looks for the type anywhere in the script, ignoring case: for type N21X a line such as
// "model=n21x_a" is enough. It is a plain text search, and the script is not run.
bool FirmwareUnpackStrategy::verifyFirmwareContent(const QString &dir, const QString &type)
{
    const QString path = dir + QStringLiteral("/update/product.sh");
    QFile f(path);
    if (!f.exists()) {
        log(QStringLiteral("Error: update/product.sh file not found in unzipped directory"));
        return false;
    }
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log(QStringLiteral("Error: Unable to open update/product.sh file for reading"));
        return false;
    }
    const QString text = QTextStream(&f).readAll();
    f.close();
    // An empty key would be found in any text.
    if (!type.isEmpty() && text.contains(type, Qt::CaseInsensitive)) {
        log(QStringLiteral("Firmware type validated successfully"));
        return true;
    }
    log(QStringLiteral("Error: Firmware type mismatch. Firmware Type: ") + type);
    return false;
}
