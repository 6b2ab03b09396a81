/*
 * Runs repeating callbacks either on a QTimer or on simulated time. The clock's factory makes
 * timers that share the clock's state; each adds an entry there, and advance() steps from one due
 * entry to the next and calls its callback.
 */
#include "RepeatTimer.h"

RepeatTimer::~RepeatTimer() = default;

void QtRepeatTimer::start(int intervalMs, std::function<void()> fire)
{
    m_timer.stop();
    // Drops the connection of an earlier start; otherwise each timeout would call m_fire once per
    // start made so far.
    m_timer.disconnect();
    m_fire = std::move(fire);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_fire)
            m_fire();
    });
    m_timer.start(intervalMs);
}

void QtRepeatTimer::stop() { m_timer.stop(); }

struct ManualTimerClock::Entry
{
    bool active = false;
    int interval = 0;
    qint64 next = 0;
    std::function<void()> fire;
};

struct ManualTimerState
{
    qint64 now = 0;
    // Weak, so a destroyed timer drops out: its entry no longer locks and advance() passes over
    // it.
    QList<std::weak_ptr<ManualTimerClock::Entry>> entries;
};

namespace {

class ManualRepeatTimer : public RepeatTimer
{
public:
    explicit ManualRepeatTimer(std::shared_ptr<ManualTimerState> state)
        : m_state(std::move(state)), m_entry(std::make_shared<ManualTimerClock::Entry>())
    {
        m_state->entries.append(m_entry);
    }
    void start(int intervalMs, std::function<void()> fire) override
    {
        m_entry->active = true;
        // At least 1 ms: with an interval of 0, next would never move past the target and
        // advance() would not end.
        m_entry->interval = qMax(1, intervalMs);
        m_entry->next = m_state->now + m_entry->interval;
        m_entry->fire = std::move(fire);
    }
    void stop() override { m_entry->active = false; }
    bool isActive() const override { return m_entry->active; }

private:
    std::shared_ptr<ManualTimerState> m_state;
    std::shared_ptr<ManualTimerClock::Entry> m_entry;
};

} // namespace

ManualTimerClock::ManualTimerClock() : m_state(std::make_shared<ManualTimerState>()) {}
ManualTimerClock::~ManualTimerClock() = default;

RepeatTimerFactory ManualTimerClock::factory()
{
    std::shared_ptr<ManualTimerState> state = m_state;
    return [state] { return std::unique_ptr<RepeatTimer>(new ManualRepeatTimer(state)); };
}

qint64 ManualTimerClock::now() const { return m_state->now; }

// Picks the earliest due entry anew after each call, because a callback may change the timers.
// With intervals of 30 and 50 started at 0, advance(100) fires at 30, 50, 60, 90 and 100. On a tie
// the timer created first goes first.
void ManualTimerClock::advance(int ms)
{
    const qint64 target = m_state->now + ms;
    for (;;) {
        std::shared_ptr<Entry> due;
        for (const auto &weak : qAsConst(m_state->entries)) {
            auto e = weak.lock();
            if (e && e->active && e->next <= target && (!due || e->next < due->next))
                due = e;
        }
        if (!due)
            break;
        m_state->now = due->next;
        // Moved on before the call, so a restart inside the callback has the last word on next.
        due->next += due->interval;
        if (due->fire) {
            auto fire = due->fire; // the call may restart or stop the timer
            fire();
        }
    }
    m_state->now = target;
}
