/*
 * Posts each task as a queued call to a plain QObject that lives on the worker thread, whose event
 * loop then runs the tasks in turn.
 */
#include "SerialQueue.h"

#include <QMetaObject>

SerialQueue::SerialQueue(const QString &label)
    : m_label(label)
{
    m_thread.setObjectName(label);
    // Created without a parent, because moveToThread refuses an object that has one.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

SerialQueue::~SerialQueue()
{
    // Tasks already queued still run before the thread ends.
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

void SerialQueue::async(std::function<void()> task)
{
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()> &task)
{
    if (isCurrent()) {
        task();
        return;
    }
    // The reference stays valid because the caller is blocked until the task has run. On the
    // queue's own thread this connection would deadlock, hence the check above.
    QMetaObject::invokeMethod(m_context, [&task] { task(); }, Qt::BlockingQueuedConnection);
}

bool SerialQueue::isCurrent() const { return QThread::currentThread() == &m_thread; }
