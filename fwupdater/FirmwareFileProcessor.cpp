/*
 * Decides whether a firmware package fits the selected platform. The target type selects an unpack
 * strategy, and a check then clears old unpack folders, tests that the file can be read, lets the
 * strategy unpack it and searches the result for the type. The type has to be set first, since a
 * check without a strategy fails at the unpacking step. The outcome is stored in the members
 * before the signal goes out, so a receiver can read them at once.
 */
#include "FirmwareFileProcessor.h"

#include "FirmwareUnpackStrategy.h"
#include "FwUpdaterLog.h"
#include "Logger.h"
#include "N21XUnpackStrategy.h"
#include "T413UnpackStrategy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void log(const QString &text)
{
    Logger::getInstance().log(text);
}

} // namespace

FirmwareFileProcessor::FirmwareFileProcessor(const FirmwareIntervals &intervals) : m_intervals(intervals) {}

FirmwareFileProcessor::~FirmwareFileProcessor() = default;

bool FirmwareFileProcessor::setTargetFirmwareType(const QString &type)
{
    // The strategy is tested too because an unknown type is also remembered, but without one.
    // Asking for it again must fail again and not count as unchanged.
    if (type == m_targetType && m_strategy) {
        log(QStringLiteral("Target firmware type unchanged: ") + type);
        return true;
    }
    m_targetType = type;
    if (type == QLatin1String("N21X")) {
        m_strategy = std::make_shared<N21XUnpackStrategy>(m_intervals);
        log(QStringLiteral("Set unpack strategy to N21X"));
        return true;
    }
    if (type == QLatin1String("T413")) {
        m_strategy = std::make_shared<T413UnpackStrategy>(m_intervals);
        log(QStringLiteral("Set unpack strategy to T413"));
        return true;
    }
    log(QStringLiteral("Unknown firmware type: ") + type);
    // Dropping the former strategy keeps a package from being unpacked by the rules of the
    // previously selected platform.
    m_strategy.reset();
    return false;
}

bool FirmwareFileProcessor::isValidUpdateFile(const QString &path) const
{
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    f.close();
    return true;
}

void FirmwareFileProcessor::cleanupOldTempFiles()
{
    const QString folder = FirmwareUnpackStrategy::workFolder();
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    // QDir::System makes dangling links appear in the list as well, so they can be removed.
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("firmware_update_*")},
                                                    QDir::AllEntries | QDir::System | QDir::Hidden
                                                        | QDir::NoDotAndDotDot,
                                                    QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // A link is removed itself, never what it points to.
        if (entry.isSymLink()) {
            QFile::remove(entry.filePath());
        } else if (entry.isDir()) {
            // isDir() follows links, which is why the link test comes first. A plain file with a
            // matching name is left alone.
            qCDebug(lcFwUpdater, "Attempting to remove old temp directory: %s", qPrintable(entry.absoluteFilePath()));
            QDir(entry.absoluteFilePath()).removeRecursively();
        }
    }
}

void FirmwareFileProcessor::processFile(const QString &path)
{
    cleanupOldTempFiles();
    log(QStringLiteral("Starting to process file: ") + path);
    QString error;
    QString dir;
    // Cleared before the first test, so a file that cannot be read does not report the refusal of
    // an earlier package.
    m_lastRefusal.clear();
    if (!isValidUpdateFile(path)) {
        error = QStringLiteral("Invalid update file - ") + path;
    } else if (!m_strategy || !m_strategy->unpackFirmware(path, dir)) {
        // The message is the same for a missing strategy and a failed unpacking. Only the latter
        // can add a refusal reason, which stays empty if the tool and not the content was the
        // cause.
        error = QStringLiteral("Failed to extract update file - ") + path;
        if (m_strategy)
            m_lastRefusal = m_strategy->refusalReason();
        // Nothing of a refused package stays unpacked.
        if (!dir.isEmpty())
            QDir(dir).removeRecursively();
    } else {
        log(QStringLiteral("Starting validation of unzipped firmware files"));
        if (!m_strategy->verifyFirmwareContent(dir, m_targetType))
            error = QStringLiteral("Invalid file contents");
    }
    if (error.isEmpty()) {
        // Changes only on success: after a failed check the path of the last accepted package
        // remains.
        m_lastProcessedPath = path;
        log(QStringLiteral("File processing completed successfully: ") + path);
        emit processingFinished(true, QString());
        return;
    }
    log(QStringLiteral("Error: ") + error);
    emit processingFinished(false, error);
}
