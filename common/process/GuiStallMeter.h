#pragma once

// How long the GUI thread's event loop goes without answering. A watchdog
// thread posts an event to the GUI thread every few milliseconds and times
// the round trip; while an answer is late it notes the scopes the GUI thread
// has open (GuiStallScope: the command being executed, the event being
// delivered), which say what ran, and whether the thread was blocked
// (sleeping: a timer, a lock, a process, a reply), in disk I/O (a flush
// waiting for the disk) or running: a wait, from the disk's load, from work
// or from a machine too loaded to run the thread. Every stall of
// kLoggedStallMs or more is logged when it ends, and stop() logs the longest:
//   "GUI thread: stall N ms, blocked B ms, disk D ms (during X)"
//   "GUI thread: longest stall N ms (during X)"
// A stall while an allowed scope is open (a wait the device protocol itself
// asks for) is logged as an allowed stall and kept apart.
//
// Made and stopped on the GUI thread; the watchdog thread only reads the
// scope stack under its lock. Off unless ORBICON_STALL_METER=1, and then the
// scopes cost one atomic load. Its lines are debug lines: the log keeps
// debug and warning lines only.
#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class GuiStallMeter
{
public:
    static constexpr const char *kEnvironment = "ORBICON_STALL_METER";
    // Stalls this long are logged one by one as they end.
    static constexpr int kLoggedStallMs = 100;

    using Category = const QLoggingCategory &(*)();

    struct Stall
    {
        qint64 ms = 0;
        // The parts of it the thread spent blocked and in disk I/O; -1 when
        // that cannot be read.
        qint64 blockedMs = -1;
        qint64 diskMs = -1;
        QByteArray during;
        bool allowed = false;
    };

    // Starts measuring once the GUI thread's event loop first answers.
    // `tickMs` is the pause between two round trips.
    explicit GuiStallMeter(Category category, int tickMs = 20);
    ~GuiStallMeter();
    GuiStallMeter(const GuiStallMeter &) = delete;
    GuiStallMeter &operator=(const GuiStallMeter &) = delete;

    // A meter when the environment asks for one, else null.
    static std::unique_ptr<GuiStallMeter> fromEnvironment(Category category);

    // Ends the watchdog and logs the longest stall. Call on the GUI thread
    // before the log is closed; the scopes stay harmless afterwards.
    void stop();

    // The longest stall outside the allowed scopes, and inside them.
    Stall longest() const;
    Stall longestAllowed() const;

    // The closing line for a stall: "GUI thread: longest stall N ms (during X)".
    static QByteArray summaryLine(const Stall &stall);

private:
    friend class GuiStallScope;
    class Receiver;

    struct Frame
    {
        const char *kind;
        const char *what;
        const char *owner;
        int eventType; // -1: a scope that is no event
        QByteArray detail;
        bool allowed;
    };

    static std::atomic<GuiStallMeter *> s_active;

    bool onGuiThread() const { return std::this_thread::get_id() == guiThread; }
    enum class ThreadState { Unknown, Running, Blocked, Disk };
    ThreadState guiThreadState() const;
    void push(Frame frame);
    void pop();
    // What the GUI thread has open now, outer scope first; whether one of
    // them is allowed.
    QByteArray describeOpenScopes(bool *allowed) const;
    void answered(quint64 sequence);
    void watch();
    void record(const Stall &stall);

    const Category category;
    const std::chrono::milliseconds tick;
    const std::thread::id guiThread;
    const QByteArray guiThreadStat;
    std::unique_ptr<Receiver> receiver;

    mutable std::mutex scopeLock;
    std::vector<Frame> scopes;

    std::mutex stateLock;
    std::condition_variable wake;
    bool stopping = false;
    quint64 answeredSequence = 0;
    Stall longestCounted;
    Stall longestAllowedStall;
    std::thread watchdog;
};
