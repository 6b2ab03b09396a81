#pragma once

#include "system/MachineFacts.h"

// The machine as Linux tells it: the first "model name" of /proc/cpuinfo,
// memory and processor counts from sysconf.
class ProcMachineFacts : public MachineFacts
{
public:
    explicit ProcMachineFacts(const QString &cpuInfoPath = QStringLiteral("/proc/cpuinfo"));

    QString cpuBrand() override;
    qint64 physicalMemoryBytes() override;
    int onlineProcessors() override;
    int configuredProcessors() override;

    // The value of the first "model name" line of a cpuinfo text.
    static QString modelName(const QByteArray &cpuInfo);

private:
    const QString m_cpuInfoPath;
};
