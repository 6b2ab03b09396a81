// The real relay (ZoltXPCService), the real assistant (ZoltRTSPAssistant)
// and a relay client standing for the virtual camera ("ZoltVirtualZir"),
// with the settings written by the application's own settings class and the
// tests' RTSP sources.
#include "relaypeer/RelayClientProcess.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "RtspTestServer.h"
#include "TestMain.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "VirtualZirSettings.h"

#include "system/LaunchAgents.h"
#include "system/Paths.h"
#include "system/linux/LinuxLaunchAgents.h"
#include "system/linux/LinuxProcessServices.h"

#include <QFileInfo>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <memory>

namespace {
// Upper limit for a single wait, in milliseconds. The waits end as soon as their condition holds,
// so only a failing run takes this long.
constexpr int kWait = 60000;
// Frames of a source that no longer sends stop for good within this quiet time.
constexpr int kQuietMs = 2500;

const QString kService = QStringLiteral("com.Zolt.VirtualCamera.ZoltXPCService");

// A recorded call is one line split at spaces: field 0 is the call, 1 to 5 are returned here and 6
// is the picture's digest. In "1280 720 1280 640 1382400" the last number is 1280 × 720 × 3/2, one
// and a half bytes a pixel.
QString frameGeometry(const QString &line) { return line.section(QLatin1Char(' '), 1, 5); }

// Ties a child process to the life of an object: the constructor starts it and the destructor ends
// it, so resetting the pointer that holds it is enough to stop the program.
class Program
{
public:
    explicit Program(const QString &name, bool quietLog = false)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // The relay logs every message it routes.
        if (quietLog)
            m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(TestEnv::program(name), QStringList());
        m_process.waitForStarted();
    }
    ~Program() { stop(); }
    // Does nothing when the process has already ended, so cleanup() can call it and the destructor
    // can call it again. The child gets SIGTERM first and is killed only after kWait; a killed
    // child doesn't report a normal exit, which cleanup() would notice.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(kWait)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// The launch agents of the desktop, with the programs taken from the build's
// bin/ folder: beside this test stand only stand-ins.
class BinLaunchAgents : public LaunchAgents
{
public:
    // Must stay declared before the member below, which is constructed with its address.
    LinuxProcessServices processes;
    LinuxLaunchAgents real {&processes};
    // Keeps only the file name of the job's program and looks it up in the build's folder. The job
    // is a copy, so the caller's stays unchanged. Loading and unloading both go through here so
    // that they name the same program.
    static LaunchAgentJob inBin(LaunchAgentJob job)
    {
        job.program = TestEnv::program(QFileInfo(job.program).fileName());
        return job;
    }
    void load(const LaunchAgentJob &job) override { real.load(inBin(job)); }
    void unload(const LaunchAgentJob &job) override { real.unload(inBin(job)); }
    // Counts running processes by program path, so it would also count an assistant that the
    // fixture started. That is why init() starts none for the test using this class.
    int running()
    {
        return LinuxLaunchAgents::agentsRunning(&processes, TestEnv::program(QStringLiteral("ZoltRTSPAssistant")))
            .size();
    }
};

// Returns a map of settings with the director's part nested under one key, so a caller can insert
// the single-mode keys beside it before writing.
QVariantMap smartDirector(bool on, const QStringList &sequence)
{
    return {{"smart_director_setting",
             QVariantMap {{"smart_director_enable", on}, {"smart_director_type_sequence", sequence}}}};
}
} // namespace

// The relay and its client live for the whole run, while each test but one has its own assistant.
// The client's record therefore grows across tests, and a test takes a mark() first and looks only
// at what came after it.
class TestRtspAssistantProcesses : public QObject
{
    Q_OBJECT

    std::unique_ptr<Program> relay;
    // Stays empty in the test where the master starts the assistant; cleanup() relies on that to
    // skip the exit checks.
    std::unique_ptr<Program> assistant;
    std::unique_ptr<RelayClientProcess> camera;

    // Waits until no frame of the call has come for kQuietMs.
    bool quiet(const QString &call)
    {
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < kWait) {
            // Compares the total number of calls before and after a pause. With 40 and then 55
            // calls it goes round again; with 55 and 55 it returns true. A call that never came
            // counts as quiet after one round, so callers first make sure that frames did arrive.
            const int count = camera->callsSince(call, 0).size();
            QTest::qWait(kQuietMs);
            if (camera->callsSince(call, 0).size() == count)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        relay = std::make_unique<Program>(QStringLiteral("ZoltXPCService"), true);
        // The relay's socket has to exist before a client can connect to it, so the client is
        // started only afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Paths::serviceSocketPath(kService)), kWait);
        camera = std::make_unique<RelayClientProcess>(QStringLiteral("ZoltVirtualZir"));
        QVERIFY(camera->started());
    }

    void init()
    {
        // Removed before the assistant starts, so that it doesn't begin with a mode or an address
        // left by the test before.
        QFile::remove(VirtualZirSettings::path());
        if (QTest::currentTestFunction() != QLatin1String("theMasterStartsAndEndsTheAssistant"))
            assistant = std::make_unique<Program>(QStringLiteral("ZoltRTSPAssistant"));
    }

    void cleanup()
    {
        if (!assistant)
            return;
        // The process has to be ended before its exit status and code can be read, and the object
        // must outlive those reads.
        assistant->stop();
        // SIGTERM ends it normally.
        QCOMPARE(assistant->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(assistant->process().exitCode(), 0);
        assistant.reset();
    }

    void cleanupTestCase()
    {
        // The client goes first, while the relay it is connected to still runs.
        camera.reset();
        relay.reset();
    }

    void singleSourceFollowsTheSettings()
    {
        RtspTestServer first;
        RtspTestServer second;
        QVERIFY(first.start({"--size", "1280x720", "--frames", "100000"}));
        QVERIFY(second.start({"--size", "640x360", "--frames", "100000"}));
        // Taken before the settings are written; a later mark could miss the RTSP_ON message sent
        // when the stream opens.
        int from = camera->mark();
        QVERIFY(VirtualZirSettings::modifyPlistOfVirtualSetting({{"rtsp_enable", true}, {"rtsp_url", first.url()}}));

        // Moving frames of the source's own geometry.
        const QString big = QStringLiteral("1280 720 1280 640 1382400");
        // Counts different digests, not frames: the same picture sent a hundred times counts as
        // one. Three or more therefore mean that the source's pictures really move on.
        auto framesOf = [this](const QString &geometry, int since) {
            QSet<QString> digests;
            for (const QString &line : camera->callsSince(QStringLiteral("receiveRtspFrameData"), since))
                if (frameGeometry(line) == geometry)
                    digests.insert(line.section(QLatin1Char(' '), 6, 6));
            return digests.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(big, from) >= 3, kWait);
        QVERIFY(camera->messagesSince(from).contains(QStringLiteral("RTSP_ON")));

        // A new address: the old stream closes, the new one opens.
        from = camera->mark();
        // Only the address is written. The new stream is expected without repeating rtsp_enable,
        // so the value written earlier has to survive this change.
        QVERIFY(VirtualZirSettings::modifyPlistOfVirtualSetting({{"rtsp_url", second.url()}}));
        const QString small = QStringLiteral("640 360 640 320 345600");
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(small, from) >= 3, kWait);
        QVERIFY(camera->messagesSince(from).contains(QStringLiteral("RTSP_OFF")));

        // Without the settings file the frames stop.
        QVERIFY(QFile::remove(VirtualZirSettings::path()));
        QVERIFY(quiet(QStringLiteral("receiveRtspFrameData")));
    }

    void anUndecipherableAddressKeepsSingleModeOff()
    {
        // Switches single mode on without any address, since init() removed the old file.
        QVERIFY(VirtualZirSettings::modifyPlistOfVirtualSetting({{"rtsp_enable", true}}));
        const int from = camera->mark();
        // The assistant repeats RTSP_OFF while the mode is off. Waiting for three of them gives it
        // several chances to switch on wrongly before the absence of RTSP_ON and of frames is
        // checked.
        QTRY_VERIFY_WITH_TIMEOUT(camera->messagesSince(from).count(QStringLiteral("RTSP_OFF")) >= 3, kWait);
        QVERIFY(!camera->messagesSince(from).contains(QStringLiteral("RTSP_ON")));
        QVERIFY(camera->callsSince(QStringLiteral("receiveRtspFrameData"), from).isEmpty());
    }

    void smartDirectorWinsAndReportsWaitingSources()
    {
        RtspTestServer single;
        RtspTestServer director;
        QVERIFY(single.start({"--size", "640x360", "--frames", "100000"}));
        QVERIFY(director.start({"--size", "1280x720", "--frames", "100000"}));
        const QString url = director.url();
        const int from = camera->mark();
        // A camera entry, an empty slot and one RTSP source. Only the last may deliver frames or
        // be reported as waiting.
        QVariantMap settings = smartDirector(true, {"uvc://1", "NONE", url});
        settings.insert("rtsp_enable", true);
        settings.insert("rtsp_url", single.url());
        QVERIFY(VirtualZirSettings::modifyPlistOfVirtualSetting(settings));

        const QString multi = QStringLiteral("receiveMultiRtspFrameData");
        QTRY_VERIFY_WITH_TIMEOUT(camera->callsSince(multi, from).size() >= 3, kWait);
        // In these lines the address is field 5 and the size field 6. The source sends 1280x720
        // but the frames arrive as 1920x1080, and 1920 × 1080 × 3/2 is 3110400.
        for (const QString &line : camera->callsSince(multi, from))
            QCOMPARE(line.section(QLatin1Char(' '), 1, 6), QStringLiteral("1920 1080 1920 960 ") + url + " 3110400");
        // Both modes on: director frames only.
        QVERIFY(camera->callsSince(QStringLiteral("receiveRtspFrameData"), from).isEmpty());

        // Until its first frame the RTSP entry is reported waiting; the
        // camera entry and the empty slot never are.
        const QStringList callbacks = camera->callbacksSince(from);
        // The callbacks are in order of arrival, so the first director frame divides them: the
        // waiting message must occur before it and not after it. A frame is certain to be found,
        // as three were seen since the same mark.
        int firstFrame = -1;
        for (int i = 0; i < callbacks.size() && firstFrame < 0; ++i)
            if (callbacks.at(i).startsWith(multi))
                firstFrame = i;
        const QString waiting = QStringLiteral("receiveMessage DISCONNECT_STREAM=") + url;
        QVERIFY(callbacks.mid(0, firstFrame).contains(waiting));
        QVERIFY(!callbacks.mid(firstFrame).contains(waiting));
        for (const QString &line : callbacks)
            QVERIFY2(!line.startsWith(QLatin1String("receiveMessage DISCONNECT_STREAM=")) || line == waiting,
                     qPrintable(line));

        // Switching the director off leaves single mode enabled until the next write. That doesn't
        // disturb the check below, which looks at director frames only.
        QVERIFY(VirtualZirSettings::modifyPlistOfVirtualSetting(smartDirector(false, {})));
        QVERIFY(VirtualZirSettings::modifyPlistOfVirtualSetting({{"rtsp_enable", false}}));
        QVERIFY(quiet(multi));
    }

    // A source that stops sending without closing: within the stall limit
    // its last picture stops going out, and its pictures come again once it
    // sends again.
    void aStalledSourceStopsThenRecovers()
    {
        using namespace IniKeys;
        const int limitSeconds = 2;
        // Written before the stream is switched on, so that the short limit applies to it from the
        // start.
        IniSettings().setValue(SettingInfo::File, SettingInfo::Setting, SettingInfo::RtspStallSeconds, limitSeconds);
        RtspTestServer server;
        QVERIFY(server.start({"--size", "640x360", "--frames", "100000"}));
        const QString frames = QStringLiteral("receiveRtspFrameData");
        const auto distinctSince = [&](int since) {
            QSet<QString> digests;
            for (const QString &line : camera->callsSince(frames, since))
                if (frameGeometry(line) == QLatin1String("640 360 640 320 345600"))
                    digests.insert(line.section(QLatin1Char(' '), 6, 6));
            return digests.size();
        };
        int from = camera->mark();
        QVERIFY(VirtualZirSettings::modifyPlistOfVirtualSetting({{"rtsp_enable", true}, {"rtsp_url", server.url()}}));
        QTRY_VERIFY_WITH_TIMEOUT(distinctSince(from) >= 3, kWait);

        server.pause();
        QElapsedTimer stalled;
        stalled.start();
        QVERIFY(quiet(frames));
        // The bound is 2 × 1000 + 4 × 2500 = 12000 ms. quiet() measures in rounds of 2500 ms and
        // needs a full round without a frame, so the time it reports is well above the limit
        // itself.
        QVERIFY2(stalled.elapsed() < limitSeconds * 1000 + 4 * kQuietMs, qPrintable(QString::number(stalled.elapsed())));

        // Marked only after the frames have stopped, so the three new pictures can't be ones sent
        // before the pause.
        from = camera->mark();
        server.resume();
        QTRY_VERIFY_WITH_TIMEOUT(distinctSince(from) >= 3, kWait);
        IniSettings().setValue(SettingInfo::File, SettingInfo::Setting, SettingInfo::RtspStallSeconds, QString());
    }

    void theMasterStartsAndEndsTheAssistant()
    {
        RtspTestServer server;
        QVERIFY(server.start({"--size", "640x360", "--frames", "100000"}));
        BinLaunchAgents agents;
        // Has to be in place before setRtspStream(), which would otherwise use the desktop's own
        // agents and their program paths.
        LaunchAgents::setOverride(&agents);
        // Index 255 gives the master object, not a camera of the list.
        UVCZirPtr master = getUVCZirInstance(255);
        QVERIFY(master);
        const int from = camera->mark();
        master->setRtspStream(true, server.url());
        QTRY_COMPARE_WITH_TIMEOUT(agents.running(), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            camera->callsSince(QStringLiteral("receiveRtspFrameData"), from).join('\n').contains("640 360 640 320 345600"),
            kWait);
        // Switching off must end the process itself, not just its stream, so the count has to
        // return to 0 before the frames are checked.
        master->setRtspStream(false, QString());
        QTRY_COMPARE_WITH_TIMEOUT(agents.running(), 0, kWait);
        QVERIFY(quiet(QStringLiteral("receiveRtspFrameData")));
        LaunchAgents::setOverride(nullptr);
    }
};

ORBICON_TEST_MAIN(TestRtspAssistantProcesses)
#include "tst_rtspassistant_processes.moc"
