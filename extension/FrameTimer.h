#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A strict repeating timer on a serial queue of its own: the first tick at
// once, then one every interval, measured from the start (no drift).
// start() replaces a running timer; cancel() waits for a tick under way.
// Neither may be called from a tick.
class FrameTimer
{
public:
    explicit FrameTimer(const QString &label) : m_label(label) {}
    ~FrameTimer() { cancel(); }

    void start(std::chrono::nanoseconds interval, std::function<void()> tick);
    void cancel();
    bool isRunning() const;
    QString label() const { return m_label; }

private:
    const QString m_label;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::thread m_thread;
};
