/*
 * Drives zoltQUIC as a client through its public calls and watches it from both ends: its own
 * state, signals and log on one side, the recordings of the test peer on the other. Each test
 * starts a peer, then sets waits, trust and address before the client thread starts. An ending is
 * judged by the thread: tests wait for isRunning() to turn false before they look at what the
 * connection left behind. The certificates and the port lock are shared by all tests.
 */
#include "TestMain.h"

#include "LogCapture.h"
#include "QuicAudioFixtures.h"
#include "QuicAudioPacket.h"
#include "QuicTestCerts.h"
#include "SharedPortLock.h"
#include "QuicTestPeer.h"
#include "zoltQUIC.h"

#include <QSignalSpy>

using namespace QuicAudioFixtures;

// zoltQUIC against the speakerphone stand-in on UDP 127.0.0.1:4433.
class TestQuicLoopback : public QObject
{
    Q_OBJECT

    QuicTestCerts m_certs;
    // Orders the UDP 4433 tests of every build tree on this machine.
    SharedPortLock m_portLock {4433};

    static constexpr int Long = 20000;

    // Shortens the pauses around closing and retrying so that the tests end quickly; the other
    // waits, the idle timeout among them, keep their defaults.
    ZoltQuicWaits shortWaits() const
    {
        ZoltQuicWaits waits;
        waits.closeSleepMs = 50;
        waits.retrySleepMs = 50;
        waits.peerShutdownWaitMs = 100;
        return waits;
    }

    // Starts the peer or skips the test when the port is taken.
    bool startPeer(QuicTestPeer& peer, bool trusted = true, int idleMs = 30000)
    {
        QuicTestPeer::Options options;
        options.certFile = trusted ? m_certs.serverCert() : m_certs.untrustedCert();
        options.keyFile = trusted ? m_certs.serverKey() : m_certs.untrustedKey();
        // Certificate, key and password change together: the CA-signed server's key is protected,
        // and the self-signed one is used without a password.
        options.keyPassword = trusted ? QString::fromLatin1(QuicTestCerts::KeyPassword) : QString();
        options.idleTimeoutMs = idleMs;
        const QUIC_STATUS status = peer.start(options);
        if (status == QUIC_STATUS_ADDRESS_IN_USE)
            return false;
        if (QUIC_FAILED(status))
            qFatal("peer start failed: %d", status);
        return true;
    }

    // Everything is set before start(), since the thread may begin connecting at once.
    void startClient(zoltQUIC& quic, const ZoltQuicTrust& trust, const ZoltQuicWaits& waits)
    {
        quic.setWaits(waits);
        quic.setTrust(trust);
        quic.setTargetAddress(QStringLiteral("127.0.0.1"));
        quic.setClientSenderStatus(true);
        quic.start();
    }

    // What the hub does to stop; the thread then ends.
    static void stopClient(zoltQUIC& quic)
    {
        // The web UI flag goes first: with it set, an ended connection can lead to retryConn, as
        // idleStopsSender shows.
        quic.setWebUIVDRunning(false);
        quic.setClientSenderStatus(false);
    }

private slots:
    void initTestCase()
    {
        if (!m_portLock.acquire(240000))
            QSKIP("another build tree holds UDP port 4433 too long");
        QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    }

    void audioBothWays()
    {
        QuicTestPeer peer;
        if (!startPeer(peer))
            QSKIP("UDP port 4433 is taken");
        zoltQUIC quic;
        QSignalSpy mic(&quic, &zoltQUIC::updateVMicRawData);
        // Queued before there is a connection and due to be dropped. Seeds 90 to 92 are used
        // nowhere else here, so a leftover would show up in the peer's recording.
        for (int i = 0; i < 3; ++i)
            quic.updateClientSenderBuffer(pcmChunk(90 + i), true);
        startClient(quic, {m_certs.caFile(), {}}, shortWaits());
        QTRY_VERIFY_WITH_TIMEOUT(quic.streamOpen(), Long);
        QCOMPARE(quic.clientQueues().sendQueue().size(), 0); // emptied on connect

        for (int i = 1; i <= 5; ++i)
            quic.updateClientSenderBuffer(pcmChunk(i), true);
        // All five packets must have arrived before the next chunk is queued. Its flag is false
        // and would otherwise silence those still waiting. With 1940-byte packets this waits for
        // 9700 bytes.
        QTRY_COMPARE_WITH_TIMEOUT(peer.received().size(), 5 * QuicAudioPacket::PacketBytes, Long);
        // The flag of the latest chunk rules the send: speaker stream off gives silence.
        quic.updateClientSenderBuffer(pcmChunk(6), false);
        QTRY_COMPARE_WITH_TIMEOUT(peer.received().size(), 6 * QuicAudioPacket::PacketBytes, Long);
        const QByteArray received = peer.received();
        for (int i = 0; i < 6; ++i) {
            const QByteArray packet = received.mid(i * QuicAudioPacket::PacketBytes, QuicAudioPacket::PacketBytes);
            QVERIFY(QuicAudioPacket::headerValid(packet.constData(), packet.size()));
            QCOMPARE(packet.mid(12, 2), QByteArray::fromHex("8007"));
            // Packets 0 to 4 carry chunks 1 to 5 in order; the sixth has the full payload size,
            // but all zeros.
            QCOMPARE(packet.mid(20), i < 5 ? pcmChunk(i + 1) : QByteArray(1920, '\0'));
        }
        // The lengths of the single indications must add up to the recorded bytes, however the
        // stream was cut up on the way.
        int total = 0;
        for (int length : peer.indicationLengths())
            total += length;
        QCOMPARE(total, received.size());

        // The device's packets, in pieces of another size, leave as PCM.
        QVERIFY(peer.send(packets(11, 3), 700));
        // Three packets make 5820 bytes, sent as eight pieces of 700 and one of 220. The first
        // packet is complete only with the third piece, so the client has to join pieces and split
        // them at packet borders.
        QTRY_COMPARE_WITH_TIMEOUT(mic.count(), 3, Long);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(mic.at(i).at(0).toByteArray(), pcmChunk(11 + i));

        stopClient(quic);
        QTRY_VERIFY_WITH_TIMEOUT(!quic.isRunning(), Long);
        // The peer hears of the close on its own worker, possibly after the client thread has
        // ended, so this is polled too.
        QTRY_VERIFY_WITH_TIMEOUT(!peer.connected(), Long);
        QVERIFY(!quic.connectionOpen());
    }

    void destroyedWhileConnecting()
    {
        QuicTestPeer peer;
        if (!startPeer(peer))
            QSKIP("UDP port 4433 is taken");
        {
            // Nothing waits between the start and the end of this scope, so the destructor meets a
            // connection at whatever stage it has reached.
            zoltQUIC quic;
            startClient(quic, {m_certs.caFile(), {}}, shortWaits());
        } // ends the connection it was making and returns
        // Holds as well when the handshake never got far enough to count as connected.
        QTRY_VERIFY_WITH_TIMEOUT(!peer.connected(), Long);
    }

    void idleStopsSender_data()
    {
        QTest::addColumn<bool>("webUi");
        QTest::newRow("web UI flag clear: no retry") << false;
        QTest::newRow("web UI flag set: retry") << true;
    }

    void idleStopsSender()
    {
        QFETCH(bool, webUi);
        QuicTestPeer peer;
        if (!startPeer(peer))
            QSKIP("UDP port 4433 is taken");
        LogCapture log;
        zoltQUIC quic;
        QSignalSpy retry(&quic, &zoltQUIC::retryConn);
        ZoltQuicWaits waits = shortWaits();
        // QUIC uses the smaller idle timeout of the two ends, so the client's 2500 ms rules over
        // the peer's 30000 ms. No audio is queued, so the connection does go idle.
        waits.idleTimeoutMs = 2500;
        quic.setWebUIVDRunning(webUi);
        startClient(quic, {m_certs.caFile(), {}}, waits);
        QTRY_VERIFY_WITH_TIMEOUT(quic.streamOpen(), Long);
        QTRY_VERIFY_WITH_TIMEOUT(quic.senderStopped(), Long);
        QTRY_VERIFY_WITH_TIMEOUT(!quic.isRunning(), Long);
        QVERIFY(log.contains(QStringLiteral("Successfully shut down on idle")));
        // Both rows end the connection in the same way; just the flag decides whether a retry is
        // asked for, and then exactly once.
        QCOMPARE(retry.count(), webUi ? 1 : 0);
        QVERIFY(!quic.connectionOpen());
    }

    void peerShutdown()
    {
        QuicTestPeer peer;
        if (!startPeer(peer))
            QSKIP("UDP port 4433 is taken");
        LogCapture log;
        zoltQUIC quic;
        QSignalSpy retry(&quic, &zoltQUIC::retryConn);
        startClient(quic, {m_certs.caFile(), {}}, shortWaits());
        QTRY_VERIFY_WITH_TIMEOUT(quic.streamOpen(), Long);
        // An application close goes out as such only once the peer's side of
        // the handshake is done too.
        QTRY_VERIFY_WITH_TIMEOUT(peer.connected(), Long);
        peer.shutdownConnection(7);
        QTRY_VERIFY_WITH_TIMEOUT(!quic.isRunning(), Long);
        QVERIFY(quic.senderStopped()); // stays stopped until the hub starts again
        QVERIFY(log.contains(QStringLiteral("zoltQuic[conn] : client say : Shut down by peer,")));
        // The test never sets the web UI flag, and a close by the peer must not ask for a retry.
        QCOMPARE(retry.count(), 0);
    }

    void trust_data()
    {
        // The anchor column names which field of the trust settings is filled; "system" fills
        // none. The two pin rows use the same server, so the pin alone makes the difference
        // between them.
        QTest::addColumn<bool>("trustedServer");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<bool>("connects");
        QTest::newRow("CA file") << true << "ca" << true;
        QTest::newRow("pin of the server certificate") << true << "pin" << true;
        QTest::newRow("pin of another certificate") << true << "wrong pin" << false;
        QTest::newRow("self-signed server, CA file") << false << "ca" << false;
        QTest::newRow("self-signed server, system store") << false << "system" << false;
    }

    void trust()
    {
        QFETCH(bool, trustedServer);
        QFETCH(QString, anchor);
        QFETCH(bool, connects);
        QuicTestPeer peer;
        if (!startPeer(peer, trustedServer))
            QSKIP("UDP port 4433 is taken");
        // Just one anchor is set at a time, so the pin row must connect without a CA file.
        ZoltQuicTrust trust;
        if (anchor == QLatin1String("ca"))
            trust.caFile = m_certs.caFile();
        else if (anchor == QLatin1String("pin"))
            trust.pinSha256 = m_certs.serverSha256();
        else if (anchor == QLatin1String("wrong pin"))
            trust.pinSha256 = QByteArray(32, '\x5a');
        // The wrong pin has the 32 bytes of a real digest, so it is refused for its value and not
        // for its length.
        LogCapture log;
        zoltQUIC quic;
        startClient(quic, trust, shortWaits());
        if (connects) {
            QTRY_VERIFY_WITH_TIMEOUT(quic.streamOpen(), Long);
            // The client can have its stream open before the peer's side of the handshake is done,
            // so both ends are awaited before stopping.
            QTRY_VERIFY_WITH_TIMEOUT(peer.connected(), Long);
            stopClient(quic);
            QTRY_VERIFY_WITH_TIMEOUT(!quic.isRunning(), Long);
            return;
        }
        // Nobody calls stopClient() here: a refused certificate has to end the thread by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!quic.isRunning(), Long);
        QVERIFY(peer.connections() >= 1); // it reached the peer and was refused
        QVERIFY(!peer.connected());
        QVERIFY(log.contains(QStringLiteral("Shut down by transport")));
    }
};

ORBICON_TEST_MAIN(TestQuicLoopback)
#include "tst_quicloopback.moc"
