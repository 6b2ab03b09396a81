// The virtual speaker's buffers from the audio relay: the fan-out, the
// loopback TCP sender and the optional speaker sink.
#include "TestMain.h"

#include "SimAudioStage.h"
#include "AudioInput.h"
#include "IfSpeakerCapture.h"
#include "LogCapture.h"
#include "Server.h"
#include "XPCWrapper.h"
#include "audio/PcmBackend.h"
#include "audio/sim/SimAudioSystem.h"
#include "audio/sim/SimPcmBackend.h"
#include "audio/sim/SimPcmOutput.h"
#include "sim/SimWorld.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <thread>

namespace {
// One stereo speaker plus the audio driver. The sink tests look the speaker up by "K27", only a
// part of its name.
const QByteArray kWorld = R"({ "devices": [
  { "vendorId": "0x34a1", "productId": "0x0201", "serialNumber": "SPK1", "modelName": "HALO80", "name": "Zolt K27",
    "locationId": "0x14200000",
    "audio": { "endpoints": [ { "uid": "k27out", "name": "Zolt K27 Speaker",
       "output": { "channels": 2, "volume": 0.8 } } ] } }
], "system": { "audioDriver": true } })";

// Upper limit in milliseconds; the waits end as soon as their condition holds.
constexpr int kWait = 30000;

// The bytes repeat every 256, which does not divide 2000, so pieces sent twice or in the wrong
// order show up. With seed 2 the first piece starts with 2 and the one at offset 2000 with 178.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xff);
    return b;
}

// A relay buffer as the relay's call-back thread delivers it.
void fromRelay(const QByteArray &buffer)
{
    // Joining keeps successive buffers in order, but the receivers run later, from the test's
    // event loop. Callers therefore have to wait for the result.
    std::thread t([buffer] { XPCWrapper::sharedInstance()->onReceiveAudioBuffer(buffer); });
    t.join();
}

// A TCP client of the sender that keeps what it reads.
struct Client
{
    QTcpSocket socket;
    QByteArray got;
    // Only starts the connection. Both connecting and reading need a running event loop, so "got"
    // grows only while a test waits.
    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { got += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
};

// Matches the two ends of a connection: the port the server sees as its peer is the client's local
// port. A client can be connected yet not be current, which is why tests wait for this before they
// write.
bool isCurrent(Server &server, Client &client)
{
    return server.currentClient() && client.socket.state() == QAbstractSocket::ConnectedState
        && server.currentClient()->peerPort() == client.socket.localPort();
}

// Builds the line the sender logs for each piece; "last" is 1 for the final piece of a buffer and
// 0 otherwise.
QString pieceLog(int last, int index, int pos, int len)
{
    return QStringLiteral("(%1)ilop=%2 Send Max @dataPos=%3 SendLen=%4").arg(last).arg(index).arg(pos).arg(len);
}
} // namespace

// Follows a relay buffer from XPCWrapper through AudioInput to the TCP sender, and tests the
// speaker sink by itself. Sockets and relay buffers are both served by the test's own event loop,
// so results are awaited rather than read at once.
class TestVirtualSpeaker : public QObject
{
    Q_OBJECT
    SimAudioStage m_audio;

private slots:
    void init()
    {
        QString error;
        QVERIFY2(m_audio.start(kWorld, SimAudioStage::Pcm::Shared, &error), qPrintable(error));
    }

    void cleanup() { m_audio.stop(); }

    void listensOnLoopbackOnly()
    {
        // Port 0 lets the system pick a free one, so parallel runs do not collide; port() then
        // gives the real number.
        Server server(0);
        QVERIFY(server.isListening());
        QVERIFY(server.port() != 0);
        // The listener is a child object of the sender, which is how the test reaches its address.
        const QTcpServer *tcp = server.findChild<QTcpServer *>();
        QVERIFY(tcp);
        QCOMPARE(tcp->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        // A taken port leaves a second sender without a listener.
        Server second(server.port());
        QVERIFY(!second.isListening());
    }

    void piecesToTheClient_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("1920: one write") << 1920 << QStringList{pieceLog(1, 0, 0, 1920)};
        // Exactly 2000 bytes are a single final piece; no empty piece follows.
        QTest::newRow("2000: one write, the last piece") << 2000 << QStringList{pieceLog(1, 0, 0, 2000)};
        // In full pieces the logged position is the offset after the piece, in the last one the
        // offset where it starts. So 4000 appears twice: at the end of piece 1 and the start of
        // piece 2.
        QTest::newRow("5000: 2000, 2000, 1000")
            << 5000 << QStringList{pieceLog(0, 0, 2000, 2000), pieceLog(0, 1, 4000, 2000), pieceLog(1, 2, 4000, 1000)};
        // The smallest remainder: one byte still gets a piece of its own.
        QTest::newRow("4001: 2000, 2000, 1")
            << 4001 << QStringList{pieceLog(0, 0, 2000, 2000), pieceLog(0, 1, 4000, 2000), pieceLog(1, 2, 4000, 1)};
        QTest::newRow("empty: nothing") << 0 << QStringList{};
    }

    void piecesToTheClient()
    {
        QFETCH(int, size);
        QFETCH(QStringList, logged);
        Server server(0);
        // Buffers before any client are not kept for it.
        server.writeData(pattern(3000, 1));
        // The 3000 bytes written above must not show up in what this client reads.
        Client client(server.port());
        QTRY_VERIFY_WITH_TIMEOUT(isCurrent(server, client), kWait);
        // Low delay turns off the joining of small writes, so sound is not held back.
        QCOMPARE(server.currentClient()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        LogCapture log;
        const QByteArray data = pattern(size, 2);
        server.writeData(data);
        // Marks the end of the data. For the empty buffer it is the only thing to wait for, and
        // stray bytes ahead of it would break the comparison.
        const QByteArray marker("end");
        server.writeData(marker);
        QTRY_VERIFY_WITH_TIMEOUT(client.got.size() >= data.size() + marker.size(), kWait);
        QCOMPARE(client.got, data + marker);
        QStringList pieces;
        for (const QString &line : log.lines())
            if (line.contains(QStringLiteral("ilop=")))
                pieces << line;
        // The last line belongs to the marker, which is logged as a piece too.
        QCOMPARE(pieces.mid(0, pieces.size() - 1), logged);
    }

    // The latest client takes over; an earlier one leaving does not stop it.
    void secondClientTakesOver()
    {
        Server server(0);
        Client first(server.port());
        QTRY_VERIFY_WITH_TIMEOUT(isCurrent(server, first), kWait);
        server.writeData("one");
        QTRY_COMPARE_WITH_TIMEOUT(first.got, QByteArray("one"), kWait);

        Client second(server.port());
        QTRY_VERIFY_WITH_TIMEOUT(isCurrent(server, second), kWait);
        server.writeData("two");
        server.writeData("three");
        // TCP keeps no boundaries between writes, so only the joined bytes can be compared.
        QTRY_COMPARE_WITH_TIMEOUT(second.got, QByteArray("twothree"), kWait);
        QCOMPARE(first.got, QByteArray("one"));

        first.socket.disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(first.socket.state() == QAbstractSocket::UnconnectedState, kWait);
        // Gives the server a turn of the event loop to notice that the first client left, before
        // the next write tests whether that disturbed the second.
        QTest::qWait(0);
        server.writeData("four");
        QTRY_COMPARE_WITH_TIMEOUT(second.got, QByteArray("twothreefour"), kWait);

        // The current client leaving is forgotten; later buffers go nowhere.
        second.socket.disconnectFromHost();
        // The server learns of the departure through the event loop. Writing "five" before that
        // would still address the old client.
        QTRY_VERIFY_WITH_TIMEOUT(!server.currentClient(), kWait);
        server.writeData("five");
        Client third(server.port());
        QTRY_VERIFY_WITH_TIMEOUT(isCurrent(server, third), kWait);
        server.writeData("six");
        QTRY_COMPARE_WITH_TIMEOUT(third.got, QByteArray("six"), kWait);
    }

    // Relay buffers reach the fan-out on its own thread, TCP first, whether
    // or not the capture thread was started or stopped.
    void relayBuffersFanOut_data()
    {
        // Each entry is one call of onStartWASAPI: true starts, false stops. All rows expect the
        // same delivery.
        QTest::addColumn<QList<bool>>("startStops");
        QTest::newRow("never started") << QList<bool>{};
        QTest::newRow("started") << QList<bool>{true};
        QTest::newRow("started then stopped") << QList<bool>{true, false};
        QTest::newRow("stopped only") << QList<bool>{false};
    }

    void relayBuffersFanOut()
    {
        QFETCH(QList<bool>, startStops);
        AudioInput input(QStringLiteral("Zolt VSpk Device"));
        Server server(0);
        connect(&input, &AudioInput::dataReady, &server, &Server::writeData);
        QStringList order;
        QList<QByteArray> bridge;
        bool onOwnThread = true;
        // Listens to the same signal that feeds the sender, so "tcp" in the list marks the moment
        // the sender is served.
        connect(&input, &AudioInput::dataReady, this, [&](const QByteArray &) { order << QStringLiteral("tcp"); });
        connect(&input, &AudioInput::dataReadyQBAry, this, [&](const QByteArray &b, bool enable) {
            order << QStringLiteral("bridge");
            onOwnThread = onOwnThread && QThread::currentThread() == thread();
            // Only enabled buffers are kept, so finding both later also proves that the flag was
            // set in every row.
            if (enable)
                bridge << b;
        });
        Client client(server.port());
        QTRY_VERIFY_WITH_TIMEOUT(isCurrent(server, client), kWait);
        LogCapture log;
        for (bool start : startStops)
            input.onStartWASAPI(start);
        if (!startStops.isEmpty())
            QVERIFY(log.contains(startStops.last() ? QStringLiteral("Start WASAPI ...") : QStringLiteral("Stop WASAPI ...")));

        // Different seeds make a swap of the two buffers visible.
        const QByteArray a = pattern(1920, 3), b = pattern(1920, 4);
        fromRelay(a);
        fromRelay(b);
        QTRY_COMPARE_WITH_TIMEOUT(bridge.size(), 2, kWait);
        QCOMPARE(bridge, (QList<QByteArray>{a, b}));
        // Each buffer passes both signals before the next one starts.
        QCOMPARE(order, (QStringList{"tcp", "bridge", "tcp", "bridge"}));
        QVERIFY(onOwnThread);
        // The sender's bytes still have to cross the socket, so they may come after the bridge is
        // served and need a wait of their own.
        QTRY_COMPARE_WITH_TIMEOUT(client.got.size(), a.size() + b.size(), kWait);
        QCOMPARE(client.got, a + b);
    }

    // Once the source is gone, relay buffers go nowhere (and do not crash).
    void sourceGoneDropsBuffers()
    {
        // Declared outside the block so that it outlives the source.
        QList<QByteArray> got;
        {
            AudioInput input(QStringLiteral("Zolt VSpk Device"));
            connect(&input, &AudioInput::dataReady, this, [&](const QByteArray &b) { got << b; });
            // Shows that delivery works while the source exists; otherwise the silence after the
            // block would prove nothing.
            fromRelay("x");
            QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, kWait);
        }
        fromRelay("y");
        // Runs whatever the second buffer may have queued, so a late delivery would be seen by the
        // check below.
        QCoreApplication::processEvents();
        QCOMPARE(got, QList<QByteArray>{"x"});
    }

    void defaultOutputVirtualSpeaker()
    {
        WASSpkSrc src;
        PcmDeviceInfo out;
        // Fills "out" with the default output and answers by its name. The test derives the
        // expected answer from that same name, so it holds whichever device is the default.
        const bool is = src.isDefaultOutputVirtualSpeaker(out);
        QCOMPARE(out, m_audio.pcm->defaultOutputDevice());
        QCOMPARE(is, out.deviceName().contains(WASSpkSrc::VirtualSpeakerOutputName));
    }

    // The speaker sink plays only once a speaker name is set and a device
    // carries it.
    void speakerSink_data()
    {
        // An empty "uid" marks the rows where nothing may play; "expectRate" is not looked at
        // there.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<int>("expectRate");
        QTest::newRow("empty name: nothing") << QString() << 48000 << QString() << 0;
        QTest::newRow("no such device") << QStringLiteral("Nowhere") << 48000 << QString() << 0;
        QTest::newRow("maker speaker") << QStringLiteral("K27") << 48000 << QStringLiteral("k27out") << 48000;
        // The stream is opened at 16000 when 22050 is asked for.
        QTest::newRow("unsupported rate: nearest") << QStringLiteral("K27") << 22050 << QStringLiteral("k27out") << 16000;
    }

    void speakerSink()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(QString, uid);
        QFETCH(int, expectRate);
        IfSpeakerCapture sink(QString(), QString(), true);
        QVERIFY(sink.speakerName().isEmpty());
        sink.setSpeakerName(name);
        const QByteArray a = pattern(3840, 5), b = pattern(3840, 6);
        // The first buffer must be among the bytes written, so opening the stream may not cost any
        // sound.
        sink.readyWASAPIReadAry(a, true, rate);
        sink.readyWASAPIReadAry(b, true, rate);
        if (uid.isEmpty()) {
            QVERIFY(!sink.isReady());
            // Looks at all outputs, not just the speaker's, so sound sent to a wrong device is
            // caught too.
            for (SimPcmOutput *o : m_audio.pcm->outputs())
                QVERIFY(o->written().isEmpty());
            return;
        }
        QVERIFY(sink.isReady());
        const QList<SimPcmOutput *> on = m_audio.pcm->outputsOn(uid);
        QCOMPARE(on.size(), 1);
        // Holds for the 22050 row as well: the bytes go out unchanged and only the rate of the
        // stream differs.
        QCOMPARE(on.first()->written(), a + b);
        const QAudioFormat f = on.first()->format();
        QCOMPARE(f.channelCount(), 2);
        QCOMPARE(f.sampleType(), QAudioFormat::SignedInt);
        QCOMPARE(f.sampleRate(), expectRate);
        // A new name closes the stream.
        sink.setSpeakerName(QString());
        QVERIFY(m_audio.pcm->outputsOn(uid).isEmpty());
    }

    // A first text waits for the name (once when quick), then arms the later check.
    void waitsForTheSpeakerName()
    {
        // Has to exist before the sink, which logs already in its constructor.
        LogCapture log;
        IfSpeakerCapture sink(QStringLiteral("speaker"), QString(), true);
        QCOMPARE(log.count(QStringLiteral("Speaker is not ready")), 1);
        QVERIFY(sink.isCheckPending());
        // Called directly, so the test need not wait for the pending check to come due. No name
        // was set, hence the empty quotes in the log.
        sink.onCheckZoltSpeaker();
        QVERIFY(log.contains(QStringLiteral("<TEST>onCheckZoltSpeaker \"\" false")));
        IfSpeakerCapture noWait(QString(), QString(), false);
        // The count covers both sinks, so staying at 1 means the second logged nothing.
        QCOMPARE(log.count(QStringLiteral("Speaker is not ready")), 1);
        QVERIFY(!noWait.isCheckPending());
    }
};

ORBICON_TEST_MAIN(TestVirtualSpeaker)
#include "tst_vaudio_vspeaker.moc"
