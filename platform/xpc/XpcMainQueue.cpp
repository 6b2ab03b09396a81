/*
 * Runs work after a delay, on the Qt application's thread when there is an application and
 * otherwise on a single thread started at first use. The choice is made at each call, so work
 * queued before the application exists stays on the other thread.
 */
#include "XpcMainQueue.h"

#include "xpc/XpcThreads.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

// Serial timed executor for processes without a Qt main thread.
class SerialQueue
{
public:
    static SerialQueue &instance()
    {
        static SerialQueue *queue = new SerialQueue; // lives as long as the process
        return *queue;
    }

    void post(int msecs, std::function<void()> work)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // The steady clock ignores changes of the system time, and the multimap keeps entries with
        // equal times in the order they were posted.
        m_work.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs), std::move(work));
        m_cv.notify_all();
    }

private:
    SerialQueue()
    {
        XpcThreads::start([this] { run(); }, [this] { stop(); });
    }

    // Ends the thread at shutdown; work still waiting is dropped.
    void stop()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stopped = true;
        m_cv.notify_all();
    }

    void run()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        for (;;) {
            if (m_stopped)
                return;
            if (m_work.empty()) {
                m_cv.wait(l);
                continue;
            }
            const auto due = m_work.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                // A post wakes this wait early and the loop looks at the first entry again: work
                // due in 50 ms overtakes work already waiting for 500 ms.
                m_cv.wait_until(l, due);
                continue;
            }
            auto work = std::move(m_work.begin()->second);
            m_work.erase(m_work.begin());
            // Unlocked so that the work can post more work without deadlock.
            l.unlock();
            work();
            l.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopped = false;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_work;
};

} // namespace

namespace XpcMainQueue {

void dispatchAfter(int msecs, std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        SerialQueue::instance().post(msecs, std::move(work));
        return;
    }
    // The timer needs the event loop of the application's thread, so the call is queued there
    // first; the delay counts from when that thread handles it.
    QMetaObject::invokeMethod(
        app, [msecs, work = std::move(work)] { QTimer::singleShot(msecs, QCoreApplication::instance(), work); },
        Qt::QueuedConnection);
}

} // namespace XpcMainQueue
