#pragma once

#include <QtGlobal>

// Lets frames through at up to fps a second: a frame passes when at least
// three quarters of a frame interval (1000 / fps ms) have passed since the
// last one it let through. Frames that come at the rate itself, a few
// milliseconds early or late as a camera's do, all pass; faster ones are
// thinned to the rate. A rate below 1 counts as 1.
class FrameRateGate
{
public:
    bool pass(qint64 nowMs, int fps)
    {
        const qint64 interval = 1000 / qMax(1, fps);
        if (nowMs - last < interval - interval / 4)
            return false;
        last = nowMs;
        return true;
    }
    void reset() { last = 0; }

private:
    qint64 last = 0;
};
