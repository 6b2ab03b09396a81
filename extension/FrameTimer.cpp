/*
 * Runs a callback on its own thread at absolute deadlines, and stops it through a flag and a
 * condition variable.
 */
#include "FrameTimer.h"

void FrameTimer::start(std::chrono::nanoseconds interval, std::function<void()> tick)
{
    cancel();
    std::lock_guard<std::mutex> g(m_mutex);
    m_stop = false;
    m_thread = std::thread([this, interval, tick] {
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> l(m_mutex);
        while (!m_stop) {
            l.unlock();
            tick();
            l.lock();
            next += interval;
            // After a slow tick the deadline may already have passed; the wait then returns at
            // once and ticks catch up.
            m_cv.wait_until(l, next, [this] { return m_stop; });
        }
    });
}

void FrameTimer::cancel()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = true;
        m_cv.notify_all();
        // Taken out so that the join happens without m_mutex, which the thread needs to see
        // m_stop.
        t.swap(m_thread);
    }
    if (t.joinable())
        t.join();
}

bool FrameTimer::isRunning() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_thread.joinable() && !m_stop;
}
