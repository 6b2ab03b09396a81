// The extension's frame handler on a stepped clock: what the camera shows
// for each mix of settings, inputs and silence.
#include "PlistFile.h"
#include "SettingManager.h"
#include "StringCipher.h"
#include "TestEnv.h"
#include "TestMain.h"
#include "VirtualStreamHandler.h"
#include "XPCDelegateHandler.h"
#include "system/Paths.h"

#include <QFile>
#include <QtTest>

#include <cstring>

#include <cmath>

namespace {

constexpr int W = 1920, H = 1080;

struct Yuv
{
    int y, u, v;
};

QByteArray solidI420(const Yuv &c)
{
    QByteArray f(W * H * 3 / 2, Qt::Uninitialized);
    std::memset(f.data(), c.y, W * H);
    std::memset(f.data() + W * H, c.u, W * H / 4);
    std::memset(f.data() + W * H * 5 / 4, c.v, W * H / 4);
    return f;
}

QString settingsMessage(const QVariantMap &settings)
{
    const QString path = Paths::sharedPreferencesDir() + "/VirtualZirSettings.plist";
    return path + "=" + QString::fromLatin1(PlistFile::toXml(settings).toBase64());
}

QVariantMap smartDirector(bool enable, int layout, const QStringList &sequence)
{
    return {{"smart_director_setting",
             QVariantMap {{"smart_director_enable", enable}, {"smart_director_layout", layout},
                          {"smart_director_type_sequence", sequence}}}};
}

// Luma, Cb and Cr of the shown frame at (x, y).
Yuv shownAt(VirtualStreamHandler &h, int x, int y)
{
    std::lock_guard<std::recursive_mutex> g(h.syncObject());
    const PixelBuffer *f = h.currentStream();
    const uchar *c = f->baseAddress(1) + (y / 2) * f->bytesPerRow(1) + (x & ~1);
    return {f->baseAddress(0)[y * f->bytesPerRow(0) + x], c[0], c[1]};
}

QString str(const Yuv &c) { return QStringLiteral("%1/%2/%3").arg(c.y).arg(c.u).arg(c.v); }

const Yuv kBlack {0, 128, 128};
const Yuv kWarning {0x21, 0x42, 0x43};
const Yuv kA {60, 70, 80};
const Yuv kB {160, 170, 180};

// A handler with its own stepped clock and warning picture.
struct Fixture
{
    qint64 now = 1000000;
    QString warnPath;
    std::unique_ptr<VirtualStreamHandler> h;
    Fixture(bool withWarning = true)
    {
        warnPath = TestEnv::home() + "/warn_nv12.yuv";
        QFile f(warnPath);
        f.open(QIODevice::WriteOnly);
        QByteArray nv12(W * H, char(kWarning.y));
        for (int i = 0; i < W * H / 4; ++i)
            nv12.append(char(kWarning.u)).append(char(kWarning.v));
        if (withWarning)
            f.write(nv12);
        f.close();
        h = std::make_unique<VirtualStreamHandler>([this] { return now; }, withWarning ? warnPath : warnPath + ".none");
    }
    void camera(const QString &device, const Yuv &c)
    {
        RtspBufferStore r;
        const QByteArray f = solidI420(c);
        r.setBufferData(f);
        r.setBufferSize(f.size());
        h->receiveNV12PlannarForMultiStream(r, device);
    }
    void rtsp(const QString &url, const Yuv &c)
    {
        RtspBufferStore r;
        const QByteArray f = solidI420(c);
        r.setBufferData(f);
        r.setBufferSize(f.size());
        r.setWidth(W);
        r.setHeight(H);
        r.setLinesizeY(W);
        r.setLinesizeUV(W / 2);
        h->receiveMultiRtspFrameData(r, url);
    }
};

} // namespace

class TestFrameHandler : public QObject
{
    Q_OBJECT

private slots:
    // What a tick shows: the last frame while something is on and input
    // came within 2 s, else black while the application runs and the
    // warning picture while it does not.
    void fallback_data()
    {
        QTest::addColumn<bool>("appRunning");
        QTest::addColumn<bool>("multiOn");
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<QString>("shown");
        QTest::newRow("app, nothing on") << true << false << 0 << "black";
        QTest::newRow("no app, nothing on") << false << false << 0 << "warning";
        QTest::newRow("app, on, fresh") << true << true << 0 << "A";
        QTest::newRow("app, on, 2 s exactly") << true << true << 2000 << "A";
        QTest::newRow("app, on, 2 s silent") << true << true << 2001 << "black";
        QTest::newRow("no app, on, 2 s silent") << false << true << 2001 << "warning";
    }
    void fallback()
    {
        QFETCH(bool, appRunning);
        QFETCH(bool, multiOn);
        QFETCH(int, silenceMs);
        QFETCH(QString, shown);
        Fixture f;
        f.h->setMainAppRunning(appRunning);
        f.h->receiveMessage(settingsMessage(smartDirector(multiOn, 0, {"uvc://A"})));
        f.camera("A", kA);
        f.now += silenceMs;
        const QMap<QString, Yuv> expected {{"black", kBlack}, {"warning", kWarning}, {"A", kA}};
        QCOMPARE(str(shownAt(*f.h, 960, 540)), str(expected.value(shown)));
        // The fallback does not end the sources: a new frame shows again.
        f.camera("A", kA);
        if (multiOn)
            QCOMPARE(str(shownAt(*f.h, 960, 540)), str(kA));
    }

    // Without the warning resource the fallback publishes nothing: the
    // last frame stays.
    void missingWarningKeepsLastFrame()
    {
        Fixture f(false);
        QVERIFY(f.h->errImageData().isEmpty());
        f.h->receiveMessage(settingsMessage(smartDirector(true, 0, {"uvc://A"})));
        f.camera("A", kA);
        f.now += 5000;
        QCOMPARE(str(shownAt(*f.h, 960, 540)), str(kA));
    }

    // The application's ARGB frames, keystone on: converted to NV12.
    void argbFrames()
    {
        Fixture f;
        f.h->setMainAppRunning(true);
        f.h->receiveMessage(settingsMessage({{"keystone_correction_enable", true}}));
        QByteArray argb(W * H * 4, Qt::Uninitialized);
        for (int i = 0; i < W * H; ++i) {
            argb[i * 4] = char(255);
            argb[i * 4 + 1] = char(200);
            argb[i * 4 + 2] = char(100);
            argb[i * 4 + 3] = char(50);
        }
        f.h->receiveFrameData(argb, W * 4);
        const double y = 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50;
        const Yuv s = shownAt(*f.h, 100, 100);
        QVERIFY2(std::abs(s.y - y) <= 2 && std::abs(s.u - (128 + (50 - y) / 1.8556)) <= 2 &&
                     std::abs(s.v - (128 + (200 - y) / 1.5748)) <= 2,
                 qPrintable(str(s)));
        // A short frame is not shown, but counts as input.
        f.now += 1900;
        f.h->receiveFrameData(argb.left(argb.size() - 1), W * 4);
        f.now += 1900;
        QCOMPARE(str(shownAt(*f.h, 100, 100)), str(s));
        f.now += 201;
        QCOMPARE(str(shownAt(*f.h, 100, 100)), str(kBlack));
    }

    // Settings, then camera frames: layout 0 with two sources is Dual side
    // by side; with three the grid.
    void cameraFramesCompose_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QStringList>("sequence");
        QTest::addColumn<int>("ax");
        QTest::addColumn<int>("ay");
        QTest::addColumn<int>("bx");
        QTest::addColumn<int>("by");
        QTest::newRow("0, two: dual") << 0 << QStringList {"uvc://A", "uvc://B"} << 480 << 540 << 1440 << 540;
        QTest::newRow("1: dual stacked") << 1 << QStringList {"uvc://A", "uvc://B"} << 960 << 270 << 960 << 810;
        QTest::newRow("0, three: grid") << 0 << QStringList {"uvc://A", "uvc://B", "uvc://C"} << 480 << 270 << 1440 << 270;
        QTest::newRow("7: last alone below") << 7 << QStringList {"uvc://A", "uvc://B"} << 480 << 270 << 960 << 810;
    }
    void cameraFramesCompose()
    {
        QFETCH(int, layout);
        QFETCH(QStringList, sequence);
        QFETCH(int, ax);
        QFETCH(int, ay);
        QFETCH(int, bx);
        QFETCH(int, by);
        Fixture f;
        f.h->setMainAppRunning(true);
        f.h->receiveMessage(settingsMessage(smartDirector(true, layout, sequence)));
        f.camera("A", kA);
        f.camera("B", kB);
        QCOMPARE(f.h->rtspBufferKeys(), QStringList({"uvc://A", "uvc://B"}));
        QCOMPARE(str(shownAt(*f.h, ax, ay)), str(kA));
        QCOMPARE(str(shownAt(*f.h, bx, by)), str(kB));
    }

    // An unknown layout publishes nothing: the last frame stays.
    void unspecifiedLayoutPublishesNothing()
    {
        Fixture f;
        f.h->setMainAppRunning(true);
        f.h->receiveMessage(settingsMessage(smartDirector(true, 0, {"uvc://A"})));
        f.camera("A", kA);
        f.h->receiveMessage(settingsMessage(smartDirector(true, 12, {"uvc://B"})));
        QTest::ignoreMessage(QtWarningMsg, "Get unspecified layout mode: 12");
        f.camera("B", kB);
        QCOMPARE(str(shownAt(*f.h, 960, 540)), str(kA));
    }

    // With a "uvc" entry in the sequence RTSP frames are only stored;
    // without one they compose; with multi-source off they are dropped.
    void rtspFrames_data()
    {
        QTest::addColumn<bool>("multiOn");
        QTest::addColumn<QStringList>("sequence");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("composed");
        QTest::newRow("uvc entry: stored only") << true << QStringList {"uvc://A", "rtsp://cam"} << true << false;
        QTest::newRow("rtsp only: composed") << true << QStringList {"rtsp://cam", "rtsp://other"} << true << true;
        QTest::newRow("multi off: dropped") << false << QStringList {"rtsp://cam"} << false << false;
    }
    void rtspFrames()
    {
        QFETCH(bool, multiOn);
        QFETCH(QStringList, sequence);
        QFETCH(bool, stored);
        QFETCH(bool, composed);
        Fixture f;
        f.h->setMainAppRunning(true);
        f.h->receiveMessage(settingsMessage(smartDirector(multiOn, 0, sequence)));
        const qint64 before = f.h->receiveFrameTime();
        f.now += 1000;
        f.rtsp("rtsp://cam", kB);
        QCOMPARE(f.h->rtspBufferKeys().contains("rtsp://cam"), stored);
        QCOMPARE(f.h->receiveFrameTime() != before, stored);
        // Dual side by side: rtsp://cam is drawn left (first) or right.
        const int x = sequence.first() == "rtsp://cam" ? 480 : 1440;
        QCOMPARE(str(shownAt(*f.h, x, 540)) == str(kB), composed);
        if (stored && !composed) {
            f.camera("A", kA); // a camera frame composes both
            QCOMPARE(str(shownAt(*f.h, 1440, 540)), str(kB));
            QCOMPARE(str(shownAt(*f.h, 480, 540)), str(kA));
        }
    }

    void relayTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pointsKept");
        QTest::addColumn<QStringList>("sourcesLeft");
        const QStringList both {"uvc://A", "uvc://B"};
        QTest::newRow("Disconnect with the blank") << "Disconnect " << false << both;
        QTest::newRow("Disconnect without it") << "Disconnect" << true << both;
        QTest::newRow("DISCONNECT_STREAM=key") << "DISCONNECT_STREAM=uvc://A" << true << QStringList {"uvc://B"};
        QTest::newRow("DISCONNECT_STREAM alone") << "DISCONNECT_STREAM" << true << both;
        QTest::newRow("two =") << "DISCONNECT_STREAM=uvc://A=x" << true << both;
        QTest::newRow("unknown key") << "DISCONNECT_STREAM=uvc://C" << true << both;
        QTest::newRow("other text") << "VIRTUALSTREAM_ENABLE=NO" << true << both;
    }
    void relayTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, pointsKept);
        QFETCH(QStringList, sourcesLeft);
        Fixture f;
        f.h->receiveMessage(settingsMessage(smartDirector(true, 0, {"uvc://A", "uvc://B"})));
        f.camera("A", kA);
        f.camera("B", kB);
        f.h->receiveCoordinates({{"head", QVariantList {QVariantMap {{"x", 5}, {"y", 6}, {"width", 7}, {"height", 8}}}}});
        f.h->receiveMessage(text);
        QCOMPARE(f.h->smartPoints().isEmpty(), !pointsKept);
        QCOMPARE(f.h->rtspBufferKeys(), sourcesLeft);
        QVERIFY(f.h->virtualSettings().contains("smart_director_setting"));
    }

    void coordinates_data()
    {
        QTest::addColumn<QVariantMap>("message");
        QTest::addColumn<bool>("bodyMode");
        QTest::addColumn<QString>("rects");
        const QVariantList heads {QVariantMap {{"x", 300}, {"y", 1}, {"width", 10}, {"height", 11}},
                                  QVariantMap {{"x", "20"}, {"y", 2}, {"width", 12}, {"height", 13}}};
        const QVariantList bodies {QVariantMap {{"x", 900}, {"y", 3}, {"width", 30}, {"height", 40}}};
        QTest::newRow("heads, sorted by x") << QVariantMap {{"head", heads}} << false << "20,2,12,13 300,1,10,11";
        QTest::newRow("body wins over head") << QVariantMap {{"head", heads}, {"body", bodies}} << true << "900,3,30,40";
        QTest::newRow("neither: flag kept, nothing") << QVariantMap {{"other", heads}} << true << "";
    }
    void coordinates()
    {
        QFETCH(QVariantMap, message);
        QFETCH(bool, bodyMode);
        QFETCH(QString, rects);
        Fixture f;
        f.h->receiveCoordinates({{"body", QVariantList {}}}); // body mode first
        f.h->receiveCoordinates(message);
        QCOMPARE(f.h->isSmartGalleryUseBodyMode(), bodyMode);
        QStringList got;
        for (const GRect &r : f.h->smartPoints())
            got << QStringLiteral("%1,%2,%3,%4").arg(r.x).arg(r.y).arg(r.width).arg(r.height);
        QCOMPARE(got.join(' '), rects);
    }

    void settingsReaders()
    {
        Fixture f;
        const QString cipher = StringCipher::encryptStringWithAES("rtsp://u:p@cam/1", StringCipher::storedAddressPassPhrase());
        QVariantMap s = smartDirector(true, 9, {"a", "b", "c"});
        s.insert("rtsp_url", cipher);
        s.insert("rtsp_enable", true);
        f.h->receiveMessage(settingsMessage(s));
        const QVariantMap got = f.h->virtualSettings();
        QCOMPARE(SettingManager::rtspURLOf(got), QString("rtsp://u:p@cam/1"));
        QCOMPARE(SettingManager::rtspURLOf({}), QString("empty"));
        QVERIFY(SettingManager::rtspEnableOf(got));
        QVERIFY(!SettingManager::keystoneCorrectionEnableOf(got));
        QCOMPARE(SettingManager::multiEquipmentLayoutOf(got), 9L);
        QCOMPARE(SettingManager::multiEquipmentLayoutOf({}), -1L);
        QCOMPARE(SettingManager::multiEquipmentLayoutOf({{"smart_director_setting", "not a dictionary"}}), -1L);
        QCOMPARE(SettingManager::multiEquipmentLayoutOf({{"smart_director_setting", QVariantMap()}}), 0L);
        QCOMPARE(SettingManager::multiEquipmentLayoutOf(
                     {{"smart_director_setting", QVariantMap {{"smart_director_enable", true}}}}),
                 0L);
        QCOMPARE(SettingManager::devicesSequenceOf(got), QStringList({"c", "a", "b"}));
        QCOMPARE(SettingManager::devicesSequenceOf({}), QStringList());
        // An undecodable message keeps what was there.
        f.h->receiveMessage(Paths::sharedPreferencesDir() + "/VirtualZirSettings.plist=" + "bm90IGEgcGxpc3Q=");
        QCOMPARE(f.h->virtualSettings(), got);
    }

    // Settings logs show keys and addresses without their user information.
    void settingsLogsHideCredentials()
    {
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            lines << m;
        });
        QLoggingCategory::setFilterRules("orbicon.extension.*=true");
        Fixture f;
        QVariantMap s = smartDirector(true, 0, {"rtsp://admin:s3cret@cam/1", "uvc://A"});
        s.insert("rtsp_url", StringCipher::encryptStringWithAES("rtsp://admin:s3cret@cam/1", StringCipher::storedAddressPassPhrase()));
        f.h->receiveMessage(settingsMessage(s));
        RtspBufferStore r;
        r.setBufferData(QByteArray(640 * 480 * 3 / 2, '\0'));
        r.setWidth(640);
        r.setHeight(480);
        f.h->receiveMultiRtspFrameData(r, "rtsp://admin:s3cret@cam/1");
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(lines.join('\n').contains("rtsp_url"));
        QVERIFY(lines.join('\n').contains("@cam/1"));
        QVERIFY2(!lines.join('\n').contains("s3cret"), qPrintable(lines.join('\n')));
        QVERIFY(!lines.join('\n').contains(s.value("rtsp_url").toString()));
    }

    // The relay delegate wraps camera frames and forwards texts.
    void delegateForwards()
    {
        Fixture f;
        XPCDelegateHandler d(f.h.get());
        d.onReceiveMessage(settingsMessage(smartDirector(true, 0, {"uvc://A"})));
        d.onReceiveNV12PlannarForMultiStream(solidI420(kA), "A");
        QCOMPARE(f.h->rtspBuffer("uvc://A").width(), 1920);
        QCOMPARE(f.h->rtspBuffer("uvc://A").linesizeUV(), 960);
        QCOMPARE(str(shownAt(*f.h, 5, 5)), str(kA));
        d.onReceiveMessage("DISCONNECT_STREAM=uvc://A");
        QVERIFY(f.h->rtspBufferKeys().isEmpty());
    }
};

ORBICON_TEST_MAIN(TestFrameHandler)
#include "tst_framehandler.moc"
