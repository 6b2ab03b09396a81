#include "FirmwareUnpackStrategy.h"

#include "FwUpdaterLog.h"
#include "Logger.h"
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

QList<QByteArray> outputLines(const QByteArray &output)
{
    QList<QByteArray> lines = output.split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

FirmwareUnpackStrategy::FirmwareUnpackStrategy(const FirmwareIntervals &intervals) : m_intervals(intervals) {}

FirmwareUnpackStrategy::~FirmwareUnpackStrategy() = default;

QString FirmwareUnpackStrategy::workFolder()
{
    // The system's temporary folder is shared by every user here: the
    // packages' folders go into one only we can enter.
    const QString dir = QDir::tempPath() + QStringLiteral("/KespaZirFWUpdater-%1").arg(::geteuid());
    return Paths::ensurePrivateDir(dir) ? dir : QString();
}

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
        process.waitForFinished(m_intervals.tarKillMs);
        log(QStringLiteral("Error: ") + process.errorString());
        return false;
    }
    const QByteArray out = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        log(QStringLiteral("Error: ") + kTar + QStringLiteral(" process exited with non-zero code: ")
            + QString::number(process.exitCode()));
        log(QStringLiteral("Standard Error Output: ") + QString::fromLocal8Bit(process.readAllStandardError()));
        log(QStringLiteral("Standard Output: ") + QString::fromLocal8Bit(out));
        return false;
    }
    if (standardOutput)
        *standardOutput = out;
    return true;
}

bool FirmwareUnpackStrategy::listingIsSafe(const QByteArray &names, const QByteArray &verbose, QString *rejected)
{
    if (rejected)
        rejected->clear();
    const QList<QByteArray> nameLines = outputLines(names);
    const QList<QByteArray> typeLines = outputLines(verbose);
    if (nameLines.size() != typeLines.size())
        return false;
    for (int i = 0; i < nameLines.size(); ++i) {
        const QString name = QString::fromLocal8Bit(nameLines.at(i));
        const char type = typeLines.at(i).isEmpty() ? '?' : typeLines.at(i).at(0);
        const bool plain = type == '-' || type == 'd';
        const bool escapes = name.startsWith(QLatin1Char('/'))
                             || name.split(QLatin1Char('/')).contains(QStringLiteral(".."));
        if (!plain || escapes) {
            if (rejected)
                *rejected = name;
            return false;
        }
    }
    return true;
}

bool FirmwareUnpackStrategy::membersAreSafe(const QString &file)
{
    // Names as stored (-P keeps a leading "/"), and the same list with the
    // member types in the first column.
    QByteArray names;
    QByteArray verbose;
    if (!runTar({QStringLiteral("-tPf"), file}, &names) || !runTar({QStringLiteral("-tvPf"), file}, &verbose))
        return false;
    QString rejected;
    if (listingIsSafe(names, verbose, &rejected))
        return true;
    if (rejected.isEmpty())
        log(QStringLiteral("Error: Unable to read the member list of ") + file);
    else
        log(QStringLiteral("Error: Rejected archive member: ") + rejected);
    return false;
}

bool FirmwareUnpackStrategy::unzipFile(const QString &file, const QString &dir)
{
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        log(QStringLiteral("Error: Unable to create the folder for ") + file);
        return false;
    }
    if (!membersAreSafe(file))
        return false;
    if (!runTar({QStringLiteral("-xvf"), file, QStringLiteral("-C"), dir}, nullptr))
        return false;
    log(QStringLiteral("File uncompressed successfully to: ") + dir);
    qCDebug(lcFwUpdater, "Firmware file uncompressed successfully to: %s", qPrintable(dir));
    return true;
}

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
