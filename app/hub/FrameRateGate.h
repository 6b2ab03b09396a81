#pragma once

#include <QtGlobal>

// Lets a frame through when more than 1000 / fps ms (whole milliseconds)
// have passed since the last one it let through. A rate below 1 counts as 1.
class FrameRateGate
{
public:
    bool pass(qint64 nowMs, int fps)
    {
        const qint64 interval = 1000 / qMax(1, fps);
        if (nowMs - last <= interval)
            return false;
        last = nowMs;
        return true;
    }
    void reset() { last = 0; }

private:
    qint64 last = 0;
};
