// The plug-in between the real relay and its senders: a cmio-host process
// plays a video application, RelayTestClient processes play the
// application's and the assistant's relay clients, and this process hosts
// the plug-in once more under the application's name.
#include "LineProcess.h"
#include "PlistFile.h"
#include "TestEnv.h"
#include "TestMain.h"
#include "cmio/CmioDispatch.h"
#include "cmio/CmioPlugInHost.h"
#include "system/Paths.h"
#include "xpc/XpcThreads.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtTest>

#include <cmath>

#include <sys/prctl.h>

namespace {

constexpr int kWaitMs = 60000;

bool waitForFile(const QString &path)
{
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path) && t.elapsed() < kWaitMs)
        QThread::msleep(20);
    return QFileInfo::exists(path);
}

void writeSettings(const QVariantMap &settings)
{
    QVERIFY(PlistFile::write(Paths::sharedPreferencesDir() + "/VirtualZirSettings.plist", settings,
                             QFile::ReadOwner | QFile::WriteOwner));
}

// Sends with the sender until the host sees the colour there.
// size: "<w>x<h>" to take only frames of that size.
bool sendUntilSeen(LineProcess &sender, const QList<QByteArray> &frames, LineProcess &host, const QByteArray &seek,
                   const QByteArray &size = QByteArray())
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kWaitMs) {
        for (const QByteArray &f : frames)
            sender.ask("frame " + f, "done frame");
        if (host.ask("seek " + seek + " 500" + (size.isEmpty() ? QByteArray() : ' ' + size), "seek").startsWith("seek 1"))
            return true;
    }
    return false;
}

QByteArray yuvOf(int r, int g, int b, int tolerance)
{
    // BT.709, full range, as the plug-in converts the application's pictures.
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double cb = 128 + (b - y) / 1.8556;
    const double cr = 128 + (r - y) / 1.5748;
    return QByteArray::number(int(std::lround(y))) + ' ' + QByteArray::number(int(std::lround(cb))) + ' ' +
           QByteArray::number(int(std::lround(cr))) + ' ' + QByteArray::number(tolerance);
}

} // namespace

class TestDalProcess : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> m_relay;

    std::unique_ptr<LineProcess> videoApplication()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_LIBRARY_PATH", TestEnv::binDir());
        auto host = std::make_unique<LineProcess>(TestEnv::program("cmio-host"),
                                                  QStringList {"--plugin", TestEnv::program("ZoltVirtualZir.so")}, env);
        const QByteArray loaded = host->ask("load", "loaded");
        if (!loaded.startsWith("loaded 1 ") || !loaded.endsWith("Zolt_USB_VZir"))
            qWarning() << loaded;
        host->ask("start", "start");
        return host;
    }

    static std::unique_ptr<LineProcess> client(const QString &name)
    {
        auto c = std::make_unique<LineProcess>(TestEnv::program("RelayTestClient"), QStringList {"--name", name});
        c->waitFor("id ");
        return c;
    }

private slots:
    void init()
    {
        QFile::remove(Paths::sharedPreferencesDir() + "/VirtualZirSettings.plist");
        m_relay = std::make_unique<QProcess>();
        m_relay->setProcessChannelMode(QProcess::ForwardedChannels);
        m_relay->start(TestEnv::program("ZoltXPCService"), QStringList());
        QVERIFY(m_relay->waitForStarted());
        QVERIFY(waitForFile(Paths::serviceSocketPath("com.Zolt.VirtualCamera.ZoltXPCService")));
    }

    void cleanup()
    {
        m_relay->terminate();
        if (!m_relay->waitForFinished(10000)) {
            m_relay->kill();
            m_relay->waitForFinished(10000);
        }
        m_relay.reset();
    }

    void cleanupTestCase()
    {
        Cmio::stopAllTimers();
        XpcThreads::joinAll();
    }

    // The application's ARGB pictures reach a video application as '420v'
    // of their BT.709 colours; a YUV frame shorter than its size is
    // dropped, one of another size is shown at its size.
    void applicationPicturesReachAVideoApplication()
    {
        auto app = videoApplication();
        QVERIFY(app->running());
        auto orbicon = client("Orbicon");
        QVERIFY(sendUntilSeen(*orbicon, {"argbsolid 255 200 100 50"}, *app, "960 540 " + yuvOf(200, 100, 50, 2)));
        // Another picture may show the same colour there (a composite of
        // this frame): only the frame at its own size counts.
        QVERIFY(sendUntilSeen(*orbicon, {"yuvbytes 640 360 345599 99", "yuvbytes 320 180 86400 77"}, *app,
                              "0 0 77 77 77 0", "320x180"));
        const QByteArray sizes = app->ask("sizes", "sizes");
        QVERIFY2(sizes.contains("420v:320x180="), sizes.constData());
        QVERIFY2(!sizes.contains("640x360"), sizes.constData());
    }

    // An RTSP frame 1300 wide, its rows padded to 1344 and 704 bytes,
    // keeps its colours up to the last column and row.
    void paddedRtspFrameKeepsItsColours()
    {
        writeSettings({{"rtsp_enable", true}});
        auto app = videoApplication();
        auto assistant = client("ZoltRTSPAssistant");
        const QList<QByteArray> frame {"rtspsolid 1300 720 1344 704 81 90 200"};
        QVERIFY(sendUntilSeen(*assistant, frame, *app, "650 360 81 90 200 0"));
        QVERIFY(sendUntilSeen(*assistant, frame, *app, "1299 719 81 90 200 0"));
        QVERIFY(app->ask("sizes", "sizes").contains("420v:1300x720="));
    }

    // The stream's messages through the relay, from the one sender that
    // also sets the route up, so the plug-in takes them in order. A route
    // still live shows black once 2 s pass without frames; with none live
    // the next tick shows the disconnected picture (420v).
    void messagesSwitchTheRoutes_data()
    {
        QTest::addColumn<QByteArray>("route"); // the frame that makes a route live
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("live");
        const QByteArray rtsp = "rtspsolid 64 48 64 32 81 90 200";
        const QByteArray camera = "yuvbytes 64 48 4608 81";
        QTest::newRow("RTSP_OFF") << rtsp << QStringList {"RTSP_OFF"} << false;
        QTest::newRow("case matters") << rtsp << QStringList {"rtsp_off"} << true;
        QTest::newRow("Disconnect without blank") << rtsp << QStringList {"Disconnect"} << true;
        QTest::newRow("Disconnect ") << rtsp << QStringList {"Disconnect "} << true;
        QTest::newRow("other text") << rtsp << QStringList {"HELLO"} << true;
        QTest::newRow("virtual stream off: RTSP") << rtsp << QStringList {"VIRTUALSTREAM_ENABLE=NO"} << false;
        QTest::newRow("virtual stream off: camera") << camera << QStringList {"VIRTUALSTREAM_ENABLE=NO"} << false;
        QTest::newRow("virtual stream without =") << camera << QStringList {"VIRTUALSTREAM_ENABLE"} << true;
        QTest::newRow("virtual stream yes") << camera << QStringList {"VIRTUALSTREAM_ENABLE=YES"} << true;
        QTest::newRow("RTSP_OFF keeps the camera") << camera << QStringList {"RTSP_OFF"} << true;
    }

    void messagesSwitchTheRoutes()
    {
        QFETCH(QByteArray, route);
        QFETCH(QStringList, messages);
        QFETCH(bool, live);
        writeSettings({{"rtsp_enable", true}});
        auto app = videoApplication();
        auto orbicon = client("Orbicon");
        // Both frames show 81 at the corner: the RTSP one in luma, the YUV one in every byte.
        const QByteArray seen = [&] {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < kWaitMs) {
                orbicon->ask("frame " + route, "done frame");
                const QByteArray s = app->ask("seek 0 0 81 " + QByteArray(route.startsWith("rtsp") ? "90 200" : "81 81") +
                                                  " 0 500 64x48",
                                              "seek");
                if (s.startsWith("seek 1 "))
                    return s.mid(7);
            }
            return QByteArray();
        }();
        QVERIFY(!seen.isEmpty());
        for (const QString &m : messages)
            orbicon->ask("msg " + m.toUtf8().toPercentEncoding(), "done msg");
        // A tick that looked at the routes just before the frame came may
        // still show the picture it chose then: the second frame tells.
        const QByteArray next = app->ask("after " + seen + " 1920x1080 2 " + QByteArray::number(kWaitMs), "after");
        QVERIFY2(next.startsWith("after 1 "), next.constData());
        QCOMPARE(next.split(' ').value(3), live ? QByteArray("32") : QByteArray("420v"));
    }

    // Two cameras' frames in smart-director Dual: only the plug-in inside
    // the application composes; every video application shows the
    // composite, A on the left, B on the right.
    void composedByTheApplicationOnly()
    {
        writeSettings({{"smart_director_setting",
                        QVariantMap {{"smart_director_enable", true}, {"smart_director_layout", 0},
                                     {"smart_director_type_sequence", QStringList {"uvc://A", "uvc://B"}}}}});
        auto app = videoApplication();
        auto orbicon = client("Orbicon");
        const QList<QByteArray> cameras {"multisolid 60 70 80 A", "multisolid 160 170 180 B"};
        // Without the application's plug-in no composite comes.
        for (int i = 0; i < 5; ++i)
            for (const QByteArray &f : cameras)
                orbicon->ask("frame " + f, "done frame");
        QVERIFY(!app->ask("seek 480 540 60 70 80 0 1000", "seek").startsWith("seek 1"));

        ::prctl(PR_SET_NAME, "Orbicon", 0, 0, 0);
        CmioPlugInHost inApplication;
        QString error;
        QVERIFY2(inApplication.load(TestEnv::program("ZoltVirtualZir.so"), QStringLiteral("ZoltPlugInMain"), &error),
                 qPrintable(error));
        QCOMPARE(inApplication.initialize(), OSStatus(0));
        const auto devices = inApplication.devices();
        QCOMPARE(int(devices.size()), 1);
        QCOMPARE(inApplication.copyBufferQueue(devices[0].streams[0]), OSStatus(0));
        QCOMPARE(inApplication.startStream(devices[0].id, devices[0].streams[0]), OSStatus(0));
        QVERIFY(sendUntilSeen(*orbicon, cameras, *app, "480 540 60 70 80 0"));
        QVERIFY(sendUntilSeen(*orbicon, cameras, *app, "1440 540 160 170 180 0"));
        // B dropped by its key: A's next composites leave its half black.
        orbicon->ask("msg DISCONNECT_STREAM%3Duvc%3A%2F%2FB", "done msg");
        QVERIFY(sendUntilSeen(*orbicon, {cameras.first()}, *app, "1440 540 0 128 128 0"));
        QVERIFY(sendUntilSeen(*orbicon, {cameras.first()}, *app, "480 540 60 70 80 0"));
        QCOMPARE(inApplication.stopStream(devices[0].id, devices[0].streams[0]), OSStatus(0));
        ::prctl(PR_SET_NAME, "tst_dalprocess", 0, 0, 0);
    }
};

ORBICON_TEST_MAIN(TestDalProcess)
#include "tst_dalprocess.moc"
