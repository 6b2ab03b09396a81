#include "TestMain.h"

#include "FakeAudioRelay.h"
#include "LogCapture.h"
#include "SharedPortLock.h"
#include "StallMeter.h"

#include "AudioInput.h"
#include "IniSettings.h"
#include "Server.h"
#include "UiCamera.h"
#include "WASSpkSrc.h"
#include "XPCWrapper.h"
#include "zoltQUIC.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QScopeGuard>
#include <QTcpSocket>

#include <memory>
#include <thread>

// The hub's speakerphone audio bridge: what its members are wired to, the
// speakerphone address it takes, and the start and stop of the QUIC client.
namespace {

QByteArray pcm(int seed, int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((seed * 31 + i * 7) & 0xff);
    return out;
}

quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

ZoltQuicWaits shortWaits()
{
    ZoltQuicWaits waits;
    waits.idleTimeoutMs = 1500;
    waits.closeSleepMs = 50;
    waits.retrySleepMs = 50;
    waits.peerShutdownWaitMs = 50;
    return waits;
}

} // namespace

class TestHubQuic : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    std::unique_ptr<FakeAudioRelay> relay;
    quint16 speakerPort = 0;
    // The client's connection attempts go to UDP 127.0.0.1:4433, where other
    // tests' speakerphone stand-ins listen.
    SharedPortLock udpLock {4433};

    static constexpr int Long = 30000;

    void stopAndWait()
    {
        hub->startVirtaulStream_K27(QString(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!hub->quicBridge()->isRunning(), Long);
    }

private slots:
    void initTestCase()
    {
        if (!udpLock.acquire(240000))
            QSKIP("another build tree holds UDP port 4433 too long");
        speakerPort = freeTcpPort();
        QVERIFY(speakerPort != 0);
        IniSettings().setValue("tevo_setting_info", "SETTING", "virtualSpeakerPort", speakerPort);
        hub = std::make_unique<UiCamera>(nullptr, true);
        QVERIFY(hub->quicBridge());
        QVERIFY(hub->speakerInput());
        QVERIFY(hub->vmicPlayer());
        hub->quicBridge()->setWaits(shortWaits());
        relay = std::make_unique<FakeAudioRelay>();
        QVERIFY(relay->isListening());
        XPCWrapper::sharedInstance()->registerToXPC();
        QVERIFY(relay->waitForCalls("PTH_registerFromClient:withIdentifier:withName:", 1));
    }

    void cleanupTestCase()
    {
        hub.reset(); // gone already when the last case passed
        relay.reset();
    }

    // The speakerphone's microphone goes to the relay from the GUI thread,
    // whichever thread the bridge emits it on: while the GUI thread is held,
    // nothing is sent; once it runs its events, each non-empty chunk is.
    void microphoneChunksReachTheRelayFromTheGuiThread()
    {
        const QByteArray selector = "PTH_broadcastMicrophoneData:byIdentifier:";
        const int before = relay->messagesNamed(selector).size();
        zoltQUIC *quic = hub->quicBridge();
        const QByteArray chunk = pcm(9, 1920);
        std::thread quicThread([quic, chunk] {
            emit quic->updateVMicRawData(chunk);
            emit quic->updateVMicRawData(QByteArray());
        });
        quicThread.join();
        // Held without running events: a relay call made on the emitting
        // thread would arrive meanwhile.
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 1500 && relay->messagesNamed(selector).size() == before)
            QThread::msleep(10);
        QCOMPARE(relay->messagesNamed(selector).size(), before);
        QTRY_COMPARE_WITH_TIMEOUT(relay->messagesNamed(selector).size(), before + 1, Long);
        QCOMPARE(relay->messagesNamed(selector).last().at(0).toData(), chunk);
        QTest::qWait(100);
        QCOMPARE(relay->messagesNamed(selector).size(), before + 1);
    }

    void speakerphoneAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << "rtsp://192.168.1.20/live_st1" << "192.168.1.20";
        QTest::newRow("credentials before the host") << "rtsp://admin:p%40ss@10.0.0.7/live_st1" << "10.0.0.7";
        QTest::newRow("IPv6") << "rtsp://fe80::1/live_st1" << "fe80::1";
        QTest::newRow("host name") << "rtsp://speaker.local/live_st1" << "";
        QTest::newRow("with a port") << "rtsp://10.0.0.7:554/live_st1" << "";
        QTest::newRow("three numbers") << "rtsp://10.0.7/live_st1" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("leading slash") << "/10.0.0.7/live_st1" << "";
        QTest::newRow("no host part") << "rtsp:" << "";
        QTest::newRow("scope text") << "rtsp://fe80::1%eth0/live_st1" << "";
    }

    void speakerphoneAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QCOMPARE(UiCamera::parseSpeakerphoneAddress(address), host);
    }

    // Each relay buffer goes to the TCP client and into the QUIC send queue.
    void speakerBuffersFanOut()
    {
        QVERIFY(hub->speakerServer()->isListening());
        QCOMPARE(hub->speakerServer()->port(), speakerPort);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, speakerPort);
        QVERIFY(client.waitForConnected(Long));
        QTRY_VERIFY_WITH_TIMEOUT(hub->speakerServer()->currentClient(), Long);

        zoltQUIC *quic = hub->quicBridge();
        quic->clientQueues().sendQueue().clear();
        const QList<QByteArray> buffers {pcm(1, 1920), pcm(2, 5000), pcm(3, 16)};
        QByteArray expected;
        for (const QByteArray &b : buffers) {
            emit hub->speakerInput()->source()->dataRawReadyAry(b, true);
            expected += b;
        }
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).size() >= expected.size(), Long);
        QCOMPARE(received, expected);
        QCOMPARE(quic->clientQueues().sendQueue().size(), buffers.size());
        for (const QByteArray &b : buffers)
            QCOMPARE(quic->clientQueues().sendQueue().takeFirst(), b);
    }

    void virtualSpeakerStart_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QString>("target");
        QTest::newRow("speakerphone address") << "rtsp://127.0.0.1/live_st1" << true << "127.0.0.1";
        QTest::newRow("unusable address: nothing started") << "rtsp://speaker.local/live_st1" << true << "";
        QTest::newRow("empty address: stop") << "" << true << "";
        QTest::newRow("enable false: stop") << "rtsp://127.0.0.1/live_st1" << false << "";
    }

    void virtualSpeakerStart()
    {
        QFETCH(QString, address);
        QFETCH(bool, enable);
        QFETCH(QString, target);
        LogCapture log;
        QSignalSpy capture(hub.get(), &UiCamera::startWASAPI);
        zoltQUIC *quic = hub->quicBridge();
        quic->setClientSenderStatus(false);

        QCOMPARE(hub->startVirtaulStream_K27(address, enable), 0);
        QCOMPARE(hub->virtualSpeakerAddress(), address);
        const bool starts = !target.isEmpty();
        const bool stop = address.isEmpty() || !enable;
        QCOMPARE(capture.count(), 1);
        QCOMPARE(capture.at(0).at(0).toBool(), !stop);
        QCOMPARE(quic->targetAddress(), target);
        QCOMPARE(quic->senderStopped(), !starts);
        QCOMPARE(log.count("zoltQuic : QuicServerClient->start().."), starts ? 1 : 0);
        QCOMPARE(log.count("startAudioPlayThrough"), starts ? 1 : 0);
        QCOMPARE(log.count("zoltQuic : WebUI : error IP address."), !stop && !starts ? 1 : 0);
        if (starts)
            QVERIFY(quic->isRunning());

        stopAndWait();
        QVERIFY(quic->senderStopped());
    }

    // What the camera keeps of its own microphone link; any failure reads
    // as 0, which the status command takes for "not connected".
    void microphoneStatus_data()
    {
        QTest::addColumn<QString>("uvcId");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("value");
        QTest::newRow("connected") << "46000001" << "edge_set1_connect_st" << 1;
        QTest::newRow("direction") << "46000001" << "edge_set1_vocie_direction" << 3;
        QTest::newRow("not connected") << "46000001" << "edge_set2_connect_st" << 0;
        QTest::newRow("option the camera lacks") << "46000001" << "edge_set9_connect_st" << 0;
        QTest::newRow("unknown camera") << "99999999" << "edge_set1_connect_st" << 0;
    }

    void microphoneStatus()
    {
        QFETCH(QString, uvcId);
        QFETCH(QString, option);
        QFETCH(int, value);
        QCOMPARE(hub->getMicrophoneStatus(uvcId, option), value);
    }

    // A run that ends while the page still wants the speaker starts again.
    void endedRunIsRetried()
    {
        LogCapture log;
        zoltQUIC *quic = hub->quicBridge();
        QSignalSpy retry(quic, &zoltQUIC::retryConn);
        QCOMPARE(hub->startVirtaulStream_K27(QStringLiteral("rtsp://127.0.0.1/live_st1"), true), 0);
        // Nothing answers on the port: the attempt ends on its idle timeout.
        QTRY_VERIFY_WITH_TIMEOUT(retry.count() >= 1, Long);
        QTRY_VERIFY_WITH_TIMEOUT(log.count("zoltQuic : QuicServerClient->start()..") >= 2, Long);
        stopAndWait();
        const int runs = log.count("zoltQuic : QuicServerClient->start()..");
        // A retry still queued when the stop came starts nothing.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!quic->isRunning());
        QCOMPARE(log.count("zoltQuic : QuicServerClient->start().."), runs);
    }

    // A start while the previous run still closes the library: the GUI
    // thread does not wait for it, the new run starts once the old thread
    // has ended, and a stop in between cancels that start.
    void aStartDuringTheLastRunsCloseFollowsIt()
    {
        LogCapture log;
        zoltQUIC *quic = hub->quicBridge();
        ZoltQuicWaits waits = shortWaits();
        waits.closeSleepMs = 4000;
        quic->setWaits(waits);
        const auto restore = qScopeGuard([quic] { quic->setWaits(shortWaits()); });
        const QString address = QStringLiteral("rtsp://127.0.0.1/live_st1");
        for (const bool stopBetween : {false, true}) {
            log.clear();
            QCOMPARE(hub->startVirtaulStream_K27(address, true), 0);
            QVERIFY(quic->isRunning());
            // Stopped: the connection ends and the run sits in its close.
            hub->startVirtaulStream_K27(QString(), false);
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("close thread starting."), Long);
            QVERIFY(quic->isRunning());

            StallMeter meter;
            meter.start();
            QCOMPARE(hub->startVirtaulStream_K27(address, true), 0);
            qInfo("the start held the GUI thread %lld ms", meter.longestGapMs());
            QCOMPARE(log.count("zoltQuic : QuicServerClient->start().."), 1);
            if (stopBetween)
                hub->startVirtaulStream_K27(QString(), false);
            QTRY_VERIFY_WITH_TIMEOUT(!quic->isRunning() || log.count("zoltQuic : QuicServerClient->start()..") == 2,
                                     Long);
            const qint64 gap = meter.longestGapMs();
            qInfo("longest GUI-thread gap while the last run closed: %lld ms", gap);
            QVERIFY2(gap < 1000, qPrintable(QString::number(gap)));
            if (stopBetween) {
                QTest::qWait(300);
                QCOMPARE(log.count("zoltQuic : QuicServerClient->start().."), 1);
                QVERIFY(!quic->isRunning());
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(log.count("zoltQuic : QuicServerClient->start().."), 2, Long);
                QVERIFY(quic->isRunning());
                QCOMPARE(quic->targetAddress(), QStringLiteral("127.0.0.1"));
                stopAndWait();
            }
        }
    }

    // Last: the hub goes while its client still closes the library; it
    // does not wait for that on the GUI thread.
    void theHubGoesWithoutWaitingForItsClient()
    {
        LogCapture log;
        zoltQUIC *quic = hub->quicBridge();
        ZoltQuicWaits waits = shortWaits();
        waits.closeSleepMs = 4000;
        quic->setWaits(waits);
        QCOMPARE(hub->startVirtaulStream_K27(QStringLiteral("rtsp://127.0.0.1/live_st1"), true), 0);
        hub->startVirtaulStream_K27(QString(), false);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("close thread starting."), Long);
        StallMeter meter;
        meter.start();
        QElapsedTimer took;
        took.start();
        hub.reset();
        const qint64 gone = took.elapsed();
        qInfo("the hub went in %lld ms", gone);
        QVERIFY2(gone < 1000, qPrintable(QString::number(gone)));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("zoltQuic : MsQuicClose."), Long);
        QVERIFY(!zoltQUIC::instance());
    }
};

ORBICON_TEST_MAIN_GUI(TestHubQuic)
#include "tst_hubquic.moc"
