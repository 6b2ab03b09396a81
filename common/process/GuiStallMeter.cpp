/*
 * Measures GUI thread stalls by posting a numbered ping to that thread and timing the reply from a
 * second one. watch() handles one ping at a time: it posts to the Receiver, whose event() runs on
 * the GUI thread and calls answered(), then hands the measured time to record(), which keeps the
 * longest stalls. Two locks split the shared state: scopeLock guards the stack of open scopes,
 * stateLock the answered number, the stop flag and the results, and no path takes one while
 * holding the other. stop() joins the watchdog before the members go.
 */
#include "GuiStallMeter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

std::atomic<GuiStallMeter *> GuiStallMeter::s_active {nullptr};

namespace {

using Clock = std::chrono::steady_clock;

// A late answer is looked into this often, and not before it is this late:
// an answer on time takes no lock the GUI thread takes.
constexpr std::chrono::milliseconds kSampleStep {10};
constexpr std::chrono::milliseconds kSampleAfter {50};
// Different things seen during one stall, at most.
constexpr int kMaxSightings = 3;
constexpr int kMaxDescription = 400;

const QEvent::Type kPingType = QEvent::Type(QEvent::registerEventType());

class PingEvent : public QEvent
{
public:
    explicit PingEvent(quint64 sequence) : QEvent(kPingType), sequence(sequence) {}
    const quint64 sequence;
};

QByteArray eventTypeName(int type)
{
    // QEvent::Timer, for one, gives "Timer"; a type without an enum key, such as 1001, gives
    // "event 1001".
    const char *key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key ? QByteArray(key) : "event " + QByteArray::number(type);
}

} // namespace

class GuiStallMeter::Receiver : public QObject
{
public:
    explicit Receiver(GuiStallMeter *meter) : meter(meter) {}
    bool event(QEvent *event) override
    {
        if (event->type() != kPingType)
            return QObject::event(event);
        meter->answered(static_cast<PingEvent *>(event)->sequence);
        return true;
    }

private:
    GuiStallMeter *const meter;
};

// guiThread and guiThreadStat are taken from the calling thread, so a meter built elsewhere would
// watch the wrong thread.
GuiStallMeter::GuiStallMeter(Category category, int tickMs)
    : category(category)
    , tick(tickMs)
    , guiThread(std::this_thread::get_id())
    , guiThreadStat("/proc/self/task/" + QByteArray::number(qlonglong(::syscall(SYS_gettid))) + "/stat")
    , receiver(std::make_unique<Receiver>(this))
{
    scopes.reserve(64);
    // Release pairs with the acquire load in GuiStallScope, so a scope that sees the pointer also
    // sees the members set above. The watchdog starts last, when everything watch() reads exists.
    s_active.store(this, std::memory_order_release);
    watchdog = std::thread([this] { watch(); });
}

GuiStallMeter::~GuiStallMeter()
{
    stop();
}

std::unique_ptr<GuiStallMeter> GuiStallMeter::fromEnvironment(Category category)
{
    if (qEnvironmentVariableIntValue(kEnvironment) != 1)
        return nullptr;
    return std::make_unique<GuiStallMeter>(category);
}

void GuiStallMeter::stop()
{
    {
        // A second call, such as the destructor's after an explicit stop(), ends here. The lock is
        // released before join(), because watch() needs it to see the flag.
        std::lock_guard<std::mutex> lock(stateLock);
        if (stopping)
            return;
        stopping = true;
    }
    wake.notify_all();
    watchdog.join();
    GuiStallMeter *self = this;
    // Clears the pointer only if it still names this meter; a meter made later stays active.
    s_active.compare_exchange_strong(self, nullptr);
    const Stall counted = longest();
    const Stall allowed = longestAllowed();
    QMessageLogger().debug(category(), "%s", summaryLine(counted).constData());
    if (allowed.ms > 0)
        QMessageLogger().debug(category(), "GUI thread: longest allowed stall %lld ms (during %s)", allowed.ms,
                              allowed.during.constData());
}

GuiStallMeter::Stall GuiStallMeter::longest() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex &>(stateLock));
    return longestCounted;
}

GuiStallMeter::Stall GuiStallMeter::longestAllowed() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex &>(stateLock));
    return longestAllowedStall;
}

GuiStallMeter::ThreadState GuiStallMeter::guiThreadState() const
{
    // The state is the field after the command's name, which ends with the
    // last ')'. R runs or waits for a processor, D waits for a device.
    const int fd = ::open(guiThreadStat.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ThreadState::Unknown;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return ThreadState::Unknown;
    const QByteArray stat(text, int(n));
    // In "42 (a) b) S 1" the last ')' is at index 8 and the state at 10; searching from the front
    // would stop inside the name.
    const int end = stat.lastIndexOf(')');
    if (end < 0 || end + 2 >= stat.size())
        return ThreadState::Unknown;
    switch (stat.at(end + 2)) {
    case 'R':
        return ThreadState::Running;
    case 'D':
        return ThreadState::Disk;
    default:
        return ThreadState::Blocked;
    }
}

QByteArray GuiStallMeter::summaryLine(const Stall &stall)
{
    return "GUI thread: longest stall " + QByteArray::number(stall.ms) + " ms (during "
           + (stall.during.isEmpty() ? QByteArray("nothing named") : stall.during) + ")";
}

void GuiStallMeter::push(Frame frame)
{
    std::lock_guard<std::mutex> lock(scopeLock);
    scopes.push_back(std::move(frame));
}

void GuiStallMeter::pop()
{
    std::lock_guard<std::mutex> lock(scopeLock);
    if (!scopes.empty())
        scopes.pop_back();
}

// *allowed is only ever raised here, never cleared, so one look that finds an allowed scope marks
// the whole stall.
QByteArray GuiStallMeter::describeOpenScopes(bool *allowed) const
{
    std::lock_guard<std::mutex> lock(scopeLock);
    QByteArray text;
    QByteArray last;
    for (const Frame &frame : scopes) {
        *allowed = *allowed || frame.allowed;
        QByteArray part;
        if (frame.eventType >= 0) {
            // Read while the GUI thread is still inside this event: the
            // class names belong to code that is running.
            part = eventTypeName(frame.eventType) + " to " + frame.what;
            if (frame.owner)
                part += QByteArray(" of ") + frame.owner;
        } else {
            part = QByteArray(frame.kind) + ' ' + (frame.what ? QByteArray(frame.what) : frame.detail);
        }
        if (part == last)
            continue;
        last = part;
        if (!text.isEmpty())
            text += " > ";
        text += part;
    }
    // Cuts from the front, since the innermost scopes, at the end, say most closely what is
    // running.
    if (text.size() > kMaxDescription)
        text = "... " + text.right(kMaxDescription);
    return text;
}

void GuiStallMeter::answered(quint64 sequence)
{
    {
        std::lock_guard<std::mutex> lock(stateLock);
        answeredSequence = sequence;
    }
    wake.notify_all();
}

void GuiStallMeter::watch()
{
    quint64 sequence = 0;
    std::unique_lock<std::mutex> lock(stateLock);
    while (!stopping) {
        ++sequence;
        // The first answer only says the event loop runs: the start-up
        // before it is no stall.
        const bool timed = sequence > 1;
        lock.unlock();
        QCoreApplication::postEvent(receiver.get(), new PingEvent(sequence));
        // A stall is timed from the ping, not from its true start: a block of 150 ms that began 15
        // ms before this reads as about 135 ms.
        const Clock::time_point sent = Clock::now();
        lock.lock();

        QList<QByteArray> sightings;
        bool allowed = false;
        qint64 blockedMs = 0;
        qint64 diskMs = 0;
        bool stateKnown = true;
        Clock::time_point looked = sent;
        // An answer that came before the lock was taken again skips the loop. A wake-up for
        // whatever reason just rechecks the condition.
        while (answeredSequence < sequence && !stopping) {
            wake.wait_for(lock, kSampleStep);
            if (!timed || answeredSequence >= sequence)
                continue;
            // The time since the last look counts as what the thread does now.
            const Clock::time_point now = Clock::now();
            // Reading /proc and walking the scopes happen without stateLock, so answered() does
            // not hold up the GUI thread meanwhile.
            lock.unlock();
            const ThreadState state = guiThreadState();
            const QByteArray seen = now - sent >= kSampleAfter ? describeOpenScopes(&allowed) : QByteArray();
            lock.lock();
            // One failed read makes the split unknown for the whole stall, reported as -1.
            stateKnown = stateKnown && state != ThreadState::Unknown;
            // Looks at 10, 20 and 30 ms that find blocked, blocked, running give blockedMs 20;
            // time after the last look goes to neither sum.
            const qint64 since = std::chrono::duration_cast<std::chrono::milliseconds>(now - looked).count();
            if (state == ThreadState::Blocked)
                blockedMs += since;
            else if (state == ThreadState::Disk)
                diskMs += since;
            looked = now;
            if (!seen.isEmpty() && !sightings.contains(seen) && sightings.size() < kMaxSightings)
                sightings << seen;
        }
        if (stopping)
            break;
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        if (timed) {
            Stall stall;
            stall.ms = ms;
            stall.blockedMs = stateKnown ? qMin(blockedMs, ms) : -1;
            stall.diskMs = stateKnown ? qMin(diskMs, ms) : -1;
            stall.during = sightings.join(", then ");
            stall.allowed = allowed;
            // record() takes stateLock itself, and the mutex is not recursive.
            lock.unlock();
            record(stall);
            lock.lock();
        }
        wake.wait_for(lock, tick, [this] { return stopping; });
    }
}

void GuiStallMeter::record(const Stall &stall)
{
    {
        std::lock_guard<std::mutex> lock(stateLock);
        Stall &longest = stall.allowed ? longestAllowedStall : longestCounted;
        // Stalls shorter than kLoggedStallMs compete here too; on a tie the earlier one stays.
        if (stall.ms > longest.ms)
            longest = stall;
    }
    if (stall.ms < kLoggedStallMs)
        return;
    QMessageLogger().debug(category(), "GUI thread: %s %lld ms, blocked %lld ms, disk %lld ms (during %s)",
                           stall.allowed ? "allowed stall" : "stall", stall.ms, stall.blockedMs, stall.diskMs,
                           stall.during.isEmpty() ? "nothing named" : stall.during.constData());
}
