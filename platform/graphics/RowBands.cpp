#include "RowBands.h"

#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace RowBands {

namespace {

// Below this a frame is not worth handing over (about 320 x 240).
constexpr long long kMinPixels = 76800;
// Memory bandwidth, not cores, is the limit past a few bands.
constexpr int kMaxBands = 4;

std::atomic<int> g_limit {0};

int defaultBands()
{
    static const int n = std::max(1, std::min(kMaxBands, QThread::idealThreadCount()));
    return n;
}

QThreadPool &pool()
{
    // Kept apart from the global pool, whose tasks may wait on each other.
    static QThreadPool *p = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(kMaxBands - 1);
        threads->setExpiryTimeout(-1);
        return threads;
    }();
    return *p;
}

} // namespace

int bandCount()
{
    const int limit = g_limit.load(std::memory_order_relaxed);
    return limit > 0 ? std::min(limit, defaultBands()) : defaultBands();
}

void limitBands(int n)
{
    g_limit.store(std::max(0, n), std::memory_order_relaxed);
}

void run(int rows, int step, long long pixels, const std::function<void(int first, int end)> &work)
{
    if (rows <= 0)
        return;
    step = std::max(1, step);
    const int units = (rows + step - 1) / step;
    const int bands = pixels < kMinPixels ? 1 : std::min(bandCount(), units);
    if (bands <= 1) {
        work(0, rows);
        return;
    }
    const auto edge = [&](int band) { return std::min(rows, int((long long)units * band / bands) * step); };
    QSemaphore done;
    for (int band = 1; band < bands; ++band) {
        const int first = edge(band), end = edge(band + 1);
        pool().start(QRunnable::create([&work, &done, first, end] {
            work(first, end);
            done.release();
        }));
    }
    work(0, edge(1));
    done.acquire(bands - 1);
}

} // namespace RowBands
