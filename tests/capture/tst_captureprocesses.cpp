// The camera object's capture sessions and virtual-camera control against the
// real relay service: this process registers as the application, a
// RelayTestClient process as the virtual-camera plug-in.
#include "RelayClientProcess.h"
#include "TestMain.h"

#include "MacCameraCapture.h"
#include "MacCameraManager.h"
#include "MacUVCZir.h"
#include "PlistFile.h"
#include "StringCipher.h"
#include "UVCZirRegistry.h"
#include "VirtualZirSettings.h"
#include "XPCClientManager.h"
#include "capture/sim/SimCaptureProvider.h"
#include "capture/sim/SimCaptureSession.h"
#include "sim/SimWorld.h"
#include "system/LaunchAgents.h"
#include "system/Paths.h"
#include "system/sim/SimSystemServices.h"
#include "xpc/XpcSocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <atomic>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kWait = 30000;

// Cameras A, B and C of the maker and the program's own virtual camera.
const QByteArray kWorld = R"({"devices":[
  {"vendorId":"0x34a1","productId":"0x0102","serialNumber":"A","name":"Zolt OPT47","locationId":"0x14100000","uvc":{"profile":"maker"}},
  {"vendorId":"0x34a1","productId":"0x0102","serialNumber":"B","name":"Zolt OPT47","locationId":"0x14200000","uvc":{"profile":"maker"}},
  {"vendorId":"0x34a1","productId":"0x0102","serialNumber":"C","name":"Zolt OPT47","locationId":"0x14300000","uvc":{"profile":"maker"}},
  {"ownVirtualCamera":true}]})";

std::atomic<int> g_videoFrames{0};
void onVideoFrame(const unsigned char *, unsigned, unsigned, unsigned, int, int, int) { ++g_videoFrames; }

std::atomic<int> g_vZirFrames{0};
std::atomic<unsigned> g_vZirWidth{0};
std::atomic<unsigned> g_vZirHeight{0};
void onVZirFrame(const unsigned char *, unsigned width, unsigned height, unsigned, int, int, int)
{
    g_vZirWidth = width;
    g_vZirHeight = height;
    ++g_vZirFrames;
}

QString uniqueIdOf(const QString &serial)
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices())
        if (d->serialNumber() == serial)
            return d->uniqueId();
    return QString();
}

} // namespace

class TestCaptureProcesses : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> m_relay;
    std::unique_ptr<RelayClientProcess> m_plugin;
    SimLaunchAgents m_agents;
    QString m_logPath;
    int m_hello = 0;

    QString relayLog() const
    {
        QFile f(m_logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The texts the relay took from this process, in order.
    QStringList textsAtTheRelay() const
    {
        QStringList out;
        const QString head = QStringLiteral("When server receive message: ");
        for (const QString &line : relayLog().split(QLatin1Char('\n'))) {
            const int at = line.indexOf(head);
            if (at >= 0)
                out << line.mid(at + head.size()).section(QStringLiteral(", by client: "), 0, 0);
        }
        return out;
    }
    static bool relayAnswers()
    {
        const int fd = XpcSocket::connectTo(Paths::serviceSocketPath(XPCClientManager::serviceName()));
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }
    // A text from this process that reaches the plug-in: everything sent
    // before it has been handled by the relay.
    bool pluginCaughtUp()
    {
        const QString text = QStringLiteral("hello-%1").arg(++m_hello);
        const int from = m_plugin->mark();
        XPCClientManager::sharedInstance()->broadcastMessage(text);
        return m_plugin->waitFor(QStringLiteral("cb receiveMessage ") + text, from, kWait);
    }
    // The camera the relay holds as selected, as the plug-in is told it when
    // people are seen and no camera is open.
    QString selectedAtTheRelay()
    {
        const int from = m_plugin->mark();
        const QVariantMap rect {{"x", "10"}, {"y", "20"}, {"width", "300"}, {"height", "400"}};
        XPCClientManager::sharedInstance()->broadcastCoordinates({{"body", QVariantList {rect}}});
        const QString call = QStringLiteral("receiveOpenUVCCameraByUniqueId");
        if (!QTest::qWaitFor([&] { return !m_plugin->callbacksSince(from, call).isEmpty(); }, kWait))
            return QStringLiteral("(none)");
        return QString::fromUtf8(
            QByteArray::fromPercentEncoding(m_plugin->callbacksSince(from, call).first().section(QLatin1Char(' '), 1).toUtf8()));
    }
    MacUVCZir *master() { return static_cast<MacUVCZir *>(getUVCZirInstance(255).get()); }

private slots:
    void initTestCase()
    {
        m_logPath = TestEnv::documents() + QStringLiteral("/Zolt/Zolt_Tevo/log/VedURILog.txt");
        QVERIFY(QDir().mkpath(QFileInfo(m_logPath).absolutePath()));
        m_relay = std::make_unique<QProcess>();
        m_relay->setProcessChannelMode(QProcess::ForwardedChannels);
        m_relay->start(TestEnv::program(QStringLiteral("ZoltXPCService")), QStringList());
        QVERIFY(m_relay->waitForStarted());
        QVERIFY(QTest::qWaitFor([] { return relayAnswers(); }, kWait));

        m_plugin = std::make_unique<RelayClientProcess>(QStringLiteral("ZoltVirtualZir"));
        QVERIFY(m_plugin->waitFor(QStringLiteral("cb receiveOpenUVCCameraByUniqueId (nil)"), 0, kWait));

        LaunchAgents::setOverride(&m_agents);
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(kWorld, &error), qPrintable(error));
        XPCClientManager::sharedInstance()->setBundleName(QStringLiteral("Orbicon"));
        XPCClientManager::sharedInstance()->registerClient();
        QVERIFY(QTest::qWaitFor([this] { return relayLog().contains(QLatin1String("Register by: Orbicon")); }, kWait));
        QVERIFY(pluginCaughtUp());
        QTRY_COMPARE_WITH_TIMEOUT(master()->getDeviceInfo().serialNumber, QStringLiteral("A"), kWait);
    }

    void cleanupTestCase()
    {
        releaseUVCZirInstance(255);
        LaunchAgents::setOverride(nullptr);
        m_plugin.reset();
        if (m_relay && m_relay->state() != QProcess::NotRunning) {
            m_relay->terminate();
            QVERIFY(m_relay->waitForFinished(kWait));
        }
    }

    void smartDirectorSendsTheChosenCamerasOnly()
    {
        MacUVCZir *m = master();
        QCOMPARE(m->setVideoCallback(&onVideoFrame, 0), 0);
        m->setSmartDirectorEnable(true);
        m->setSmartDirectorSources({"uvc://A", "uvc://B", "NONE"});
        m_agents.log.clear();
        QCOMPARE(m->startMultiUVCStream(1920, 1080), 0);
        SimCaptureSession *multi = nullptr;
        for (SimCaptureSession *s : SimCaptureProvider::shared()->sessions())
            if (s->isRunning() && s->inputs().size() > 1)
                multi = s;
        QVERIFY(multi);
        QCOMPARE(QSet<QString>(multi->inputs().cbegin(), multi->inputs().cend()),
                 QSet<QString>({uniqueIdOf("A"), uniqueIdOf("B")}));
        multi->setAutomaticFrames(false);
        // A camera's first frames are skipped.
        int skipped = 0;
        for (const MacCameraManager::CameraPtr &cam : MacCameraManager::sharedInstance()->macCameraList())
            skipped = qMax(skipped, cam->initialFramesToSkip());
        for (int i = 0; i < skipped; ++i)
            multi->deliverFrames();

        // One frame per camera at a time, so the relay never has to drop one.
        const QString call = QStringLiteral("receiveNV12PlannarForMultiStream");
        const int from = m_plugin->mark();
        g_videoFrames = 0;
        for (int round = 1; round <= 3; ++round) {
            multi->deliverFrames();
            QVERIFY(QTest::qWaitFor([&] { return m_plugin->callbacksSince(from, call).size() >= 2 * round; }, kWait));
        }
        QVERIFY(pluginCaughtUp());
        QMap<QString, int> perCamera;
        for (const QString &line : m_plugin->callbacksSince(from, call)) {
            const QStringList f = line.split(QLatin1Char(' '));
            QCOMPARE(f.value(2), QStringLiteral("3110400"));
            ++perCamera[f.value(1)];
        }
        QCOMPARE(perCamera, (QMap<QString, int> {{"A", 3}, {"B", 3}}));
        // While the smart director is on, the frames go to the relay, not to the application.
        QCOMPARE(g_videoFrames.load(), 0);

        QCOMPARE(m->stopMultiUVCStream(), 0);
        QVERIFY(!multi->isRunning());
        QCOMPARE(m_agents.log.lines(),
                 QStringList({"unload " + LaunchAgents::jobForLabel(LaunchAgents::rtspAssistantLabel()).plistPath}));
        m->setSmartDirectorEnable(false);
    }

    void virtualStreamSelectsTheCameraAndShowsTheOwnCamera()
    {
        MacUVCZir *m = master();
        QCOMPARE(m->setVirtualCameraCallback(&onVZirFrame, 0), 0);
        m->setVirtualStreamMode(0);
        g_vZirFrames = 0;
        QCOMPARE(m->startVirtualStream(), 0);
        QCOMPARE(selectedAtTheRelay(), uniqueIdOf("A"));
        // What the own virtual camera shows comes back through the callback.
        QTRY_VERIFY_WITH_TIMEOUT(g_vZirFrames > 0, kWait);
        QCOMPARE(g_vZirWidth.load(), 1920u);
        QCOMPARE(g_vZirHeight.load(), 1080u);

        // Mode 2 selects no camera and still opens the own virtual camera.
        m->setVirtualStreamMode(2);
        QCOMPARE(m->startVirtualStream(), 0);
        QCOMPARE(selectedAtTheRelay(), QStringLiteral("CLEAR"));
        const int before = g_vZirFrames;
        QTRY_VERIFY_WITH_TIMEOUT(g_vZirFrames > before, kWait);
        m->setVirtualStreamMode(0);

        const int from = m_plugin->mark();
        const int clearsBefore = textsAtTheRelay().count(QStringLiteral("SWITCH_CAMERA=CLEAR"));
        m->stopVirtualStream();
        QVERIFY(m_plugin->waitFor(QStringLiteral("cb receiveMessage ") + RelayClientProcess::pct("VIRTUALSTREAM_ENABLE=NO"), from,
                                  kWait));
        QTRY_VERIFY_WITH_TIMEOUT(textsAtTheRelay().contains(QStringLiteral("VIRTUALSTREAM_ENABLE=NO")), kWait);
        const QStringList texts = textsAtTheRelay();
        QCOMPARE(texts.count(QStringLiteral("SWITCH_CAMERA=CLEAR")), clearsBefore + 1);
        QVERIFY(texts.lastIndexOf(QStringLiteral("SWITCH_CAMERA=CLEAR")) < texts.indexOf(QStringLiteral("VIRTUALSTREAM_ENABLE=NO")));
        for (SimCaptureSession *s : SimCaptureProvider::shared()->sessions())
            QVERIFY(!s->isRunning() || !s->inputs().contains(MacCameraCapture::DalDeviceUniqueId));
        // No frame of the own camera after the stop.
        QVERIFY(pluginCaughtUp());
        const int afterStop = g_vZirFrames;
        QVERIFY(pluginCaughtUp());
        QCOMPARE(g_vZirFrames.load(), afterStop);
    }

    void rtspSourceOffTellsAtOnceAndLooksAgainLater()
    {
        MacUVCZir *m = master();
        int changes = 0;
        const QMetaObject::Connection c = connect(m, &MacUVCZir::deviceChange, this, [&changes] { ++changes; });
        m_agents.log.clear();
        const QString address = QStringLiteral("rtsp://viewer:Pw-5512@192.0.2.9/live_st1");
        const int from = m_plugin->mark();
        m->setRtspStream(false, address);
        // Sent before this thread's event loop runs again: not queued there.
        QVERIFY(m_plugin->waitWithoutEventLoop(QStringLiteral("cb receiveMessage MULTIPLE_STREAM"), from, kWait));
        QCOMPARE(changes, 0);
        QCOMPARE(m_agents.log.lines(),
                 QStringList({"unload " + LaunchAgents::jobForLabel(LaunchAgents::rtspAssistantLabel()).plistPath}));

        // The settings reached the plug-in before the notice, the address enciphered.
        const QString head = QStringLiteral("receiveMessage ") + RelayClientProcess::pct(VirtualZirSettings::path() + "=");
        QVariantMap sent;
        const QStringList received = m_plugin->callbacksSince(from, QStringLiteral("receiveMessage"));
        int settingsAt = -1;
        for (int i = 0; i < received.size(); ++i) {
            if (received.at(i).startsWith(head)) {
                settingsAt = i;
                const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(received.at(i).mid(15).toUtf8()));
                sent = PlistFile::fromData(QByteArray::fromBase64(text.mid(text.indexOf(QLatin1Char('=')) + 1).toLatin1()));
            }
        }
        QVERIFY(settingsAt >= 0);
        QVERIFY(settingsAt < received.indexOf(QStringLiteral("receiveMessage MULTIPLE_STREAM")));
        QCOMPARE(sent, PlistFile::read(VirtualZirSettings::path()));
        QCOMPARE(sent.value("rtsp_enable"), QVariant(false));
        QCOMPARE(StringCipher::decryptStringWithAES(sent.value("rtsp_url").toString(), StringCipher::storedAddressPassPhrase()),
                 address);

        // About a second later the master looks at its devices again.
        QTRY_VERIFY_WITH_TIMEOUT(changes > 0, kWait);
        disconnect(c);
        QVERIFY(!relayLog().contains(QLatin1String("Pw-5512")));
    }
};

ORBICON_TEST_MAIN(TestCaptureProcesses)
#include "tst_captureprocesses.moc"
