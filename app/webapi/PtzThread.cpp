/*
 * Runs a small state machine over a single request slot, which setRequest() overwrites and the
 * loop in run() works through with pass(). A pass decides under the mutex what to send, collects
 * it in a list and emits it after unlocking. The second lock, pauseMutex, guards the wake flag and
 * the sleep; the two are never held together. A move that runs out is first marked as due to stop,
 * and the following pass sends the stop.
 */
#include "PtzThread.h"

#include "ZirAgent.h"

#include <chrono>

namespace {
const int kTickMs = 100;
enum Signal { Pan, Tilt, LeftDiagonal, RightDiagonal, Zoom, ZoomValue };

// The bridge's move wrappers, by the signatures other code connects them by.
// The bridge lives on the GUI thread, so every call is queued there in the
// order of emission.
void connectToBridge(PtzThread &thread)
{
    // These connections are matched by text at run time: a renamed slot or changed parameter still
    // compiles, but that move then never reaches the bridge.
    ZirAgent *agent = ZirAgent::instance();
    QObject::connect(&thread, SIGNAL(doPanAction(QString, int)), agent, SLOT(RunPanAction(QString, int)));
    QObject::connect(&thread, SIGNAL(doTiltAction(QString, int)), agent, SLOT(RunTiltAction(QString, int)));
    QObject::connect(&thread, SIGNAL(doLeftDiagonalAction(QString, int)), agent,
                     SLOT(RunLeftDiagonalAction(QString, int)));
    QObject::connect(&thread, SIGNAL(doRightDiagonalAction(QString, int)), agent,
                     SLOT(RunRightDiagonalAction(QString, int)));
    QObject::connect(&thread, SIGNAL(doZoomAction(QString, int)), agent, SLOT(RunZoomAction(QString, int)));
    QObject::connect(&thread, SIGNAL(doZoomValue(QString, int)), agent, SLOT(RunZoomValue(QString, int)));
}
} // namespace

PtzThread::PtzThread()
    : QThread(nullptr)
    , bridgeConnector(connectToBridge)
{
}

PtzThread::~PtzThread()
{
    // Keeps the QThread from being destroyed while it runs.
    stop();
}

void PtzThread::stop()
{
    {
        // Under the lock, the loop cannot test the flag, miss this notification and then sleep out
        // its full step.
        std::lock_guard<std::mutex> lock(pauseMutex);
        requestInterruption();
        pauseEnd.notify_all();
    }
    // The lock is released by now, since the loop needs it to wake up and leave.
    wait();
    // The loop's last step passed this lock: what it touched (the sleeper,
    // the signals' wiring) is free to go, visibly to ThreadSanitizer too.
    std::lock_guard<std::mutex> lock(pauseMutex);
}

void PtzThread::setSleeper(std::function<void(int)> sleeper)
{
    // No lock here or in the next setter: the loop reads both members without one.
    this->sleeper = std::move(sleeper);
}

void PtzThread::setBridgeConnector(std::function<void(PtzThread &)> connector)
{
    bridgeConnector = std::move(connector);
}

void PtzThread::setRequest(QString deviceId, bool stop, int panLeft, int panRight, int tiltUp, int tiltDown,
                           int zoomIn, int zoomOut, int zoomValue, int upLeft, int downRight, int upRight,
                           int downLeft)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A release stored before the loop has seen the press replaces it, so that move never
        // starts.
        request.stop = stop ? 1 : 0;
        request.panLeft = panLeft;
        request.panRight = panRight;
        request.tiltUp = tiltUp;
        request.tiltDown = tiltDown;
        request.zoomIn = zoomIn;
        request.zoomOut = zoomOut;
        request.zoomValue = zoomValue;
        request.upLeft = upLeft;
        request.downRight = downRight;
        request.upRight = upRight;
        request.downLeft = downLeft;
        request.deviceId = deviceId;
        request.pending = 1;
    }
    // The press reaches the camera now, not at the next step of the clock.
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        // Set after the request is complete. The flag stays up if the loop is busy, so the wake-up
        // is not lost.
        wakeRequested = true;
    }
    pauseEnd.notify_all();
}

// Directions run from 1 to 10 and 0 means no move, so the first six are one higher than the
// numbers in PtzController's table. The pointer leads into the shared request: use it only under
// the mutex.
int *PtzThread::directionField(int direction)
{
    switch (direction) {
    case 1: return &request.panLeft;
    case 2: return &request.panRight;
    case 3: return &request.tiltUp;
    case 4: return &request.tiltDown;
    case 5: return &request.zoomIn;
    case 6: return &request.zoomOut;
    case 7: return &request.upLeft;
    case 8: return &request.downRight;
    case 9: return &request.upRight;
    case 10: return &request.downLeft;
    default: return nullptr;
    }
}

PtzThread::Emission PtzThread::moveOf(int direction, const QString &deviceId)
{
    switch (direction) {
    case 1: return {Pan, deviceId, -1};
    case 2: return {Pan, deviceId, 1};
    case 3: return {Tilt, deviceId, 1};
    case 4: return {Tilt, deviceId, -1};
    case 5: return {Zoom, deviceId, 1};
    case 6: return {Zoom, deviceId, -1};
    case 7: return {LeftDiagonal, deviceId, 1};
    case 8: return {LeftDiagonal, deviceId, -1};
    case 9: return {RightDiagonal, deviceId, 1};
    // Stands for direction 10; callers must not pass 0.
    default: return {RightDiagonal, deviceId, -1};
    }
}

PtzThread::Emission PtzThread::stopOf(int direction, const QString &deviceId)
{
    // A diagonal ends with the tilt stop: the camera's pan-and-tilt stop ends both axes.
    if (direction == 1 || direction == 2)
        return {Pan, deviceId, 0};
    if (direction >= 3 && direction <= 4)
        return {Tilt, deviceId, 0};
    if (direction >= 7 && direction <= 10)
        return {Tilt, deviceId, 0};
    // Also taken for direction 0: a release before any press sends a zoom stop.
    return {Zoom, deviceId, 0};
}

void PtzThread::tick()
{
    pass(false);
}

bool PtzThread::pass(bool wake)
{
    QList<Emission> out;
    bool advance = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!request.pending)
            return false;
        // A clock step always counts. A wake-up for a zoom position does not, or a series of them
        // would shorten the running move.
        advance = !wake || request.zoomValue <= 0;
        bool toStop = false;
        if (request.zoomValue > 0) {
            out << Emission {ZoomValue, request.deviceId, request.zoomValue};
            request.zoomValue = 0;
            // A zoom position must not end the timing of a running move (or
            // swallow its due stop): the camera would move until it hits its end.
            if (currentDirection == 0 && !stopDue) {
                request.pending = 0;
                directionChanged = false;
            }
        } else if (request.stop) {
            toStop = true;
        } else {
            // One direction starts per pass, the lowest number first. Another positive duration
            // stays in the request and takes over at the next pass.
            for (int k = 1; k <= 10; ++k) {
                int *field = directionField(k);
                if (*field <= 0)
                    continue;
                // A move whose stop is due still counts as moving, since the camera has not been
                // told to stop.
                const bool moving = currentDirection != 0 || stopDue;
                const bool otherCamera = moving && request.deviceId != movingDeviceId;
                if (otherCamera)
                    out << stopOf(lastDirection, movingDeviceId); // the first camera must not keep going
                // The same direction on the same camera only renews the remaining time; no second
                // move signal is sent.
                if (k != currentDirection || otherCamera) {
                    directionChanged = true;
                    lastDirection = k;
                }
                movingDeviceId = request.deviceId;
                currentDirection = k;
                remainingTime = *field;
                *field = 0;
                break;
            }
            if (directionChanged) {
                // A change with no current direction is what an expired move leaves behind: its
                // stop is sent now.
                if (currentDirection == 0) {
                    toStop = true;
                } else {
                    out << moveOf(currentDirection, movingDeviceId);
                    directionChanged = false;
                    stopDue = false;
                }
            }
        }
        if (toStop) {
            remainingTime = 0;
            // From here on passes return at once until the next request is stored.
            request.pending = 0;
            const bool moving = currentDirection != 0 || stopDue;
            out << stopOf(lastDirection, moving && !movingDeviceId.isEmpty() ? movingDeviceId : request.deviceId);
            currentDirection = 0;
            directionChanged = false;
            stopDue = false;
        }
        if (!advance) {
            // Only the zoom position was taken: the clock goes on as it was.
        } else if (remainingTime <= kTickMs) {
            // Expiry comes one step early because the stop leaves with the next pass. With 250 ms
            // the passes at 0 and 100 ms leave 150 and 50, the one at 200 marks the stop as due
            // and the one at 300 sends it. A press of 20000 ms ends at 20000.
            if (currentDirection != 0)
                stopDue = true;
            currentDirection = 0;
            directionChanged = true;
            remainingTime = 0;
        } else {
            remainingTime -= kTickMs;
        }
    }
    // Emitted without the mutex, so a directly connected receiver may call setRequest() without a
    // deadlock.
    emitAll(out);
    return advance;
}

void PtzThread::emitAll(const QList<Emission> &emissions)
{
    for (const Emission &e : emissions) {
        switch (e.signal) {
        case Pan: emit doPanAction(e.deviceId, e.value); break;
        case Tilt: emit doTiltAction(e.deviceId, e.value); break;
        case LeftDiagonal: emit doLeftDiagonalAction(e.deviceId, e.value); break;
        case RightDiagonal: emit doRightDiagonalAction(e.deviceId, e.value); break;
        case Zoom: emit doZoomAction(e.deviceId, e.value); break;
        default: emit doZoomValue(e.deviceId, e.value); break;
        }
    }
}

void PtzThread::run()
{
    // What was stored before the start is dropped; once the signals are
    // connected, every request counts.
    {
        std::lock_guard<std::mutex> lock(mutex);
        request.pending = 0;
    }
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        wakeRequested = false;
    }
    if (bridgeConnector)
        bridgeConnector(*this);
    while (!isInterruptionRequested()) {
        tick();
        // With a given sleeper the wake flag is not looked at: requests wait for the next tick.
        if (sleeper) {
            sleeper(kTickMs);
            continue;
        }
        auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTickMs);
        std::unique_lock<std::mutex> lock(pauseMutex);
        while (!isInterruptionRequested()) {
            if (!pauseEnd.wait_until(lock, due, [this] { return isInterruptionRequested() || wakeRequested; }))
                break; // the next step is due
            if (isInterruptionRequested())
                break;
            // Cleared before the pass, so a request stored while it runs raises the flag again and
            // is served next.
            wakeRequested = false;
            lock.unlock();
            // After a zoom position the old deadline stays: a step due in 40 ms is still due then.
            if (pass(true))
                due = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTickMs);
            lock.lock();
        }
    }
    std::lock_guard<std::mutex> lock(pauseMutex);
}
