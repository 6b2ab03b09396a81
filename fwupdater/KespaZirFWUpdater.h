#pragma once

#include "FirmwareIntervals.h"
#include "KespaZirFWUpdaterGlobal.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

class KespaZirFWUpdateManager;

// The firmware-update library's boundary: whether a camera belongs to the
// professional line, the package check, the serial update and its status.
// One instance per process; every object of the library lives in the thread
// of the first getInstance() call, which must run an event loop. Requests
// made from another thread are carried to that thread and wait there.
class KESPAZIRFWUPDATER_EXPORT KespaZirFWUpdater : public QObject
{
    Q_OBJECT
public:
    enum FirmwareUpdateStatus : int {
        VerifyFailed = -3,
        WriteFailed = -2,
        Failed = -1,
        Idle = 0,
        Updating = 1,
        RebootWaiting = 2,
        Completed = 3,
    };
    Q_ENUM(FirmwareUpdateStatus)

    struct KespaCameraInfo
    {
        qint32 vendorId = 0;
        qint32 productId = 0;
        bool serialPortUpdateSupported = false;
    };

    static KespaZirFWUpdater *getInstance();
    // The waits of the instance; only before the first getInstance().
    static void setInstanceIntervals(const FirmwareIntervals &intervals);

    KespaZirFWUpdater();
    ~KespaZirFWUpdater() override;

    bool setCameraInfo(const KespaCameraInfo &info);
    KespaCameraInfo getCameraInfo(int productId);
    QString getFirmwareType(int productId);
    bool isKespaDevice(int productId);
    bool supportsComPortUpdate(int productId);
    bool isFWSerialPortUpdateSupported(int productId);
    bool checkFirmwareFile(const QString &path);
    bool startUpdateFirmware(const QString &path);
    bool isBusy() const;
    FirmwareUpdateStatus getStatus() const;
    int getProgress() const;
    // Why the last firmware check refused the package for what it holds
    // (links, names leaving the folder, its size); empty when it did not.
    QString getRefusalReason() const;

signals:
    void firmwareCheckResult(bool isValid);

private:
    template <typename F> bool onLibraryThread(F request);

    QSharedPointer<KespaZirFWUpdateManager> m_manager;
};

Q_DECLARE_METATYPE(KespaZirFWUpdater::KespaCameraInfo)
