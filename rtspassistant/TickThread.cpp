#include "TickThread.h"

TickThread::~TickThread() { stop(); }

void TickThread::start(std::chrono::nanoseconds interval, std::function<void()> tick)
{
    stop();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = false;
    }
    m_thread = std::thread([this, interval, tick = std::move(tick)] {
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::unique_lock<std::mutex> l(m_mutex);
                if (m_wake.wait_until(l, next, [this] { return m_stop; }))
                    return;
            }
            tick();
            next += interval;
            const auto now = std::chrono::steady_clock::now();
            if (next < now)
                next = now;
        }
    });
}

void TickThread::stop()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}
