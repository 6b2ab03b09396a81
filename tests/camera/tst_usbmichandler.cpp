/*
 * Drives USBMicHandler, a polling thread that reads options from a HALO80 over HID and emits what
 * it finds as text, against simulated device 0. A single read is checked first, then the running
 * poller: what it reports, and how it reacts to pause, a blocked HID, a busy HID and stop. The
 * last test goes through IfCamera, which owns a poller and forwards its texts. All tests share the
 * registry and its hidBlocked flag, so the device is rebuilt before each one. A test that owns a
 * running handler waits for its thread to end before returning.
 */
#include "TestMain.h"

#include "CommandWorld.h"

#include "IfCamera.h"
#include "USBMicHandler.h"

#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

using namespace CommandWorld;

namespace {

// A HALO80 speakerphone on USB: HID only.
QByteArray oneSpeakerphone()
{
    return "[{\"vendorId\":\"0x34a1\",\"productId\":\"0x0204\",\"serialNumber\":\"H80A0001\",\"name\":\"HALO80\",\n"
"               \"locationId\":\"0x14500000\",\"hid\":{}}]";
}

// Counts the signals whose first argument is exactly this text, so a tracking report with another
// value is not included.
int countOf(const QSignalSpy &spy, const QString &text)
{
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += args.first().toString() == text ? 1 : 0;
    return n;
}

// Counts by prefix, which catches a report of the option whatever value follows the colon.
int countStartingWith(const QSignalSpy &spy, const QString &prefix)
{
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += args.first().toString().startsWith(prefix) ? 1 : 0;
    return n;
}

} // namespace

class TestUSBMicHandler : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test. The name matters as much as the options: reads and starts are refused
    // for a device not called HALO80. The two options are the ones the poller asks for.
    void init()
    {
        UVCZirRegistry::instance()->hidBlocked = false;
        QVERIFY(reset(oneSpeakerphone()));
        zir(0)->setName(QStringLiteral("HALO80"));
        vendor(0)->setOption("ado_coord", QJsonObject{{"x", 10}});
        vendor(0)->setOption("ado_3d_tracking_en", 1);
    }
    // A failed check returns from the test at once, possibly with the flag still set; cleanup runs
    // even then and clears it for the next test.
    void cleanup() { UVCZirRegistry::instance()->hidBlocked = false; }
    void cleanupTestCase()
    {
        releaseAll();
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
    }

    void readsTheReplyAfterItsFirstColon()
    {
        USBMicHandler handler(0);
        QString value;
        QCOMPARE(handler.readOption("ado_coord", &value, 242), 0);
        // The reply is cut after its first colon and nothing is trimmed at the end. One closing
        // brace belongs to the coordinate object, the other to the reply around it.
        QCOMPARE(value, QStringLiteral("{\"x\":10}}"));
        QCOMPARE(optionTexts(0), QStringLiteral("242@0 {\"optName\":\"ado_coord\"}"));
        vendor(0)->setOptionFails("ado_coord", true);
        // A failed read must leave the caller's string alone, so it is given a recognisable value
        // first.
        value = "kept";
        QCOMPARE(handler.readOption("ado_coord", &value, 242), -1);
        QCOMPARE(value, QStringLiteral("kept"));
        // Refused without traffic: a busy HID, a firmware update, another device.
        vendor(0)->clearOptionRequests();
        // Each obstacle is set alone and lifted before the next, so every refusal has a single
        // cause.
        zir(0)->busy = true;
        QCOMPARE(handler.readOption("ado_3d_tracking_en", &value, 241), -1);
        zir(0)->busy = false;
        UVCZirRegistry::instance()->hidBlocked = true;
        QCOMPARE(handler.readOption("ado_3d_tracking_en", &value, 241), -1);
        UVCZirRegistry::instance()->hidBlocked = false;
        zir(0)->setName(QStringLiteral("HALO63"));
        QCOMPARE(handler.readOption("ado_3d_tracking_en", &value, 241), -1);
        QVERIFY(vendor(0)->optionRequests().isEmpty());
    }

    void trackingChangeReportedOnce()
    {
        USBMicHandler handler(0);
        handler.setPassIntervalMs(1);
        QSignalSpy texts(&handler, &USBMicHandler::coordinateReceived);
        // The spy is connected before the start, so the first text it holds is the first one
        // emitted.
        QVERIFY(handler.startIfSupported());
        // Tracking is read less often than coordinates; 25 texts are enough for it to have been
        // read at least once. That first reading sets trackingEnabled without being reported as a
        // change.
        QTRY_VERIFY_WITH_TIMEOUT(texts.count() >= 25, 10000);
        // Unchanged: only coordinates.
        QCOMPARE(countStartingWith(texts, "ado_3d_tracking_en"), 0);
        QCOMPARE(handler.trackingEnabled(), 1);
        QCOMPARE(texts.first().first().toString(), QStringLiteral("{\"x\":10}}"));
        vendor(0)->setOption("ado_3d_tracking_en", 0);
        // A change arrives through the same signal as the coordinates, told apart by the option
        // name and colon in front.
        QTRY_VERIFY_WITH_TIMEOUT(countOf(texts, "ado_3d_tracking_en:0") == 1, 10000);
        // Two more tracking reads later it is still reported once.
        const int seen = texts.count();
        QTRY_VERIFY_WITH_TIMEOUT(texts.count() >= seen + 25, 10000);
        QCOMPARE(countOf(texts, "ado_3d_tracking_en:0"), 1);
        // The prefix count also rules out a report with any other value, such as a return to 1.
        QCOMPARE(countStartingWith(texts, "ado_3d_tracking_en"), 1);
        QCOMPARE(handler.trackingEnabled(), 0);
        handler.stop();
        QVERIFY(handler.wait(10000));
    }

    void pauseStopsTheReads()
    {
        USBMicHandler handler(0);
        handler.setPassIntervalMs(1);
        QSignalSpy texts(&handler, &USBMicHandler::coordinateReceived);
        QVERIFY(handler.startIfSupported());
        QTRY_VERIFY_WITH_TIMEOUT(texts.count() >= 3, 10000);
        handler.pause();
        QTest::qWait(20); // a pass under way ends
        // Counted after the wait, so the requests of the last pass are already included. Requests
        // are compared rather than texts because a pause must silence the HID traffic itself.
        const int requests = vendor(0)->optionRequests().size();
        QTest::qWait(50);
        QCOMPARE(vendor(0)->optionRequests().size(), requests);
        // Pausing keeps the thread alive, which is what lets resume continue without a new start.
        QVERIFY(handler.isRunning());
        handler.resume();
        QTRY_VERIFY_WITH_TIMEOUT(vendor(0)->optionRequests().size() > requests, 10000);
        // Ended before the spy goes, which the poller would otherwise still reach.
        handler.stop();
        QVERIFY(handler.wait(10000));
    }

    void endsWhileHidIsBlocked()
    {
        USBMicHandler handler(0);
        handler.setPassIntervalMs(1);
        QSignalSpy texts(&handler, &USBMicHandler::coordinateReceived);
        QVERIFY(handler.startIfSupported());
        QTRY_VERIFY_WITH_TIMEOUT(texts.count() >= 2, 10000);
        UVCZirRegistry::instance()->hidBlocked = true;
        // There is no stop call here: the blocked flag alone has to end the thread, or this wait
        // times out.
        QVERIFY(handler.wait(10000));
        const int requests = vendor(0)->optionRequests().size();
        UVCZirRegistry::instance()->hidBlocked = false;
        QTest::qWait(20);
        // Ended for good: clearing the flag does not bring it back.
        QVERIFY(handler.isFinished());
        QCOMPARE(vendor(0)->optionRequests().size(), requests);
    }

    void busyReadsAreSkippedUntilStopped()
    {
        USBMicHandler handler(0);
        handler.setPassIntervalMs(1);
        QSignalSpy texts(&handler, &USBMicHandler::coordinateReceived);
        QVERIFY(handler.startIfSupported());
        // Unlike a blocked HID, a busy one does not end the thread; its passes go on and yield no
        // text.
        zir(0)->busy = true;
        QTest::qWait(30);
        QVERIFY(handler.isRunning());
        // Taken after a wait, so a read already under way when the HID became busy does not
        // disturb the count.
        const int seen = texts.count();
        QTest::qWait(30);
        QCOMPARE(texts.count(), seen);
        // The HID is still busy at this point, so stopping must not depend on a read succeeding.
        handler.stop();
        QVERIFY(handler.wait(10000));
    }

    void cameraStartsForwardsAndReplaces()
    {
        IfCamera cam;
        QSignalSpy forwarded(&cam, &IfCamera::coordinateReceived);
        QVERIFY(cam.startUSBMicHandler(0));
        // A QPointer turns null when its object is deleted, which makes the deletion of the first
        // poller visible below.
        QPointer<USBMicHandler> first = cam.usbMicHandler();
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(forwarded.count() >= 1, 10000);
        QCOMPARE(forwarded.first().first().toString(), QStringLiteral("{\"x\":10}}"));
        QVERIFY(cam.startUSBMicHandler(0));
        // The first poller was stopped, joined and deleted.
        QVERIFY(first.isNull());
        QVERIFY(cam.usbMicHandler()->isRunning());
        // A device that is not a HALO80: no poller runs.
        zir(0)->setName(QStringLiteral("HALO63"));
        QVERIFY(!cam.startUSBMicHandler(0));
        // After a refused start the camera still has a handler object to ask, but its thread is
        // not running.
        QVERIFY(!cam.usbMicHandler()->isRunning());
    }
};

ORBICON_TEST_MAIN(TestUSBMicHandler)
#include "tst_usbmichandler.moc"
