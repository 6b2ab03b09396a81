/*
 * Measures processor load from /proc/stat. A timer calls updateInfo, which parses the text into
 * counters; takeSample compares them with the previous sample and publishes the figure in an
 * atomic, so readers need no lock. The lock guards the previous sample and the start of the timer.
 */
#include "SystemInfo.h"

#include "cmio/CmioDispatch.h"

#include <QFile>
#include <QList>

#include <cstdio>

#include <unistd.h>

SystemInfo *SystemInfo::shared()
{
    static SystemInfo *info = new SystemInfo; // lives for the host process
    return info;
}

void SystemInfo::startCpuListening()
{
    std::lock_guard<std::mutex> guard(m_cpuUsageLock);
    // An existing timer marks the work as started, so repeated calls neither add a second timer
    // nor change the processor count.
    if (m_updateTimer)
        return;
    const long n = ::sysconf(_SC_NPROCESSORS_CONF);
    m_numCPUs = n > 0 ? unsigned(n) : 1;
    // Its own timer thread: a host may run no event loop. The first tick
    // is one interval on, as a repeating timer's is.
    m_updateTimer = CmioTimerSource::create(3000000000ull, [this] { updateInfo(); });
    m_updateTimer->resume(3000000000ull);
}

// Packs four counters per row in file order: "cpu0 100 5 30 800" becomes 100, 30, 800, 5. The
// summary row "cpu " is skipped because no digit follows the name, and rows with fewer than four
// counters are dropped.
QVector<qint64> SystemInfo::parseProcStat(const QByteArray &text)
{
    QVector<qint64> out;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith("cpu") || line.size() < 4 || line.at(3) < '0' || line.at(3) > '9')
            continue;
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 5)
            continue;
        // user, nice, system, idle in the file; user, system, idle, nice here.
        out << f.at(1).toLongLong() << f.at(3).toLongLong() << f.at(4).toLongLong() << f.at(2).toLongLong();
    }
    return out;
}

// With counters 30, 20, 140, 10 after 10, 10, 100, 0, the busy part is 20 + 10 + 10 = 40 of 80, or
// 0.5, which adds 6.25 to the result.
float SystemInfo::evaluate(const QVector<qint64> &cpu, const QVector<qint64> &prev, unsigned numCPUs)
{
    float sum = 0;
    for (unsigned i = 0; i < numCPUs && int(4 * i + 3) < cpu.size(); ++i) {
        const int b = int(4 * i);
        qint64 inUse, total;
        if (int(b + 3) < prev.size()) {
            inUse = (cpu[b] - prev[b]) + (cpu[b + 1] - prev[b + 1]) + (cpu[b + 3] - prev[b + 3]);
            total = inUse + (cpu[b + 2] - prev[b + 2]);
        } else {
            inUse = cpu[b] + cpu[b + 1] + cpu[b + 3];
            total = inUse + cpu[b + 2];
        }
        // Two samples with equal counters give a total of 0; skipping them avoids a division by
        // zero.
        if (total != 0)
            sum += float(inUse) / float(total);
    }
    return sum * 100.0f * 0.125f;
}

void SystemInfo::takeSample(const QVector<qint64> &cpuInfo)
{
    float result;
    {
        std::lock_guard<std::mutex> guard(m_cpuUsageLock);
        result = evaluate(cpuInfo, m_prevCpuInfo, m_numCPUs);
        m_prevCpuInfo = cpuInfo;
    }
    m_totalCPUInUse = result;
}

// If the file cannot be read or holds no usable row, the last figure and the previous sample both
// stay as they were.
void SystemInfo::updateInfo()
{
    QFile stat(QStringLiteral("/proc/stat"));
    const QVector<qint64> sample = stat.open(QIODevice::ReadOnly) ? parseProcStat(stat.readAll()) : QVector<qint64>();
    if (sample.isEmpty()) {
        std::printf("Error!\n");
        std::fflush(stdout);
        return;
    }
    takeSample(sample);
}
