/*
 * Checks the behaviour of the QUIC library that the bridge builds on, with a test client and a
 * test peer in one process. The tests share the certificates and the port lock, both set up once
 * in initTestCase(). Each test starts its own peer first, except openVersion, which needs no
 * network, and nothingListening, which needs the port free. Callbacks arrive on QUIC workers, so
 * results are polled with a timeout instead of being read at once.
 */
#include "TestMain.h"

#include "QuicTestCerts.h"
#include "SharedPortLock.h"
#include "QuicTestClient.h"
#include "QuicTestPeer.h"

#include <quic/MsQuic.h>

#include <atomic>
#include <thread>

// The QUIC layer itself, over loopback on UDP 4433.
class TestQuicLayer : public QObject
{
    Q_OBJECT

    QuicTestCerts m_certs;
    // Orders the UDP 4433 tests of every build tree on this machine.
    SharedPortLock m_portLock {4433};
    static constexpr int Long = 20000;

    // Returns false only when the port is taken, which callers turn into a skip. Any other failure
    // aborts the program, so a broken setup cannot pass for a skipped test.
    bool startPeer(QuicTestPeer& peer)
    {
        QuicTestPeer::Options options;
        options.certFile = m_certs.serverCert();
        options.keyFile = m_certs.serverKey();
        options.keyPassword = QString::fromLatin1(QuicTestCerts::KeyPassword);
        const QUIC_STATUS status = peer.start(options);
        if (status == QUIC_STATUS_ADDRESS_IN_USE)
            return false;
        if (QUIC_FAILED(status))
            qFatal("peer start failed: %d", status);
        return true;
    }

private slots:
    void initTestCase()
    {
        // A skip here skips all tests of the class.
        if (!m_portLock.acquire(240000))
            QSKIP("another build tree holds UDP port 4433 too long");
        QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    }

    void openVersion_data()
    {
        QTest::addColumn<uint>("version");
        QTest::addColumn<bool>("opens");
        QTest::newRow("2") << 2u << true;
        QTest::newRow("1") << 1u << false;
        QTest::newRow("3") << 3u << false;
    }

    void openVersion()
    {
        QFETCH(uint, version);
        QFETCH(bool, opens);
        const QUIC_API_TABLE* api = nullptr;
        const QUIC_STATUS status = MsQuicOpenVersion(version, &api);
        // A refused version must both return a failure and leave the table pointer null.
        QCOMPARE(QUIC_FAILED(status), !opens);
        QCOMPARE(api != nullptr, opens);
        if (api)
            MsQuicClose(api);
    }

    void sendsCompleteInOrder()
    {
        QuicTestPeer peer;
        if (!startPeer(peer))
            QSKIP("UDP port 4433 is taken");
        QuicTestClient client;
        QCOMPARE(client.connect(m_certs.caFile()), QUIC_STATUS_SUCCESS);
        QTRY_VERIFY_WITH_TIMEOUT(client.streamOpen(), Long);
        QByteArray all;
        QList<quintptr> contexts;
        // Sizes grow from 97 to 3880 bytes and neighbouring sends use different letters, so a swap
        // or a loss shows in the joined bytes. Contexts start at 1, apart from send()'s default of
        // 0.
        for (int i = 1; i <= 40; ++i) {
            const QByteArray bytes(i * 97, char('a' + i % 26));
            QVERIFY(client.send(bytes, quintptr(i)));
            all += bytes;
            contexts << quintptr(i);
        }
        // The lists are compared whole, so the completions must come in the order of the sends.
        QTRY_COMPARE_WITH_TIMEOUT(client.completedSends(), contexts, Long);
        QTRY_COMPARE_WITH_TIMEOUT(peer.received(), all, Long);
    }

    void receivesAreContiguous()
    {
        QuicTestPeer peer;
        if (!startPeer(peer))
            QSKIP("UDP port 4433 is taken");
        QuicTestClient client;
        QCOMPARE(client.connect(m_certs.caFile()), QUIC_STATUS_SUCCESS);
        QTRY_VERIFY_WITH_TIMEOUT(client.streamOpen(), Long);
        // The peer learns of the stream from its first bytes and can answer only after that.
        QVERIFY(client.send("hello"));
        QTRY_VERIFY_WITH_TIMEOUT(peer.streamSeen(), Long);
        QByteArray big(100000, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 13);
        QVERIFY(peer.send(big));
        QTRY_COMPARE_WITH_TIMEOUT(client.received().size(), big.size(), Long);
        QCOMPARE(client.received(), big);
        // The running end of the data so far: after a receive of 1000 bytes at offset 0, the next
        // must start at 1000. A gap or an overlap fails.
        quint64 expected = 0;
        const auto receives = client.receives();
        QVERIFY(receives.size() > 1); // one per chunk as it arrived
        for (const auto& r : receives) {
            QCOMPARE(r.first, expected);
            expected += quint64(r.second);
        }
    }

    void portTaken()
    {
        QuicTestPeer first;
        if (!startPeer(first))
            QSKIP("UDP port 4433 is taken");
        QuicTestPeer second;
        QuicTestPeer::Options options;
        options.certFile = m_certs.serverCert();
        options.keyFile = m_certs.serverKey();
        options.keyPassword = QString::fromLatin1(QuicTestCerts::KeyPassword);
        QCOMPARE(second.start(options), QUIC_STATUS_ADDRESS_IN_USE);
    }

    void nothingListening()
    {
        {
            QuicTestPeer probe; // the port must be ours, and then free
            if (!startPeer(probe))
                QSKIP("UDP port 4433 is taken");
        }
        QuicTestClient client;
        // Success means only that the attempt has begun; the failure arrives later with the
        // connection's shutdown.
        QCOMPARE(client.connect(m_certs.caFile()), QUIC_STATUS_SUCCESS);
        QTRY_VERIFY_WITH_TIMEOUT(client.shutDown(), Long);
        QVERIFY(QUIC_FAILED(client.transportStatus()));
        QVERIFY(!client.streamOpen());
    }

    void registrationCloseWaitsForConnections()
    {
        QuicTestPeer peer;
        if (!startPeer(peer))
            QSKIP("UDP port 4433 is taken");
        const QUIC_API_TABLE* api = nullptr;
        QCOMPARE(MsQuicOpenVersion(2, &api), QUIC_STATUS_SUCCESS);
        QuicTestClient client;
        QCOMPARE(client.connect(m_certs.caFile()), QUIC_STATUS_SUCCESS);
        QTRY_VERIFY_WITH_TIMEOUT(client.streamOpen(), Long);
        std::atomic<bool> closed {false};
        // RegistrationClose() blocks while a connection is open, so it needs a thread of its own;
        // the test goes on using the connection meanwhile.
        std::thread closer([&] {
            api->RegistrationClose(client.registration());
            closed = true;
        });
        // The connection works on while the close waits.
        QVERIFY(client.send("ping"));
        QTRY_COMPARE_WITH_TIMEOUT(peer.received(), QByteArray("ping"), Long);
        QVERIFY(peer.send("pong"));
        QTRY_COMPARE_WITH_TIMEOUT(client.received(), QByteArray("pong"), Long);
        // The round trip has given the close time to return too early, which would show here.
        QVERIFY(!closed);
        // Closes just the connection, the one thing the waiting thread still needs.
        client.closeConnection();
        QTRY_VERIFY_WITH_TIMEOUT(closed.load(), Long);
        closer.join();
        // The thread has closed this handle already, so the client must not close it again.
        client.forgetRegistration();
        MsQuicClose(api);
    }
};

ORBICON_TEST_MAIN(TestQuicLayer)
#include "tst_quiclayer.moc"
