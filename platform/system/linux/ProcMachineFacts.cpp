/*
 * Answers questions about the hardware anew on each call, the processor name by parsing a cpuinfo
 * text and the numbers through sysconf. What cannot be read comes back as an empty string or 0.
 */
#include "ProcMachineFacts.h"

#include <QFile>

#include <unistd.h>

ProcMachineFacts::ProcMachineFacts(const QString &cpuInfoPath) : m_cpuInfoPath(cpuInfoPath) {}

QString ProcMachineFacts::modelName(const QByteArray &cpuInfo)
{
    for (const QByteArray &line : cpuInfo.split('\n')) {
        const int colon = line.indexOf(':');
        // Only the first colon splits the line, so "model name : X: 2 GHz" yields "X: 2 GHz".
        // Lines without a colon give -1 and are skipped.
        if (colon > 0 && line.left(colon).trimmed() == "model name")
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return QString();
}

QString ProcMachineFacts::cpuBrand()
{
    QFile file(m_cpuInfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // /proc files report no size: read to the end.
    return modelName(file.readAll());
}

qint64 ProcMachineFacts::physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Both factors are widened first, because the product can overflow a 32-bit long.
    return qint64(pages) * qint64(pageSize);
}

int ProcMachineFacts::onlineProcessors()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 0;
}

int ProcMachineFacts::configuredProcessors()
{
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    return count > 0 ? int(count) : 0;
}
