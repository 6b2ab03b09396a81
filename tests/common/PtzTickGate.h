#pragma once

#include "PtzThread.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

// Lets the PTZ thread's loop run one pass per step the test gives it.
class TickGate
{
public:
    explicit TickGate(PtzThread *thread) : thread(thread) {}

    void sleep()
    {
        QMutexLocker lock(&mutex);
        ++passes;
        changed.wakeAll();
        while (allowed < passes && !thread->isInterruptionRequested())
            changed.wait(&mutex, 20);
    }
    // Runs n more passes of the loop and returns when they are done.
    void step(int n = 1)
    {
        QMutexLocker lock(&mutex);
        while (passes <= allowed) // the loop has not reached its sleep yet
            changed.wait(&mutex);
        allowed += n;
        changed.wakeAll();
        while (passes <= allowed)
            changed.wait(&mutex);
    }

private:
    PtzThread *thread;
    QMutex mutex;
    QWaitCondition changed;
    int allowed = 0;
    int passes = 0;
};
