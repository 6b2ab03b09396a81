/*
 * Checks that cutting, joining or flooding the byte stream does not change what a microphone
 * protocol reports. A table pairs each framed model with a valid stream and the number of acts it
 * causes; the tests feed that stream in different pieces to new protocol objects and compare what
 * a recording sink collected. A message handler installed for the whole run counts link warnings,
 * so the flood test can require exactly one. The last test drives TailFramer alone, without a
 * protocol.
 */
#include "TestMain.h"

#include "MicMessages.h"
#include "MicrophoneProtocol.h"
#include "RecordingSink.h"
#include "TailFramer.h"

#include <QTest>

#include <atomic>
#include <memory>

// Messages of the framed protocols reach the protocol whole however the
// stream is cut into reads: split at any offset, glued, or far too long.

using namespace MicMessages;

namespace {

// Atomic because Qt calls the handler on whichever thread logs. It is not reset between rows, so a
// test compares against a value taken beforehand.
std::atomic<int> g_linkWarnings{0};
QtMessageHandler g_previous = nullptr;

// Counted warnings are still passed on, so they stay visible in the output; debug messages are
// swallowed. g_previous is null until qInstallMessageHandler has returned, hence the check.
void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && context.category && QByteArray(context.category) == "orbicon.link")
        ++g_linkWarnings;
    if (type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

struct Feed
{
    // Declared before protocol, which writes into it: members are destroyed in reverse order, so
    // the sink outlives the protocol.
    RecordingSink sink;
    std::unique_ptr<MicrophoneProtocol> protocol;
    Feed(const QString &model, const QList<QByteArray> &before)
        : protocol(MicrophoneProtocol::create(sink, model))
    {
        for (const QByteArray &b : before)
            protocol->read(b);
        // Drops the acts of the staging reads but keeps the state they left in the protocol.
        sink.acts.clear();
    }
};

// Each call builds a new protocol, so two calls with the same bytes differ only in how those were
// cut.
QStringList feed(const QString &model, const QList<QByteArray> &before, const QList<QByteArray> &reads)
{
    Feed f(model, before);
    for (const QByteArray &r : reads)
        f.protocol->read(r);
    return f.sink.acts;
}

} // namespace

class TestMicFraming : public QObject
{
    Q_OBJECT

    static void streams()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<QList<QByteArray>>("before"); // reads that set the stage
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("reports"); // acts the whole stream causes
        QTest::newRow("Shure") << "Shure (MXA310/710/910)" << QByteArray(">") << QList<QByteArray>{Shure::model("MXA310")}
                               << Shure::gate(2, "ON") + Shure::gate(2, "OFF") + Shure::talker(1, 10, 20, 30)
                               << 3;
        // Four lines give 3 acts: a start for 45 degrees, then an end and a start when the
        // direction moves to 200.
        QTest::newRow("Sennheiser") << "Sennheiser (TCC2)" << QByteArray("\r\n") << QList<QByteArray>()
                                    << Sennheiser::azimuth(45) + Sennheiser::peak(-10) + Sennheiser::azimuth(200)
                                           + Sennheiser::peak(-10)
                                    << 3;
        // The run mode reply triggers 17 queries (the name and 16 peripheral addresses), the
        // accepted name 2 acts (timer and connected), and beam plus level 1 start. The
        // peripheral's address adds none.
        QTest::newRow("Yamaha") << "Yamaha RM-CG" << QByteArray("\n") << QList<QByteArray>()
                                << Yamaha::runmode() + Yamaha::deviceName("RM-CG") + Yamaha::beam(0x2D)
                                       + Yamaha::output(Yamaha::raw(-20)) + Yamaha::peripheral(2, "10.0.0.2")
                                << 17 + 2 + 1;
        // Each level is a channel of its own: the first line gives a start and an end, the second
        // swaps them, 4 in all.
        QTest::newRow("Yamaha RM-W") << "Yamaha RM-W Series" << QByteArray("\n") << QList<QByteArray>()
                                     << Yamaha::outputs({0x7E, 0x30}) + Yamaha::outputs({0x30, 0x7E}) << 4;
        QTest::newRow("Audio-Technica") << "ATND1061" << QByteArray(" \r") << QList<QByteArray>()
                                        << AudioTechnica::firmware() + AudioTechnica::network("239.0.0.9", 17500)
                                        << 2;
    }

private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(countWarnings); }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    void splitAtEveryOffset_data() { streams(); }
    void threeGlued_data() { streams(); }
    void oversizedTailDropped_data() { streams(); }

    void splitAtEveryOffset()
    {
        QFETCH(QString, model);
        QFETCH(QList<QByteArray>, before);
        QFETCH(QByteArray, stream);
        QFETCH(int, reports);
        const QStringList whole = feed(model, before, {stream});
        // Without this check a protocol that reports nothing would pass, since empty lists compare
        // equal.
        QCOMPARE(whole.size(), reports);
        // k stops at size - 1, so neither read is empty; the cuts also fall inside two-byte
        // separators.
        for (int k = 1; k < stream.size(); ++k) {
            const QStringList split = feed(model, before, {stream.left(k), stream.mid(k)});
            if (split != whole)
                QFAIL(qPrintable(QStringLiteral("split at %1 of %2: %3").arg(k).arg(stream.size()).arg(split.join('|'))));
        }
        // Byte by byte.
        QList<QByteArray> bytes;
        for (char c : stream)
            bytes << QByteArray(1, c);
        QCOMPARE(feed(model, before, bytes), whole);
    }

    // Compares with three separate reads, not with three times the report count, because state
    // carries over: a second pass of the 45/200 degree stream gives 4 acts, as the old channel
    // must end first.
    void threeGlued()
    {
        QFETCH(QString, model);
        QFETCH(QList<QByteArray>, before);
        QFETCH(QByteArray, stream);
        const QStringList apart = feed(model, before, {stream, stream, stream});
        QCOMPARE(feed(model, before, {stream + stream + stream}), apart);
    }

    void oversizedTailDropped()
    {
        QFETCH(QString, model);
        QFETCH(QList<QByteArray>, before);
        QFETCH(QByteArray, stream);
        QFETCH(int, reports);
        Feed f(model, before);
        // Taken before the flood, so warnings of earlier rows do not count.
        const int warningsBefore = g_linkWarnings.load();
        // 16 MiB without a separator (ASCII, no message keyword).
        const QByteArray junk(16 * 1024 * 1024, 'x');
        f.protocol->read(junk);
        QVERIFY(f.protocol->pendingBytes() <= TailFramer::kTailLimit);
        // More of it in socket-sized reads: still bounded, still one warning.
        for (int i = 0; i < 8; ++i)
            f.protocol->read(junk.left(40000));
        QVERIFY(f.protocol->pendingBytes() <= TailFramer::kTailLimit);
        QCOMPARE(g_linkWarnings.load() - warningsBefore, 1);
        QCOMPARE(f.sink.acts, QStringList());
        // The junk ends; the next message works.
        QFETCH(QByteArray, separator);
        // The leading separator closes the junk; without it the first message would be taken as
        // the junk's continuation. The stream ends in a separator too, so nothing may stay
        // pending.
        f.protocol->read(separator + stream);
        QCOMPARE(f.sink.acts.size(), reports);
        QCOMPARE(f.protocol->pendingBytes(), 0);
    }

    void framerKeepsTheTail_data()
    {
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QList<QByteArray>>("taken");
        // "a\r" ends in half a separator, so nothing is released; "\nb" completes it, giving
        // "a\r\n" and keeping "b" for the third read.
        QTest::newRow("two-byte separator split")
            << QByteArray("\r\n") << QList<QByteArray>{"a\r", "\nb", "\r\n"} << QList<QByteArray>{"", "a\r\n", "b\r\n"};
        QTest::newRow("several in one") << QByteArray(" \r") << QList<QByteArray>{"a \rb \rc"}
                                        << QList<QByteArray>{"a \rb \r"};
        QTest::newRow("nothing complete") << QByteArray("\n") << QList<QByteArray>{"abc", "def"}
                                          << QList<QByteArray>{"", ""};
    }
    void framerKeepsTheTail()
    {
        QFETCH(QByteArray, separator);
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<QByteArray>, taken);
        TailFramer framer(separator);
        QList<QByteArray> got;
        for (const QByteArray &r : reads)
            got << framer.take(r);
        QCOMPARE(got, taken);
    }
};

ORBICON_TEST_MAIN(TestMicFraming)
#include "tst_micframing.moc"
