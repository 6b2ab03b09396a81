#pragma once

#include <QString>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

// Turns press-and-hold PTZ requests into timed camera moves. Callers store a
// request with setRequest(); the loop looks at it every 100 ms and, with its
// own pause, also as soon as one is stored: it starts the move at once and
// sends the stop itself when the duration has run out, unless a new request
// for the same move re-armed it first. A stored move or stop starts the next
// 100 ms step afresh, so durations count from the press. The loop never
// talks to a camera: it emits move and stop signals that reach the command
// bridge queued on the GUI thread.
class PtzThread : public QThread
{
    Q_OBJECT
public:
    PtzThread();
    ~PtzThread() override;

    // Replaces the whole request (also one the loop has not seen yet) and
    // marks it pending. Durations are in ms, zoomValue in percent (> 0 sets
    // it). Callable from any thread.
    void setRequest(QString deviceId, bool stop, int panLeft, int panRight, int tiltUp, int tiltDown,
                    int zoomIn, int zoomOut, int zoomValue, int upLeft, int downRight, int upRight,
                    int downLeft);

    // One pass of the loop without its sleep: one 100 ms step of the clock.
    void tick();

    // Ends the loop and waits until the thread has finished; the process's
    // shutdown calls it (also the destructor). Harmless when not running.
    void stop();

    // What the loop waits on between passes (QThread::msleep unless a test
    // gives a clock of its own). Set before start().
    void setSleeper(std::function<void(int ms)> sleeper);
    // Connects the six signals when the thread starts: to the command
    // bridge's move slots unless another wiring is given (tests).
    void setBridgeConnector(std::function<void(PtzThread &)> connector);

signals:
    void doPanAction(QString devID, int direction);
    void doTiltAction(QString devID, int direction);
    void doLeftDiagonalAction(QString devID, int direction);
    void doRightDiagonalAction(QString devID, int direction);
    void doZoomAction(QString devID, int direction);
    void doZoomValue(QString devID, int zoomValue);

protected:
    void run() override;

private:
    struct PtzRequest
    {
        quint8 pending = 0;
        quint8 stop = 0;
        int panLeft = 0;
        int panRight = 0;
        int tiltUp = 0;
        int tiltDown = 0;
        int zoomIn = 0;
        int zoomOut = 0;
        int zoomValue = 0;
        int upLeft = 0;
        int downRight = 0;
        int upRight = 0;
        int downLeft = 0;
        QString deviceId;
    };
    struct Emission
    {
        int signal; // 0 pan, 1 tilt, 2 left diagonal, 3 right diagonal, 4 zoom, 5 zoom value
        QString deviceId;
        int value;
    };

    // One pass; a pass on a wake-up for a zoom position leaves the clock of a
    // running move alone. Answers whether the clock stepped.
    bool pass(bool wake);
    int *directionField(int direction);
    static Emission moveOf(int direction, const QString &deviceId);
    static Emission stopOf(int direction, const QString &deviceId);
    void emitAll(const QList<Emission> &emissions);

    PtzRequest request;
    // Standard locks, not QMutex: ThreadSanitizer sees these inside the
    // uninstrumented Qt too.
    std::mutex mutex;

    // The loop's own state (touched only by its passes).
    int currentDirection = 0;
    bool directionChanged = false;
    int lastDirection = 0;
    int remainingTime = 0;
    // The camera whose move runs (or whose automatic stop is due); its stop
    // goes there even when a later request names another camera.
    QString movingDeviceId;
    bool stopDue = false;

    std::function<void(int)> sleeper;
    std::function<void(PtzThread &)> bridgeConnector;

    // The default pause between passes, cut short by stop().
    std::mutex pauseMutex;
    std::condition_variable pauseEnd;
    bool wakeRequested = false; // under pauseMutex
};
