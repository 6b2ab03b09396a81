/*
 * Runs repeating handlers against a host clock that is either the monotonic clock or a counter
 * moved by hand. create registers the timer in a process-wide list, which fireDueTimers and
 * stopAllTimers walk. resume sets the first due time; from there run() on the timer's thread or
 * fireDue() on the caller's moves it on. Choose the clock before resuming, since resume decides
 * then whether to start a thread.
 */
#include "CmioDispatch.h"

#include "CmioTypes.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <vector>

namespace {
std::atomic<bool> s_stepped {false};
std::atomic<quint64> s_steppedNow {0};

quint64 monotonicNs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec) * 1000000000ull + quint64(ts.tv_nsec);
}
} // namespace

quint64 Cmio::hostTimeNs() { return s_stepped.load() ? s_steppedNow.load() : monotonicNs(); }

// Holds weak references, so being listed doesn't keep a timer alive; add() drops the expired ones.
struct CmioTimerRegistry
{
    static CmioTimerRegistry &instance()
    {
        static CmioTimerRegistry r;
        return r;
    }
    std::mutex mutex;
    std::vector<std::weak_ptr<CmioTimerSource>> timers;

    void add(const std::shared_ptr<CmioTimerSource> &t)
    {
        std::lock_guard<std::mutex> guard(mutex);
        timers.erase(std::remove_if(timers.begin(), timers.end(), [](const auto &w) { return w.expired(); }),
                     timers.end());
        timers.push_back(t);
    }
    // Strong references taken under the lock let callers run handlers after it is released, so a
    // handler can create timers without deadlock.
    std::vector<std::shared_ptr<CmioTimerSource>> snapshot()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::shared_ptr<CmioTimerSource>> out;
        for (const auto &w : timers)
            if (auto t = w.lock())
                out.push_back(t);
        return out;
    }
};

std::shared_ptr<CmioTimerSource> CmioTimerSource::create(quint64 intervalNs, Handler handler)
{
    std::shared_ptr<CmioTimerSource> t(new CmioTimerSource(intervalNs, std::move(handler)));
    CmioTimerRegistry::instance().add(t);
    return t;
}

// An interval of 0 becomes 1, as fireDue() would otherwise never get past now.
CmioTimerSource::CmioTimerSource(quint64 intervalNs, Handler handler)
    : m_interval(std::max<quint64>(1, intervalNs)), m_handler(std::move(handler))
{
}

CmioTimerSource::~CmioTimerSource() { cancel(); }

void CmioTimerSource::resume(quint64 firstDelayNs)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_cancelled || !m_suspended)
        return;
    m_suspended = false;
    m_next = Cmio::hostTimeNs() + firstDelayNs;
    if (!Cmio::isClockStepped() && !m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
        // run() needs m_mutex first, so this is set before a handler can call cancel().
        m_threadId = m_thread.get_id();
    }
    m_cv.notify_all();
}

void CmioTimerSource::suspend()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_suspended = true;
    m_cv.notify_all();
}

bool CmioTimerSource::isSuspended() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_suspended;
}

void CmioTimerSource::cancel()
{
    // Moved out under the lock and joined after it, because run() must take m_mutex to see
    // m_cancelled.
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_cancelled = true;
        m_cv.notify_all();
        if (m_thread.joinable() && std::this_thread::get_id() != m_threadId)
            thread = std::move(m_thread);
    }
    if (thread.joinable())
        thread.join();
}

void CmioTimerSource::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_cancelled) {
        if (m_suspended) {
            m_cv.wait(lock);
            continue;
        }
        const quint64 now = Cmio::hostTimeNs();
        if (now < m_next) {
            m_cv.wait_for(lock, std::chrono::nanoseconds(m_next - now));
            continue;
        }
        // A late tick is not repeated: the next is one interval on.
        m_next = std::max(m_next + m_interval, now);
        // Unlocked, the handler may suspend, resume or cancel its own timer.
        lock.unlock();
        m_handler();
        lock.lock();
    }
}

// Makes up missed ticks one by one: with m_next 0, interval 10 and now 25 it fires for 0, 10 and
// 20, returns 3 and leaves m_next at 30.
int CmioTimerSource::fireDue(quint64 now)
{
    int fired = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_cancelled && !m_suspended && m_next <= now) {
        m_next += m_interval;
        lock.unlock();
        m_handler();
        ++fired;
        lock.lock();
    }
    return fired;
}

void Cmio::setSteppedClock(quint64 startNs)
{
    // The time is stored before the flag, so a reader that sees the switch also sees startNs.
    s_steppedNow = startNs;
    s_stepped = true;
}

bool Cmio::isClockStepped() { return s_stepped.load(); }

void Cmio::advanceClock(quint64 ns) { s_steppedNow.fetch_add(ns); }

int Cmio::fireDueTimers()
{
    int fired = 0;
    const quint64 now = hostTimeNs();
    for (const auto &t : CmioTimerRegistry::instance().snapshot())
        fired += t->fireDue(now);
    return fired;
}

void Cmio::stopAllTimers()
{
    for (const auto &t : CmioTimerRegistry::instance().snapshot())
        t->cancel();
}
