// The application's RTSP pull against the tests' RTSP source, and its
// forwarders to the default camera back end.
#include "FakeZir.h"
#include "IfRemoteStream.h"
#include "RtspStall.h"
#include "RtspTestServer.h"
#include "TestMain.h"
#include "UVCZirRegistry.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QtConcurrent>

#include <mutex>

extern "C" {
#include <libavutil/error.h>
}

namespace {
// Milliseconds. The waits end as soon as their condition holds, so the long limit costs time only
// when a test fails.
constexpr int kWait = 60000;

// The arguments of one frame callback without the pixels, as the tests check just the sizes and
// tags.
struct Delivery
{
    unsigned width;
    unsigned height;
    unsigned size;
    int format;
    int channel;
    int type;
};

// Guards s_deliveries, which the running stream appends to while the test polls it.
std::mutex s_mutex;
QList<Delivery> s_deliveries;

// The stream takes a plain function pointer, which can carry no state, so the frames are collected
// at file scope.
void recordFrame(const unsigned char *, unsigned w, unsigned h, unsigned size, int format, int channel, int type)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_deliveries.append(Delivery {w, h, size, format, channel, type});
}

QList<Delivery> deliveries()
{
    std::lock_guard<std::mutex> g(s_mutex);
    return s_deliveries;
}

void clearDeliveries()
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_deliveries.clear();
}

// Does nothing; its address is what RecordingZir compares.
void vzirFrame(const unsigned char *, unsigned, unsigned, unsigned, int, int, int) {}

// The default camera back end, recording what the stream forwards.
class RecordingZir : public FakeZir
{
public:
    // One text per forwarded call, in order of arrival, so a single comparison checks calls,
    // arguments and order.
    QStringList calls;
    void setRtspStream(bool enable, const QString &url) override
    {
        // The flag prints as 1 or 0, and an empty address leaves a trailing space: "setRtspStream
        // 0 ".
        calls << QStringLiteral("setRtspStream %1 %2").arg(enable).arg(url);
    }
    int startVirtualStream() override
    {
        calls << QStringLiteral("startVirtualStream");
        return 0;
    }
    void stopVirtualStream() override { calls << QStringLiteral("stopVirtualStream"); }
    int setVirtualCameraCallback(VZirFrameCallback callback, int user) override
    {
        calls << QStringLiteral("setVirtualCameraCallback %1 %2").arg(callback == &vzirFrame).arg(user);
        return 0;
    }
};

// Null until the factory is first asked for camera 255.
RecordingZir *s_camera = nullptr;
} // namespace

class TestIfRemoteStream : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Only index 255, the default camera, gets a back end; other indexes get null.
        UVCZirRegistry::setCameraFactory([](int index) -> UVCZir * {
            if (index != 255)
                return nullptr;
            s_camera = new RecordingZir;
            return s_camera;
        });
    }

    // Tests wait for the list to become non-empty, which frames left from an earlier test would
    // satisfy at once.
    void init() { clearDeliveries(); }

    // 1088 lines is just over the limit: those pictures are withheld, yet the stream must still
    // report its end.
    void deliversUpTo1080p_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("1920x1080") << 1920 << 1080 << true;
        QTest::newRow("640x360") << 640 << 360 << true;
        QTest::newRow("1920x1088") << 1920 << 1088 << false;
    }
    void deliversUpTo1080p()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, delivered);
        const int frames = 20;
        RtspTestServer server;
        QVERIFY(server.start({"--size", QString("%1x%2").arg(width).arg(height), "--frames", QString::number(frames)}));
        IfRemoteStream stream(&recordFrame, 3, 7);
        // Attached before start(), so that even an early end is caught.
        QSignalSpy eof(&stream, &IfRemoteStream::notifyEOF);
        QCOMPARE(stream.openStream(server.url()), 0);
        stream.start();
        // The end of the stream is reported with the stream's id.
        QTRY_COMPARE_WITH_TIMEOUT(eof.count(), 1, kWait);
        QCOMPARE(eof.first().first().toInt(), 3);
        // The thread has to finish before the frames are counted, or late ones could be missed.
        QVERIFY(stream.wait(kWait));
        stream.closeStream();
        QVERIFY(!stream.isOpen());

        const QList<Delivery> list = deliveries();
        // The first kSkipCount - 1 pictures are not passed on. If kSkipCount were 5, for instance,
        // 16 of the 20 would arrive.
        QCOMPARE(list.size(), delivered ? frames - (IfRemoteStream::kSkipCount - 1) : 0);
        for (const Delivery &d : list) {
            QCOMPARE(d.width, unsigned(width));
            QCOMPARE(d.height, unsigned(height));
            // One byte per pixel for brightness plus half as much for colour: 1920 x 1080 x 3 / 2
            // is 3110400 bytes.
            QCOMPARE(d.size, unsigned(width * height * 3 / 2));
            QCOMPARE(d.format, 0);
            QCOMPARE(d.channel, 7);
            QCOMPARE(d.type, 1);
        }
    }

    void openWhileRunningChangesNothing()
    {
        RtspTestServer server;
        // Enough frames that the source does not run out during the test.
        QVERIFY(server.start({"--size", "640x360", "--frames", "100000"}));
        IfRemoteStream stream(&recordFrame, 0, 1);
        QCOMPARE(stream.openStream(server.url()), 0);
        stream.start();
        // The first picture proves the loop is running; before that the open below would not test
        // what it is meant to.
        QTRY_VERIFY_WITH_TIMEOUT(!deliveries().isEmpty(), kWait);
        // An address that could not be opened: the running loop answers 0
        // and keeps pulling its own.
        const QString closed = QStringLiteral("rtsp://127.0.0.1:%1/live_st1").arg(RtspTestServer::closedPort());
        QCOMPARE(stream.openStream(closed), 0);
        QCOMPARE(stream.checkStream(closed), 0);
        // Taken after both calls, so any growth comes from a loop that survived them.
        const int before = deliveries().size();
        QTRY_VERIFY_WITH_TIMEOUT(deliveries().size() > before, kWait);
        // Closing a running stream has to stop its loop before returning, as the next check shows.
        stream.closeStream();
        QVERIFY(!stream.pulling());
    }

    void closeReturnsWhileTheCameraStalls()
    {
        RtspTestServer server;
        QVERIFY(server.start({"--size", "640x360", "--frames", "100000"}));
        IfRemoteStream stream(&recordFrame, 0, 1);
        QCOMPARE(stream.openStream(server.url()), 0);
        stream.start();
        QTRY_VERIFY_WITH_TIMEOUT(!deliveries().isEmpty(), kWait);
        server.pause();
        // Closed on another thread, so that a close that hangs shows as a timeout instead of
        // blocking the test.
        QFuture<void> closing = QtConcurrent::run([&stream] { stream.closeStream(); });
        QTRY_VERIFY_WITH_TIMEOUT(closing.isFinished(), kWait);
        server.resume();
        QVERIFY(!stream.pulling());
        QVERIFY(!stream.isOpen());
    }

    // A camera that stops sending without closing: after the stall limit
    // without a picture the stream reports its end, so the hub's reconnect
    // runs; opened again once the camera is back, the pictures come again.
    void aStalledCameraEndsTheStream()
    {
        const int limitSeconds = 2;
        // The temporary settings object writes its file when destroyed at the end of this
        // statement, so the limit is in place before the stream opens.
        QSettings(RtspStall::settingFile(), QSettings::IniFormat).setValue("SETTING/rtspStallSeconds", limitSeconds);
        RtspTestServer server;
        QVERIFY(server.start({"--size", "640x360", "--frames", "100000"}));
        IfRemoteStream stream(&recordFrame, 2, 1);
        QSignalSpy eof(&stream, &IfRemoteStream::notifyEOF);
        QCOMPARE(stream.openStream(server.url()), 0);
        stream.start();
        QTRY_VERIFY_WITH_TIMEOUT(!deliveries().isEmpty(), kWait);
        server.pause();
        QElapsedTimer stalled;
        stalled.start();
        QTRY_COMPARE_WITH_TIMEOUT(eof.count(), 1, kWait);
        // The last picture may have come shortly before the timer started, hence 200 ms of slack:
        // with a limit of 2 seconds the end must fall from 1800 to below 7000 ms.
        QVERIFY2(stalled.elapsed() >= limitSeconds * 1000 - 200, qPrintable(QString::number(stalled.elapsed())));
        QVERIFY2(stalled.elapsed() < limitSeconds * 1000 + 5000, qPrintable(QString::number(stalled.elapsed())));
        QCOMPARE(eof.first().first().toInt(), 2);
        QVERIFY(stream.wait(kWait));
        // What the hub's reconnect does.
        stream.closeStream();
        // Frames from the first pull are still in the list, so the reopened stream has to add to
        // them.
        const int before = deliveries().size();
        server.resume();
        QCOMPARE(stream.openStream(server.url()), 0);
        stream.start();
        QTRY_VERIFY_WITH_TIMEOUT(deliveries().size() > before, kWait);
        stream.closeStream();
        // Removed so that the short limit does not carry over to the tests that follow.
        QSettings(RtspStall::settingFile(), QSettings::IniFormat).remove("SETTING/rtspStallSeconds");
    }

    void openResults_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("serverPassword");
        QTest::addColumn<int>("expected");
        QTest::newRow("right password") << "admin" << "secret" << "secret" << 0;
        // These characters separate the parts of an address, so the password arrives whole only if
        // they are encoded in it.
        QTest::newRow("password with : @ /") << "admin" << "p@ss:w/rd" << "p@ss:w/rd" << 0;
        // FFmpeg's "401 Unauthorized", 0xCECFCB08 as the hub logs it.
        QTest::newRow("wrong password") << "admin" << "wrong" << "secret" << int(0xCECFCB08u);
        // An empty user makes openResults() use the address without an account. As a signed int
        // the code is -825242872, negative like FFmpeg's other errors.
        QTest::newRow("no account") << "" << "" << "secret" << int(0xCECFCB08u);
    }
    void openResults()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, serverPassword);
        QFETCH(int, expected);
        RtspTestServer server;
        QVERIFY(server.start({"--size", "320x240", "--frames", "100000", "--user", "admin", "--password", serverPassword}));
        IfRemoteStream stream(&recordFrame, 0, 1);
        const QString url = user.isEmpty() ? server.url() : server.url(user, password);
        // The check makes a real connection and hands back its error code, 0 meaning that the
        // source accepted it.
        QCOMPARE(stream.checkStream(url), expected);
        // Checked and closed again.
        QVERIFY(!stream.isOpen());
        QVERIFY(!stream.pulling());
    }

    void checkOfAClosedPortFails()
    {
        IfRemoteStream stream(&recordFrame, 0, 1);
        const QString closed = QStringLiteral("rtsp://127.0.0.1:%1/live_st1").arg(RtspTestServer::closedPort());
        // Expects this exact code, which tells a refused connection from a timeout or a bad
        // address.
        QCOMPARE(stream.checkStream(closed), AVERROR(ECONNREFUSED));
        QVERIFY(!stream.isOpen());
    }

    void forwardersReachTheDefaultCamera()
    {
        IfRemoteStream stream(nullptr, 0, 5);
        // Building the stream may already have created the camera; if not, asking for it here
        // does. Either way s_camera is set before it is used.
        QVERIFY(s_camera || getUVCZirInstance(255));
        // Drops whatever was recorded while the stream was being built.
        s_camera->calls.clear();
        stream.setRTSPEnable(true, QStringLiteral("rtsp://10.0.0.2/live_st1"));
        stream.startVirtualStream();
        stream.stopVirtualStream();
        // A null callback is not forwarded: the expected list holds one setVirtualCameraCallback
        // entry, for the call below, with the stream's channel 5 as its user value.
        stream.setVirtualCameraCallback(nullptr);
        stream.setVirtualCameraCallback(&vzirFrame);
        stream.setRTSPEnable(false, QString());
        QCOMPARE(s_camera->calls, (QStringList {"setRtspStream 1 rtsp://10.0.0.2/live_st1", "startVirtualStream",
                                                "stopVirtualStream", "setVirtualCameraCallback 1 5",
                                                "setRtspStream 0 "}));
    }
};

ORBICON_TEST_MAIN(TestIfRemoteStream)
#include "tst_ifremotestream.moc"
