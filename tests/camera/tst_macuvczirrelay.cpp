// The camera object's texts to the virtual-camera relay, received by a
// stand-in relay in the test process over the real bus.
#include "TestMain.h"

#include "FakeVideoRelay.h"
#include "MacBackEndFixture.h"

#include "MacCameraCapture.h"
#include "PlistFile.h"
#include "MacUVCZir.h"
#include "UVCZirRegistry.h"
#include "XPCClientManager.h"
#include "XPCServerInterface.h"
#include "VirtualZirSettings.h"
#include "capture/sim/SimCaptureProvider.h"
#include "capture/sim/SimCaptureSession.h"
#include "system/LaunchAgents.h"
#include "system/sim/SimSystemServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>
#include "StringCipher.h"

#include <mutex>

using namespace MacBackEndFixture;

namespace {

constexpr int kWait = 15000;

const char kSmartDirectorOn[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict><key>smart_director_setting</key><dict>"
    "<key>smart_director_enable</key><true/></dict></dict></plist>\n";

// The settings broadcasts ("<path>=<Base64 of the XML>") of a list of texts, decoded, in order.
QList<QVariantMap> settingsBroadcasts(const QStringList &texts)
{
    QList<QVariantMap> out;
    const QString head = MacCameraCapture::sharedSettingsPath() + QLatin1Char('=');
    for (const QString &t : texts)
        if (t.startsWith(head))
            out << PlistFile::fromData(QByteArray::fromBase64(t.mid(head.size()).toLatin1()));
    return out;
}

QStringList withoutSettings(const QStringList &texts)
{
    QStringList out;
    for (const QString &t : texts)
        if (!t.startsWith(MacCameraCapture::sharedSettingsPath() + QLatin1Char('=')))
            out << t;
    return out;
}

class FakeRelay : public FakeVideoRelay
{
public:
    void registerClient(const XpcEndpoint &, const QString &, const QString &name) override { add("register " + name); }
    void broadcast(const QString &m, const QString &) override { add(m); }
    void broadcastCoordinates(const QVariantMap &, const QString &) override {}
    void broadcastFrameData(const QByteArray &, int, const QString &) override {}
    void broadcastNV12PlannarFrameData(const QByteArray &, const QString &) override {}
    void broadcastNV12PlannarFrameDataForMultiStream(const QByteArray &frame, const QString &device, const QString &) override
    {
        std::lock_guard<std::mutex> g(mutex);
        frames << QStringLiteral("%1 %2").arg(frame.size()).arg(device);
    }
    QStringList frames;
    int frameCount()
    {
        std::lock_guard<std::mutex> g(mutex);
        return frames.size();
    }
    QStringList takeFrames()
    {
        std::lock_guard<std::mutex> g(mutex);
        QStringList out = frames;
        frames.clear();
        return out;
    }
    void broadcastYUVFrameData(const QByteArray &, int, int, const QString &) override {}
    void broadcastRtspFrameData(const QByteArray &, int, int, int, int, const QString &) override {}
    void broadcastMultiRtspFrameData(const QByteArray &, int, int, int, int, const QString &, const QString &) override {}
    void broadcastSmartDirectFrameData(const QByteArray &, int, int, int, int, const QString &) override {}
    void notifyServerCameraOnByClient(const QString &) override {}
    void disconnectFromClient(const QString &) override { add("leave"); }
    void disconnectFromServer() override {}
    void broadcastDefaultOutput(quint32) override {}
};

// The program's own virtual camera, as the plug-in publishes it.
QByteArray ownVirtualCamera() { return R"({"ownVirtualCamera":true})"; }

std::atomic<int> g_vZirFrames{0};
std::atomic<unsigned> g_vZirWidth{0};
void onVZirFrame(const unsigned char *, unsigned width, unsigned, unsigned, int, int, int)
{
    g_vZirWidth = width;
    ++g_vZirFrames;
}

} // namespace

class TestMacUVCZirRelay : public QObject
{
    Q_OBJECT
    FakeRelay relay;
    SimLaunchAgents agents;
    QStringList seen;

    // Waits until the relay has received the text, keeping all it received.
    bool received(const QString &text)
    {
        QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired()) {
            seen << relay.take();
            if (seen.contains(text))
                return true;
            QTest::qWait(20);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(relay.start());
        XPCClientManager::sharedInstance()->setBundleName(QStringLiteral("Orbicon"));
        XPCClientManager::sharedInstance()->registerClient();
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        QCOMPARE(relay.take(), QStringList({"register Orbicon"}));
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000")})));
    }

    void formatModeTexts()
    {
        UVCZirPtr master = getUVCZirInstance(255);
        master->setNV12Mode(false);
        QVERIFY(!master->isNV12Mode());
        master->setNV12Mode(true);
        QVERIFY(master->isNV12Mode());
        // Each mode change also writes the keystone flag and broadcasts the settings.
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 4, kWait);
        const QStringList texts = relay.take();
        QCOMPARE(withoutSettings(texts), QStringList({"XPC_Plugin_mode=1", "XPC_Plugin_mode=0"}));
        const QList<QVariantMap> sent = settingsBroadcasts(texts);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).value("keystone_correction_enable"), QVariant(true));
        QCOMPARE(sent.at(1).value("keystone_correction_enable"), QVariant(false));
    }

    void stopVirtualStreamClearsTheCameraFirst()
    {
        getUVCZirInstance(255)->stopVirtualStream();
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 2, kWait);
        QCOMPARE(relay.take(), QStringList({"SWITCH_CAMERA=CLEAR", "VIRTUALSTREAM_ENABLE=NO"}));
    }

    void removalOfTheMastersDeviceStopsTheVirtualStream()
    {
        UVCZirPtr master = getUVCZirInstance(255);
        QCOMPARE(master->getDeviceInfo().serialNumber, QStringLiteral("CAM1"));
        relay.take();
        const SimDevicePtr cam = SimWorld::instance()->deviceByUniqueId(QStringLiteral("0x1410000034a10102"));
        QVERIFY(SimWorld::instance()->detach(cam->uniqueId()));
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 2, kWait);
        QCOMPARE(relay.take(), QStringList({"SWITCH_CAMERA=CLEAR", "VIRTUALSTREAM_ENABLE=NO"}));
        SimWorld::instance()->attach(cam);
    }

    void arrivalWhileTheSmartDirectorIsOn()
    {
        QVERIFY(getUVCZirInstance(255));
        QVERIFY(QDir().mkpath(QFileInfo(MacCameraCapture::sharedSettingsPath()).path()));
        QFile plist(MacCameraCapture::sharedSettingsPath());
        QVERIFY(plist.open(QIODevice::WriteOnly));
        plist.write(kSmartDirectorOn);
        plist.close();
        QVERIFY(MacCameraCapture::isSmartDirectorEnable());
        relay.take();
        SimWorld::instance()->attach(SimWorld::instance()->createDevice(
            QJsonDocument::fromJson(hidOnly("0x0204", "Zolt HALO80", "SPK1", "0x14300000")).object()));
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        QCOMPARE(relay.take(), QStringList({"MULTIPLE_STREAM"}));
        QVERIFY(plist.remove());
    }

    void virtualStreamTextsAndOwnCameraFrames()
    {
        LaunchAgents::setOverride(&agents);
        SimWorld::instance()->attach(SimWorld::instance()->createDevice(QJsonDocument::fromJson(ownVirtualCamera()).object()));
        UVCZirPtr master = getUVCZirInstance(255);
        QTRY_VERIFY_WITH_TIMEOUT(master->getDeviceInfo().serialNumber == QStringLiteral("CAM1"), kWait);
        QCOMPARE(master->setVirtualCameraCallback(nullptr, 0), -1);
        QCOMPARE(master->setVirtualCameraCallback(&onVZirFrame, 3), 0);
        seen.clear();
        relay.take();
        master->setVirtualStreamMode(0);
        QCOMPARE(master->startVirtualStream(), 0);
        QVERIFY(received(QStringLiteral("SWITCH_CAMERA=") + master->getDeviceInfo().uniqueId));
        // The own virtual camera's frames come back through the callback.
        QTRY_VERIFY_WITH_TIMEOUT(g_vZirFrames > 0, kWait);
        QCOMPARE(g_vZirWidth.load(), 1920u);

        master->setVirtualStreamMode(2);
        const int before = g_vZirFrames;
        QCOMPARE(master->startVirtualStream(), 0);
        QVERIFY(received(QStringLiteral("SWITCH_CAMERA=CLEAR")));
        QTRY_VERIFY_WITH_TIMEOUT(g_vZirFrames > before, kWait);
        master->setVirtualStreamMode(0);
        seen.clear();
        master->stopVirtualStream();
        QVERIFY(received(QStringLiteral("VIRTUALSTREAM_ENABLE=NO")));
        QVERIFY(seen.indexOf("SWITCH_CAMERA=CLEAR") < seen.indexOf("VIRTUALSTREAM_ENABLE=NO"));
        LaunchAgents::setOverride(nullptr);
    }

    void rtspSourceOffAndTheSettingsBroadcast()
    {
        LaunchAgents::setOverride(&agents);
        agents.log.clear();
        MacUVCZir *master = static_cast<MacUVCZir *>(getUVCZirInstance(255).get());
        int changes = 0;
        QMetaObject::Connection c = connect(master, &MacUVCZir::deviceChange, this, [&changes] { ++changes; });
        seen.clear();
        relay.take();
        const QString address = QStringLiteral("rtsp://viewer:Pw-5512@192.0.2.9/live_st1");
        master->setRtspStream(false, address);
        // At once: the settings, then the sources notice; the assistant is unloaded.
        QVERIFY(received(QStringLiteral("MULTIPLE_STREAM")));
        const LaunchAgentJob job = LaunchAgents::jobForLabel(LaunchAgents::rtspAssistantLabel());
        QCOMPARE(agents.log.lines(), QStringList({"unload " + job.plistPath}));
        const QList<QVariantMap> sent = settingsBroadcasts(seen);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0), PlistFile::read(VirtualZirSettings::path()));
        QCOMPARE(sent.at(0).value("rtsp_enable"), QVariant(false));
        QCOMPARE(StringCipher::decryptStringWithAES(sent.at(0).value("rtsp_url").toString(),
                                                    StringCipher::storedAddressPassPhrase()),
                 address);
        QVERIFY(seen.indexOf("MULTIPLE_STREAM") > seen.indexOf(QRegularExpression("^/.*=")));
        // A second later the master looks at its devices again.
        QCOMPARE(changes, 0);
        QTRY_VERIFY_WITH_TIMEOUT(changes > 0, kWait);
        disconnect(c);
        LaunchAgents::setOverride(nullptr);
    }

    void startWithoutAMakerCameraStillTellsTheRelay()
    {
        const SimDevicePtr cam = SimWorld::instance()->deviceByUniqueId(QStringLiteral("0x1410000034a10102"));
        QVERIFY(SimWorld::instance()->detach(cam->uniqueId()));
        UVCZirPtr master = getUVCZirInstance(255);
        QTRY_VERIFY_WITH_TIMEOUT(master->getDeviceList().isEmpty() || master->getDeviceList().first().serialNumber != "CAM1", kWait);
        seen.clear();
        QCOMPARE(master->startVideoStream(0, 1920, 1080), -1);
        QVERIFY(received(QStringLiteral("Send message on Start video stream..")));
        SimWorld::instance()->attach(cam);
        QTRY_VERIFY_WITH_TIMEOUT(!master->getDeviceList().isEmpty(), kWait);
        QTest::qWait(200);
        relay.take();
    }

    void smartDirectorSessionSendsTheChosenCameras()
    {
        LaunchAgents::setOverride(&agents);
        agents.log.clear();
        SimWorld *w = SimWorld::instance();
        w->attach(w->createDevice(QJsonDocument::fromJson(camera("0x0108", "Zolt OPT49", "CAM2", "0x14200000")).object()));
        w->attach(w->createDevice(QJsonDocument::fromJson(camera("0x0108", "Zolt OPT49", "CAM3", "0x14400000")).object()));
        UVCZirPtr master = getUVCZirInstance(255);
        QTRY_COMPARE_WITH_TIMEOUT(master->getDeviceList().size() >= 3, true, kWait);
        QCOMPARE(master->setVideoCallback([](const unsigned char *, unsigned, unsigned, unsigned, int, int, int) {}, 0), 0);
        master->setSmartDirectorEnable(true);
        master->setSmartDirectorSources({"uvc://CAM1", "uvc://CAM2", "NONE"});
        QCOMPARE(master->startMultiUVCStream(1920, 1080), 0);
        SimCaptureSession *multi = nullptr;
        for (SimCaptureSession *s : SimCaptureProvider::shared()->sessions())
            if (s->isRunning() && s->inputs().size() == 2)
                multi = s;
        QVERIFY(multi);
        // A second start leaves the running session alone.
        QCOMPARE(master->startMultiUVCStream(1920, 1080), 0);
        QCOMPARE(multi->inputs().size(), 2);
        relay.takeFrames();
        for (int i = 0; i < 20; ++i)
            multi->deliverFrames();
        QTRY_VERIFY_WITH_TIMEOUT(relay.frameCount() >= 4, kWait);
        QSet<QString> kinds;
        for (const QString &f : relay.takeFrames())
            kinds << f;
        QCOMPARE(kinds, QSet<QString>({"3110400 CAM1", "3110400 CAM2"}));
        QCOMPARE(master->stopMultiUVCStream(), 0);
        QVERIFY(!multi->isRunning());
        const LaunchAgentJob job = LaunchAgents::jobForLabel(LaunchAgents::rtspAssistantLabel());
        QVERIFY(agents.log.lines().contains("unload " + job.plistPath));
        master->setSmartDirectorEnable(false);
        LaunchAgents::setOverride(nullptr);
        QTest::qWait(200);
        relay.take();
    }

    void pluginExitAndMasterLeaving()
    {
        getUVCZirInstance(255)->notifyPluginExit();
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        QCOMPARE(relay.take(), QStringList({"EXIT"}));
        // An index's object leaving says nothing; the master's leaves the relay.
        QVERIFY(getUVCZirInstance(0));
        releaseUVCZirInstance(0);
        releaseUVCZirInstance(255);
        // The master turns the smart director off (a settings broadcast) before it leaves.
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 2, kWait);
        const QStringList texts = relay.take();
        QCOMPARE(texts.last(), QStringLiteral("leave"));
        const QList<QVariantMap> sent = settingsBroadcasts(texts);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).value("smart_director_setting").toMap().value("smart_director_enable"), QVariant(false));
    }
};

ORBICON_TEST_MAIN(TestMacUVCZirRelay)
#include "tst_macuvczirrelay.moc"
