#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

// A serial work queue on its own thread: tasks run one after another in the
// order they were queued. sync() waits for its task; called on the queue's own
// thread it runs the task at once instead of waiting for itself.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue();

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> task);
    void sync(const std::function<void()> &task);
    bool isCurrent() const;
    QString label() const { return m_label; }

private:
    QString m_label;
    QThread m_thread;
    QObject *m_context = nullptr;
};
