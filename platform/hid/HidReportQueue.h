#pragma once

#include "hid/HidDeviceRef.h"

#include <QByteArray>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

class QThread;

// The input reports of one HID device waiting to be handled on the thread
// the device is scheduled on: by a queued call there, as an event loop
// would, or at once by deliverOne() on that thread. Any thread.
class HidReportQueue : public std::enable_shared_from_this<HidReportQueue>
{
public:
    using InputReportCallback = HidDeviceRef::InputReportCallback;

    HidReportQueue() = default;
    HidReportQueue(const HidReportQueue &) = delete;
    HidReportQueue &operator=(const HidReportQueue &) = delete;
    ~HidReportQueue();

    // The calling thread handles the reports from now on, the ones already
    // waiting too.
    void schedule();
    void unschedule();
    void setCallback(InputReportCallback callback, int bufferLength);
    void setRemoval(std::function<void()> removal);

    void push(const QByteArray &report);
    // One report to the callback, cut to its buffer; false when none waits
    // or this is not the scheduled thread.
    bool deliverOne();
    int pending() const;
    void clear();
    // Drops what waits; the removal callback, for the caller to run.
    std::function<void()> removed();

private:
    void post();

    mutable std::mutex m_lock;
    QThread *m_scheduledThread = nullptr;
    QPointer<QObject> m_context;
    InputReportCallback m_callback;
    int m_bufferLength = 4096;
    std::function<void()> m_removal;
    QList<QByteArray> m_pending;
};
