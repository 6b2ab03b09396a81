/*
 * Drives the real microphone connection manager over loopback sockets, and in one case over
 * simulated USB, and compares both the commands it sends and the signals it emits with exact
 * lists. A test starts the simulator first, then builds the manager, then attaches a signal log,
 * and polls with a timeout while the event loop carries the traffic. Reconnection runs on a timer
 * that the tests stop, so they cause a tick by calling Reconnect() and can count connections
 * exactly. The test-port table and the captured log are shared by the whole run, so the ports are
 * reset after a test and the log is guarded by a mutex.
 */
#include "TestMain.h"

#include "ClearOneProtocol.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "MicMessages.h"
#include "MicSignalLog.h"
#include "MicrophoneConnectionManager.h"
#include "MicrophoneModels.h"
#include "SimMicrophones.h"
#include "TailFramer.h"

#include "UVCZirRegistry.h"
#include "hid/sim/SimHidFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

// The real manager against its simulated microphone on 127.0.0.34, on the
// models' own ports where they are above 1023 (the others get a test port).

using namespace MicMessages;

namespace {

const QString kIp = QStringLiteral("127.0.0.34");
const QHostAddress kAddress(kIp);
// Milliseconds, and an upper bound: the QTRY macros return as soon as their condition holds, so
// only a failing check waits this long.
constexpr int kWait = 20000;

// What the signal log holds after a dropped TCP connection: one end for channels 1 to 8, in that
// order. Channel c sits at index c - 1, which the ClearOne test uses to replace a single entry.
QStringList allEnded()
{
    QStringList out;
    for (int c = 1; c <= 8; ++c)
        out << QStringLiteral("preset %1 SoundEnd").arg(c);
    return out;
}

// Qt calls the message handler on whichever thread logs, and the manager can run a listener
// thread, so the captured lines need a lock.
QMutex g_logLock;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

// Stores the message whatever its type, then hands it on to the handler that was installed before.
// The inner block ends the lock before that call, so no other code runs while the lock is held.
void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&g_logLock);
        g_log << message;
    }
    // Debug messages reach the output only when MIC_TEST_DEBUG is set, but they are stored either
    // way, so the password checks cover them too.
    if ((type != QtDebugMsg || qEnvironmentVariableIsSet("MIC_TEST_DEBUG")) && g_previous)
        g_previous(type, context, message);
}

// Searches everything captured since initTestCase(), not just the current test's lines, because
// the list is not cleared between tests.
bool logMentions(const QString &text)
{
    QMutexLocker locker(&g_logLock);
    for (const QString &line : qAsConst(g_log))
        if (line.contains(text))
            return true;
    return false;
}

// A manager whose reconnect ticks the test gives itself.
std::unique_ptr<MicrophoneConnectionManager> manager(const QString &model, int enabled = 1, int cameraIndex = 0)
{
    auto m = std::make_unique<MicrophoneConnectionManager>(kIp, model, cameraIndex, enabled);
    // With the ticker running, a late tick could add a connection and upset the exact counts
    // below.
    m->reconnectTicker()->stop();
    return m;
}

} // namespace

// Qt Test runs the private slots as tests, once per row where a slot with the suffix _data
// supplies rows. It calls cleanup() after a test or row even if that one failed, so a port
// override does not leak into the next.
class TestMicConnections : public QObject
{
    Q_OBJECT

    // A TCP sim on the model's port (a free one for ports below 1024).
    template <typename Sim>
    bool listenFor(Sim &sim, const QString &model)
    {
        // Port 0 lets the system pick a free port, because ports up to 1023 often need special
        // rights to listen on.
        const quint16 own = MicrophoneModels::find(model).port;
        if (!sim.listen(kAddress, own > 1023 ? own : 0))
            return false;
        // For a name outside the table, find() returns an entry with a null name, and the port is
        // stored under the empty string. That is why cleanup() also resets the "" entry.
        MicrophoneModels::setTestPort(MicrophoneModels::find(model).name ? model : QString(), sim.port());
        return true;
    }

private slots:
    void initTestCase()
    {
        g_previous = qInstallMessageHandler(keepLog);
        QTcpSocket probe;
        probe.bind(kAddress, 0);
        if (probe.state() != QAbstractSocket::BoundState)
            QSKIP("127.0.0.34 is not a loopback address here");
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }
    void cleanup()
    {
        for (const char *m : {"Sennheiser (TCC2)", "BMA360", ""})
            MicrophoneModels::setTestPort(QString::fromLatin1(m), 0);
    }

    // --- Shure ------------------------------------------------------------
    void shureGatesAndDrop()
    {
        SimShure sim;
        QVERIFY(listenFor(sim, "Shure (MXA310/710/910)"));
        auto m = manager("Shure (MXA310/710/910)");
        // The log sees signals from here on. The socket's traffic waits for the event loop, which
        // first runs in the QTRY below.
        MicSignalLog log(*m);
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands(), (QStringList{"< GET MODEL ", "< GET DEVICE_AUDIO_MUTE "}), kWait);
        QVERIFY(m->isConnected());
        // commands() shows the messages without their closing '>', so the raw bytes are compared
        // as well: nothing may stand between or after the two requests.
        QCOMPARE(sim.received(), QByteArray("< GET MODEL >< GET DEVICE_AUDIO_MUTE >"));
        // Garbage before a message is skipped.
        sim.push(QByteArray("\x7f\xfe\xff garbage ") + Shure::gate(3, "ON"));
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, QStringList{"preset 3 SoundStart"}, kWait);
        // Split into single bytes and glued with the next: the same reports.
        sim.pushSplit(Shure::gate(3, "OFF") + Shure::gate(5, "ON") + Shure::gate(5, "OFF"), 1);
        // The log accumulates, so the expected list still begins with the start from the previous
        // push.
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, (QStringList{"preset 3 SoundStart", "preset 3 SoundEnd", "preset 5 SoundStart",
                                                          "preset 5 SoundEnd"}),
                                  kWait);
        // Empties the log so that the eight ends of the drop can be compared on their own.
        log.take();
        // The peer closes: a new attempt at once, then every channel ends.
        QStringList atFirstEnd;
        // Serves as the context of the lambda connection. It is destroyed before atFirstEnd and
        // the manager, so the lambda cannot run on a dead reference.
        QObject probe;
        // The state has to be sampled inside the signal: by the time the polling check sees the
        // log, the new connection may already be up. The first end for channel 1 must find the
        // socket connecting and isConnected() false, which proves that the retry starts before the
        // channels are ended.
        connect(m.get(), &MicrophoneConnectionManager::TriggerGoPreset, &probe, [&](QString, QString, int c, QString) {
            if (c == 1 && atFirstEnd.isEmpty())
                atFirstEnd << QString::number(int(m->tcp()->state())) << QString::number(int(m->isConnected()));
        });
        sim.closeClient();
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, allEnded(), kWait);
        QCOMPARE(atFirstEnd, (QStringList{QString::number(int(QAbstractSocket::ConnectingState)), "0"}));
        QTRY_COMPARE_WITH_TIMEOUT(sim.connections(), 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(m->isConnected(), kWait);
        // The model question is asked again on the new connection, since the microphone behind it
        // may have changed.
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands().count("< GET MODEL "), 2, kWait);
    }

    // The manager is given the same model name as in the previous test. The simulator's answer
    // "MXA920" is what brings in the coverage question and the talker position rate.
    void shureMxa920Positions()
    {
        SimShure sim;
        sim.modelName = "MXA920";
        QVERIFY(listenFor(sim, "Shure (MXA310/710/910)"));
        auto m = manager("Shure (MXA310/710/910)");
        MicSignalLog log(*m);
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands(),
                                  (QStringList{"< GET MODEL ", "< GET AUTO_COVERAGE ", "< SET TALKER_POSITION_RATE 100 ",
                                               "< GET DEVICE_AUDIO_MUTE "}),
                                  kWait);
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, allEnded(), kWait); // the coverage reply
        log.take();
        // Channel 12 lies outside the eight presets and must give no signal. It is sent ahead of
        // channel 6 in the same push, so once channel 6 shows up, channel 12 has already been
        // handled.
        sim.push(Shure::talker(2, 1500, -800, 1200) + Shure::gate920(12, "AUTOMIX_GATE_OUT_EXT_SIG", "ON")
                 + Shure::gate920(6, "AUTOMIX_GATE_OUT_EXT_SIG", "ON"));
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, (QStringList{"ptz 1500 -800 1200 2 1", "preset 6 SoundStart"}), kWait);
    }

    void oversizedStreamThenNextMessage()
    {
        SimShure sim;
        QVERIFY(listenFor(sim, "Shure (MXA310/710/910)"));
        auto m = manager("Shure (MXA310/710/910)");
        MicSignalLog log(*m);
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands().size(), 2, kWait);
        // 16 MiB without a single '>' never completes a message. The manager must drop the excess
        // rather than buffer it, and must keep the connection.
        sim.push(QByteArray(16 * 1024 * 1024, 'x'));
        // The leading '>' closes the junk, so the gate report after it starts as a message of its
        // own.
        sim.push(">" + Shure::gate(4, "ON"));
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, QStringList{"preset 4 SoundStart"}, 60000);
        QVERIFY(m->currentProtocol()->pendingBytes() <= TailFramer::kTailLimit);
        QVERIFY(m->isConnected());
        QCOMPARE(sim.connections(), 1);
    }

    // --- Sennheiser ---------------------------------------------------------
    void sennheiserPolls()
    {
        SimSennheiser sim;
        QVERIFY(listenFor(sim, "Sennheiser (TCC2)"));
        auto m = manager("Sennheiser (TCC2)");
        MicSignalLog log(*m);
        QTRY_VERIFY_WITH_TIMEOUT(m->isConnected(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, QStringList{"preset 2 SoundStart"}, kWait);
        // Only the beginning is compared, because the polling keeps adding queries.
        QVERIFY(sim.received().startsWith(Sennheiser::azimuthQuery() + Sennheiser::peakQuery()));
        sim.azimuth = 200;
        // When the talker moves, the old channel ends before the new one starts: azimuth 200 takes
        // the voice from channel 2 to channel 5.
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, (QStringList{"preset 2 SoundStart", "preset 2 SoundEnd", "preset 5 SoundStart"}),
                                  kWait);
        // A peak of -60 counts as silence, so the azimuth stays at 200 but channel 5 ends, as the
        // fourth entry.
        sim.peak = -60;
        QTRY_COMPARE_WITH_TIMEOUT(log.acts.size(), 4, kWait);
        QCOMPARE(log.acts.last(), QStringLiteral("preset 5 SoundEnd"));
    }

    // --- Yamaha -------------------------------------------------------------
    void yamahaHandshakeAndMeters()
    {
        SimYamaha sim("RM-CG");
        // The simulator numbers peripherals from 1 and channelInfo() from 0: number 3 appears at
        // index 2, and the absent number 2 leaves index 1 empty.
        sim.peripherals.insert(1, "192.168.10.21");
        sim.peripherals.insert(3, "192.168.10.23");
        QVERIFY(listenFor(sim, "Yamaha RM-CG"));
        auto m = manager("Yamaha RM-CG");
        MicSignalLog log(*m);
        QTRY_VERIFY_WITH_TIMEOUT(m->isConnected(), kWait);
        QStringList expected{"devstatus runmode", "devinfo devicename"};
        for (int i = 1; i <= 16; ++i)
            expected << QStringLiteral("event rm:getperipheralipaddress %1").arg(i);
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands(), expected, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(m->channelInfo().at(2), QStringLiteral("192.168.10.23"), kWait);
        QCOMPARE(m->channelInfo().at(0), QStringLiteral("192.168.10.21"));
        QCOMPARE(m->channelInfo().at(1), QString());
        m->Request();
        // The handshake took 2 + 16 = 18 commands, so the list from index 18 on is what Request()
        // added.
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands().mid(18),
                                  (QStringList{"mtrstart RM:BeamDirection 1000", "mtrstart RM:OutputPort 1000"}), kWait);
        // Coalesced lines, and a line split over two writes.
        const QByteArray lines = Yamaha::beam(0x2D) + Yamaha::output(Yamaha::raw(-30)) + Yamaha::beam(0x3C);
        // The first write carries three whole lines and 7 bytes of the fourth, the second write
        // the rest.
        sim.pushSplit(lines + Yamaha::output(Yamaha::raw(-30)), lines.size() + 7);
        // At an output level of -30, beam 0x2D (45) selects channel 3 and beam 0x3C (60) channel
        // 4, with channel 3 ended in between.
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, (QStringList{"preset 3 SoundStart", "preset 3 SoundEnd", "preset 4 SoundStart"}),
                                  kWait);
    }

    // The simulator names itself RM-TT where RM-CG is expected, so the manager hangs up. Without a
    // limit on immediate retries the two would connect and part endlessly.
    void wrongYamahaOncePerTick()
    {
        SimYamaha sim("RM-TT");
        QVERIFY(listenFor(sim, "Yamaha RM-CG"));
        auto m = manager("Yamaha RM-CG");
        // Refused, reconnected at once, refused again: then it waits for the tick.
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands().count("devinfo devicename"), 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!sim.hasClient(), kWait);
        // Leaves time for an unwanted further attempt to show up before the count is checked.
        QTest::qWait(300);
        QCOMPARE(sim.connections(), 2);
        // A tick buys exactly one attempt, without the immediate retry that followed the first
        // refusal, so the count goes 3, 4, 5.
        for (int tick = 1; tick <= 3; ++tick) {
            m->Reconnect();
            QTRY_COMPARE_WITH_TIMEOUT(sim.commands().count("devinfo devicename"), 2 + tick, kWait);
            QTRY_VERIFY_WITH_TIMEOUT(!sim.hasClient(), kWait);
            QTest::qWait(300);
            QCOMPARE(sim.connections(), 2 + tick);
        }
        QVERIFY(!m->isConnected());
    }

    // --- ClearOne -------------------------------------------------------------
    void clearOneLoginFromSettings_data()
    {
        QTest::addColumn<bool>("muted");
        QTest::newRow("unmuted") << false;
        QTest::newRow("muted") << true;
    }
    // Checks the whole login conversation in order. The beam subscription depends on the answer to
    // the mute question, so it is expected in the unmuted row only.
    void clearOneLoginFromSettings()
    {
        QFETCH(bool, muted);
        namespace K = IniKeys::SettingInfo;
        // The credentials must be in the settings before the manager connects, because they are
        // the first two things it sends.
        IniSettings ini;
        ini.setValue(K::File, K::Setting, K::ClearOneUser, "operator");
        ini.setValue(K::File, K::Setting, K::ClearOnePassword, "Zebra-9931");
        SimClearOne sim;
        sim.user = "operator";
        sim.password = "Zebra-9931";
        sim.processorModel = ClearOneProtocol::processorModel().toUtf8();
        sim.muted = muted;
        QVERIFY(listenFor(sim, "BMA360"));
        auto m = manager("BMA360");
        MicSignalLog log(*m);
        QStringList expected{"operator", "Zebra-9931", "BOX * UNIT MODEL "};
        // The number is padded to two digits behind a fixed 1, so i = 1 gives 101 and i = 10 gives
        // 110.
        for (int i = 1; i <= 10; ++i)
            expected << QStringLiteral("EP BMA360 1%1 LEVEL LABEL").arg(i, 2, 10, QLatin1Char('0'));
        expected << "EP BMA_360_128V_1_01 LEVEL MUTE";
        if (!muted)
            expected << "BEAM * 30 1";
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands(), expected, kWait);
        QVERIFY(m->isConnected());
        QVERIFY(sim.loggedIn());
        QCOMPARE(sim.subscribed(), !muted);
        // The flags read from the right: the third character from the end is set, so channel 3
        // starts and the other seven report an end. This holds in the muted row too.
        sim.push(ClearOne::beamReport("00000100"));
        QStringList beam3 = allEnded();
        beam3[2] = "preset 3 SoundStart";
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, beam3, kWait);
        QVERIFY(!logMentions("Zebra-9931"));
        // Removes the stored login so that clearOneDefaults() meets the built-in one.
        ini.removeFile(K::File);
    }

    // With no login in the settings, the manager falls back to its default user and password, and
    // that password must stay out of the log as well.
    void clearOneDefaults()
    {
        SimClearOne sim;
        sim.processorModel = ClearOneProtocol::processorModel().toUtf8();
        QVERIFY(listenFor(sim, "BMA360"));
        auto m = manager("BMA360");
        QTRY_VERIFY_WITH_TIMEOUT(sim.subscribed(), kWait);
        QCOMPARE(sim.commands().mid(0, 2), (QStringList{"clearone", "tamarind"}));
        QVERIFY(!logMentions("tamarind"));
    }

    // --- Audio-Technica -------------------------------------------------------
    void audioTechnicaStartsAndStopsTheListener()
    {
        SimAudioTechnica sim;
        QVERIFY(listenFor(sim, "ATND1061"));
        auto m = manager("ATND1061");
        MicSignalLog log(*m);
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands(),
                                  (QStringList{"g_firmware_version O 0000 00 NC", "g_network O 0000 00 NC"}), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, QStringList{"join"}, kWait);
        QVERIFY(m->noticeListenerRunning());
        // A QPointer becomes null when its object is deleted, so the later check proves that the
        // thread object is gone and not merely finished.
        QPointer<QThread> thread = m->noticeThread();
        QVERIFY(thread && thread->isRunning());
        // Joined: the tick asks nothing.
        m->Reconnect();
        QTest::qWait(200);
        QCOMPARE(sim.commands().size(), 2);
        // A drop stops and ends the listener's thread (seen when the channels
        // end: the reconnection may join again soon after).
        bool runningAtEnd = true;
        // Starts as true, so the test also fails if the signal for channel 1 does not arrive.
        QObject probe;
        connect(m.get(), &MicrophoneConnectionManager::TriggerGoPreset, &probe,
                [&](QString, QString, int c, QString) {
                    if (c == 1)
                        runningAtEnd = m->noticeListenerRunning() || m->noticeThread();
                });
        sim.closeClient();
        // One join, one leave and eight ends make ten entries. The list is cut there because the
        // reconnection may already have added a second join.
        QTRY_COMPARE_WITH_TIMEOUT(log.acts.mid(0, 10), (QStringList{"join", "leave"} + allEnded()), kWait);
        QVERIFY(!runningAtEnd);
        QVERIFY(thread.isNull());
        // Reconnected: a new listener.
        QTRY_COMPARE_WITH_TIMEOUT(log.acts.count("join"), 2, kWait);
        m.reset(); // deleting a joined manager ends its thread
    }

    void audioTechnicaRefusesBadGroups_data()
    {
        QTest::addColumn<QByteArray>("group");
        // An int rather than a 16-bit port, because 65536 would wrap to 0 and repeat the row
        // before it.
        QTest::addColumn<int>("port");
        QTest::newRow("unicast") << QByteArray("192.168.0.9") << 17500;
        QTest::newRow("not an address") << QByteArray("group") << 17500;
        QTest::newRow("port 0") << QByteArray("239.1.1.1") << 0;
        QTest::newRow("port 65536") << QByteArray("239.1.1.1") << 65536;
    }
    void audioTechnicaRefusesBadGroups()
    {
        QFETCH(QByteArray, group);
        QFETCH(int, port);
        SimAudioTechnica sim;
        sim.group = group;
        sim.groupPort = port;
        QVERIFY(listenFor(sim, "ATND1061"));
        auto m = manager("ATND1061");
        MicSignalLog log(*m);
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands().size(), 2, kWait);
        // The tick repeats only the network question, not the firmware one, so the count goes from
        // 2 to 3.
        m->Reconnect(); // not joined: asks again
        QTRY_COMPARE_WITH_TIMEOUT(sim.commands().size(), 3, kWait);
        QCOMPARE(sim.commands().last(), QStringLiteral("g_network O 0000 00 NC"));
        QCOMPARE(log.acts, QStringList());
        QVERIFY(!m->noticeListenerRunning());
    }

    // --- Nureva -------------------------------------------------------------
    void nurevaPollsAndLimitsMessages()
    {
        SimNureva sim;
        QVERIFY(sim.listen(kAddress, 8931));
        auto m = manager("nureva HDL300");
        MicSignalLog log(*m);
        QTRY_VERIFY_WITH_TIMEOUT(m->isConnected(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!sim.messages().isEmpty(), kWait);
        const QJsonObject greeting = QJsonDocument::fromJson(sim.messages().first().toUtf8()).object();
        QCOMPARE(greeting.value("request").toString(), QStringLiteral("v1/devices/info"));
        QCOMPARE(greeting.value("clientId").toString(), QStringLiteral("Zolt"));
        bool number = false;
        // The request id is a string on the wire, but its text must parse as a number.
        greeting.value("requestId").toString().toLongLong(&number);
        QVERIFY(number);
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, QStringList{"preset 5 SoundStart"}, kWait);
        // 4 MiB in one message: closed; the tick reconnects.
        sim.push(QString(4 * 1024 * 1024, QLatin1Char('a')));
        QTRY_VERIFY_WITH_TIMEOUT(!m->isConnected(), kWait);
        // The tick has to be given by hand, unlike in the Shure test, where the manager retries at
        // once after a drop.
        m->Reconnect();
        QTRY_COMPARE_WITH_TIMEOUT(sim.connections(), 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(m->isConnected(), kWait);
        // A dropped WebSocket ends no channel by itself.
        QCOMPARE(log.acts, QStringList{"preset 5 SoundStart"});
    }

    // A manager created with enabled 0 still connects once when it is built, but later ticks must
    // not bring a lost connection back.
    void disabledManagerTriesOnce()
    {
        SimNureva sim;
        QVERIFY(sim.listen(kAddress, 8931));
        auto m = manager("nureva HDL300", 0);
        QTRY_VERIFY_WITH_TIMEOUT(m->isConnected(), kWait);
        sim.closeClient();
        QTRY_VERIFY_WITH_TIMEOUT(!m->isConnected(), kWait);
        m->Reconnect();
        m->Reconnect();
        QTest::qWait(300);
        QCOMPARE(sim.connections(), 1);
    }

    // --- HALO80 ---------------------------------------------------------------
    void halo80OverWebSocket()
    {
        SimWebSocketMicrophone sim;
        QVERIFY(sim.listen(kAddress, 9189));
        auto m = manager("HALO80", 1, 5); // no speakerphone at camera index 5
        MicSignalLog log(*m);
        QTRY_VERIFY_WITH_TIMEOUT(m->isConnected(), kWait);
        QCOMPARE(sim.lastPath(), QStringLiteral("/remoteCtrl"));
        QTRY_COMPARE_WITH_TIMEOUT(sim.messages(), QStringList{"{\"data\":{\"name\":\"name\"},\"method\":\"subscriber\"}"},
                                  kWait);
        // The all-zero first entry gives no signal. The second is reported with its place counted
        // from 1, hence the 2 at the end of the line.
        sim.push(Halo80::report({{0, 0, 0, 0}, {120, -40, 30, -25}}));
        sim.push(Halo80::tracking("0"));
        // This report, sent between tracking 0 and tracking 1, must leave no ptz line in the log.
        sim.push(Halo80::report({{1, 1, 1, 0}}));
        sim.push(Halo80::tracking("1"));
        sim.push("{\"value\":\"stop\"}");
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, (QStringList{"ptz 120 -40 30 1 2", "tracking 0", "tracking 1", "voicestop"}),
                                  kWait);
    }

    // A speakerphone found over USB takes the place of the WebSocket. The WebSocket simulator
    // listens all the same, so that zero connections to it means something.
    void halo80OverUsb()
    {
        SimWebSocketMicrophone sim;
        QVERIFY(sim.listen(kAddress, 9189));
        // The instances are kept per index for the whole process, so any left from earlier are
        // released before the simulated world is set up.
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        releaseUVCZirInstance(255);
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
        SimWorld::instance()->setStateFile(QString());
        // Registered before the JSON is loaded, so that the device's "hid" entry can be turned
        // into the facet fetched below.
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(SimWorld::instance()->resetFromJson(
            "[{\"vendorId\":\"0x34a1\",\"productId\":\"0x0204\",\"serialNumber\":\"SPK1\",\"name\":\"Zolt K27\","
            "\"locationId\":\"0x14200000\",\"hid\":{}}]"));
        auto vendor = std::make_shared<SimVendorHid>();
        SimDevicePtr device = SimWorld::instance()->devices().value(0);
        QVERIFY(device);
        // The lambda holds its own shared pointer, which keeps the vendor simulation alive for as
        // long as the responder is installed.
        device->facet<SimHidFacet>()->setResponder(
            [vendor](int iface, const QByteArray &r) { return vendor->answer(iface, r); });
        // Set before the manager exists, so a talker is there from its first read. Index 2 is
        // reported as 3, counted from 1.
        vendor->setOption("ado_coord", Halo80::innerOne(2, {300, 200, 100, -10}));
        {
            // The inner scope destroys the manager before the instances it works through are
            // released.
            auto m = manager("HALO80", 1, 0);
            MicSignalLog log(*m);
            QVERIFY(m->isConnected()); // at construction, through USB
            QTRY_VERIFY_WITH_TIMEOUT(!log.acts.isEmpty(), kWait);
            QCOMPARE(log.acts.first(), QStringLiteral("ptz 300 200 100 1 3"));
            m->Reconnect();
            QTest::qWait(300);
            QCOMPARE(sim.connections(), 0);
        }
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        releaseUVCZirInstance(255);
    }

    // --- names outside the table ----------------------------------------------
    void unknownModelConnectsAndSendsNothing_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("unknown") << "Acme Ceiling";
        QTest::newRow("detected-only Shure name") << "Shure (MXA920)";
    }
    void unknownModelConnectsAndSendsNothing()
    {
        QFETCH(QString, model);
        SimShure sim;
        // Neither name is in the model table, so both rows take their port from the entry with the
        // empty name.
        QVERIFY(listenFor(sim, model));
        auto m = manager(model);
        MicSignalLog log(*m);
        QTRY_VERIFY_WITH_TIMEOUT(m->isConnected(), kWait);
        // A valid gate report that would start channel 1 on a known Shure model. With no protocol
        // chosen it must pass without a signal, and Request() must send nothing.
        sim.push(Shure::gate(1, "ON"));
        m->Request();
        QTest::qWait(200);
        QCOMPARE(sim.received(), QByteArray());
        QCOMPARE(log.acts, QStringList());
    }

    // The peer accepts and hangs up at once. The manager may retry immediately once, then has to
    // wait for a tick.
    void closeOnConnectIsNotALoop()
    {
        SimShure sim;
        sim.closeOnConnect = true;
        QVERIFY(listenFor(sim, "Shure (MXA310/710/910)"));
        auto m = manager("Shure (MXA310/710/910)");
        MicSignalLog log(*m);
        QTRY_COMPARE_WITH_TIMEOUT(sim.connections(), 2, kWait);
        // Both failed connections end all eight channels, which makes 2 * 8 = 16 entries.
        QTRY_COMPARE_WITH_TIMEOUT(log.acts.size(), 16, kWait);
        QTest::qWait(300);
        QCOMPARE(sim.connections(), 2);
        m->Reconnect();
        QTRY_COMPARE_WITH_TIMEOUT(sim.connections(), 3, kWait);
        QTest::qWait(300);
        QCOMPARE(sim.connections(), 3);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the class definition.
ORBICON_TEST_MAIN(TestMicConnections)
#include "tst_micconnections.moc"
