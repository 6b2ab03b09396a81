/*
 * Drives a firmware update from package check to transfer as a chain of timer ticks, queued calls
 * and signals, with m_status deciding what may start. A check goes from checkFirmwareFile through
 * the pool thread to onFileProcessingFinished, which returns to Idle on success. An update then
 * polls for the serial port, opens it and hands the file to the SerialUpdater, whose signals
 * supply progress and the final status. Failures and completed updates start the reset timer,
 * which leads back to Idle and clears the camera. The camera must therefore be set again before
 * the next check.
 */
#include "KespaZirFWUpdateManager.h"

#include "FirmwareFileProcessor.h"
#include "FirmwareUpdateTool.h"
#include "FwUpdaterLog.h"
#include "Logger.h"
#include "SerialUpdater.h"

#include <QMutexLocker>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

KespaZirFWUpdateManager::KespaZirFWUpdateManager(const FirmwareIntervals &intervals)
    : m_serialUpdater(new SerialUpdater(intervals)),
      m_deviceTable(new FirmwareUpdateTool),
      m_processor(std::make_unique<FirmwareFileProcessor>(intervals)),
      m_intervals(intervals)
{
    // Registered by name so that the status can be carried as an argument of queued signals.
    qRegisterMetaType<KespaZirFWUpdater::FirmwareUpdateStatus>("KespaZirFWUpdater::FirmwareUpdateStatus");
    // The status already starts as Idle, so this emits no statusChanged.
    resetUpdateStatus();
    SerialUpdater *serial = m_serialUpdater.data();
    connect(serial, &SerialUpdater::passMessage, this, [this](const QString &msg) {
        qCDebug(lcFwUpdater, "%s", qPrintable(msg));
        Logger::getInstance().log(msg);
    });
    connect(serial, &SerialUpdater::passProgress, this, &KespaZirFWUpdateManager::setProgress);
    connect(serial, &SerialUpdater::finishUpgrade, this, &KespaZirFWUpdateManager::onFinishUpgrade);
    connect(serial, &SerialUpdater::statusChanged, this, [this](KespaZirFWUpdater::FirmwareUpdateStatus s) {
        Logger::getInstance().log(QStringLiteral("Serial port Updater changed to: %1").arg(statusToString(s)));
        setStatus(s);
    });
    m_portCheckTimer.setInterval(m_intervals.portCheckMs);
    m_portCheckTimer.setSingleShot(false);
    connect(&m_portCheckTimer, &QTimer::timeout, this, &KespaZirFWUpdateManager::checkAndWaitForSerialPort);
    m_autoResetTimer.setSingleShot(true);
    connect(&m_autoResetTimer, &QTimer::timeout, this, &KespaZirFWUpdateManager::autoReset);
    // processFile runs on a pool thread. A signal emitted from there is queued by the automatic
    // connection, so the slot runs in this object's thread, where the timers may be started.
    connect(m_processor.get(), &FirmwareFileProcessor::processingFinished, this,
            &KespaZirFWUpdateManager::onFileProcessingFinished);
}

// Members are destroyed only after this body, and a QFuture does not wait in its own destructor.
// Without the wait the processor could be deleted while processFile still uses it.
KespaZirFWUpdateManager::~KespaZirFWUpdateManager()
{
    // The check's pool thread works on the processor.
    m_check.waitForFinished();
}

void KespaZirFWUpdateManager::log(const QString &text)
{
    Logger::getInstance().log(text);
}

QString KespaZirFWUpdateManager::statusToString(int status)
{
    switch (status) {
    case KespaZirFWUpdater::WriteFailed: return QStringLiteral("WriteFailed");
    case KespaZirFWUpdater::Failed: return QStringLiteral("Failed");
    case KespaZirFWUpdater::Idle: return QStringLiteral("Idle");
    case KespaZirFWUpdater::Updating: return QStringLiteral("Updating");
    case KespaZirFWUpdater::RebootWaiting: return QStringLiteral("RebootWaiting");
    case KespaZirFWUpdater::Completed: return QStringLiteral("Completed");
    // VerifyFailed keeps the text the log has always shown for it.
    default: return QStringLiteral("Unknown");
    }
}

// Setting the current status again does nothing: no log line and no signal.
void KespaZirFWUpdateManager::setStatus(FirmwareUpdateStatus status)
{
    QMutexLocker locker(&m_lock);
    if (status == m_status)
        return;
    m_status = status;
    log(QStringLiteral("FirmwareUpdateStatus changed to: %1").arg(statusToString(status)));
    emit statusChanged(status);
}

void KespaZirFWUpdateManager::setProgress(int progress)
{
    QMutexLocker locker(&m_lock);
    m_progress = progress;
}

void KespaZirFWUpdateManager::setErrorMessage(const QString &message)
{
    QMutexLocker locker(&m_lock);
    m_errorMessage = message;
}

KespaZirFWUpdateManager::FirmwareUpdateStatus KespaZirFWUpdateManager::getStatus() const
{
    QMutexLocker locker(&m_lock);
    return m_status;
}

int KespaZirFWUpdateManager::getProgress() const
{
    QMutexLocker locker(&m_lock);
    return m_progress;
}

QString KespaZirFWUpdateManager::getErrorMessage() const
{
    QMutexLocker locker(&m_lock);
    return m_errorMessage;
}

QString KespaZirFWUpdateManager::getRefusalReason() const
{
    QMutexLocker locker(&m_lock);
    return m_refusalReason;
}

// Returns to the starting state and stops both timers, so neither a pending port search nor a
// pending reset fires later. The refusal reason is kept, which leaves it readable after the
// automatic reset, until the next check clears or replaces it.
void KespaZirFWUpdateManager::resetUpdateStatus()
{
    setStatus(KespaZirFWUpdater::Idle);
    setProgress(0);
    setErrorMessage(QString());
    m_autoResetTimer.stop();
    m_portCheckTimer.stop();
    m_attempts = 0;
    m_camera = KespaCameraInfo();
    qCDebug(lcFwUpdater, "All timers reset, status set to Idle");
}

// Accepted only while Idle. The reset comes first because it clears m_camera; run after the
// assignments it would wipe them. The product identifier also selects the packet size and the
// serial support flag from the device table.
bool KespaZirFWUpdateManager::setCameraInfo(const KespaCameraInfo &info)
{
    if (m_status != KespaZirFWUpdater::Idle)
        return false;
    resetUpdateStatus();
    m_camera.vendorId = info.vendorId;
    m_camera.productId = info.productId;
    const quint16 productId = quint16(info.productId);
    m_camera.serialPortUpdateSupported = m_deviceTable->isSupportFWUpgradeCDC(productId);
    m_serialUpdater->setVIDPID(quint16(info.vendorId), productId);
    m_serialUpdater->setFirmwareChunkSize(m_deviceTable->getFirmwareChunkSizeType(productId));
    m_serialUpdater->setDeviceConnectType(SerialUpdater::Direct);
    m_serialUpdater->setUpdateType(SerialUpdater::CameraStandardUpdate);
    log(QStringLiteral("Camera info set"));
    return true;
}

// True means only that the check was accepted; the verdict comes later through
// firmwareCheckResult. An empty path or a status other than Idle returns false and sends no
// signal.
bool KespaZirFWUpdateManager::checkFirmwareFile(const QString &path)
{
    if (m_status != KespaZirFWUpdater::Idle) {
        log(QStringLiteral("Cannot check firmware file: Current status is not Idle"));
        return false;
    }
    if (path.isEmpty()) {
        log(QStringLiteral("Cannot check firmware file: Path is empty"));
        return false;
    }
    // Set before the work is queued, so that a second request arriving in between is already
    // turned away.
    setStatus(KespaZirFWUpdater::Updating);
    log(QStringLiteral("Starting firmware file check for: %1").arg(path));
    // Queued even on the same thread, so the caller has its return value before any result signal
    // can be emitted.
    QMetaObject::invokeMethod(this, [this, path] { onStartUpdateFirmware(path); }, Qt::QueuedConnection);
    return true;
}

// Starts the package check, not the transfer. The camera's key tells the processor which platform
// to expect; without camera info the product identifier is 0 and the key is "Unknown".
void KespaZirFWUpdateManager::onStartUpdateFirmware(const QString &path)
{
    {
        // The inner block releases the lock before setStatus takes it again; the mutex is not
        // recursive, so holding it longer would block this thread for good.
        QMutexLocker locker(&m_lock);
        m_refusalReason.clear();
    }
    const QString key = m_deviceTable ? m_deviceTable->getFirmwareType(quint16(m_camera.productId))
                                      : QStringLiteral("Unknown");
    if (!m_processor->setTargetFirmwareType(key)) {
        log(QStringLiteral("Failed to set target firmware type: ") + key);
        setStatus(KespaZirFWUpdater::Failed);
        startAutoResetTimer();
        emit firmwareCheckResult(false);
        return;
    }
    FirmwareFileProcessor *processor = m_processor.get();
    // The future is kept so that the destructor can wait for this run.
    m_check = QtConcurrent::run(QThreadPool::globalInstance(), [processor, path] { processor->processFile(path); });
}

// On success the status goes straight to Idle without a reset, so the camera info survives and
// startUpdateFirmware can follow at once. On failure it stays Failed until the reset timer fires.
// The result signal comes last, when status and refusal reason are already in place.
void KespaZirFWUpdateManager::onFileProcessingFinished(bool success, const QString &errorMessage)
{
    qCDebug(lcFwUpdater, "KespaZirFWUpdateManager::onFileProcessingFinished - Processing result: %s",
            success ? "Success" : "Failed");
    {
        QMutexLocker locker(&m_lock);
        m_refusalReason = success ? QString() : m_processor->lastRefusal();
    }
    if (success) {
        m_firmwarePath = m_processor->lastProcessedPath();
        setStatus(KespaZirFWUpdater::Idle);
    } else {
        setStatus(KespaZirFWUpdater::Failed);
        setErrorMessage(errorMessage);
        startAutoResetTimer();
    }
    emit firmwareCheckResult(success);
}

// True means that the port search has begun, not that a port was found. The attempt count restarts
// at 0, giving each update the full number of tries.
bool KespaZirFWUpdateManager::startUpdateFirmware(const QString &path)
{
    if (m_status != KespaZirFWUpdater::Idle)
        return false;
    setStatus(KespaZirFWUpdater::Updating);
    m_firmwarePath = path;
    m_attempts = 0;
    // A QTimer must be started in its own thread: called there, this runs directly, otherwise it
    // is queued.
    QMetaObject::invokeMethod(this, &KespaZirFWUpdateManager::startPortCheckTimer, Qt::AutoConnection);
    return true;
}

// The first look for the port comes one interval after the start, not immediately.
void KespaZirFWUpdateManager::startPortCheckTimer()
{
    m_portCheckTimer.start();
}

// Starting a running timer restarts it, so the delay counts from the latest end.
void KespaZirFWUpdateManager::startAutoResetTimer()
{
    m_autoResetTimer.start(m_intervals.autoResetMs);
}

// Runs once per timer tick. Ticks 1 to 11 without a port only count up; the twelfth finds old
// equal to 11, which is no longer below kPortAttempts - 1, and ends the search as Failed. A port
// found on the twelfth tick is still used.
void KespaZirFWUpdateManager::checkAndWaitForSerialPort()
{
    if (m_serialUpdater->findSerialPort()) {
        // The timer repeats, so it has to stop before the transfer, or later ticks would search
        // and start again.
        m_portCheckTimer.stop();
        executeUpdateFirmwareTask(m_firmwarePath);
        return;
    }
    const int old = m_attempts++;
    if (old < kPortAttempts - 1) {
        qCDebug(lcFwUpdater, "Serial port not found. Attempt %d of %d", m_attempts, kPortAttempts);
        return;
    }
    m_portCheckTimer.stop();
    setStatus(KespaZirFWUpdater::Failed);
    setErrorMessage(QStringLiteral("Failed to find serial port after 12 attempts"));
    qCDebug(lcFwUpdater, "Serial port not found after 12 attempts. Giving up.");
    startAutoResetTimer();
}

void KespaZirFWUpdateManager::executeUpdateFirmwareTask(const QString &path)
{
    // Common ending for both failures here: the port is released and the reset timer started, so
    // that the manager does not stay in Failed.
    const auto fail = [this](const QString &text) {
        setStatus(KespaZirFWUpdater::Failed);
        setErrorMessage(text);
        m_serialUpdater->closeAndRelease();
        startAutoResetTimer();
    };
    if (!m_serialUpdater->openSerialPort()) {
        qCDebug(lcFwUpdater, "Failed to open serial port");
        fail(QStringLiteral("Failed to open serial port"));
        return;
    }
    // When the transfer starts, nothing more happens here and the status stays Updating; progress
    // and outcome arrive through the SerialUpdater's signals.
    if (!m_serialUpdater->writeFileAndUpgrade(path))
        fail(QStringLiteral("Failed to start firmware update"));
}

// Turns the transfer's outcome into a final status: code 2 gives WriteFailed, 5 gives
// VerifyFailed, and any other, say 3, gives Failed with the number kept in the error message. The
// port is released here only on failure.
void KespaZirFWUpdateManager::onFinishUpgrade(bool success, int errorCode)
{
    if (success) {
        log(QStringLiteral("Serial port Updater Firmware update completed"));
        setStatus(KespaZirFWUpdater::Completed);
    } else {
        setErrorMessage(QStringLiteral("Serial port Updater failed with error code: %1").arg(errorCode));
        setStatus(errorCode == 2   ? KespaZirFWUpdater::WriteFailed
                  : errorCode == 5 ? KespaZirFWUpdater::VerifyFailed
                                   : KespaZirFWUpdater::Failed);
        m_serialUpdater->closeAndRelease();
    }
    startAutoResetTimer();
}

void KespaZirFWUpdateManager::autoReset()
{
    // Built before the reset, which would otherwise leave only Idle and 0 to report. The last
    // percent sign is literal: progress 40 reads "40%".
    const QString text = QStringLiteral("Executing autoReset. Current status: %1, Progress: %2%")
                             .arg(statusToString(getStatus()))
                             .arg(getProgress());
    qCDebug(lcFwUpdater, "%s", qPrintable(text));
    log(text);
    resetUpdateStatus();
}

// Only the support flag follows the argument. The two identifiers are those of the last
// setCameraInfo, or 0 after a reset.
KespaZirFWUpdateManager::KespaCameraInfo KespaZirFWUpdateManager::getCameraInfo(int productId)
{
    m_camera.serialPortUpdateSupported = isFWSerialPortUpdateSupported(productId);
    return m_camera;
}

QString KespaZirFWUpdateManager::getFirmwareType(int productId) const
{
    return m_deviceTable->getFirmwareType(quint16(productId));
}

bool KespaZirFWUpdateManager::isKespaDevice(int productId) const
{
    return m_deviceTable->isKespaDevice(FirmwareUpdateTool::kMakerVendorId, productId);
}

bool KespaZirFWUpdateManager::isFWSerialPortUpdateSupported(int productId) const
{
    return m_deviceTable->isSupportFWUpgradeCDC(quint16(productId));
}

// Narrower than isFWSerialPortUpdateSupported: 0x0830, a T935, is updated over serial transfer and
// passes there, but is not in this set. The set is built once, on the first call.
bool KespaZirFWUpdateManager::supportsComPortUpdate(int productId) const
{
    // The N21X and T413 rows.
    static const QSet<int> kIds = [] {
        QSet<int> ids;
        // deviceTable() returns its list by value, so the loop keeps a list of its own after the
        // temporary tool is gone.
        for (const FirmwareUpdateInfo &row : FirmwareUpdateTool().deviceTable()) {
            if (row.key == QLatin1String("N21X") || row.key == QLatin1String("T413"))
                ids.insert(row.productId);
        }
        return ids;
    }();
    return kIds.contains(productId);
}
