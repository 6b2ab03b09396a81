#pragma once

#include <QList>
#include <QTimer>

#include <functional>
#include <memory>

// A repeating timer that can be replaced by a manually stepped one, so the
// repeat of a held key follows simulated time in tests.
class RepeatTimer
{
public:
    virtual ~RepeatTimer();
    virtual void start(int intervalMs, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using RepeatTimerFactory = std::function<std::unique_ptr<RepeatTimer>()>;

// On the event loop of the thread that starts it.
class QtRepeatTimer : public RepeatTimer
{
public:
    void start(int intervalMs, std::function<void()> fire) override;
    void stop() override;
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

// A clock for timers that fire only when the clock is advanced.
class ManualTimerClock
{
public:
    ManualTimerClock();
    ~ManualTimerClock();

    RepeatTimerFactory factory();
    // Moves time on; each active timer fires at every whole interval it passes, in time order.
    void advance(int ms);
    qint64 now() const;

    struct Entry;

private:
    std::shared_ptr<struct ManualTimerState> m_state;
};
