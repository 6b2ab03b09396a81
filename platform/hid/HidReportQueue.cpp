/*
 * Holds input reports until the scheduled thread takes them, with one queued call per report. push
 * stores a report and, once schedule has made a context object on the reading thread, posts a
 * deliverOne to it; reports pushed before that wait and are posted by schedule. m_lock guards the
 * list and the callbacks while these methods run.
 */
#include "HidReportQueue.h"

#include <QMetaObject>
#include <QThread>

HidReportQueue::~HidReportQueue()
{
    if (m_context)
        m_context->deleteLater();
}

void HidReportQueue::post()
{
    // Under m_lock.
    std::weak_ptr<HidReportQueue> weak = weak_from_this();
    // Queued, because deliverOne takes m_lock, which the caller of post holds; the weak pointer
    // lets a call that outlives the queue do nothing.
    QMetaObject::invokeMethod(m_context, [weak] {
        if (auto self = weak.lock())
            self->deliverOne();
    }, Qt::QueuedConnection);
}

void HidReportQueue::schedule()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_context)
        m_context->deleteLater();
    // The object belongs to the calling thread, so posted calls run in that thread's event loop.
    m_context = new QObject;
    m_scheduledThread = QThread::currentThread();
    for (int i = 0; i < m_pending.size(); ++i)
        post();
}

void HidReportQueue::unschedule()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_context)
        m_context->deleteLater();
    m_context = nullptr;
    m_scheduledThread = nullptr;
}

void HidReportQueue::setCallback(InputReportCallback callback, int bufferLength)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_callback = std::move(callback);
    m_bufferLength = bufferLength;
}

void HidReportQueue::setRemoval(std::function<void()> removal)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_removal = std::move(removal);
}

void HidReportQueue::push(const QByteArray &report)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.append(report);
    if (m_context)
        post();
}

bool HidReportQueue::deliverOne()
{
    QByteArray report;
    InputReportCallback callback;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A direct call may have taken the report already, so a posted call can find the list
        // empty.
        if (m_pending.isEmpty() || !m_scheduledThread || QThread::currentThread() != m_scheduledThread)
            return false;
        report = m_pending.takeFirst();
        callback = m_callback;
        if (report.size() > m_bufferLength)
            report.truncate(m_bufferLength);
    }
    // Unlocked: the callback may send the next report.
    if (callback)
        callback(reinterpret_cast<const unsigned char *>(report.constData()), report.size());
    return true;
}

int HidReportQueue::pending() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
}

void HidReportQueue::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.clear();
}

// Returns the callback rather than calling it, so the caller can run it without m_lock held.
std::function<void()> HidReportQueue::removed()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.clear();
    return m_removal;
}
