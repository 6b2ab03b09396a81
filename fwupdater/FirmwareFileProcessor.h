#pragma once

#include "FirmwareIntervals.h"
#include "KespaZirFWUpdaterGlobal.h"

#include <QObject>
#include <QString>

#include <memory>

class FirmwareUnpackStrategy;

// Checks that a firmware package is meant for the camera's platform: unpacks
// it with the platform's strategy and looks for the key in update/product.sh.
// setTargetFirmwareType runs in the library's thread, processFile on a pool
// thread while no other check runs; each check ends in one processingFinished.
class KESPAZIRFWUPDATER_EXPORT FirmwareFileProcessor : public QObject
{
    Q_OBJECT
public:
    explicit FirmwareFileProcessor(const FirmwareIntervals &intervals = FirmwareIntervals());
    ~FirmwareFileProcessor() override;

    bool setTargetFirmwareType(const QString &type);
    void processFile(const QString &path);
    void cleanupOldTempFiles();
    bool isValidUpdateFile(const QString &path) const;

    QString lastProcessedPath() const { return m_lastProcessedPath; }
    QString targetType() const { return m_targetType; }
    // Why the last check refused the package for what it holds (links,
    // names leaving the folder, its size); empty otherwise. Set before
    // processingFinished.
    QString lastRefusal() const { return m_lastRefusal; }

signals:
    void processingFinished(bool success, const QString &errorMessage);

private:
    QString m_lastProcessedPath;
    QString m_targetType;
    QString m_lastRefusal;
    std::shared_ptr<FirmwareUnpackStrategy> m_strategy;
    const FirmwareIntervals m_intervals;
};
