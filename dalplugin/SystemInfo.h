#pragma once

#include <QByteArray>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

class CmioTimerSource;

// The machine's total CPU use, sampled every 3 s from the per-processor
// counters (user, system, idle, nice) on a timer of its own. The figure
// is the sum of the processors' busy fractions in percent divided by the
// fixed number 8, not by the processor count.
class SystemInfo
{
public:
    static SystemInfo *shared();

    // Reads the processor count and starts the 3 s timer (once).
    void startCpuListening();
    // One sample from the kernel's counters.
    void updateInfo();
    float totalCPUInUse() const { return m_totalCPUInUse.load(); }
    unsigned numCPUs() const { return m_numCPUs; }

    // Four counters per processor (64-bit: 32 bits wrap within weeks) from /proc/stat text ("cpuN" rows).
    static QVector<qint64> parseProcStat(const QByteArray &text);
    // The figure of a sample against the one before (none: since boot).
    static float evaluate(const QVector<qint64> &cpuInfo, const QVector<qint64> &prevCpuInfo, unsigned numCPUs);
    // Feeds one sample as updateInfo does (tests).
    void takeSample(const QVector<qint64> &cpuInfo);

private:
    SystemInfo() = default;

    std::mutex m_cpuUsageLock;
    QVector<qint64> m_prevCpuInfo;
    unsigned m_numCPUs = 1;
    std::atomic<float> m_totalCPUInUse {0};
    std::shared_ptr<CmioTimerSource> m_updateTimer;
};
