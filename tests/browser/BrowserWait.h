#pragma once

#include "AppProcessFixture.h"

#include <QElapsedTimer>
#include <QTest>

// Waits (with a generous deadline) until the condition holds.
template <class Condition>
bool eventually(Condition condition, int deadlineMs = AppProcess::kServingMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < deadlineMs) {
        if (condition())
            return true;
        QTest::qWait(100);
    }
    return condition();
}
