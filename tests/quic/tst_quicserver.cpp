/*
 * Starts zoltQUIC's server mode as a child process, drives it over UDP 4433 and judges it by what
 * it prints, its exit code and the files it leaves. Host gathers the child's output from its
 * start; cases that need a listening server first poll that text for the prompt, then for the
 * lines their traffic must bring about. The traffic comes from a zoltQUIC client, raw datagrams or
 * a row of QuicTestClient objects. A newline or the end of stdin stops the server, which must exit
 * with code 0. The cases share one port, so each skips itself when something else holds it.
 */
#include "TestMain.h"

#include "LogCapture.h"
#include "LogRateLimit.h"
#include "QuicAudioFixtures.h"
#include "QuicAudioPacket.h"
#include "QuicTestCerts.h"
#include "SharedPortLock.h"
#include "QuicTestClient.h"
#include "zoltQUIC.h"

#include "system/Paths.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>
#include <vector>

using namespace QuicAudioFixtures;

// zoltQUIC in server mode, in its own process, on UDP 4433.
class TestQuicServer : public QObject
{
    Q_OBJECT

    QuicTestCerts m_certs;
    // Orders the UDP 4433 tests of every build tree on this machine.
    SharedPortLock m_portLock {4433};
    static constexpr int Long = 20000;

    static bool portFree()
    {
        // The probe lets go of the port on return, so the host can bind it next. This check is
        // needed besides the lock, because programs that don't take the lock may hold the port.
        QUdpSocket probe;
        return probe.bind(QHostAddress::AnyIPv6, zoltQUIC::Port);
    }

    // The server-mode host, started in a private folder (its received-data log lands there).
    struct Host
    {
        // Declared before the process, so it is destroyed after it and the child's working folder
        // outlives the child.
        QTemporaryDir dir;
        QProcess process;
        QByteArray out;

        void start(const QStringList& args)
        {
            process.setWorkingDirectory(dir.path());
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quic_serverhost"), args);
        }
        QByteArray output()
        {
            // Reading drains the pipe, so the pieces are added up and a search or count covers the
            // whole run, not just the newest text.
            out += process.readAllStandardOutput();
            return out;
        }
        int count(const QByteArray& text) { return output().count(text); }
        bool ended(int timeoutMs = Long)
        {
            // The result is false on a timeout, a crash or a nonzero exit code. The output() call
            // further down collects what the child wrote just before it ended.
            if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
                return false;
            output();
            return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        }
        ~Host()
        {
            // A failed check leaves the test early; without the kill the child would keep UDP 4433
            // and the next case would skip.
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    };

    QStringList fileArgs() const
    {
        return {QStringLiteral("--cert"), m_certs.serverCert(), QStringLiteral("--key"), m_certs.serverKey(),
                QStringLiteral("--password"), QString::fromLatin1(QuicTestCerts::KeyPassword)};
    }

    static int receivedTotal(const QByteArray& out)
    {
        // QUIC streams keep no message borders, so one packet may be reported in parts. Adding the
        // lengths makes the result independent of that: 1000 and 940 count as 1940.
        int total = 0;
        const QRegularExpression length(QStringLiteral("server Data received : Length=(\\d+)"));
        auto it = length.globalMatch(QString::fromLatin1(out));
        while (it.hasNext())
            total += it.next().captured(1).toInt();
        return total;
    }

private slots:
    void initTestCase()
    {
        if (!m_portLock.acquire(240000))
            QSKIP("another build tree holds UDP port 4433 too long");
        QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    }

    void clientToServerMode()
    {
        if (!portFree())
            QSKIP("UDP port 4433 is taken");
        Host host;
        host.start(fileArgs());
        QTRY_VERIFY_WITH_TIMEOUT(host.output().contains("<<< Press Enter to exit >>>"), Long);

        LogCapture log;
        zoltQUIC quic;
        ZoltQuicWaits waits;
        waits.closeSleepMs = 50;
        waits.peerShutdownWaitMs = 100;
        quic.setWaits(waits);
        quic.setTrust({m_certs.caFile(), {}});
        quic.setTargetAddress(QStringLiteral("127.0.0.1"));
        quic.setClientSenderStatus(true);
        quic.start();
        QTRY_VERIFY_WITH_TIMEOUT(quic.streamOpen(), Long);
        QTRY_VERIFY_WITH_TIMEOUT(host.output().contains("server say: Connected, and send out resumption ticket to client !"),
                                 Long);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Resumption ticket received")), Long);

        for (int i = 1; i <= 4; ++i)
            quic.updateClientSenderBuffer(pcmChunk(i), true);
        // The chunks go in as bare sound and are counted as whole packets with their headers, so
        // four of them must come to 4 * 1940 = 7760 bytes.
        QTRY_COMPARE_WITH_TIMEOUT(receivedTotal(host.output()), 4 * QuicAudioPacket::PacketBytes, Long);
        QTRY_COMPARE_WITH_TIMEOUT(host.count("[strm_thread] Starting ..."), 1, Long);
        QTRY_VERIFY_WITH_TIMEOUT(host.output().contains("[ServerStartSend] - sleep to 3."), Long);

        // The hub's stop: the server hears the peer go, and ends on stdin.
        quic.setClientSenderStatus(false);
        QTRY_VERIFY_WITH_TIMEOUT(!quic.isRunning(), Long);
        QTRY_VERIFY_WITH_TIMEOUT(host.output().contains("server say: All done"), Long);
        host.process.write("\n");
        QVERIFY(host.ended());
        // The peer's bytes land in the private runtime folder, not the working one.
        QVERIFY(QDir(host.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        // Read after the host has ended, so its writing is finished. Test and host must agree on
        // the runtime folder.
        QFile received(Paths::runtimeDir() + QStringLiteral("/quic/QuciReveived-server.txt"));
        QVERIFY(received.open(QIODevice::ReadOnly));
        QVERIFY(received.readAll().startsWith("("));
    }

    // Anyone may send packets: a flood of initial-looking garbage gets a few
    // connection lines a second, then one that counts the rest (the lines of
    // connected peers all go, as the other cases count them).
    void garbagePacketsAreBudgeted()
    {
        if (!portFree())
            QSKIP("UDP port 4433 is taken");
        Host host;
        host.start(fileArgs());
        QTRY_VERIFY_WITH_TIMEOUT(host.output().contains("<<< Press Enter to exit >>>"), Long);
        QUdpSocket peer;
        constexpr int kPackets = 600;
        const auto send = [&peer](int i) {
            // A long-header Initial of version 1 with fresh connection ids, padded to 1200 bytes.
            QByteArray packet("\xc3\x00\x00\x00\x01\x08", 6);
            // Both ids have the announced 8 bytes, as 10000000 + i stays at eight digits. After
            // the empty token, the two length bytes give 0x496 = 1174, which is 1200 less the 26
            // bytes written so far.
            packet += QByteArray::number(10000000 + i) + '\x08' + QByteArray("garbage!") + '\x00' + "\x44\x96";
            packet += QByteArray(1200 - packet.size(), char(i));
            peer.writeDatagram(packet, QHostAddress(QHostAddress::LocalHost), zoltQUIC::Port);
        };
        for (int i = 0; i < kPackets; ++i) {
            send(i);
            if (i % 50 == 49)
                QTest::qWait(10);
        }
        // Each such packet gives two lines; the count of those held back
        // comes with the first line of a later second.
        QTRY_VERIFY_WITH_TIMEOUT(host.count("server say:") >= LogRateLimit::kDefaultPerSecond, Long);
        // More than a second must pass, so that the five packets that follow fall in a later
        // second and bring the count out.
        QTest::qWait(1100);
        for (int i = 0; i < 5; ++i)
            send(kPackets + i);
        QTRY_VERIFY2_WITH_TIMEOUT(host.output().contains("lines suppressed"), host.output().right(1500).constData(), Long);
        // Without the budget, 605 packets at two lines each would print 1210 lines.
        QVERIFY2(host.count("server say:") < kPackets, host.output().right(1500).constData());
        host.process.write("\n");
        QVERIFY(host.ended());
    }

    void stdinEndEndsServer()
    {
        if (!portFree())
            QSKIP("UDP port 4433 is taken");
        Host host;
        host.start(fileArgs());
        // End of file on stdin counts like Enter. It may come before the host reads, yet the
        // prompt is still expected.
        host.process.closeWriteChannel();
        QVERIFY(host.ended());
        QVERIFY(host.output().contains("<<< Press Enter to exit >>>"));
    }

    void credentials_data()
    {
        // The kind selects the arguments in credentials(), listens says whether the prompt must
        // appear, and an empty message leaves the output text unchecked.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("listens");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no credentials") << "bare" << false
                                        << QByteArray("Must specify ['-cert_hash'] or ['cert_file' and 'key_file' (and optionally 'password')]!");
        QTest::newRow("wrong key password") << "wrong password" << false << QByteArray("ConfigurationLoadCredential failed");
        QTest::newRow("thumbprint of 39 digits") << "hash39" << false << QByteArray("ConfigurationLoadCredential failed");
        QTest::newRow("thumbprint of 40 digits") << "hash40" << true << QByteArray();
        // These are the right 40 digits plus one 0, and the stray half byte must make no
        // difference; the 42 digits of the next row hold a whole extra byte and must fail.
        QTest::newRow("thumbprint of 41 digits") << "hash41" << true << QByteArray();
        QTest::newRow("thumbprint of 42 digits") << "hash42" << false << QByteArray("ConfigurationLoadCredential failed");
        QTest::newRow("thumbprint of no stored certificate") << "hash other" << false
                                                             << QByteArray("ConfigurationLoadCredential failed");
    }

    void credentials()
    {
        QFETCH(QString, kind);
        QFETCH(bool, listens);
        QFETCH(QByteArray, message);
        if (!portFree())
            QSKIP("UDP port 4433 is taken");
        QStringList args;
        const QString thumb = QString::fromLatin1(m_certs.serverSha1Hex());
        const QStringList store {QStringLiteral("--cert-folder"), m_certs.storeFolder()};
        if (kind == QLatin1String("bare"))
            args << QStringLiteral("--bare");
        else if (kind == QLatin1String("wrong password"))
            args = QStringList {"--cert", m_certs.serverCert(), "--key", m_certs.serverKey(), "--password", "9068"};
        else if (kind == QLatin1String("hash39"))
            args = QStringList {"--cert-hash", thumb.left(39)} + store;
        else if (kind == QLatin1String("hash40"))
            args = QStringList {"--cert-hash", thumb} + store;
        else if (kind == QLatin1String("hash41"))
            args = QStringList {"--cert-hash", thumb + "0"} + store;
        else if (kind == QLatin1String("hash42"))
            args = QStringList {"--cert-hash", thumb + "00"} + store;
        else
            args = QStringList {"--cert-hash", QString(40, 'a')} + store;
        Host host;
        host.start(args);
        // A server that listens waits on stdin and has to be released; the failing ones end by
        // themselves. Either way ended() asks for exit code 0, so a refused credential shows in
        // the text and not in the code.
        if (listens) {
            QTRY_VERIFY_WITH_TIMEOUT(host.output().contains("<<< Press Enter to exit >>>"), Long);
            host.process.closeWriteChannel();
        }
        QVERIFY(host.ended());
        QCOMPARE(host.output().contains("<<< Press Enter to exit >>>"), listens);
        if (!message.isEmpty())
            QVERIFY2(host.output().contains(message), host.output().constData());
    }

    void eleventhStreamGetsNoSender()
    {
        if (!portFree())
            QSKIP("UDP port 4433 is taken");
        Host host;
        host.start(fileArgs());
        QTRY_VERIFY_WITH_TIMEOUT(host.output().contains("<<< Press Enter to exit >>>"), Long);
        // Holding the clients keeps their connections open until clear(), so the streams pile up
        // on the server.
        std::vector<std::unique_ptr<QuicTestClient>> clients;
        for (int i = 0; i < 11; ++i) {
            clients.push_back(std::make_unique<QuicTestClient>());
            QCOMPARE(clients.back()->connect(m_certs.caFile()), QUIC_STATUS_SUCCESS);
            QTRY_VERIFY_WITH_TIMEOUT(clients.back()->streamOpen(), Long);
            QVERIFY(clients.back()->send("x"));
            // Waiting for this line before the next client connects makes the eleventh surely the
            // last to ask for a sender.
            QTRY_COMPARE_WITH_TIMEOUT(host.count("server say: Sending data..."), i + 1, Long);
        }
        // A second byte on the eleventh stream finds the table still full.
        QVERIFY(clients.back()->send("y"));
        // Eleven first bytes and the second one on the last stream make 12 sending lines, against
        // 10 threads started.
        QTRY_COMPARE_WITH_TIMEOUT(host.count("server say: Sending data..."), 12, Long);
        QTRY_COMPARE_WITH_TIMEOUT(host.count("[strm_thread] Starting ..."), 10, Long);
        clients.clear();
        QTRY_COMPARE_WITH_TIMEOUT(host.count("server say: All done"), 11, Long);
        host.process.closeWriteChannel();
        QVERIFY(host.ended());
        QCOMPARE(host.count("[strm_thread] Starting ..."), 10);
    }
};

ORBICON_TEST_MAIN(TestQuicServer)
#include "tst_quicserver.moc"
