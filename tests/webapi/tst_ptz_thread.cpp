/*
 * Drives a PtzThread with scripted requests and compares the signals it emits with expected lists.
 * The table cases call tick() directly on the test's thread, so a Recorder gets the signals
 * synchronously and can stamp them with the current tick number, and no real time passes. The
 * other cases start the real loop and use semaphores to learn when it has connected or finished a
 * pass. There the connector must have run before a request is set, and queued signals arrive only
 * while the test's thread handles events.
 */
#include "TestMain.h"

#include "PtzThread.h"

#include <QSemaphore>
#include <QSignalSpy>

namespace {

// Field names of a request line in the tables below, in setRequest order.
const QStringList kFields = {"panLeft", "panRight", "tiltUp", "tiltDown", "zoomIn", "zoomOut",
                             "zoomValue", "upLeft", "downRight", "upRight", "downLeft"};

// Records what the loop emits, stamped with the tick that emitted it.
class Recorder : public QObject
{
public:
    // Recorder and PtzThread live on the test's thread and tick() is called there, so these
    // connections are direct: a line is added before tick() returns, while the tick number is
    // still that of the emitting pass.
    explicit Recorder(PtzThread &thread)
    {
        // The inner lambda keeps only the pointer to the name. That is enough for string literals,
        // but a name built at run time could be gone when the signal comes.
        auto add = [this](const char *name) {
            return [this, name](const QString &dev, int value) {
                lines << QString("t%1 %2 %3 %4").arg(tick).arg(name, dev).arg(value);
            };
        };
        connect(&thread, &PtzThread::doPanAction, this, add("doPanAction"));
        connect(&thread, &PtzThread::doTiltAction, this, add("doTiltAction"));
        connect(&thread, &PtzThread::doLeftDiagonalAction, this, add("doLeftDiagonalAction"));
        connect(&thread, &PtzThread::doRightDiagonalAction, this, add("doRightDiagonalAction"));
        connect(&thread, &PtzThread::doZoomAction, this, add("doZoomAction"));
        connect(&thread, &PtzThread::doZoomValue, this, add("doZoomValue"));
    }
    int tick = 0;
    QStringList lines;
};

// "req A panLeft=20000 stop" -> setRequest; "tick 5" -> five passes of the
// loop, each one 100 ms of the injected clock.
void play(PtzThread &thread, Recorder &recorder, const QStringList &script)
{
    for (const QString &step : script) {
        const QStringList words = step.split(' ', Qt::SkipEmptyParts);
        if (words.first() == "tick") {
            for (int i = 0; i < words.at(1).toInt(); ++i) {
                // Counted up before the pass, so the first pass is t1 and a request placed after
                // "tick 5" is first seen on t6.
                ++recorder.tick;
                thread.tick();
            }
            continue;
        }
        // Fields that a step does not name stay 0, so "req A" alone is a request of zeros without
        // a stop.
        QVector<int> values(kFields.size(), 0);
        bool stop = false;
        for (const QString &word : words.mid(2)) {
            if (word == "stop") {
                stop = true;
                continue;
            }
            const QStringList pair = word.split('=');
            // The index in kFields is also the argument position in the call below, so both must
            // keep the same order. An unlisted name gives index -1, which lies outside values.
            values[kFields.indexOf(pair.at(0))] = pair.at(1).toInt();
        }
        thread.setRequest(words.at(1), stop, values[0], values[1], values[2], values[3], values[4], values[5],
                          values[6], values[7], values[8], values[9], values[10]);
    }
}

} // namespace

class TestPtzThread : public QObject
{
    Q_OBJECT
private slots:
    void ticks_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("emitted");
        // 20000 ms are 200 passes of 100 ms, so a move started on t1 is stopped on t201. The
        // script runs on to t202, where a repeated stop would show.
        QTest::newRow("pan press times out after 20 s")
            << QStringList({"req A panLeft=20000", "tick 202"})
            << QStringList({"t1 doPanAction A -1", "t201 doPanAction A 0"});
        QTest::newRow("tilt press times out after 20 s")
            << QStringList({"req A tiltDown=20000", "tick 205"})
            << QStringList({"t1 doTiltAction A -1", "t201 doTiltAction A 0"});
        QTest::newRow("zoom press times out after 15 s")
            << QStringList({"req A zoomIn=15000", "tick 160"})
            << QStringList({"t1 doZoomAction A 1", "t151 doZoomAction A 0"});
        QTest::newRow("diagonal times out after 15 s with the tilt stop")
            << QStringList({"req A upLeft=15000", "tick 152"})
            << QStringList({"t1 doLeftDiagonalAction A 1", "t151 doTiltAction A 0"});
        QTest::newRow("other diagonals")
            << QStringList({"req A downRight=100", "tick 3", "req A upRight=100", "tick 3", "req A downLeft=100", "tick 3"})
            << QStringList({"t1 doLeftDiagonalAction A -1", "t2 doTiltAction A 0", "t4 doRightDiagonalAction A 1",
                            "t5 doTiltAction A 0", "t7 doRightDiagonalAction A -1", "t8 doTiltAction A 0"});
        QTest::newRow("release stops at the next tick")
            << QStringList({"req A tiltUp=20000", "tick 5", "req A stop", "tick 300"})
            << QStringList({"t1 doTiltAction A 1", "t6 doTiltAction A 0"});
        QTest::newRow("1 ms moves for one tick")
            << QStringList({"req A panRight=1", "tick 5"})
            << QStringList({"t1 doPanAction A 1", "t2 doPanAction A 0"});
        // The time is rounded up to whole ticks: 101 ms need two, from t1 to t3, just as 1 ms
        // needs one.
        QTest::newRow("101 ms moves for two ticks")
            << QStringList({"req A panRight=101", "tick 5"})
            << QStringList({"t1 doPanAction A 1", "t3 doPanAction A 0"});
        // The last repeat is taken on t21, so the stop falls 200 ticks later, on t221. The repeats
        // themselves emit nothing.
        QTest::newRow("held button re-arms the time")
            << QStringList({"req A panLeft=20000", "tick 10", "req A panLeft=20000", "tick 10",
                            "req A panLeft=20000", "tick 205"})
            << QStringList({"t1 doPanAction A -1", "t221 doPanAction A 0"});
        QTest::newRow("another direction starts without a stop")
            << QStringList({"req A panLeft=20000", "tick 3", "req A zoomOut=200", "tick 5"})
            << QStringList({"t1 doPanAction A -1", "t4 doZoomAction A -1", "t6 doZoomAction A 0"});
        // The second start waits for the next pass, and the 300 ms then count from t2, giving t5.
        // The single stop has the kind of the later start.
        QTest::newRow("two directions start one tick apart")
            << QStringList({"req A panLeft=300 tiltUp=300", "tick 8"})
            << QStringList({"t1 doPanAction A -1", "t2 doTiltAction A 1", "t5 doTiltAction A 0"});
        // No move has been made yet, so there is no earlier kind to repeat and the stop goes out
        // as a zoom stop.
        QTest::newRow("stop with a direction only stops")
            << QStringList({"req A panLeft=20000 stop", "tick 5"})
            << QStringList({"t1 doZoomAction A 0"});
        QTest::newRow("request of zeros stops within two ticks")
            << QStringList({"req A", "tick 5"})
            << QStringList({"t2 doZoomAction A 0"});
        QTest::newRow("stop while idle repeats the last stop")
            << QStringList({"req A tiltDown=200", "tick 5", "req A stop", "tick 2"})
            << QStringList({"t1 doTiltAction A -1", "t3 doTiltAction A 0", "t6 doTiltAction A 0"});
        QTest::newRow("zoom value ignores stop and directions")
            << QStringList({"req A zoomValue=40 panLeft=20000 stop", "tick 5"})
            << QStringList({"t1 doZoomValue A 40"});
        QTest::newRow("zoom value keeps a running move timed")
            << QStringList({"req A panLeft=500", "tick 2", "req A zoomValue=30", "tick 10"})
            << QStringList({"t1 doPanAction A -1", "t3 doZoomValue A 30", "t6 doPanAction A 0"});
        // The stop is due on t2, but that pass goes to the zoom position, so the stop follows one
        // tick late.
        QTest::newRow("zoom value does not swallow a due stop")
            << QStringList({"req A panLeft=100", "tick 1", "req A zoomValue=30", "tick 3"})
            << QStringList({"t1 doPanAction A -1", "t2 doZoomValue A 30", "t3 doPanAction A 0"});
        QTest::newRow("values of zero during a move change nothing")
            << QStringList({"req A panRight=400", "tick 1", "req A", "tick 6"})
            << QStringList({"t1 doPanAction A 1", "t5 doPanAction A 0"});
        QTest::newRow("release from another camera stops the one that moved")
            << QStringList({"req A panLeft=20000", "tick 2", "req B stop", "tick 2"})
            << QStringList({"t1 doPanAction A -1", "t3 doPanAction A 0"});
        QTest::newRow("time-out stops the camera that moved")
            << QStringList({"req A tiltUp=300", "tick 1", "req B", "tick 5"})
            << QStringList({"t1 doTiltAction A 1", "t4 doTiltAction A 0"});
        // One pass emits both signals, the stop of A first, so A does not keep moving once the
        // timing belongs to B. The 200 ms of B run from t3 to t5.
        QTest::newRow("press on another camera stops the first")
            << QStringList({"req A tiltUp=20000", "tick 2", "req B tiltUp=200", "tick 4"})
            << QStringList({"t1 doTiltAction A 1", "t3 doTiltAction A 0", "t3 doTiltAction B 1",
                            "t5 doTiltAction B 0"});
        // With nothing moving, the camera comes from the request but the kind from the last move,
        // so B gets a pan stop.
        QTest::newRow("idle stop goes to the asking camera")
            << QStringList({"req A panLeft=100", "tick 4", "req B stop", "tick 1"})
            << QStringList({"t1 doPanAction A -1", "t2 doPanAction A 0", "t5 doPanAction B 0"});
    }

    // Each row has its own PtzThread, so no remembered kind, camera or time carries over. The
    // lists are compared whole, so an extra signal fails as a missing one does.
    void ticks()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, emitted);
        PtzThread thread;
        Recorder recorder(thread);
        play(thread, recorder, script);
        QCOMPARE(recorder.lines, emitted);
    }

    void noRequestNoSignal()
    {
        PtzThread thread;
        Recorder recorder(thread);
        play(thread, recorder, {"tick 50"});
        QVERIFY(recorder.lines.isEmpty());
    }

    // The real loop on its own thread, stepped by an injected clock: the
    // signals reach a receiver on the test's thread, queued, in order.
    void loopRunsOnItsThreadWithQueuedSignals()
    {
        QSemaphore gate, passes;
        QAtomicInt slept;
        PtzThread thread;
        // Replaces the pause between passes. The loop reports each finished pass through `passes`
        // and then blocks on `gate`, so the test decides when the next one runs.
        thread.setSleeper([&](int ms) {
            slept.fetchAndAddOrdered(ms);
            passes.release();
            gate.acquire();
        });
        QObject receiver;
        QStringList got;
        QList<QThread *> threads;
        bool connectorRanOnLoop = false;
        thread.setBridgeConnector([&](PtzThread &t) {
            connectorRanOnLoop = QThread::currentThread() == &t;
            // `receiver` is the context object and lives on the test's thread, so the lambda is
            // queued to that thread and `got` and `threads` are touched there alone.
            connect(&t, &PtzThread::doPanAction, &receiver, [&](const QString &dev, int value) {
                got << QString("pan %1 %2").arg(dev).arg(value);
                threads << QThread::currentThread();
            });
        });
        thread.start();
        QVERIFY(passes.tryAcquire(1, 10000)); // first pass, nothing pending
        thread.setRequest("SN42", false, 250, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        // Each round lets exactly one more pass run. The 250 ms are rounded up to three ticks, so
        // six passes cover both the start and the stop.
        for (int i = 0; i < 6; ++i) {
            gate.release();
            QVERIFY(passes.tryAcquire(1, 10000));
        }
        QTRY_COMPARE(got, QStringList({"pan SN42 -1", "pan SN42 0"}));
        QVERIFY(connectorRanOnLoop);
        QCOMPARE(threads, QList<QThread *>({QThread::currentThread(), QThread::currentThread()}));
        // Seven pauses of 100 ms: the one after the first pass and one for each of the six rounds.
        QCOMPARE(slept.loadAcquire(), 700);
        thread.requestInterruption();
        // The loop is blocked in the sleeper and cannot see the interruption until it gets a
        // permit. The surplus keeps later pauses from blocking.
        gate.release(100);
    }

    // With its own pause the loop takes a stored request at once: a zoom
    // position taken on the way does not cut the timing of the running move,
    // and the move still ends with exactly one stop of its own.
    void ownPauseTakesRequestsAsTheyCome_data()
    {
        QTest::addColumn<bool>("zoomDuringMove");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("timed move") << false << QStringList({"tilt SN7 1", "tilt SN7 0"});
        QTest::newRow("zoom position during the move")
            << true << QStringList({"tilt SN7 1", "zoomValue SN7 40", "tilt SN7 0"});
    }

    void ownPauseTakesRequestsAsTheyCome()
    {
        QFETCH(bool, zoomDuringMove);
        QFETCH(QStringList, expected);
        PtzThread thread;
        QObject receiver;
        QStringList got;
        QSemaphore connected;
        thread.setBridgeConnector([&](PtzThread &t) {
            connect(&t, &PtzThread::doTiltAction, &receiver,
                    [&](const QString &dev, int value) { got << QString("tilt %1 %2").arg(dev).arg(value); });
            connect(&t, &PtzThread::doZoomValue, &receiver,
                    [&](const QString &dev, int value) { got << QString("zoomValue %1 %2").arg(dev).arg(value); });
            connected.release();
        });
        thread.start();
        // A signal emitted before the connections exist would be lost, so the request waits for
        // the connector.
        QVERIFY(connected.tryAcquire(1, 10000));
        // Long enough that the zoom position comes while the move runs.
        thread.setRequest("SN7", false, 0, 0, 1500, 0, 0, 0, 0, 0, 0, 0, 0);
        // Waits for the start signal, so that the zoom position is set during the 1500 ms of the
        // move and not before it.
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, 20000);
        if (zoomDuringMove)
            thread.setRequest("SN7", false, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(got, expected, 20000);
        thread.stop();
        // Delivers what was still queued when the thread ended, so that a second stop would show
        // in the comparison below.
        QCoreApplication::processEvents();
        QCOMPARE(got, expected);
    }

    // Shutdown ends the loop and returns only after the thread has
    // finished; stopping twice or before the start is harmless.
    void stopEndsAndJoinsTheLoop()
    {
        PtzThread idle;
        idle.stop();
        QVERIFY(!idle.isRunning());

        PtzThread thread;
        QSemaphore connected;
        thread.setBridgeConnector([&](PtzThread &) { connected.release(); });
        thread.start();
        // Makes sure that the loop's thread is really running, so that stop() is not called ahead
        // of it.
        connected.acquire();
        thread.stop();
        // Checked without any wait, so it holds only if stop() itself waited for the thread to
        // end.
        QVERIFY(thread.isFinished());
        thread.stop();
        QVERIFY(thread.isFinished());
    }
};

ORBICON_TEST_MAIN(TestPtzThread)
#include "tst_ptz_thread.moc"
