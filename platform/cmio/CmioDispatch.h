#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Timer sources on a global queue, as a plug-in uses them: each fires at
// once when resumed and then every interval, on a thread of its own. A
// test may step the host clock instead: the timers then start no thread
// and fire only when fireDueTimers() is called, on the caller's thread.
class CmioTimerSource : public std::enable_shared_from_this<CmioTimerSource>
{
public:
    using Handler = std::function<void()>;
    // Made suspended.
    static std::shared_ptr<CmioTimerSource> create(quint64 intervalNs, Handler handler);
    ~CmioTimerSource();
    CmioTimerSource(const CmioTimerSource &) = delete;
    CmioTimerSource &operator=(const CmioTimerSource &) = delete;

    // Not nested: a second resume or suspend does nothing. The first fire
    // comes firstDelayNs after the resume (at once by default).
    void resume(quint64 firstDelayNs = 0);
    void suspend();
    // No handler runs after cancel returns (unless called from the handler).
    void cancel();
    bool isSuspended() const;

private:
    CmioTimerSource(quint64 intervalNs, Handler handler);
    void run();

public:
    // Stepped clock: fires while due; returns the number of fires.
    int fireDue(quint64 now);

private:

    const quint64 m_interval;
    Handler m_handler;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_suspended = true;
    bool m_cancelled = false;
    quint64 m_next = 0;
    std::thread m_thread;
    std::thread::id m_threadId;
};

namespace Cmio {
// Switches the host clock to a stepped one that starts at startNs.
void setSteppedClock(quint64 startNs);
bool isClockStepped();
void advanceClock(quint64 ns);
// Runs the handlers of the resumed timers that are due by the stepped clock.
int fireDueTimers();
// Cancels and joins every timer thread (the process's end).
void stopAllTimers();
} // namespace Cmio
