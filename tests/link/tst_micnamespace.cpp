/*
 * Runs the real connection manager against simulated microphones on loopback. Each test starts a
 * simulator listening, then builds a manager for that model, and waits in the event loop until the
 * signal log or the simulator's record shows the expected exchange. The simulator has to listen
 * first so that the manager's connection finds it. The last two tests add the multicast notice
 * listener: which senders it heeds, and how it comes back after it failed to bind.
 */
#include "TestMain.h"

#include "ClearOneProtocol.h"
#include "MicMessages.h"
#include "MicSignalLog.h"
#include "MicrophoneConnectionManager.h"
#include "NetNamespace.h"
#include "SimMicrophones.h"

#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

// The models on their own ports below 1024, and the Audio-Technica notices
// over a multicast group on loopback, inside a private network namespace.

using namespace MicMessages;

namespace {
const QString kIp = QStringLiteral("127.0.0.1");
const QHostAddress kAddress(kIp);
// A second loopback address, so a notice can come from a sender other than the microphone.
const QHostAddress kStranger(QStringLiteral("127.0.0.2"));
// Upper limit in milliseconds; the QTRY macros go on as soon as their condition holds.
constexpr int kWait = 20000;
} // namespace

class TestMicNamespace : public QObject
{
    Q_OBJECT

private slots:
    // QSKIP here skips every test of the class, not just this function.
    void initTestCase()
    {
        if (!NetNamespace::skipReason().isEmpty())
            QSKIP(qPrintable(NetNamespace::skipReason()));
    }

    void sennheiserOnItsPort()
    {
        SimSennheiser sim;
        QVERIFY(sim.listen(kAddress, 45));
        // No port is passed, so the manager has to find 45 from the model name.
        MicrophoneConnectionManager m(kIp, "Sennheiser (TCC2)", 0, 1);
        MicSignalLog log(m);
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, QStringList{"preset 2 SoundStart"}, kWait);
        QVERIFY(sim.received().startsWith(Sennheiser::azimuthQuery() + Sennheiser::peakQuery()));
    }

    void clearOneOnItsPort()
    {
        SimClearOne sim;
        // The simulator must answer with the processor name the protocol looks for; the protocol
        // ignores other names and would not go on to subscribe.
        sim.processorModel = ClearOneProtocol::processorModel().toUtf8();
        QVERIFY(sim.listen(kAddress, 23));
        MicrophoneConnectionManager m(kIp, "BMA360", 0, 1);
        QTRY_VERIFY_WITH_TIMEOUT(sim.subscribed(), kWait);
        QVERIFY(m.isConnected());
        QCOMPARE(sim.commands().mid(0, 3), (QStringList{"clearone", "tamarind", "BOX * UNIT MODEL "}));
    }

    void noticesOnlyFromTheMicrophone()
    {
        SimAudioTechnica sim;
        sim.group = "239.255.10.1";
        sim.groupPort = 17500;
        QVERIFY(sim.listen(kAddress, 17300));
        MicrophoneConnectionManager m(kIp, "ATND1061", 0, 1);
        MicSignalLog log(m);
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, QStringList{"join"}, kWait);
        // The wait below evaluates its comma expression again on each try: send a notice, then
        // look at the log. Surplus copies do no harm, because a repeated talker is reported once.
        const QHostAddress group(QString::fromLatin1(sim.group));
        // The listener joins on its own thread: send until the first notice is seen.
        QTRY_VERIFY_WITH_TIMEOUT(
            (SimAudioTechnica::sendNotice(kAddress, group, 17500, AudioTechnica::notice(1, 3)), log.acts.size() > 1),
            kWait);
        QCOMPARE(log.acts, (QStringList{"join", "preset 3 SoundStart"}));
        // Another host's notice steers nothing; the microphone's next one does.
        QVERIFY(SimAudioTechnica::sendNotice(kStranger, group, 17500, AudioTechnica::notice(1, 7)));
        QVERIFY(SimAudioTechnica::sendNotice(kAddress, group, 17500, AudioTechnica::notice(1, 5)));
        QTRY_COMPARE_WITH_TIMEOUT(log.acts.size(), 4, kWait);
        QCOMPARE(log.acts, (QStringList{"join", "preset 3 SoundStart", "preset 3 SoundEnd", "preset 5 SoundStart"}));
    }

    void failedListenerStartsAgainOnTheNextReply()
    {
        SimAudioTechnica sim;
        // Another program holds the group port for itself.
        auto blocker = std::make_unique<QUdpSocket>();
        QVERIFY(blocker->bind(QHostAddress::AnyIPv4, quint16(sim.groupPort), QUdpSocket::DontShareAddress));
        QVERIFY(sim.listen(kAddress, 17300));
        MicrophoneConnectionManager m(kIp, "ATND1061", 0, 1);
        // With the ticker stopped, the only retry is the explicit Reconnect() below, which keeps
        // the query count at exactly 2.
        m.reconnectTicker()->stop();
        MicSignalLog log(m);
        // The listener cannot bind: it goes.
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, (QStringList{"join", "leave"}), kWait);
        QVERIFY(!m.noticeListenerRunning());
        QVERIFY(!m.noticeThread());
        // Frees the port; the next listener could not bind while the blocker lives.
        blocker.reset();
        // The tick asks for the settings again; the reply starts a new listener.
        m.Reconnect();
        QTRY_COMPARE_WITH_TIMEOUT(log.acts, (QStringList{"join", "leave", "join"}), kWait);
        QCOMPARE(sim.commands().count("g_network O 0000 00 NC"), 2);
        const QHostAddress group(QString::fromLatin1(sim.group));
        QTRY_VERIFY_WITH_TIMEOUT(
            (SimAudioTechnica::sendNotice(kAddress, group, quint16(sim.groupPort), AudioTechnica::notice(1, 6)),
             log.acts.size() > 3),
            kWait);
        QCOMPARE(log.acts.last(), QStringLiteral("preset 6 SoundStart"));
    }
};

ORBICON_NETNS_TEST_MAIN(TestMicNamespace)
#include "tst_micnamespace.moc"
