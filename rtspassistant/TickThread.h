#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A periodic timer on a worker thread of its own: the first tick at once,
// then one every interval (a late tick is not made up twice). stop() wakes
// the thread and joins it; the destructor stops.
class TickThread
{
public:
    TickThread() = default;
    ~TickThread();
    TickThread(const TickThread &) = delete;
    TickThread &operator=(const TickThread &) = delete;

    void start(std::chrono::nanoseconds interval, std::function<void()> tick);
    void stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
