/*
 * Feeds a repeatable set of inputs to the registered fuzz target inside an ordinary test. The
 * violation handler is replaced by one that collects messages, so a broken rule does not end the
 * run and the verdict falls once, after the last input. Seeds run unchanged first, then serve as
 * raw material for the mutations.
 */
#include "TestMain.h"

#include "FuzzMutate.h"
#include "FuzzRegistry.h"
#include "QuicAudioPacket.h"

#include <QTest>

#include <random>

// The received-audio fuzz target on packet-shaped seeds, the seeds and saved
// findings in the tree, and a fixed count of seeded mutations and random
// inputs: no rule may break, nothing may crash.

class TestQuicFuzzReplay : public QObject
{
    Q_OBJECT

    QStringList m_violations;

private slots:
    void initTestCase()
    {
        FuzzHarness::onViolation() = [this](const QString& what) { m_violations << what; };
        // replay() takes the front entry, so exactly one target may be linked in.
        QCOMPARE(FuzzHarness::targets().size(), size_t(1));
    }

    void replay()
    {
        const FuzzHarness::Entry entry = FuzzHarness::targets().front();
        const QByteArray pcm(QuicAudioPacket::PcmBytes, '\x11');
        const QByteArray packet = QuicAudioPacket::build(pcm, 9);
        // Besides whole packets these cover a cut one, one behind eight stray bytes, and a block
        // one byte over IndicationLimit.
        const QList<QByteArray> seeds = QList<QByteArray> {packet,
                                                           packet + packet,
                                                           QByteArray(QuicAudioPacket::PacketBytes, '\0'),
                                                           packet.left(1200),
                                                           QByteArray(8, '\0') + packet.left(900),
                                                           QByteArray(QuicAudioPacket::IndicationLimit + 1, '\0')}
                                        + FuzzHarness::loadSeeds(QStringLiteral(ORBICON_FUZZ_SEEDS "/fuzz_quicaudio"));
        const std::vector<QByteArray> tokens {packet.left(8), QByteArray(8, '\0'), QByteArray::fromHex("01000000FFFFFFFF"),
                                              QByteArray::fromHex("8007")};
        m_violations.clear();
        auto run = [&](const QByteArray& input) {
            entry.run(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
        };
        for (const QByteArray& seed : seeds)
            run(seed);
        // A fixed seed gives the same number sequence on each run, so a failure can be repeated.
        std::mt19937 rng(1940);
        for (int i = 0; i < 400; ++i)
            run(FuzzHarness::mutate(seeds.at(i % seeds.size()), seeds, tokens, rng));
        for (int i = 0; i < 200; ++i) {
            // Lengths run from 0 to 5999, so empty input can occur too.
            QByteArray noise(int(rng() % 6000), '\0');
            for (char& c : noise)
                c = char(rng() % 256);
            run(noise);
        }
        // Shows the first five messages at most.
        QVERIFY2(m_violations.isEmpty(), qPrintable(m_violations.mid(0, 5).join('\n')));
    }
};

ORBICON_TEST_MAIN(TestQuicFuzzReplay)
#include "tst_quicfuzz_replay.moc"
