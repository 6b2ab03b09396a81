#pragma once

// How long the thread's event loop went without running a timer: a timer
// every few milliseconds notes the longest gap between its ticks while the
// meter runs. A blocking call on that thread shows as a gap as long as it.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class StallMeter : public QObject
{
public:
    explicit StallMeter(int tickMs = 5)
    {
        timer.setInterval(tickMs);
        connect(&timer, &QTimer::timeout, this, [this] {
            longest = qMax(longest, clock.restart());
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        timer.start();
    }
    // The longest gap so far, the current one included.
    qint64 longestGapMs() const { return qMax(longest, clock.isValid() ? clock.elapsed() : 0); }
    void stop() { timer.stop(); }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};
