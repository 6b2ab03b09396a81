// The virtual microphone output: packets and fragments of the speakerphone
// stream played into the simulated VMic device.
#include "TestMain.h"

#include "SimAudioStage.h"
#include "LogCapture.h"
#include "QuicAudioPacket.h"
#include "VdAudioOutput.h"
#include "audio/PcmBackend.h"
#include "audio/sim/SimAudioSystem.h"
#include "audio/sim/SimPcmBackend.h"
#include "audio/sim/SimPcmOutput.h"
#include "sim/SimWorld.h"

#include <QTest>

#include <memory>
#include <random>

namespace {
// The worlds differ only in the driver flag, which decides whether the virtual microphone exists.
const QByteArray kWithDriver = R"({ "devices": [], "system": { "audioDriver": true } })";
const QByteArray kNoDriver = R"({ "devices": [], "system": { "audioDriver": false } })";

// Makes one chunk of sound that depends on the seed, so a test can tell which packet was played.
// Byte 0 is 48 for seed 1 and 89 for seed 2.
QByteArray pcmOf(int seed)
{
    QByteArray b(QuicAudioPacket::PcmBytes, 0);
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 13 + seed * 41 + 7) & 0xff);
    return b;
}
QByteArray packet(int seed) { return QuicAudioPacket::build(pcmOf(seed), quint16(seed)); }
// A packet whose marker words do not sum to 0.
QByteArray badPacket(int seed)
{
    // Flipping one bit of the first byte changes a single marker word, so the sum is no longer 0.
    // The sound behind the header stays intact.
    QByteArray p = packet(seed);
    p[0] = char(p[0] ^ 0x01);
    return p;
}
// One chunk of silence, expected when a replacement is due but no good packet has come yet.
const QByteArray kZeros(QuicAudioPacket::PcmBytes, '\0');
} // namespace

// Feeds byte arrays to VdAudioOutput and compares them with what the simulated output recorded.
// The world must be started before the VdAudioOutput is created, since the device has already been
// looked for when the constructor returns.
class TestVdAudioOutput : public QObject
{
    Q_OBJECT
    SimAudioStage m_audio;

    // Called by each test rather than from an init(), because the tests need different worlds.
    void setUpWorld(const QByteArray &world)
    {
        QString error;
        QVERIFY2(m_audio.start(world, SimAudioStage::Pcm::Shared, &error), qPrintable(error));
    }

    // Null for no output and also for more than one, so checking the result proves that exactly
    // one stream was opened on the microphone.
    SimPcmOutput *vmicOutput() const
    {
        const QList<SimPcmOutput *> on = m_audio.pcm->outputsOn(SimAudioSystem::DriverMicrophoneUid);
        return on.size() == 1 ? on.first() : nullptr;
    }

private slots:
    // Runs after each test and each data row, when the test's local VdAudioOutput is already
    // destroyed.
    void cleanup() { m_audio.stop(); }

    void opensTheVMicDevice()
    {
        setUpWorld(kWithDriver);
        VdAudioOutput out;
        QVERIFY(out.deviceFound());
        SimPcmOutput *vmic = vmicOutput();
        QVERIFY(vmic);
        QCOMPARE(out.output(), static_cast<PcmOutput *>(vmic));
        QCOMPARE(vmic->state(), QAudio::ActiveState);
        QCOMPARE(vmic->bufferSize(), VdAudioOutput::PushBufferBytes);
        const QAudioFormat f = vmic->format();
        // 48 kHz, mono, 16 bits: 96000 bytes of sound a second.
        QCOMPARE(f.sampleRate(), 48000);
        QCOMPARE(f.channelCount(), 1);
        QCOMPARE(f.sampleSize(), 16);
        QCOMPARE(f.sampleType(), QAudioFormat::SignedInt);
        QCOMPARE(f.byteOrder(), QAudioFormat::LittleEndian);
        QCOMPARE(f.codec(), QStringLiteral("audio/pcm"));
    }

    // Each element of "inputs" is passed in a call of its own, so the list shows how the stream
    // was cut up. "played" is all the sound expected, and an empty "logged" means that no
    // microphone error or warning may appear.
    void inputs_data()
    {
        QTest::addColumn<QList<QByteArray>>("inputs");
        QTest::addColumn<QByteArray>("played");
        QTest::addColumn<QString>("logged");
        const QByteArray p1 = packet(1), p2 = packet(2), p3 = packet(3), p4 = packet(4);
        const QByteArray bad = badPacket(5);
        // Fifty packets of 1940 bytes make 97000 bytes, the largest input accepted.
        QByteArray fifty, fiftyPcm;
        for (int i = 0; i < 50; ++i) {
            fifty += packet(10 + i);
            fiftyPcm += pcmOf(10 + i);
        }
        QTest::newRow("one valid packet") << QList<QByteArray>{p1} << pcmOf(1) << QString();
        QTest::newRow("one bad header") << QList<QByteArray>{bad} << QByteArray()
                                        << QStringLiteral("VMic (Error) : Abnormal VMic data header2 ");
        // Packets ahead of the bad header are still played.
        QTest::newRow("second header bad") << QList<QByteArray>{p1 + bad} << pcmOf(1)
                                           << QStringLiteral("VMic (Error) : Abnormal VMic data header2 ");
        QTest::newRow("rest dropped after a bad header") << QList<QByteArray>{p1 + bad + p2} << pcmOf(1)
                                                         << QStringLiteral("VMic (Error) : Abnormal VMic data header2 ");
        // A short input is kept until the next completes it: 1000 + 940 = 1940, one packet.
        QTest::newRow("1000 then 940") << QList<QByteArray>{p1.left(1000), p1.mid(1000)} << pcmOf(1) << QString();
        // 1000 + 1000 = 2000 is more than one packet, so the fragments are given up and one chunk
        // is played in their place.
        QTest::newRow("overrun before any packet") << QList<QByteArray>{p1.left(1000), p1.left(1000)} << kZeros << QString();
        QTest::newRow("overrun repeats the last good")
            << QList<QByteArray>{p2, p1.left(1000), p1.left(1000)} << pcmOf(2) + pcmOf(2) << QString();
        // The chunk repeated is that of p1, not of p2, although p2 was played later: only the
        // first packet of an input is remembered for this.
        QTest::newRow("last good is the input's first")
            << QList<QByteArray>{p1 + p2, p3.left(1000), p3.left(1000)} << pcmOf(1) + pcmOf(2) + pcmOf(1) << QString();
        // With no valid header at the start of the fragments, the overrun plays no replacement
        // either.
        QTest::newRow("overrun without a header") << QList<QByteArray>{bad.left(1000), bad.left(1000)} << QByteArray()
                                                  << QString();
        // The overrun leaves nothing behind, so the two parts of p3 join as if they were the
        // first.
        QTest::newRow("assembly restarts after overrun")
            << QList<QByteArray>{p1.left(1000), p1.left(1000), p3.left(1000), p3.mid(1000)} << kZeros + pcmOf(3) << QString();
        // Were the first 1000 bytes kept, the next fragment would overrun and p3 would be lost.
        QTest::newRow("whole packet discards a fragment")
            << QList<QByteArray>{p1.left(1000), p2, p3.left(1000), p3.mid(1000)} << pcmOf(2) + pcmOf(3) << QString();
        // A bad header in a packet joined from fragments is dropped without the error that a whole
        // bad packet logs.
        QTest::newRow("assembled bad header") << QList<QByteArray>{bad.left(1000), bad.mid(1000), p4} << pcmOf(4) << QString();
        // Only a warning: all four are played. Two packets at once, as in the rows above, do not
        // warn.
        QTest::newRow("four at once") << QList<QByteArray>{p1 + p2 + p3 + p4} << pcmOf(1) + pcmOf(2) + pcmOf(3) + pcmOf(4)
                                      << QStringLiteral("VMic Warning : Get 4 Vmic at the same time");
        QTest::newRow("4000 bytes: trailing 120 ignored") << QList<QByteArray>{p1 + p2 + p3.left(120)} << pcmOf(1) + pcmOf(2)
                                                          << QString();
        // Zero marker words sum to 0, so this passes the header check and plays as silence.
        QTest::newRow("zero header and zero pcm") << QList<QByteArray>{QByteArray(QuicAudioPacket::PacketBytes, '\0')} << kZeros
                                                  << QString();
        QTest::newRow("97000 bytes of packets") << QList<QByteArray>{fifty} << fiftyPcm
                                                << QStringLiteral("VMic Warning : Get 50 Vmic at the same time");
        // One byte over the limit loses the whole input, including its fifty good packets; the
        // next input is played normally.
        QTest::newRow("97001 bytes dropped") << QList<QByteArray>{fifty + 'x', p1} << pcmOf(1)
                                             << QStringLiteral("VMic Warnning : pkg size error = 97001");
        QTest::newRow("empty input") << QList<QByteArray>{QByteArray(), p1} << pcmOf(1) << QString();
    }

    void inputs()
    {
        QFETCH(QList<QByteArray>, inputs);
        QFETCH(QByteArray, played);
        QFETCH(QString, logged);
        setUpWorld(kWithDriver);
        VdAudioOutput out;
        SimPcmOutput *vmic = vmicOutput();
        QVERIFY(vmic);
        // Starts after the output is created, so messages from opening the device are not counted.
        LogCapture log;
        for (const QByteArray &in : inputs)
            out.onupdateVMicRawData(in);
        QCOMPARE(vmic->written().size(), played.size());
        QVERIFY(vmic->written() == played);
        // Fifty packets in one input must still become fifty writes, one chunk each.
        for (int w : vmic->writes())
            QCOMPARE(w, QuicAudioPacket::PcmBytes);
        if (!logged.isEmpty())
            QVERIFY2(log.contains(logged), qPrintable(log.lines().join('\n')));
        else
            QVERIFY(!log.contains(QStringLiteral("VMic (Error)")) && !log.contains(QStringLiteral("VMic Warn")));
        // An oversized input counts as length 0. The 97001 row ends with p1, so 1940 is expected
        // there.
        QCOMPARE(out.latestInputLength(), inputs.last().size() > QuicAudioPacket::StagingBytes ? 0 : inputs.last().size());
    }

    // Without the virtual microphone the object still checks packets but
    // writes nothing anywhere.
    void withoutTheDevice()
    {
        setUpWorld(kNoDriver);
        // Must exist before the output, whose constructor logs the missing device.
        LogCapture log;
        VdAudioOutput out;
        QVERIFY(!out.deviceFound());
        QVERIFY(log.contains(QStringLiteral("WARNING : Get No VMic Device, Return !!!!")));
        QVERIFY(!vmicOutput());
        const QByteArray p1 = packet(1);
        // One packet, four at once, two fragments that fit and two that overrun: each of these
        // would write if the device were there.
        for (const QByteArray &in : {p1, p1 + p1 + p1 + p1, p1.left(1000), p1.mid(1000), p1.left(1000), p1.left(1000)})
            out.onupdateVMicRawData(in);
        for (SimPcmOutput *o : m_audio.pcm->outputs()) {
            QCOMPARE(o->state(), QAudio::StoppedState);
            QVERIFY(o->written().isEmpty());
        }
        out.onupdateVMicRawData(badPacket(2));
        QVERIFY(log.contains(QStringLiteral("VMic (Error) : Abnormal VMic data header2 ")));
    }

    // A fixed count of seeded random inputs: no crash, no stray read, every
    // write a whole chunk, and the next valid packet still plays.
    void malformedInput()
    {
        setUpWorld(kWithDriver);
        VdAudioOutput out;
        SimPcmOutput *vmic = vmicOutput();
        QVERIFY(vmic);
        const QByteArray p = packet(7);
        // With a fixed seed this generator gives the same numbers on every run, so a failure can
        // be repeated.
        std::mt19937 rng(1941);
        for (int i = 0; i < 300; ++i) {
            QByteArray noise;
            // The shapes alternate: up to 1999 bytes, up to 11999 bytes, and the start of a real
            // packet cut or extended to at most 3999.
            switch (i % 3) {
            case 0:
                noise.resize(int(rng() % 2000));
                break;
            case 1:
                noise.resize(int(rng() % 12000));
                break;
            default:
                noise = p.left(int(rng() % p.size())); // a header, then noise
                noise.resize(int(rng() % 4000));
                break;
            }
            // The third shape keeps its first 8 bytes, so that noise can get past the header check
            // and reach the code behind it.
            for (int k = (i % 3 == 2 ? 8 : 0); k < noise.size(); ++k)
                noise[k] = char(rng() % 256);
            out.onupdateVMicRawData(noise);
            // Whatever came before, a whole packet plays as itself.
            const int before = vmic->written().size();
            // The size is taken after the noise, which may have played chunks itself. A fragment
            // the noise left pending must not mix with this packet, so exactly one chunk is added.
            out.onupdateVMicRawData(p);
            QCOMPARE(vmic->written().size(), before + QuicAudioPacket::PcmBytes);
            QVERIFY(vmic->written().endsWith(pcmOf(7)));
        }
        for (int w : vmic->writes())
            QCOMPARE(w, QuicAudioPacket::PcmBytes);
    }
};

ORBICON_TEST_MAIN(TestVdAudioOutput)
#include "tst_vaudio_vmic.moc"
