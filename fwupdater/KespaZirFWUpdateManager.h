#pragma once

#include "FirmwareIntervals.h"
#include "KespaZirFWUpdater.h"
#include "KespaZirFWUpdaterGlobal.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <memory>

class FirmwareFileProcessor;
class FirmwareUpdateTool;
class SerialUpdater;

// The state machine behind the facade: status, progress and error message
// under one lock; requests only while Idle; the package check on the thread
// pool; the port search on a timer; the transfer's signals turned into
// statuses; Idle again 3000 ms after every end. Lives in the library's thread.
class KESPAZIRFWUPDATER_EXPORT KespaZirFWUpdateManager : public QObject
{
    Q_OBJECT
public:
    using FirmwareUpdateStatus = KespaZirFWUpdater::FirmwareUpdateStatus;
    using KespaCameraInfo = KespaZirFWUpdater::KespaCameraInfo;
    static constexpr int kPortAttempts = 12;

    explicit KespaZirFWUpdateManager(const FirmwareIntervals &intervals = FirmwareIntervals());
    ~KespaZirFWUpdateManager() override;

    void resetUpdateStatus();
    void setStatus(FirmwareUpdateStatus status);
    static QString statusToString(int status);
    void setProgress(int progress);
    void setErrorMessage(const QString &message);
    FirmwareUpdateStatus getStatus() const;
    int getProgress() const;
    QString getErrorMessage() const;
    // Why the last package check refused the package for what it holds;
    // empty when it did not.
    QString getRefusalReason() const;

    bool setCameraInfo(const KespaCameraInfo &info);
    bool checkFirmwareFile(const QString &path);
    bool startUpdateFirmware(const QString &path);

    KespaCameraInfo getCameraInfo(int productId);
    QString getFirmwareType(int productId) const;
    bool isKespaDevice(int productId) const;
    bool isFWSerialPortUpdateSupported(int productId) const;
    bool supportsComPortUpdate(int productId) const;

    // The parts, for callers that watch a transfer closely.
    QSharedPointer<SerialUpdater> serialUpdater() const { return m_serialUpdater; }
    int attemptCount() const { return m_attempts; }

signals:
    void statusChanged(KespaZirFWUpdater::FirmwareUpdateStatus newStatus);
    void firmwareCheckResult(bool isValid);

public slots:
    void autoReset();
    void executeUpdateFirmwareTask(const QString &path);
    void startPortCheckTimer();
    void startAutoResetTimer();
    void checkAndWaitForSerialPort();
    void onStartUpdateFirmware(const QString &path);
    void onFileProcessingFinished(bool success, const QString &errorMessage);

private:
    void onFinishUpgrade(bool success, int errorCode);
    void log(const QString &text);

    FirmwareUpdateStatus m_status = KespaZirFWUpdater::Idle;
    int m_progress = 0;
    QString m_errorMessage;
    QString m_refusalReason;
    mutable QMutex m_lock;
    KespaCameraInfo m_camera;
    QSharedPointer<SerialUpdater> m_serialUpdater;
    QSharedPointer<FirmwareUpdateTool> m_deviceTable;
    std::unique_ptr<FirmwareFileProcessor> m_processor;
    QTimer m_autoResetTimer;
    QTimer m_portCheckTimer;
    QString m_firmwarePath;
    int m_attempts = 0;
    const FirmwareIntervals m_intervals;
    // The running package check: waited for before the processor goes.
    QFuture<void> m_check;
};
