#include "TestMain.h"

#include "LogCapture.h"
#include "QuicArgs.h"
#include "QuicAudioFixtures.h"
#include "QuicAudioPacket.h"
#include "QuicAudioReassembler.h"
#include "RodarerQueues.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "ZoltQuicSettings.h"
#include "zoltQUIC.h"

#include <QSignalSpy>
#include <QtEndian>

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

using namespace QuicAudioFixtures;

class TestQuicPackets : public QObject
{
    Q_OBJECT

private slots:
    void build_data();
    void build();
    void randomFieldPerSecond();
    void headerCheck_data();
    void headerCheck();
    void indicationLimits_data();
    void indicationLimits();
    void indicationBuffersCheckedBeforeCopy();
    void reassembly_data();
    void reassembly();
    void dedupe_data();
    void dedupe();
    void receiveQueueResets_data();
    void receiveQueueResets();
    void sendQueueBound();
    void oversizedChunkRefused();
    void arguments_data();
    void arguments();
    void hexDecoding_data();
    void hexDecoding();
    void settings_data();
    void settings();
    void ticksBeforeConnection();
    void receiveTickEmitsPcm();
    void pcmSinks();
};

void TestQuicPackets::build_data()
{
    QTest::addColumn<int>("pcmBytes");
    QTest::addColumn<QByteArray>("lengthField");
    QTest::newRow("normal chunk") << 1920 << QByteArray::fromHex("8007");
    QTest::newRow("short chunk") << 100 << QByteArray::fromHex("6400");
    QTest::newRow("empty chunk") << 0 << QByteArray::fromHex("0000");
    QTest::newRow("low 16 bits of a long chunk") << 70000 << QByteArray::fromHex("7011");
}

void TestQuicPackets::build()
{
    QFETCH(int, pcmBytes);
    QFETCH(QByteArray, lengthField);
    const QByteArray pcm = pcmChunk(3, pcmBytes);
    const QByteArray packet = QuicAudioPacket::build(pcm, 0xBEEF);
    QCOMPARE(packet.size(), pcmBytes + 20);
    QCOMPARE(packet.left(8), QByteArray::fromHex("65756C429B8A93BD"));
    QCOMPARE(packet.mid(8, 4), QByteArray(4, '\0'));
    QCOMPARE(packet.mid(12, 2), lengthField);
    QCOMPARE(packet.mid(14, 2), QByteArray(2, '\0'));
    QCOMPARE(packet.mid(16, 2), QByteArray::fromHex("EFBE"));
    QCOMPARE(packet.mid(18, 2), QByteArray(2, '\0'));
    QCOMPARE(packet.mid(20), pcm);
    QVERIFY(QuicAudioPacket::headerValid(packet.constData(), packet.size()));
}

void TestQuicPackets::randomFieldPerSecond()
{
    // Every tick of one second seeds alike: the same field, never 0.
    for (std::time_t second : {std::time_t(0), std::time_t(1700000000), std::time_t(1700000001)}) {
        const quint16 first = QuicAudioPacket::randomFieldForSecond(second);
        QuicAudioPacket::randomFieldForSecond(second + 7);
        QCOMPARE(QuicAudioPacket::randomFieldForSecond(second), first);
        QVERIFY(first >= 1);
    }
}

void TestQuicPackets::headerCheck_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("valid");
    QTest::newRow("marker") << QByteArray::fromHex("65756C429B8A93BD") << true;
    QTest::newRow("eight zero bytes") << QByteArray(8, '\0') << true;
    QTest::newRow("1 and its complement") << QByteArray::fromHex("01000000FFFFFFFF") << true;
    QTest::newRow("words summing to 2") << QByteArray::fromHex("0100000001000000") << false;
    QTest::newRow("marker with one bit flipped") << QByteArray::fromHex("65756C429B8A93BC") << false;
    QTest::newRow("seven bytes") << QByteArray(7, '\0') << false;
}

void TestQuicPackets::headerCheck()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, valid);
    QCOMPARE(QuicAudioPacket::headerValid(header.constData(), header.size()), valid);
}

void TestQuicPackets::indicationLimits_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("queued");
    QTest::addColumn<bool>("queueEmptied");
    QTest::addColumn<QString>("message");
    QTest::newRow("9700 kept") << 9700 << 5 << false << QString();
    QTest::newRow("9701 dropped") << 9701 << 0 << true << QStringLiteral("[ClientStreamCallback 1078] Vmic(Err) : length = 9701");
    QTest::newRow("97000 passes the overflow check, then dropped")
        << 97000 << 0 << true << QStringLiteral("[ClientStreamCallback 1078] Vmic(Err) : length = 97000");
    QTest::newRow("97001 overflow") << 97001 << 0 << false << QStringLiteral("Warning : VMic Buffer Overflow !");
}

void TestQuicPackets::indicationLimits()
{
    QFETCH(int, length);
    QFETCH(int, queued);
    QFETCH(bool, queueEmptied);
    QFETCH(QString, message);
    RodarerQueues queues;
    queues.receiveIndication(packets(100, 2));
    QCOMPARE(queues.receiveQueue().size(), 2);

    QByteArray indication = packets(1, 50);
    indication.resize(length);
    LogCapture log;
    QCOMPARE(queues.receiveIndication(indication), queued);
    QCOMPARE(queues.receiveQueue().size(), queueEmptied ? 0 : 2 + queued);
    if (!message.isEmpty())
        QVERIFY2(log.contains(message), qPrintable(log.lines().join('\n')));
}

// The callback's buffers: an indication whose lengths add up past the limit
// is refused before a byte is read. The buffer claims more than its memory,
// a readable page followed by an inaccessible one, so a copy would fault.
void TestQuicPackets::indicationBuffersCheckedBeforeCopy()
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    QVERIFY(map != MAP_FAILED);
    QVERIFY(mprotect(static_cast<char*>(map) + page, page, PROT_NONE) == 0);
    auto* bytes = static_cast<uint8_t*>(map);
    const QByteArray two = packets(100, 2);
    std::memcpy(bytes, two.constData(), size_t(two.size()));

    RodarerQueues queues;
    QUIC_BUFFER oversized[2] = {{uint32_t(two.size()), bytes}, {97001u - uint32_t(two.size()), bytes}};
    LogCapture log;
    QCOMPARE(queues.receiveIndication(oversized, 2), 0);
    QVERIFY2(log.contains("Warning : VMic Buffer Overflow !"), qPrintable(log.lines().join('\n')));
    QCOMPARE(queues.receiveQueue().size(), 0);

    // Buffers within the limit are joined: the packets cut across them are queued.
    const int half = two.size() / 2 + 3;
    QUIC_BUFFER split[2] = {{uint32_t(half), bytes}, {uint32_t(two.size() - half), bytes + half}};
    QCOMPARE(queues.receiveIndication(split, 2), 2);
    QCOMPARE(queues.receiveQueue().size(), 2);
    munmap(map, 2 * page);
}

void TestQuicPackets::reassembly_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<QList<int>>("seeds");
    const QByteArray three = packets(1, 3);
    QTest::newRow("1200 + 740 give one packet") << packet(1) << QList<int>{1200, 740} << QList<int>{1};
    QTest::newRow("3880 at once give two") << packets(1, 2) << QList<int>{3880} << QList<int>{1, 2};
    QTest::newRow("odd pieces") << three << QList<int>{1, 7, 1300, 2000, 1000, 1512} << QList<int>{1, 2, 3};
    QTest::newRow("short of a whole packet") << packet(1).left(1939) << QList<int>{1939} << QList<int>{};
    QByteArray damaged = three;
    damaged[1940] = char(damaged.at(1940) ^ 0x01); // the second header
    QTest::newRow("a bad header drops its packet") << damaged << QList<int>{1200, 1200, 1200, 2220} << QList<int>{1, 3};
    QTest::newRow("garbage before the first header") << QByteArray("\x01\x02\x03", 3) + three << QList<int>{5823}
                                                       << QList<int>{1, 2, 3};
}

void TestQuicPackets::reassembly()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, pieces);
    QFETCH(QList<int>, seeds);
    QuicAudioReassembler reassembler;
    QList<QByteArray> out;
    int pos = 0;
    for (int piece : pieces) {
        out += reassembler.feed(stream.constData() + pos, piece);
        pos += piece;
    }
    QCOMPARE(pos, stream.size());
    QCOMPARE(out.size(), seeds.size());
    for (int i = 0; i < seeds.size(); ++i)
        QCOMPARE(out.at(i), packet(seeds.at(i)));
    QVERIFY(reassembler.pendingBytes() < QuicAudioPacket::PacketBytes);
}

void TestQuicPackets::dedupe_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("zeroed");
    QTest::newRow("same packet twice") << packet(1) << packet(1) << true;
    QTest::newRow("next packet") << packet(1) << packet(2) << false;
    QByteArray sampledAlike = packet(2);
    for (int offset : RodarerQueues::SampleOffsets)
        sampledAlike[offset] = packet(1).at(offset);
    QTest::newRow("alike at the six offsets only") << packet(1) << sampledAlike << true;
    // Under 334 bytes the offsets past the data read cleared staging.
    QByteArray shortA(150, 'a');
    QByteArray shortB(150, 'b');
    shortB[100] = 'a';
    shortB[133] = 'a';
    QTest::newRow("150 bytes alike at 100 and 133") << shortA << shortB << true;
    QByteArray shortC = shortB;
    shortC[133] = 'c';
    QTest::newRow("150 bytes differing at 133") << shortA << shortC << false;
}

void TestQuicPackets::dedupe()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, zeroed);
    RodarerQueues queues;
    QCOMPARE(queues.dedupe(first), first);
    const QByteArray out = queues.dedupe(second);
    QCOMPARE(out.size(), second.size());
    QCOMPARE(out, zeroed ? QByteArray(second.size(), '\0') : second);
}

void TestQuicPackets::receiveQueueResets_data()
{
    QTest::addColumn<int>("arriving");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<bool>("reset");
    QTest::newRow("20 wait") << 20 << 20 << false;
    QTest::newRow("the 21st empties the queue") << 21 << 0 << true;
    QTest::newRow("after a reset the count starts again") << 25 << 4 << true;
}

void TestQuicPackets::receiveQueueResets()
{
    QFETCH(int, arriving);
    QFETCH(int, waiting);
    QFETCH(bool, reset);
    RodarerQueues queues;
    LogCapture log;
    for (int i = 0; i < arriving; ++i)
        queues.receiveIndication(packet(i + 1));
    QCOMPARE(queues.receiveQueue().size(), waiting);
    QCOMPARE(log.contains(QStringLiteral("VMic Buffer Reset ! 21")), reset);
}

void TestQuicPackets::sendQueueBound()
{
    RodarerQueues queues;
    for (int i = 1; i <= 52; ++i)
        QVERIFY(queues.queueChunk(pcmChunk(i)));
    QCOMPARE(queues.sendQueue().size(), 51);
    QCOMPARE(queues.sendQueue().takeFirst(), pcmChunk(2));
    QCOMPARE(queues.latestLength(), 1920);
}

void TestQuicPackets::oversizedChunkRefused()
{
    RodarerQueues queues;
    QVERIFY(queues.queueChunk(QByteArray(97000, 'x')));
    QVERIFY(!queues.queueChunk(QByteArray(97001, 'x')));
    QCOMPARE(queues.sendQueue().size(), 1);
    QCOMPARE(queues.latestLength(), 97000);
}

void TestQuicPackets::arguments_data()
{
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::addColumn<bool>("client");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("as the client builds them") << QList<QByteArray>{"-client", "-target:192.0.2.7"} << true
                                               << QByteArray("192.0.2.7");
    QTest::newRow("names ignore case") << QList<QByteArray>{"-CLIENT", "-Target:fe80::1"} << true
                                       << QByteArray("fe80::1");
    QTest::newRow("nothing after the colon") << QList<QByteArray>{"-client", "-target:"} << true << QByteArray();
    QTest::newRow("a longer name is no flag") << QList<QByteArray>{"-clients", "-targets:1"} << false << QByteArray();
    QTest::newRow("no dash") << QList<QByteArray>{"client", "target:1"} << false << QByteArray();
}

void TestQuicPackets::arguments()
{
    QFETCH(QList<QByteArray>, args);
    QFETCH(bool, client);
    QFETCH(QByteArray, target);
    QCOMPARE(QuicArgs::hasFlag(args, "client"), client);
    const QByteArray value = QuicArgs::value(args, "target");
    QCOMPARE(value.isNull(), target.isNull());
    QCOMPARE(value, target);
}

void TestQuicPackets::hexDecoding_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray forty = "00112233445566778899aabbccddeeff00112233";
    QTest::newRow("40 digits") << forty << 20 << QByteArray::fromHex(forty);
    QTest::newRow("41st digit ignored") << forty + "f" << 20 << QByteArray::fromHex(forty);
    QTest::newRow("42 digits do not fit") << forty + "ff" << 20 << QByteArray();
    QTest::newRow("other characters count as 0") << QByteArray("zA9g") << 20 << QByteArray::fromHex("0A90");
    QTest::newRow("ticket of 2049 digits") << QByteArray(2049, '1') << 1024 << QByteArray(1024, '\x11');
    QTest::newRow("ticket of 2050 digits") << QByteArray(2050, '1') << 1024 << QByteArray();
}

void TestQuicPackets::hexDecoding()
{
    QFETCH(QByteArray, text);
    QFETCH(int, capacity);
    QFETCH(QByteArray, bytes);
    QCOMPARE(QuicArgs::decodeHex(text, capacity), bytes);
}

void TestQuicPackets::settings_data()
{
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QByteArray>("pinBytes");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("storedPassword");
    const QString pin = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");
    QTest::newRow("nothing stored: system store, the built-in server defaults")
        << QString() << QString() << QByteArray() << QString() << QStringLiteral("9067");
    QTest::newRow("CA file") << QStringLiteral("/etc/halo80-ca.crt") << QString() << QByteArray() << QString()
                             << QStringLiteral("9067");
    QTest::newRow("pin of 64 digits") << QString() << pin << QByteArray::fromHex(pin.toLatin1())
                                      << QStringLiteral("other") << QStringLiteral("other");
    QTest::newRow("pin of 63 digits is ignored") << QString() << pin.left(63) << QByteArray() << QString()
                                                 << QStringLiteral("9067");
    QTest::newRow("pin with a stray character is ignored") << QString() << pin.left(63) + QLatin1Char('g') << QByteArray()
                                                           << QString() << QStringLiteral("9067");
}

void TestQuicPackets::settings()
{
    QFETCH(QString, caFile);
    QFETCH(QString, pin);
    QFETCH(QByteArray, pinBytes);
    QFETCH(QString, password);
    QFETCH(QString, storedPassword);
    using namespace IniKeys::SettingInfo;
    IniSettings ini;
    ini.removeFile(File);
    if (!caFile.isEmpty())
        ini.setValue(File, Setting, QuicCaFile, caFile);
    if (!pin.isEmpty())
        ini.setValue(File, Setting, QuicPinSha256, pin);
    if (!password.isEmpty())
        ini.setValue(File, Setting, QuicServerKeyPassword, password);
    const ZoltQuicTrust trust = ZoltQuicSettings::trust(ini);
    QCOMPARE(trust.caFile, caFile);
    QCOMPARE(trust.pinSha256, pinBytes);
    const ZoltQuicServerSettings server = ZoltQuicSettings::server(ini);
    QCOMPARE(server.certFile, QStringLiteral("rootCA.crt"));
    QCOMPARE(server.keyFile, QStringLiteral("rootCA.key"));
    QCOMPARE(server.keyPassword, storedPassword);
    QVERIFY(server.certHash.isEmpty());
}

void TestQuicPackets::ticksBeforeConnection()
{
    zoltQUIC quic;
    for (int i = 1; i <= 3; ++i)
        quic.updateClientSenderBuffer(pcmChunk(i), true);
    quic.mac_clientStartSend_RodarerByTimer();
    quic.setClientSenderStatus(false);
    quic.mac_clientStartSend_RodarerByTimer();
    quic.mac_clientStartSend_Rodarer_recvByTimer();
    QCOMPARE(quic.clientQueues().sendQueue().size(), 3);
    QCOMPARE(quic.clientQueues().sendQueue().takeFirst(), pcmChunk(1));
}

void TestQuicPackets::receiveTickEmitsPcm()
{
    zoltQUIC quic;
    QSignalSpy mic(&quic, &zoltQUIC::updateVMicRawData);
    quic.clientQueues().receiveIndication(packets(1, 2));
    quic.setClientSenderStatus(false);
    quic.mac_clientStartSend_Rodarer_recvByTimer();
    QCOMPARE(mic.count(), 0); // a stopped sender receives nothing
    quic.setClientSenderStatus(true);
    quic.mac_clientStartSend_Rodarer_recvByTimer();
    quic.mac_clientStartSend_Rodarer_recvByTimer();
    quic.mac_clientStartSend_Rodarer_recvByTimer();
    QCOMPARE(mic.count(), 2);
    QCOMPARE(mic.at(0).at(0).toByteArray(), pcmChunk(1));
    QCOMPARE(mic.at(1).at(0).toByteArray(), pcmChunk(2));
}

void TestQuicPackets::pcmSinks()
{
    struct Recorder : QuicPcmSink
    {
        QList<QByteArray> pcm;
        void pushPcm(const QByteArray& chunk) override { pcm << chunk; }
    } microphone;
    zoltQUIC quic;
    quic.connectMicSink(&microphone);
    quic.clientQueues().receiveIndication(packet(4));
    quic.mac_clientStartSend_Rodarer_recvByTimer();
    QCOMPARE(microphone.pcm, QList<QByteArray> {pcmChunk(4)});

    QuicPcmSink& speaker = quic;
    speaker.pushPcm(pcmChunk(5));
    QCOMPARE(quic.clientQueues().sendQueue().takeFirst(), pcmChunk(5));
}

ORBICON_TEST_MAIN(TestQuicPackets)
#include "tst_quicpackets.moc"
