// The speaker source through the real audio relay: the executor and the hub
// in this process (on a world with two desk speakers and the virtual
// driver), the real ZoltAudioPlayThroughHelper, and a client process named
// "AudioPlayThrough" that prints what the relay hands it.

#include "AudioRelayClientProcess.h"
#include "TestMain.h"

#include "IniKeys.h"
#include "IniSettings.h"
#include "PTH_XPCClientManager.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "XPCWrapper.h"
#include "ZirAgent.h"

#include "audio/sim/SimAudioSystem.h"
#include "hid/sim/SimHidFacet.h"
#include "sim/SimWorld.h"
#include "system/Paths.h"
#include "xpc/XpcSocket.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <unistd.h>

namespace {

// The relay's socket path is derived from this name, so it has to match the service the relay
// opens.
const QString kService = QStringLiteral("com.zolt.Audio.PlayThroughHelper");
// Upper limit in milliseconds for each wait on another process; a wait ends as soon as its
// condition holds.
constexpr int kWait = 20000;

} // namespace

class TestSpeakerSourceProcesses : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> relay;
    // Everything the relay wrote to its standard error so far; the setup searches it for
    // registration lines.
    QString relayLog;
    std::unique_ptr<AudioRelayClientProcess> playThrough;
    std::unique_ptr<UiCamera> hub;
    // Command number and text of each answer the executor sent, in order of arrival.
    QList<QPair<int, QString>> answers;

    // Probes the relay by connecting to its socket and closing the connection at once. A started
    // process may not be listening yet, so the setup polls this before it lets a client connect.
    bool relayAnswers() const
    {
        const int fd = XpcSocket::connectTo(Paths::serviceSocketPath(kService));
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }

    // The line the client prints when the relay hands it a device uid. It ends with this process's
    // identifier, so a handover from another sender would not match.
    QString playSoundsLine(const QString &uid) const
    {
        return QStringLiteral("cb onReceiveSetPlaySoundsDevice:byIdentifier: %1 %2")
            .arg(uid, PTH_XPCClientManager::shared()->clientIdentifier());
    }

private slots:
    void initTestCase()
    {
        // The relay admits this test through its link beside the relay.
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // Both paths are resolved through links, so they are equal only if the entry beside the
        // relay leads to this very executable.
        QVERIFY2(QFileInfo(TestEnv::binDir() + QLatin1Char('/') + self).canonicalFilePath()
                     == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(),
                 "the build links the test beside the relay");
        relay = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A comma-separated list of client names, which must be in the environment before the
        // relay starts.
        env.insert(QStringLiteral("ORBICON_AUDIO_RELAY_CLIENTS"), QStringLiteral("AudioRelayTestClient,") + self);
        relay->setProcessEnvironment(env);
        // Connected before the start, so that early output is collected too.
        connect(relay.get(), &QProcess::readyReadStandardError, this,
                [this] { relayLog += QString::fromUtf8(relay->readAllStandardError()); });
        relay->start(TestEnv::program(QStringLiteral("ZoltAudioPlayThroughHelper")), QStringList());
        QVERIFY(relay->waitForStarted());
        QVERIFY(QTest::qWaitFor([this] { return relayAnswers(); }, kWait));
        playThrough = std::make_unique<AudioRelayClientProcess>(QStringLiteral("AudioPlayThrough"));
        // This process has not registered yet, so the first registration in the log is the
        // play-through client's.
        QVERIFY(QTest::qWaitFor([this] { return relayLog.count("register successed by identifier: ") >= 1; }, kWait));

        SimHidFacet::registerWith(SimWorld::instance());
        // Takes the output channels away from the built-in endpoint before the hub is created and
        // looks at the audio devices.
        QVERIFY(SimAudioSystem::shared()->builtIn().update(SimAudioSystem::BuiltInOutputUid,
                                                           [](SimAudioFacet::Endpoint &e) { e.output.channels = 0; }));
        hub = std::make_unique<UiCamera>(nullptr, true);
        // Connected before any command runs; each row clears the list and then expects exactly one
        // entry.
        connect(hub->executor(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), this,
                [this](int cmd, const QString &text) { answers.append({cmd, text}); });
        XPCWrapper::sharedInstance()->registerToXPC();
        const QString id = PTH_XPCClientManager::shared()->clientIdentifier();
        // Waits for this process's own identifier, since the client's registration already
        // satisfies a search for the general text.
        QVERIFY(QTest::qWaitFor([&] { return relayLog.contains("register successed by identifier: " + id); }, kWait));
    }

    void cleanupTestCase()
    {
        // The hub goes while the relay still runs, and the client process is released last. The
        // relay pointer may be null if the setup stopped early.
        hub.reset();
        if (relay && relay->state() != QProcess::NotRunning) {
            relay->terminate();
            QVERIFY(relay->waitForFinished(kWait));
        }
        playThrough.reset();
    }

    // The text is a flag, a comma and a device name. "Beta" finds its device by part of the name
    // while "beta" does not, so the match respects letter case. Switching off succeeds without
    // handing over a uid; an unmatched name fails, also without one.
    void theChosenDevicesUidReachesThePlayThrough_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("uid"); // empty: nothing handed over
        QTest::newRow("on, part of the name") << "1,Beta" << "SUCCESS" << "beta-uid";
        QTest::newRow("on, the other device") << "1,Alpha Speaker" << "SUCCESS" << "alpha-uid";
        QTest::newRow("off") << "0,Beta" << "SUCCESS" << "";
        QTest::newRow("no such device") << "1,Gamma" << "FAIL" << "";
        QTest::newRow("letter case") << "1,beta" << "FAIL" << "";
    }

    void theChosenDevicesUidReachesThePlayThrough()
    {
        QFETCH(QString, text);
        QFETCH(QString, reply);
        QFETCH(QString, uid);
        // The rows share one client process, so the position in its output is noted and only later
        // lines count for this row.
        const int mark = playThrough->mark();
        answers.clear();
        // The answer is compared right after the call without a wait: the executor replies before
        // it returns.
        hub->executor()->onCmdProcedure(ZirAgent::CMD_SET_SPEAKER_SOURCES, text);
        QCOMPARE(answers, (QList<QPair<int, QString>>{{ZirAgent::CMD_SET_SPEAKER_SOURCES, reply}}));
        // A message from the same connection after the command: once it
        // arrives, anything the command sent has arrived before it.
        const QString marker = QStringLiteral("after-%1").arg(mark);
        XPCWrapper::sharedInstance()->notifyMessage(marker);
        // Starts looking at the mark and waits for the marker with this process's identifier.
        QVERIFY(playThrough->waitFor(QStringLiteral("cb onReceiveMessage:byIdentifier: %1 %2")
                                         .arg(marker, PTH_XPCClientManager::shared()->clientIdentifier()),
                                     mark));
        QStringList handed;
        // The callback list comes without the "cb " prefix of the printed lines, so it is put back
        // for the comparison.
        for (const QString &line : playThrough->callbacksSince(mark)) {
            if (line.startsWith(QLatin1String("onReceiveSetPlaySoundsDevice")))
                handed << QStringLiteral("cb ") + line;
        }
        // Compares the whole list: a uid handed over twice fails just as a missing one does.
        QCOMPARE(handed, uid.isEmpty() ? QStringList() : QStringList{playSoundsLine(uid)});
        const QString stored = IniSettings()
                                   .value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                          IniKeys::SettingInfo::EnableSpeakerSource)
                                   .toString();
        // The flag in front of the comma is stored even when the device is not found: "1,Gamma"
        // answers FAIL and still leaves "1".
        QCOMPARE(stored, text.section(',', 0, 0));
    }
};

ORBICON_TEST_MAIN_GUI(TestSpeakerSourceProcesses)
#include "tst_speaker_source_processes.moc"
