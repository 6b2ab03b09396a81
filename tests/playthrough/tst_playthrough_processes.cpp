// The real ZoltAudioSyncPlayThrough between the real audio relay and an
// AudioRelayTestClient as "Orbicon", on a simulated audio world: what each
// relay event makes of play-through, seen in the world's state file, the
// .pcm files of the devices and the relay buffers.
#include "AudioRelayClientProcess.h"
#include "FramePattern.h"
#include "TestMain.h"

#include "system/Paths.h"
#include "xpc/XpcSocket.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>

namespace {

// In milliseconds. The polling waits return as soon as their condition holds, so a passing run
// does not spend this time; it bounds how long a failing one hangs.
constexpr int kWait = 30000;
// Turned into a socket path in initTestCase, so it has to be the name under which the relay
// listens.
const QString kService = QStringLiteral("com.zolt.Audio.PlayThroughHelper");
const QString kBuiltIn = QStringLiteral("BuiltInSpeakerDevice");
const QString kDriver = QStringLiteral("ZoltHALDevice");
const QString kVMic = QStringLiteral("ZoltVMicDevice");

// The endpoint uids come back as stream names in the state file and as .pcm file names. Renaming
// one here means changing the maker column of relayEvents_data and the pcm() calls too.
const QByteArray kWorld = R"({ "devices": [
  { "vendorId": "0x34a1", "productId": "0x0201", "serialNumber": "SPK1", "modelName": "HALO80", "name": "Zolt K27",
    "audio": { "endpoints": [ { "uid": "k27-out", "name": "Zolt K27", "output": { "channels": 2 } } ] } },
  { "vendorId": "0x34a1", "productId": "0x0301", "serialNumber": "TX1", "modelName": "TX12", "name": "Zolt TX12",
    "audio": { "endpoints": [ { "uid": "tx12-out", "name": "Zolt TX12", "output": { "channels": 2 } } ] } }
], "system": { "audioDriver": true } })";

// Keeps a device name free of blanks, so that it stays one word after the command: "Zolt K27" is
// sent as "Zolt%20K27". The encoded text is plain ASCII, which makes the Latin-1 conversion
// lossless.
QString pct(const QString &text) { return QString::fromLatin1(text.toUtf8().toPercentEncoding()); }

} // namespace

class TestPlayThroughProcesses : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The relay and the client live from initTestCase to cleanupTestCase and are shared by the
    // cases; m_playThrough is replaced for each one.
    std::unique_ptr<QProcess> m_relay;
    std::unique_ptr<AudioRelayClientProcess> m_orbicon;
    std::unique_ptr<QProcess> m_playThrough;
    QString m_log; // the play-through's standard error

    QString statePath() const { return m_dir.filePath(QStringLiteral("state.json")); }
    QString pcmPath(const QString &uid, const char *side) const
    {
        // For example "k27-out" and "out" give audio/k27-out.out.pcm. The side is seen from the
        // device: the driver's "in" file is what the play-through reads.
        return m_dir.filePath(QStringLiteral("audio/%1.%2.pcm").arg(uid, QLatin1String(side)));
    }
    QByteArray pcm(const QString &uid, const char *side) const
    {
        // A file that does not exist yet reads as empty, so callers can poll the size before the
        // device has written anything.
        QFile f(pcmPath(uid, side));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject state() const
    {
        // Read afresh on each call. A file that is missing or not yet valid JSON gives an empty
        // object, which the callers see as no default output and no streams, so a polling caller
        // simply tries again.
        QFile f(statePath());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
    QString defaultOutput() const { return state()["audioSystem"].toObject()["defaultOutput"].toString(); }
    QStringList streams() const
    {
        QStringList out;
        for (const QJsonValue &v : state()["pcmStreams"].toArray())
            out << v.toString();
        return out;
    }
    // Active: the driver is the default output and the engine's streams run
    // (the maker's unless RTSP; every stream is up once the default output's is).
    bool waitForActive(const QString &maker = QString())
    {
        // The stream list is read once per poll, so the checks on it look at one snapshot. Entries
        // have the form "uid direction", for example "ZoltHALDevice input". With an empty maker
        // nothing is said about a maker stream, present or not.
        return QTest::qWaitFor([&] {
            const QStringList running = streams();
            return defaultOutput() == kDriver && running.contains(kDriver + " input") && running.contains(kVMic + " output")
                && running.contains(kBuiltIn + " output") && (maker.isEmpty() || running.contains(maker + " output"));
        }, kWait);
    }
    QString settingsFile() const
    {
        return QDir(Paths::documentsDir()).filePath(QStringLiteral("Zolt/Zolt_Tevo/tevo_setting_info.ini"));
    }
    void writeSetting(int value)
    {
        // Removed first so that the value of an earlier row cannot survive; for a negative value
        // that is the whole job.
        QFile::remove(settingsFile());
        if (value < 0)
            return;
        QDir().mkpath(QFileInfo(settingsFile()).path());
        QSettings ini(settingsFile(), QSettings::IniFormat);
        // Stored as enableSpeakerSource in the [SETTING] section. The QSettings object writes the
        // file when it is destroyed on return, so the setting is on disk before a test sends its
        // first event.
        ini.setValue(QStringLiteral("SETTING/enableSpeakerSource"), value);
    }
    // Counts occurrences of the text, so two in one line count as two.
    int countLines(const QString &text) const { return m_log.count(text); }
    void feedSpeaker(const QByteArray &bytes)
    {
        QFile in(pcmPath(kDriver, "in"));
        // Appending lets a second call continue the stream where the first ended. A failed QVERIFY
        // leaves only this helper; the calling test goes on and fails later at its own checks.
        QVERIFY(in.open(QIODevice::Append));
        in.write(bytes);
    }
    bool stopPlayThrough()
    {
        // The stop goes through the relay and the process has to end by itself. A timeout or a
        // crash gives false; the exit code is left to the caller.
        m_orbicon->command(QStringLiteral("stop"));
        return m_playThrough->waitForFinished(kWait) && m_playThrough->exitStatus() == QProcess::NormalExit;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("audio"))));
        QFile world(m_dir.filePath(QStringLiteral("world.json")));
        QVERIFY(world.open(QIODevice::WriteOnly));
        world.write(kWorld);
        world.close();

        m_relay = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORBICON_AUDIO_RELAY_CLIENTS"), QStringLiteral("AudioRelayTestClient"));
        m_relay->setProcessEnvironment(env);
        m_relay->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_relay->start(TestEnv::program(QStringLiteral("ZoltAudioPlayThroughHelper")), QStringList());
        QVERIFY(m_relay->waitForStarted());
        const QString socket = Paths::serviceSocketPath(kService);
        // A started process is not yet a listening one, so the socket is probed until a connection
        // succeeds. Without this the client below could come too early. Each probe closes its own
        // descriptor.
        QVERIFY(QTest::qWaitFor([&] {
            const int fd = XpcSocket::connectTo(socket);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        }, kWait));
        m_orbicon = std::make_unique<AudioRelayClientProcess>(QStringLiteral("Orbicon"));
        QVERIFY(!m_orbicon->askIdentifier().isEmpty());
    }

    void cleanupTestCase()
    {
        // The client goes before the relay it talks to. m_relay is still null when initTestCase
        // failed before creating it.
        m_orbicon.reset();
        if (m_relay) {
            m_relay->terminate();
            m_relay->waitForFinished(kWait);
        }
    }

    // A fresh play-through for every case: its origin and engine are per process.
    void init()
    {
        // Left-over files would mislead the next case: waitForActive() could accept the old state,
        // and the exact .pcm comparisons would find old bytes in front of the new ones.
        QFile::remove(statePath());
        for (const QString &f : QDir(m_dir.filePath(QStringLiteral("audio"))).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(QStringLiteral("audio/") + f));
        m_log.clear();
        m_playThrough = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORBICON_SIM_DEVICES"), m_dir.filePath(QStringLiteral("world.json")));
        env.insert(QStringLiteral("ORBICON_SIM_STATE"), statePath());
        env.insert(QStringLiteral("ORBICON_SIM_AUDIO"), m_dir.filePath(QStringLiteral("audio")));
        m_playThrough->setProcessEnvironment(env);
        // Connected before the start so that early output is collected too. relayEvents counts and
        // orders messages in m_log, so a lost piece would change its results.
        connect(m_playThrough.get(), &QProcess::readyReadStandardError, this,
                [this] { m_log += QString::fromUtf8(m_playThrough->readAllStandardError()); });
        // The mark is taken before the start because the registration can arrive before
        // waitForStarted() returns, and it keeps registrations of earlier cases from matching.
        // Waiting for it ensures that the first command finds a registered play-through.
        const int from = m_orbicon->mark();
        m_playThrough->start(TestEnv::program(QStringLiteral("ZoltAudioSyncPlayThrough")), QStringList());
        QVERIFY(m_playThrough->waitForStarted());
        QVERIFY(m_orbicon->waitFor(QStringLiteral("cb onReceiveAudioPlayThroughRegistered"), from));
    }

    void cleanup()
    {
        // A case that failed before its stop leaves the process running; it must be gone before
        // the next one registers with the same relay.
        if (m_playThrough && m_playThrough->state() != QProcess::NotRunning) {
            m_playThrough->kill();
            m_playThrough->waitForFinished(kWait);
        }
        m_playThrough.reset();
        if (QTest::currentTestFailed())
            qWarning("play-through log:\n%s", qPrintable(m_log));
    }

    void relayEvents_data()
    {
        QTest::addColumn<int>("setting"); // -1: no settings file
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("maker");   // the maker stream while active ("" RTSP: none)
        QTest::addColumn<int>("activations"); // activations that ran
        QTest::addColumn<bool>("activeAtStop");
        QTest::newRow("RTSP marker whatever the setting")
            << 0 << QStringList{"added " + pct("Zolt RTSPAudioStream")} << QString() << 1 << true;
        QTest::newRow("maker, setting 0: stays off") << 0 << QStringList{"added " + pct("Zolt K27")} << QString() << 0 << false;
        QTest::newRow("maker, setting 1") << 1 << QStringList{"added " + pct("Zolt K27")} << "k27-out" << 1 << true;
        QTest::newRow("maker, no settings file") << -1 << QStringList{"added " + pct("Zolt K27")} << "k27-out" << 1 << true;
        // The first event activates with tx12-out as the maker. The name added next ends that, so
        // one activation is counted although nothing is active at the stop.
        QTest::newRow("name holding the origin's: off")
            << 1 << QStringList{"playsounds " + kBuiltIn, "added " + pct("Built-in Output 2")} << "tx12-out" << 1 << false;
        QTest::newRow("removal before any origin: built-in origin, activation")
            << 0 << QStringList{"removed " + pct("Zolt K27")} << "tx12-out" << 1 << true;
        // The removed device is not the maker in use, yet play-through stops. A restart would show
        // as a second activation.
        QTest::newRow("OPT53 removed: stops, no restart")
            << 1 << QStringList{"added " + pct("Zolt K27"), "removed " + pct("Zolt OPT53")} << "k27-out" << 1 << false;
        QTest::newRow("the origin's own UID: no restart")
            << 0 << QStringList{"playsounds " + kBuiltIn, "playsounds " + kBuiltIn} << "tx12-out" << 1 << true;
        QTest::newRow("second activation only logs") << 0 << QStringList{"start", "start"} << "tx12-out" << 1 << true;
    }

    void relayEvents()
    {
        QFETCH(int, setting);
        QFETCH(QStringList, events);
        QFETCH(QString, maker);
        QFETCH(int, activations);
        QFETCH(bool, activeAtStop);
        writeSetting(setting);
        for (const QString &e : events) {
            m_orbicon->command(e);
            // Waiting here makes the following event meet a running play-through. The comparison
            // is by text, so rows that repeat their event wait after both, which costs nothing
            // while it stays active.
            if (activations && e == events.first()) {
                QVERIFY2(waitForActive(maker), qPrintable(streams().join(',')));
                // waitForActive() ignores maker streams when the maker is empty, so their absence
                // needs its own check.
                if (maker.isEmpty())
                    QVERIFY(!streams().contains("k27-out output") && !streams().contains("tx12-out output"));
            }
        }
        if (activeAtStop)
            QVERIFY(waitForActive());
        QVERIFY(stopPlayThrough());
        QCOMPARE(m_playThrough->exitCode(), 0);
        // Events are handled in order on one thread: by the stop, every event was.
        QCOMPARE(countLines(QStringLiteral("AudioPlayThroughWrapper - ActivateOnReceivingAudioBuffer: ")), activations);
        // The exit line is expected in every row, activated or not. Only a restore logged after it
        // counts, which tells a play-through stopped by the exit from one that an event had
        // already stopped.
        const int exitAt = m_log.indexOf(QStringLiteral("_Deactivate: isExit 1"));
        QVERIFY(exitAt >= 0);
        const bool restoredAtExit =
            m_log.indexOf(QStringLiteral("Setting the system's default output back to device"), exitAt) > exitAt;
        QCOMPARE(restoredAtExit, activeAtStop);
        // Without an activation the audio system was never asked (and not written).
        QCOMPARE(defaultOutput(), activations ? kBuiltIn : QString());
        QVERIFY(streams().isEmpty());
        // The first "playsounds" sets the origin and the second repeats it, hence one message for
        // two events.
        if (QString(QTest::currentDataTag()).startsWith("the origin's own UID"))
            QCOMPARE(countLines(QStringLiteral("Received same UID of current playing device.")), 1);
        if (QString(QTest::currentDataTag()).startsWith("second activation"))
            QCOMPARE(countLines(QStringLiteral("[ActivateOnReceivingAudioBuffer] isActivate: 1")), 1);
    }

    void rtspChunksReachTheApplicationOnly()
    {
        writeSetting(0);
        m_orbicon->command("added " + pct("Zolt RTSPAudioStream"));
        QVERIFY(waitForActive());
        QList<QByteArray> chunks;
        for (int i = 0; i < 5; ++i)
            chunks << FramePattern::make(100 + i, 1920);
        const int from = m_orbicon->mark();
        // The first write ends 1000 bytes into the third chunk and the second brings its other
        // 920. The application must still receive five buffers of 1920 bytes, so the incomplete
        // one has to be held back until it is full.
        feedSpeaker(chunks.mid(0, 2).join() + chunks.at(2).left(1000));
        feedSpeaker(chunks.at(2).mid(1000) + chunks.mid(3).join());
        QStringList expected;
        for (const QByteArray &c : chunks)
            expected << "onReceiveAudioBuffer: 1920 " + QString::fromLatin1(FramePattern::digest(c));
        // Waits for at least the expected number, then compares the whole list, so that surplus,
        // reordered or damaged buffers fail.
        QVERIFY(QTest::qWaitFor([&] { return m_orbicon->callbacksSince(from).size() >= expected.size(); }, kWait));
        QCOMPARE(m_orbicon->callbacksSince(from), expected);
        // The built-in output stream is running, as waitForActive() required, and still gets no
        // sound in this mode.
        QVERIFY(pcm("k27-out", "out").isEmpty());
        QVERIFY(pcm(kBuiltIn, "out").isEmpty());
        QVERIFY(stopPlayThrough());
    }

    void soundReachesTheMakerAndTheUserAndTheMicrophoneTheVirtualMicrophone()
    {
        writeSetting(1);
        // The exact comparison of the virtual microphone's file further down proves the drop: a
        // kept buffer would stand in front of pattern 8.
        m_orbicon->command(QStringLiteral("mic 7 1920")); // before any activation: dropped
        m_orbicon->command("added " + pct("Zolt K27"));
        QVERIFY(waitForActive(QStringLiteral("k27-out")));
        const QByteArray sound = FramePattern::make(3, 4 * 1920);
        feedSpeaker(sound);
        QVERIFY(QTest::qWaitFor([&] { return pcm("k27-out", "out").size() >= sound.size(); }, kWait));
        QCOMPARE(pcm("k27-out", "out"), sound);
        QVERIFY(QTest::qWaitFor([&] { return pcm(kBuiltIn, "out").size() >= sound.size(); }, kWait));
        QCOMPARE(pcm(kBuiltIn, "out"), sound);

        m_orbicon->command(QStringLiteral("mic 8 1920"));
        // Shorter than the buffer before it: 1920 + 1000 bytes must arrive as 2920, without
        // padding.
        m_orbicon->command(QStringLiteral("mic 9 1000"));
        const QByteArray mic = FramePattern::make(8, 1920) + FramePattern::make(9, 1000);
        QVERIFY(QTest::qWaitFor([&] { return pcm(kVMic, "out").size() >= mic.size(); }, kWait));
        QCOMPARE(pcm(kVMic, "out"), mic);
        QVERIFY(stopPlayThrough());
        QCOMPARE(m_playThrough->exitCode(), 0);
        QCOMPARE(defaultOutput(), kBuiltIn);
    }
};

ORBICON_TEST_MAIN(TestPlayThroughProcesses)
#include "tst_playthrough_processes.moc"
