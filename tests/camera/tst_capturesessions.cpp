// The back end's capture sessions over the simulated cameras: size, format
// and frame-rate choice, the live and keystone sessions, snapshots, device
// selection; and the shared virtual-camera settings file.
#include "TestMain.h"

#include "LogCapture.h"
#include "MacBackEndFixture.h"

#include "MacCameraCapture.h"
#include "MacUVCZir.h"
#include "MacUVCZirOC.h"
#include "SystemVersion.h"
#include "PlistFile.h"
#include "StringCipher.h"
#include "UVCZirRegistry.h"
#include "VirtualZirSettings.h"

#include "capture/sim/SimCaptureProvider.h"
#include "capture/sim/SimCaptureSession.h"
#include "capture/sim/SimVideoFacet.h"
#include "system/LaunchAgents.h"
#include "system/sim/SimSystemServices.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using namespace MacBackEndFixture;

namespace {

const QString kUidA = QStringLiteral("0x1410000034a10102");
const QString kUidB = QStringLiteral("0x1420000034a10108");

struct Seen
{
    int frames = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned size = 0;
    QByteArray head;
};
Seen g_seen;

void onFrame(const unsigned char *frame, unsigned width, unsigned height, unsigned size, int, int, int)
{
    ++g_seen.frames;
    g_seen.width = width;
    g_seen.height = height;
    g_seen.size = size;
    g_seen.head = QByteArray(reinterpret_cast<const char *>(frame), 64);
}

QByteArray cameraWithFormats(const char *productId, const char *serial, const char *location, const QByteArray &formats,
                             const QByteArray &videoExtra = QByteArray())
{
    const QByteArray extra = ",\"video\":{\"formats\":" + formats + videoExtra + "}";
    return camera(productId, productId == QByteArray("0x0102") ? "Zolt OPT47" : "Zolt OPT49", serial, location,
                  extra.constData());
}

SimCaptureSession *runningSessionOf(const QString &uid)
{
    for (SimCaptureSession *s : SimCaptureProvider::shared()->sessions())
        if (s->isRunning() && s->inputs().contains(uid))
            return s;
    return nullptr;
}

// Frames until the callback has one (the first ones may be skipped).
bool pumpFrames(const QString &uid)
{
    const int before = g_seen.frames;
    for (int i = 0; i < 40 && g_seen.frames == before; ++i) {
        SimCaptureSession *s = runningSessionOf(uid);
        if (!s)
            return false;
        s->deliverFrames();
    }
    return g_seen.frames > before;
}

MacUVCZir *master() { return static_cast<MacUVCZir *>(getUVCZirInstance(255).get()); }

void releaseAll()
{
    for (int i = 0; i < 8; ++i)
        releaseUVCZirInstance(i);
    releaseUVCZirInstance(255);
}

QString fourcc(quint32 subtype) { return PixelFormat::name(subtype).remove(QLatin1Char('\'')); }

} // namespace

class TestCaptureSessions : public QObject
{
    Q_OBJECT
    SimLaunchAgents agents;

private slots:
    void initTestCase() { LaunchAgents::setOverride(&agents); }
    void cleanupTestCase() { LaunchAgents::setOverride(nullptr); }
    void init()
    {
        releaseAll();
        g_seen = Seen();
        QFile::remove(VirtualZirSettings::path());
        agents.log.clear();
    }
    void cleanup() { releaseAll(); }

    void formatChoice_data()
    {
        QTest::addColumn<QString>("bigSubtype");
        QTest::addColumn<QString>("activeAfter");
        QTest::newRow("Motion JPEG") << "dmb1" << "3840x2160 dmb1";
        QTest::newRow("bi-planar 4:2:0") << "420v" << "3840x2160 420v";
        QTest::newRow("packed 4:2:2 is not taken") << "yuvs" << "1280x720 dmb1";
    }
    void formatChoice()
    {
        QFETCH(QString, bigSubtype);
        QFETCH(QString, activeAfter);
        const QByteArray formats = "[{\"width\":1280,\"height\":720,\"subtype\":\"dmb1\"},"
                                   "{\"width\":3840,\"height\":2160,\"subtype\":\"" + bigSubtype.toLatin1() + "\"}]";
        QVERIFY(SimWorld::instance()->resetFromJson(world({cameraWithFormats("0x0102", "CAM1", "0x14100000", formats)})));
        MacUVCZir *m = master();
        QCOMPARE(m->setVideoCallback(&onFrame, 7), 0);
        QCOMPARE(m->startVideoStream(0, 640, 360), 0);
        const CaptureFormat active = SimCaptureProvider::shared()->activeFormat(kUidA);
        QCOMPARE(QStringLiteral("%1x%2 %3").arg(active.width).arg(active.height).arg(fourcc(active.subtype)), activeAfter);
        // The device's state says the same.
        const QJsonObject state = SimWorld::instance()->deviceByUniqueId(kUidA)->facet<SimVideoFacet>()->state().toObject();
        QCOMPARE(state.value("activeFormat").toObject().value("width").toInt(), active.width);
        QCOMPARE(state.value("configurationLocked").toBool(), false);
        // Asked from 1920x1080, the output is the next larger size.
        QVERIFY(pumpFrames(kUidA));
        QCOMPARE(g_seen.width, 3840u);
        QCOMPARE(g_seen.height, 2160u);
    }

    void frameRateChoice_data()
    {
        QTest::addColumn<QByteArray>("ranges");
        QTest::addColumn<bool>("lockFails");
        QTest::addColumn<QString>("durations");
        QTest::addColumn<QString>("activeAfter");
        QTest::newRow("5-30: one frame per 1/30 s") << QByteArray("[{\"min\":5,\"max\":30}]") << false << "1/30 1/30"
                                                    << "1920x1080";
        QTest::newRow("fixed 30-30: the range's own")
            << QByteArray("[{\"min\":30,\"max\":30,\"minFrameDuration\":[1001,30000],\"maxFrameDuration\":[1001,30000]}]")
            << false << "1001/30000 1001/30000" << "1920x1080";
        QTest::newRow("first range that holds 30")
            << QByteArray("[{\"min\":5,\"max\":15},{\"min\":15,\"max\":60}]") << false << "1/30 1/30" << "1920x1080";
        QTest::newRow("no range holds 30") << QByteArray("[{\"min\":5,\"max\":15}]") << false << "invalid invalid"
                                           << "1920x1080";
        QTest::newRow("lock fails: nothing changes") << QByteArray("[{\"min\":5,\"max\":30}]") << true
                                                     << "invalid invalid" << "1280x720";
    }
    void frameRateChoice()
    {
        QFETCH(QByteArray, ranges);
        QFETCH(bool, lockFails);
        QFETCH(QString, durations);
        QFETCH(QString, activeAfter);
        const QByteArray formats = "[{\"width\":1280,\"height\":720,\"subtype\":\"dmb1\"},"
                                   "{\"width\":1920,\"height\":1080,\"subtype\":\"dmb1\",\"frameRateRanges\":" + ranges + "}]";
        const QByteArray extra = lockFails ? QByteArray(",\"lockFails\":true") : QByteArray();
        QVERIFY(SimWorld::instance()->resetFromJson(world({cameraWithFormats("0x0102", "CAM1", "0x14100000", formats, extra)})));
        QCOMPARE(master()->startKSCStream(0, 1920, 1080), 0);
        SimCaptureProvider *p = SimCaptureProvider::shared();
        QCOMPARE(p->activeMinFrameDuration(kUidA).text() + " " + p->activeMaxFrameDuration(kUidA).text(), durations);
        const CaptureFormat active = p->activeFormat(kUidA);
        QCOMPARE(QStringLiteral("%1x%2").arg(active.width).arg(active.height), activeAfter);
        const QJsonObject state = SimWorld::instance()->deviceByUniqueId(kUidA)->facet<SimVideoFacet>()->state().toObject();
        QCOMPARE(state.value("activeMinFrameDuration").toString(), durations.section(' ', 0, 0));
    }

    void liveStreamKeystoneAndSnapshot()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000")})));
        MacUVCZir *m = master();
        QCOMPARE(m->setVideoCallback(nullptr, 0), -1);
        QCOMPARE(m->setVideoCallback(&onFrame, 1), 0);
        QVERIFY(m->isNV12Mode());
        // The adopted camera's session is made but not started.
        QVERIFY(!runningSessionOf(kUidA));
        QVERIFY(!m->getFrameSnapshot());
        QCOMPARE(m->startVideoStream(0, 1280, 720), 0);
        QVERIFY(runningSessionOf(kUidA));
        QVERIFY(pumpFrames(kUidA));
        QCOMPARE(g_seen.width, 1920u);
        QCOMPARE(g_seen.height, 1080u);
        QCOMPARE(g_seen.size, 1920u * 1080u * 3u / 2u);
        // The snapshot is a copy of the latest frame: its luma starts as the frame's.
        const auto *snap = static_cast<const char *>(m->getFrameSnapshot());
        QVERIFY(snap);
        QCOMPARE(QByteArray(snap, 64), g_seen.head);

        // A second start only re-applies the choices.
        const int sessions = SimCaptureProvider::shared()->sessions().size();
        SimCaptureSession *running = runningSessionOf(kUidA);
        QCOMPARE(m->startVideoStream(0, 1920, 1080), 0);
        QCOMPARE(SimCaptureProvider::shared()->sessions().size(), sessions);
        QCOMPARE(runningSessionOf(kUidA), running);

        // The keystone session stops the live one, and its stop does not restart it.
        QCOMPARE(m->startKSCStream(0, 1920, 1080), 0);
        QVERIFY(!running->isRunning());
        QVERIFY(runningSessionOf(kUidA));
        QVERIFY(runningSessionOf(kUidA) != running);
        QCOMPARE(m->stopKSCStream(), 0);
        QVERIFY(!runningSessionOf(kUidA));
        QCOMPARE(m->stopVideoStream(), 0);
        QVERIFY(!running->isRunning());
    }

    void backEndStartsWithItsCameraSession()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000")})));
        const QList<SimCaptureSession *> before = SimCaptureProvider::shared()->sessions();
        const std::shared_ptr<MacUVCZirOC> oc = MacUVCZirOC::create(0);
        QCOMPARE(oc->serialNumberValue(), QStringLiteral("CAM1"));
        QList<SimCaptureSession *> made;
        for (SimCaptureSession *s : SimCaptureProvider::shared()->sessions())
            if (!before.contains(s))
                made << s;
        // Made with the back end: the camera's session with a 320x180 output, not started.
        QCOMPARE(made.size(), 1);
        SimCaptureSession *session = made.first();
        QVERIFY(!session->isRunning());
        const QString y420 = PixelFormat::name(PixelFormat::I420);
        QCOMPARE(session->requestLog(), QStringList({"addInput " + kUidA, "addVideoOutput " + kUidA + " 320x180 " + y420}));
        QVERIFY(oc->recentEvents().isEmpty());

        // The stream starts on that session, at the chosen size.
        QCOMPARE(oc->originalVideoStream(0, 1920, 1080), 0);
        QVERIFY(session->isRunning());
        QVERIFY(session->requestLog().contains("addVideoOutput " + kUidA + " 1920x1080 " + y420));
        QCOMPARE(oc->originalStopVideoStream(), 0);
        QVERIFY(!session->isRunning());
        QCOMPARE(oc->recentEvents(), QStringList({"start(0)", "stop(0)"}));
        // The list holds only the last second's events.
        QTRY_VERIFY_WITH_TIMEOUT(oc->recentEvents().isEmpty(), 15000);
    }

    void ownVirtualCameraEntry_data()
    {
        QTest::addColumn<int>("systemVersion");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("own");
        QTest::newRow("plug-in id below 14") << 13 << QByteArray(R"({"ownVirtualCamera":true})") << true;
        QTest::newRow("plug-in id from 14 on") << 14 << QByteArray(R"({"ownVirtualCamera":true})") << false;
        QTest::newRow("extension id from 14 on")
            << 14 << QByteArray(R"({"ownVirtualCamera":true,"uniqueId":"5A4F4C54-5643-414D-8000-4F524249434F"})") << true;
        QTest::newRow("another name") << 13 << QByteArray(R"({"ownVirtualCamera":true,"name":"Other Cam"})") << false;
    }
    void ownVirtualCameraEntry()
    {
        QFETCH(int, systemVersion);
        QFETCH(QByteArray, entry);
        QFETCH(bool, own);
        SystemVersion::set(systemVersion);
        struct Restore { ~Restore() { SystemVersion::set(13); } } restore;
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000"), entry})));
        MacCameraManager::CameraPtr ownCamera;
        for (const MacCameraManager::CameraPtr &v : MacCameraManager::sharedInstance()->virtualCameraList())
            if (v->isZoltVirtualCamera())
                ownCamera = v;
        QCOMPARE(bool(ownCamera), own);
        if (ownCamera) {
            QCOMPARE(ownCamera->captureDevice().formats.size(), 1);
            QCOMPARE(ownCamera->captureDevice().formats.first().width, 1920);
            QCOMPARE(ownCamera->captureDevice().formats.first().height, 1080);
        }
    }

    void defaultWorldHoldsTheOwnVirtualCamera()
    {
        SimWorld::instance()->resetToDefault();
        MacCameraManager *manager = MacCameraManager::sharedInstance();
        QCOMPARE(manager->macCameraList().size(), 1);
        QCOMPARE(manager->virtualCameraList().size(), 1);
        QVERIFY(manager->virtualCameraList().first()->isZoltVirtualCamera());
        // The master finds it, and its virtual stream shows it.
        MacUVCZir *m = master();
        QCOMPARE(m->startVirtualStream(), 0);
        QVERIFY(runningSessionOf(MacCameraCapture::DalDeviceUniqueId));
        m->stopVirtualStream();
        QVERIFY(!runningSessionOf(MacCameraCapture::DalDeviceUniqueId));
    }

    void selectingAnotherCameraWhileStreaming()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000"),
                                                           camera("0x0108", "Zolt OPT49", "CAM2", "0x14200000")})));
        MacUVCZir *m = master();
        QCOMPARE(m->setVideoCallback(&onFrame, 1), 0);
        QCOMPARE(m->startVideoStream(0, 1920, 1080), 0);
        QVERIFY(runningSessionOf(kUidA));
        QCOMPARE(m->setDevice(kUidB), 1);
        QVERIFY(!runningSessionOf(kUidA));
        QVERIFY(runningSessionOf(kUidB));
        QVERIFY(pumpFrames(kUidB));
        // Selected while stopped, the new camera's session waits for a start.
        QCOMPARE(m->stopVideoStream(), 0);
        QCOMPARE(m->setDevice(kUidA), 1);
        QVERIFY(!runningSessionOf(kUidA));
        QVERIFY(!runningSessionOf(kUidB));
    }

    void noMakerCameraFails()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({})));
        LogCapture log;
        QCOMPARE(master()->startVideoStream(0, 1920, 1080), -1);
        QVERIFY(LogCapture::lines().contains(QStringLiteral("isFindRL46InList == -1 (255)")));
        QCOMPARE(master()->startKSCStream(0, 1920, 1080), -1);
    }

    void settingsMergeCipherAndModes()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({})));
        MessageLog log;
        const QString address = QStringLiteral("rtsp://admin:Secret-9131@192.0.2.7/live_st1");
        QVERIFY(VirtualZirSettings::modifyPlistOfVirtualSetting(
            {{"smart_director_setting", QVariantMap {{"smart_director_enable", true}}}}));
        QVERIFY(VirtualZirSettings::modifyPlistOfVirtualSetting(
            {{"smart_director_setting", QVariantMap {{"smart_director_layout", 2}}}, {"rtsp_url", address}}));
        const QVariantMap stored = PlistFile::read(VirtualZirSettings::path());
        const QVariantMap sd = stored.value("smart_director_setting").toMap();
        QCOMPARE(sd.value("smart_director_enable"), QVariant(true));
        QCOMPARE(sd.value("smart_director_layout").toInt(), 2);
        const QString cipher = stored.value("rtsp_url").toString();
        QVERIFY(cipher != address);
        QCOMPARE(StringCipher::decryptStringWithAES(cipher, StringCipher::storedAddressPassPhrase()), address);
        // The broadcast form parses back to the file's dictionary.
        const QString text = VirtualZirSettings::broadcastText(stored);
        QVERIFY(text.startsWith(VirtualZirSettings::path() + "="));
        QCOMPARE(PlistFile::fromData(QByteArray::fromBase64(text.section('=', 1).toLatin1())), stored);
        // Owner only: the file holds passwords.
        QCOMPARE(QFileInfo(VirtualZirSettings::path()).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser);
        const QFileDevice::Permissions folder = QFileInfo(QFileInfo(VirtualZirSettings::path()).path()).permissions();
        QCOMPARE(folder & 0x0077, QFileDevice::Permissions());
        // Sources with passwords reach neither the log nor the developer messages.
        master()->setSmartDirectorSources({address, "uvc://CAM1"});
        for (const QString &line : log.messages())
            QVERIFY2(!line.contains("Secret-9131"), qPrintable(line));
        QVERIFY(!log.messages().isEmpty());
    }

    void sourcesControlTheAssistant_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("call");
        QTest::newRow("camera and empty slot") << true << QStringList {"uvc://CAM1", "NONE"} << "";
        QTest::newRow("address, director on") << true << QStringList {"NONE", "rtsp://192.0.2.7/live_st1"} << "load";
        QTest::newRow("address, director off") << false << QStringList {"rtsp://192.0.2.7/live_st1"} << "unload";
        QTest::newRow("empty list") << true << QStringList {} << "unload";
    }
    void sourcesControlTheAssistant()
    {
        QFETCH(bool, enabled);
        QFETCH(QStringList, sources);
        QFETCH(QString, call);
        QVERIFY(SimWorld::instance()->resetFromJson(world({})));
        MacUVCZir *m = master();
        m->setSmartDirectorEnable(enabled);
        QCOMPARE(m->isSmartDirectorEnable(), enabled);
        agents.log.clear();
        m->setSmartDirectorSources(sources);
        const LaunchAgentJob job = LaunchAgents::jobForLabel(LaunchAgents::rtspAssistantLabel());
        QCOMPARE(agents.log.lines(), call.isEmpty() ? QStringList() : QStringList {call + " " + job.plistPath});
        QCOMPARE(VirtualZirSettings::smartDirectorSequence(), sources);
        QVERIFY(job.program.endsWith("/ZoltRTSPAssistant"));
        QVERIFY(job.arguments.isEmpty());
    }
};

ORBICON_TEST_MAIN(TestCaptureSessions)
#include "tst_capturesessions.moc"
