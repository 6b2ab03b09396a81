/*
 * Drives each protocol directly with the bytes, text or ticks its device and timers would deliver,
 * without sockets. A recording sink stands in for the connection and turns what the protocol asks
 * of it into strings such as "send ..." or "preset 3 SoundStart", which the tests compare as
 * ordered lists, so the order of acts counts as much as their content. Most tests feed one
 * protocol several inputs in a row, because the outcome depends on state kept from earlier ones:
 * the sounding channel, mute, login or the listener. Table rows hold the edge cases, and each row
 * starts with a new protocol.
 */
#include "TestMain.h"

#include "AudioTechnicaProtocol.h"
#include "ChannelStateTracker.h"
#include "ClearOneProtocol.h"
#include "MicMessages.h"
#include "MicrophoneProtocol.h"
#include "NurevaProtocol.h"
#include "RecordingSink.h"
#include "ShureProtocol.h"

#include <QJsonObject>
#include <QTest>

#include <memory>

// Each vendor protocol fed what its device sends, asserting what it writes
// and reports through a recording sink.

using namespace MicMessages;

namespace {

const QString kShure = QStringLiteral("Shure (MXA310/710/910)");
const QString kSennheiser = QStringLiteral("Sennheiser (TCC2)");

// One protocol with its own sink. The sink comes first because the protocol writes into it and
// must be destroyed before it.
struct Fed
{
    RecordingSink sink;
    std::unique_ptr<MicrophoneProtocol> protocol;
    explicit Fed(const QString &model, const QString &user = QString(), const QString &password = QString())
        : protocol(MicrophoneProtocol::create(sink, model, user, password))
    {
    }
    // Returns only what these bytes caused: older acts are cleared first and take() empties the
    // list again. The protocol's own state carries over to the next call.
    QStringList read(const QByteArray &bytes)
    {
        sink.acts.clear();
        protocol->read(bytes);
        return sink.take();
    }
};

QStringList presets(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *p : list)
        out << QStringLiteral("preset ") + QLatin1String(p);
    return out;
}

// What a protocol reports when it silences everything at once: an end for each of the channels 1
// to 8, in order, whether or not the channel was sounding.
QStringList allEnded()
{
    QStringList out;
    for (int c = 1; c <= 8; ++c)
        out << QStringLiteral("preset %1 SoundEnd").arg(c);
    return out;
}

} // namespace

// Lets a QVector of this type serve as a test data column. The macro specialises a Qt template, so
// it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(MicMessages::Halo80::Unit)

class TestMicProtocols : public QObject
{
    Q_OBJECT

private slots:
    // --- channel-state tracking --------------------------------------------
    void trackerTable_data()
    {
        QTest::addColumn<int>("lastChannel");
        QTest::addColumn<QString>("lastStatus");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("reports");
        const QString S = QStringLiteral("SoundStart"), E = QStringLiteral("SoundEnd");
        QTest::newRow("start same after start") << 3 << S << 3 << S << QStringList();
        QTest::newRow("start same after end") << 3 << E << 3 << S << QStringList{"3 SoundStart"};
        // The old channel ends before the new one starts, so a listener never sees two channels
        // sounding.
        QTest::newRow("start moves") << 2 << S << 5 << S << QStringList{"2 SoundEnd", "5 SoundStart"};
        QTest::newRow("start other after end") << 2 << E << 5 << S << QStringList{"5 SoundStart"};
        QTest::newRow("start first") << 0 << QString() << 4 << S << QStringList{"4 SoundStart"};
        QTest::newRow("end same after end") << 3 << E << 3 << E << QStringList();
        QTest::newRow("end same after start") << 3 << S << 3 << E << QStringList{"3 SoundEnd"};
        QTest::newRow("end other after end") << 3 << E << 4 << E << QStringList();
        QTest::newRow("end other before any") << 0 << QString() << 4 << E << QStringList();
        // The end names the channel that was sounding (3), not the one in the reading (4).
        QTest::newRow("end other after start") << 3 << S << 4 << E << QStringList{"3 SoundEnd"};
    }
    void trackerTable()
    {
        QFETCH(int, lastChannel);
        QFETCH(QString, lastStatus);
        QFETCH(int, channel);
        QFETCH(QString, status);
        QFETCH(QStringList, reports);
        ChannelStateTracker t;
        // Channel 0 stands for no earlier reading, so the tracker stays as constructed. Otherwise
        // the first reading only sets the stage and its reports are ignored.
        if (lastChannel)
            t.reading(lastChannel, lastStatus);
        QStringList got;
        for (const ChannelStateTracker::Report &r : t.reading(channel, status))
            got << QStringLiteral("%1 %2").arg(r.channel).arg(r.status);
        QCOMPARE(got, reports);
        // The reading is remembered even when it reported nothing: after a start on 3 and an end
        // on 4, the last channel is 4.
        QCOMPARE(t.lastChannel(), channel);
        QCOMPARE(t.lastSoundStatus(), status);
    }

    // --- Shure ----------------------------------------------------------
    void shureAsksModelThenMute()
    {
        Fed f(kShure);
        f.protocol->connected();
        // The connection is reported at once, without waiting for the model reply.
        QCOMPARE(f.sink.take(), (QStringList{"send < GET MODEL >", "connected 1"}));
        // The model reply drives the next step. This model is asked for its mute state only; the
        // one below is first asked for its coverage mode and told the position rate.
        QCOMPARE(f.read(Shure::model("MXA310")), QStringList{"send < GET DEVICE_AUDIO_MUTE >"});
        QCOMPARE(f.read(Shure::model("MXA920")),
                 (QStringList{"send < GET AUTO_COVERAGE >", "send < SET TALKER_POSITION_RATE 100 >",
                              "send < GET DEVICE_AUDIO_MUTE >"}));
        // The cast relies on the model name given to Fed, which makes create() build this class.
        // The detected model then differs from the name it was created with.
        auto *shure = static_cast<ShureProtocol *>(f.protocol.get());
        QCOMPARE(shure->detectedModel(), QStringLiteral("Shure (MXA920)"));
    }

    void shureGates_data()
    {
        QTest::addColumn<QByteArray>("model"); // empty: none reported yet
        QTest::addColumn<QByteArray>("gate");
        QTest::addColumn<QStringList>("reports");
        // Until a model is known the number in the message is not used: a gate for 3 is reported
        // on channel 1.
        QTest::newRow("no model yet: channel 1") << QByteArray() << Shure::gate(3, "ON") << presets({"1 SoundStart"});
        // After the cut at "<" the piece reads " REP 3 ...", so the channel digit sits at index 5,
        // counting from 0.
        QTest::newRow("ceiling array: digit 5") << QByteArray("MXA310") << Shure::gate(3, "ON")
                                                << presets({"3 SoundStart"});
        QTest::newRow("off") << QByteArray("MXA310") << Shure::gate(3, "OFF") << presets({"3 SoundEnd"});
        // Neither ON nor OFF still produces a report, with an empty status; that is why the
        // expected text ends in a space.
        QTest::newRow("neither: empty status") << QByteArray("MXA310") << Shure::gate(3, "MID")
                                               << QStringList{"preset 3 "};
        // Channels outside 1 to 8 are dropped, here one just below the range and one just above.
        QTest::newRow("channel 0 dropped") << QByteArray("MXA310") << Shure::gate(0, "ON") << QStringList();
        QTest::newRow("channel 9 dropped") << QByteArray("MXA310") << Shure::gate(9, "ON") << QStringList();
        QTest::newRow("MXA920 two digits") << QByteArray("MXA920")
                                           << Shure::gate920(7, "AUTOMIX_GATE_OUT_EXT_SIG", "ON")
                                           << presets({"7 SoundStart"});
        QTest::newRow("MXA920 channel 12 dropped")
            << QByteArray("MXA920") << Shure::gate920(12, "AUTOMIX_GATE_OUT_EXT_SIG", "ON") << QStringList();
        QTest::newRow("short piece reads no channel") << QByteArray("MXA920") << QByteArray("<AUTOMXR_GATE ON") + ">"
                                                      << QStringList();
        // Only text that follows a "<" is parsed, so a message that lost its opening bracket gives
        // nothing.
        QTest::newRow("text before the first bracket") << QByteArray("MXA310")
                                                       << QByteArray("REP 3 AUTOMXR_GATE ON >") << QStringList();
        QTest::newRow("channel beyond 32 bits") << QByteArray("MXA920")
                                                << QByteArray("< REP 99999999999 AUTOMXR_GATE ON >") << QStringList();
    }
    void shureGates()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, gate);
        QFETCH(QStringList, reports);
        Fed f(kShure);
        if (!model.isEmpty())
            f.read(Shure::model(model));
        // Learning the model must not by itself report a channel.
        QCOMPARE(f.sink.only("preset"), QStringList());
        // Filtered to presets, so queries that the same read might cause do not disturb the
        // comparison.
        QCOMPARE(f.read(gate).filter(QRegularExpression("^preset")), reports);
    }

    void shureMuteAndCoverage()
    {
        Fed f(kShure);
        f.read(Shure::model("MXA310"));
        // Muting ends all channels at once and blocks the gates that follow. Unmuting reports
        // nothing itself; channels come back with their next gate message.
        QCOMPARE(f.read(Shure::mute(true)), allEnded());
        QCOMPARE(f.read(Shure::gate(2, "ON")), QStringList());
        QCOMPARE(f.read(Shure::mute(false)), QStringList());
        QCOMPARE(f.read(Shure::gate(2, "ON")), presets({"2 SoundStart"}));
        // Coverage ON: the MXA920's coverage-area keyword gates.
        f.read(Shure::model("MXA920"));
        // Switching coverage on also ends all channels, as the gates will now be recognised by
        // another keyword.
        QCOMPARE(f.read(Shure::coverage(true)), allEnded());
        auto *shure = static_cast<ShureProtocol *>(f.protocol.get());
        QCOMPARE(shure->gateKeyword(), QStringLiteral("AUTOMIX_GATE_OUT_CA"));
        QCOMPARE(f.read(Shure::gate920(4, "AUTOMIX_GATE_OUT_CA", "ON")), presets({"4 SoundStart"}));
        // With coverage off the keyword changes back, so the very gate message that worked a
        // moment ago is ignored.
        f.read(Shure::coverage(false));
        QCOMPARE(shure->gateKeyword(), QStringLiteral("AUTOMIX_GATE_OUT_EXT_SIG"));
        QCOMPARE(f.read(Shure::gate920(4, "AUTOMIX_GATE_OUT_CA", "ON")), QStringList());
        // A coverage reply cut short holds no "ON" at its fixed place.
        f.read(Shure::coverage(true));
        f.read("< REP AUTO_COVERAGE O>");
        QCOMPARE(shure->gateKeyword(), QStringLiteral("AUTOMIX_GATE_OUT_EXT_SIG"));
        f.read(Shure::mute(true));
        f.read("< REP DEVICE_AUDIO_MUTE O>");
        QCOMPARE(shure->deviceMuted(), 0);
    }

    void shureTalkerPositions_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QStringList>("acts");
        // The act carries the three coordinates first and the talker number after them. No model
        // has been reported, so positions do not depend on one.
        QTest::newRow("position") << Shure::talker(2, 100, -200, 300) << QStringList{"ptz 100 -200 300 2 1"};
        QTest::newRow("too few fields") << QByteArray("< REP TALKER_POSITIONS 1 2 >") << QStringList();
        // The fourth number is 0 although a 1 stands before the keyword: the talker number is read
        // from the fields after it.
        QTest::newRow("non-numbers read 0") << QByteArray("< REP 1 TALKER_POSITIONS a b c d >")
                                            << QStringList{"ptz 0 0 0 0 1"};
        // 4294967296 is 2 to the power of 32. Only the field that is out of range becomes 0; its
        // neighbours 6 and 7 are kept.
        QTest::newRow("beyond 32 bits read 0") << Shure::talker(1, 5, 6, 7).replace(" 5 ", " 4294967296 ")
                                               << QStringList{"ptz 0 6 7 1 1"};
    }
    void shureTalkerPositions()
    {
        QFETCH(QByteArray, report);
        QFETCH(QStringList, acts);
        Fed f(kShure);
        QCOMPARE(f.read(report), acts);
    }

    // --- Sennheiser -----------------------------------------------------
    void sennheiserSectors_data()
    {
        QTest::addColumn<int>("azimuth");
        QTest::addColumn<QStringList>("reports");
        QTest::newRow("45: channel 2") << 45 << presets({"2 SoundStart"});
        QTest::newRow("0: channel 1") << 0 << presets({"1 SoundStart"});
        QTest::newRow("359: channel 1") << 359 << presets({"1 SoundStart"});
        QTest::newRow("22 / 23 edge") << 23 << presets({"2 SoundStart"});
        QTest::newRow("337: channel 8") << 337 << presets({"8 SoundStart"});
        // An angle beyond the circle sets no channel, and with none known the level that follows
        // cannot be reported.
        QTest::newRow("400: no channel yet") << 400 << QStringList();
        // Going by its neighbours 315 would be the middle of channel 8, yet it is singled out and
        // gives no direction.
        QTest::newRow("315: no azimuth") << 315 << QStringList();
    }
    void sennheiserSectors()
    {
        QFETCH(int, azimuth);
        QFETCH(QStringList, reports);
        Fed f(kSennheiser);
        // The level of -20 is loud enough to count as sound, so the outcome depends on the
        // direction alone.
        QCOMPARE(f.read(Sennheiser::azimuth(azimuth) + Sennheiser::peak(-20)), reports);
    }

    void sennheiserPollsAndTracks()
    {
        Fed f(kSennheiser);
        f.protocol->connected();
        QCOMPARE(f.sink.take(), (QStringList{"timer 1000", "connected 1"}));
        // A tick sends both queries, direction before level, so that a level is judged with the
        // direction that came just before it.
        f.protocol->requestTick();
        QCOMPARE(f.sink.take(), (QStringList{"send " + QString(Sennheiser::azimuthQuery()),
                                             "send " + QString(Sennheiser::peakQuery())}));
        QCOMPARE(f.read(Sennheiser::peak(-10)), QStringList()); // before any azimuth
        // Together with the -50 below this fixes the threshold: -49 still counts as sound, -50 is
        // silence.
        QCOMPARE(f.read(Sennheiser::azimuth(45) + Sennheiser::peak(-49)), presets({"2 SoundStart"}));
        QCOMPARE(f.read(Sennheiser::azimuth(400) + Sennheiser::peak(-10)), QStringList()); // channel kept
        // 120 degrees lies in the sector around 135, which is channel 4, so channel 2 ends first.
        QCOMPARE(f.read(Sennheiser::azimuth(120) + Sennheiser::peak(-10)), presets({"2 SoundEnd", "4 SoundStart"}));
        QCOMPARE(f.read(Sennheiser::peak(-50)), presets({"4 SoundEnd"}));
        QCOMPARE(f.read(Sennheiser::peak(-50)), QStringList());
        // A line without its separator waits; no separator at all: nothing.
        QCOMPARE(f.read(Sennheiser::peak(-10).chopped(2)), QStringList());
        // Completes the line held back by the read before. Channel 4 starts, which shows that the
        // direction was remembered through the silence.
        QCOMPARE(f.read("\r\n"), presets({"4 SoundStart"}));
        // Bytes after a zero byte are not part of the read.
        QCOMPARE(f.read(Sennheiser::peak(-60) + '\0' + Sennheiser::peak(-10)), presets({"4 SoundEnd"}));
    }

    // --- Yamaha ---------------------------------------------------------
    void yamahaHandshake_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("polls");
        QTest::newRow("RM-CG") << "Yamaha RM-CG" << QByteArray("RM-CG") << true
                               << QStringList{"send mtrstart RM:BeamDirection 1000\n", "send mtrstart RM:OutputPort 1000\n"};
        QTest::newRow("RM-TT") << "Yamaha RM-TT" << QByteArray("RM-TT") << true
                               << QStringList{"send mtrstart RM:OutputPort 1000\n"};
        QTest::newRow("RM-CR") << "Yamaha RM-CR" << QByteArray("RM-CR") << true
                               << QStringList{"send mtrstart RM:InputPort 1000\n"};
        QTest::newRow("RM-W") << "Yamaha RM-W Series" << QByteArray("RM-WAP-8") << true
                              << QStringList{"send mtrstart RM:OutputPort 1000\n"};
        QTest::newRow("RM-CG meets RM-TT") << "Yamaha RM-CG" << QByteArray("RM-TT") << false << QStringList();
        // The series accepts longer names such as RM-WAP-8 but not the bare prefix.
        QTest::newRow("RM-W meets RM-W") << "Yamaha RM-W Series" << QByteArray("RM-W") << false << QStringList();
    }
    void yamahaHandshake()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, name);
        QFETCH(bool, accepted);
        QFETCH(QStringList, polls);
        Fed f(model);
        f.protocol->connected();
        QCOMPARE(f.sink.take(), QStringList{"send devstatus runmode\n"});
        // The run mode reply releases 17 queries in one go: the name, then the peripheral
        // addresses 1 to 16.
        QStringList asks{"send devinfo devicename\n"};
        for (int i = 1; i <= 16; ++i)
            asks << QStringLiteral("send event rm:getperipheralipaddress %1\n").arg(i);
        QCOMPARE(f.read(Yamaha::runmode()), asks);
        const QStringList answer = accepted ? QStringList{"timer 10000", "connected 1"} : QStringList{"drop"};
        QCOMPARE(f.read(Yamaha::deviceName(name)), answer);
        if (accepted) {
            // Ticked only when accepted, since a refused device has been dropped and has no polls
            // to compare.
            f.protocol->requestTick();
            QCOMPARE(f.sink.take(), polls);
        }
    }

    void yamahaBeamAndLevels()
    {
        Fed f(QStringLiteral("Yamaha RM-CG"));
        // The beam field holds half the angle in hex: 0x2D is 45, so 90 degrees and channel 3.
        // Below, 0x3C is 60, so 120 degrees and channel 4.
        QCOMPARE(f.read(Yamaha::beam(0x2D) + Yamaha::output(Yamaha::raw(-30))), presets({"3 SoundStart"}));
        QCOMPARE(f.read(Yamaha::beam(0x3C) + Yamaha::output(Yamaha::raw(-30))), presets({"3 SoundEnd", "4 SoundStart"}));
        // A level of 0 ends the read, even before lines that would report.
        QCOMPARE(f.read(Yamaha::output(0) + Yamaha::beam(0x00) + Yamaha::output(Yamaha::raw(-30))), QStringList());
        QCOMPARE(f.read(Yamaha::output(Yamaha::raw(-80))), presets({"4 SoundEnd"}));
        // The last line without its line feed is kept for the next read.
        QCOMPARE(f.read(Yamaha::output(Yamaha::raw(-10)).chopped(1)), QStringList());
        // The line feed completes the kept line. That it starts channel 4 also shows that the beam
        // line for 0 degrees, which followed the zero level, was never read; otherwise this would
        // be channel 1.
        QCOMPARE(f.read("\n"), presets({"4 SoundStart"}));
    }

    // A beam field far past 359 degrees (or below 0) is no direction: the
    // channel stays where it was.
    void yamahaBeamOutsideTheCircle()
    {
        Fed f(QStringLiteral("Yamaha RM-CG"));
        QCOMPARE(f.read(Yamaha::beam(0x2D) + Yamaha::output(Yamaha::raw(-30))), presets({"3 SoundStart"}));
        // B4 is 180, which doubles to 360, the first value outside the circle. Doubling either of
        // the other two would overflow 32 bits. The silence and sound that follow make the
        // protocol name its channel again, and it must still be 3.
        for (const QByteArray &half : {QByteArray("B4"), QByteArray("77777777"), QByteArray("-80000000")})
            QCOMPARE(f.read("NOTIFY mtr RM:BeamDirection raw " + half + " 00 00\n" + Yamaha::output(Yamaha::raw(-80))
                            + Yamaha::output(Yamaha::raw(-30))),
                     presets({"3 SoundEnd", "3 SoundStart"}));
    }

    void yamahaSingleChannel()
    {
        // This model has one channel: the beam of 120 degrees, channel 4 on the model above, is
        // ignored.
        Fed f(QStringLiteral("Yamaha RM-TT"));
        QCOMPARE(f.read(Yamaha::beam(0x3C) + Yamaha::output(Yamaha::raw(-20))), presets({"1 SoundStart"}));
        QCOMPARE(f.read(Yamaha::output(Yamaha::raw(-60))), presets({"1 SoundEnd"}));
    }

    void yamahaPerChannel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("reports");
        // Zero levels are skipped before the channels are numbered: 5A stands second in the line
        // but is reported as channel 1, and 30 as channel 2.
        QTest::newRow("RM-CR skips zero levels") << "Yamaha RM-CR" << Yamaha::inputs({0, 0x5A, 0x30})
                                                 << presets({"1 SoundStart", "2 SoundEnd"});
        // Nine levels go in and eight reports come out, so the ninth is dropped. A channel's first
        // level is reported even when it is silent, unlike with the single-talker tracker.
        QTest::newRow("RM-W eight levels")
            << "Yamaha RM-W Series" << Yamaha::outputs({0x5A, 0x30, 0x30, 0x5A, 0x30, 0x30, 0x30, 0x7E, 0x7E})
            << presets({"1 SoundStart", "2 SoundEnd", "3 SoundEnd", "4 SoundStart", "5 SoundEnd", "6 SoundEnd",
                        "7 SoundEnd", "8 SoundStart"});
        // The unreadable field keeps its place as a silent channel 1, so 7E remains channel 2.
        QTest::newRow("RM-W non-number reads -126")
            << "Yamaha RM-W Series" << QByteArray("NOTIFY mtr RM:OutputPort level zz 7E\n")
            << presets({"1 SoundEnd", "2 SoundStart"});
        QTest::newRow("RM-W short line") << "Yamaha RM-W Series" << QByteArray("NOTIFY OutputPort\n")
                                         << presets({"1 SoundEnd"});
        // The lowest 32-bit value gives an end and the highest gives a start, so neither wraps
        // round to the other side of the threshold.
        QTest::newRow("RM-W levels at the ends of 32 bits read as silence")
            << "Yamaha RM-W Series" << QByteArray("NOTIFY mtr RM:OutputPort level -80000000 7FFFFFFF 7E\n")
            << presets({"1 SoundEnd", "2 SoundStart", "3 SoundStart"});
    }
    void yamahaPerChannel()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, line);
        QFETCH(QStringList, reports);
        Fed f(model);
        // The first pass reports each channel; the second has to be quiet, because state is kept
        // per channel and only changes are reported.
        QCOMPARE(f.read(line), reports);
        // The same levels again change nothing.
        QCOMPARE(f.read(line), QStringList());
    }

    // Addresses are stored at the peripheral's number minus 1, in 16 slots. Number 17 has no slot,
    // and a reply without an address (3) or without its closing quote (4) leaves the slot empty.
    void yamahaPeripherals()
    {
        Fed f(QStringLiteral("Yamaha RM-W Series"));
        f.read(Yamaha::peripheral(1, "192.168.0.11") + Yamaha::peripheral(16, "192.168.0.26")
               + Yamaha::peripheral(17, "192.168.0.27") + "OK event rm:getperipheralipaddress 3 \"3\"\n"
               + "OK event rm:getperipheralipaddress 4 \"4:192.168.0.14\n");
        // Empty slots stay in the list, so that an index always stands for the same peripheral.
        QStringList expected;
        for (int i = 0; i < 16; ++i)
            expected << QString();
        expected[0] = "192.168.0.11";
        expected[15] = "192.168.0.26";
        QCOMPARE(f.protocol->channelInfo(), expected);
    }

    // --- ClearOne -------------------------------------------------------
    void clearOneLogsInAndSubscribes()
    {
        Fed f(QStringLiteral("BMA360"), "admin", "s3cret");
        f.protocol->connected();
        // Nothing is sent or reported yet: the device speaks first, and the connection counts only
        // once the login is through.
        QCOMPARE(f.sink.take(), QStringList());
        // The login goes one step per read. Both prompts are present, but only the user name is
        // sent; the password waits for its own prompt.
        QCOMPARE(f.read("Username: Password:"), QStringList{"send admin\r\n"});
        QCOMPARE(f.read("Password:"), QStringList{"send s3cret\r\n"});
        // This read does not complete the login; the next one, which ends in the prompt, does.
        QCOMPARE(f.read("=> BOX"), QStringList());
        QCOMPARE(f.read("Welcome" + ClearOne::prompt()), (QStringList{"send BOX * UNIT MODEL \r\n", "connected 1"}));
        // Logged in: the prompt is a separator now.
        QCOMPARE(f.read(ClearOne::prompt()), QStringList());
        // A unit of another model is ignored, so the label queries go out only once the wanted
        // processor has answered.
        QCOMPARE(f.read(ClearOne::reply("BOX 128V_1 UNIT MODEL OTHER")), QStringList());
        QStringList labels;
        // Padding i to two digits behind a fixed 1 gives the channels 101 to 110.
        for (int i = 1; i <= 10; ++i)
            labels << QStringLiteral("send EP BMA360 1%1 LEVEL LABEL\r\n").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(f.read(ClearOne::reply("BOX 128V_1 UNIT MODEL " + ClearOneProtocol::processorModel().toUtf8())),
                 labels);
        // The label found on channel 110 leads to the mute query. Only an unmuted answer (0)
        // starts the beam reports; a muted one (1) sends nothing.
        QCOMPARE(f.read(ClearOne::reply("EP BMA360 110 LEVEL LABEL Beams")),
                 QStringList{"send EP BMA_360_128V_1_01 LEVEL MUTE\r\n"});
        QCOMPARE(f.read(ClearOne::reply("EP BMA_360_128V_1_01 LEVEL MUTE 1")), QStringList());
        QCOMPARE(f.read(ClearOne::reply("EP BMA_360_128V_1_01 LEVEL MUTE 0")),
                 (QStringList{"send BEAM * 30 1\r\n", "timer 30000"}));
        // The tick repeats the subscription, so the reports go on after the first request.
        f.protocol->requestTick();
        QCOMPARE(f.sink.take(), QStringList{"send BEAM * 30 1\r\n"});
    }

    void clearOneBeams_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QStringList>("reports");
        QStringList beam1 = allEnded();
        // List index 0 is channel 1, so this replaces the end of beam 1 by a start; index 7 below
        // is beam 8.
        beam1[0] = "preset 1 SoundStart";
        QStringList beam8 = allEnded();
        beam8[7] = "preset 8 SoundStart";
        // The digits count from the right: the last one is beam 1 and the first of the eight is
        // beam 8.
        QTest::newRow("beam 1") << ClearOne::beamReport("00000001") << beam1;
        QTest::newRow("beam 8") << ClearOne::beamReport("10000000") << beam8;
        QTest::newRow("none") << ClearOne::beamReport("00000000") << allEnded();
        // Field 6, counting from 0, has its full twelve digits here, but there is one field more
        // than in the next row.
        QTest::newRow("ten fields") << QByteArray("BEAMREPORT BMA_360_128V_1_01 30 1 0 0 000000000001 0 0 0")
                                    << QStringList();
        // Nine fields, but only eleven digits in field 6.
        QTest::newRow("short field 6") << QByteArray("BEAMREPORT BMA_360_128V_1_01 30 1 0 0 00000000001 0 0")
                                       << QStringList();
        // Split at single spaces this also has nine fields with twelve digits at index 6; most of
        // the others are empty.
        QTest::newRow("short report") << QByteArray("BEAMREPORT      000000000001  ") << QStringList();
    }
    void clearOneBeams()
    {
        QFETCH(QByteArray, report);
        QFETCH(QStringList, reports);
        Fed f(QStringLiteral("BMA360"));
        // Marks the link as logged in, so the bytes are read as reports and the login dialogue can
        // be left out.
        f.sink.connected = true;
        QCOMPARE(f.read(report), reports);
        // Every report reports all beams again.
        QCOMPARE(f.read(report), reports);
    }

    // --- Audio-Technica -------------------------------------------------
    void audioTechnicaControl()
    {
        Fed f(QStringLiteral("ATND1061"));
        f.protocol->connected();
        // As with the first protocol above, the connection is reported without waiting for a
        // reply. The firmware reply then triggers the network query, and the network reply starts
        // the listener.
        QCOMPARE(f.sink.take(), (QStringList{"send g_firmware_version O 0000 00 NC \r", "connected 1"}));
        QCOMPARE(f.read(AudioTechnica::firmware()), QStringList{"send g_network O 0000 00 NC \r"});
        // A network reply with too few values is ignored and starts no listener.
        QCOMPARE(f.read("g_network O 0000 00 1,2,3 NC \r"), QStringList());
        QCOMPARE(f.read(AudioTechnica::network("239.1.2.3", 17500)), QStringList{"listen 239.1.2.3:17500"});
        // Joined: a new reply only updates the group.
        QCOMPARE(f.read(AudioTechnica::network("239.1.2.4", 17501)), QStringList());
        auto *at = static_cast<AudioTechnicaProtocol *>(f.protocol.get());
        QCOMPARE(at->multicastAddress(), QStringLiteral("239.1.2.4"));
        QCOMPARE(at->multicastPort(), 17501);
        // While the listener runs the tick has nothing to do.
        f.protocol->reconnectTick();
        QCOMPARE(f.sink.take(), QStringList());
        // After a listener failure the tick asks again and the reply starts a new one.
        f.sink.listening = false;
        f.protocol->reconnectTick();
        QCOMPARE(f.sink.take(), QStringList{"send g_network O 0000 00 NC \r"});
        QCOMPARE(f.read(AudioTechnica::network("239.1.2.3", 17500)), QStringList{"listen 239.1.2.3:17500"});
    }

    void audioTechnicaNotices_data()
    {
        QTest::addColumn<QList<QByteArray>>("notices");
        QTest::addColumn<QStringList>("reports");
        QTest::newRow("talker moves") << QList<QByteArray>{AudioTechnica::notice(1, 3), AudioTechnica::notice(1, 5)}
                                      << presets({"3 SoundStart", "3 SoundEnd", "5 SoundStart"});
        QTest::newRow("same talker") << QList<QByteArray>{AudioTechnica::notice(1, 3), AudioTechnica::notice(1, 3)}
                                     << presets({"3 SoundStart"});
        // Single misses are tolerated so that a short pause does not end the talker; only the
        // third in a row does.
        QTest::newRow("two misses keep it")
            << QList<QByteArray>{AudioTechnica::notice(1, 5), AudioTechnica::notice(0, 5), AudioTechnica::notice(0, 5)}
            << presets({"5 SoundStart"});
        QTest::newRow("third miss ends it")
            << QList<QByteArray>{AudioTechnica::notice(1, 5), AudioTechnica::notice(0, 5), AudioTechnica::notice(0, 5),
                                 AudioTechnica::notice(0, 5)}
            << presets({"5 SoundStart", "5 SoundEnd"});
        // A camera number above 8 counts as a miss even though the notice says someone is talking.
        QTest::newRow("camera 9 is a miss")
            << QList<QByteArray>{AudioTechnica::notice(1, 5), AudioTechnica::notice(1, 9), AudioTechnica::notice(1, 9),
                                 AudioTechnica::notice(1, 9)}
            << presets({"5 SoundStart", "5 SoundEnd"});
        // Four misses in all, but never three in a row, because the talker in between sets the
        // count back to 0.
        QTest::newRow("a talker resets the misses")
            << QList<QByteArray>{AudioTechnica::notice(1, 5), AudioTechnica::notice(0, 5), AudioTechnica::notice(0, 5),
                                 AudioTechnica::notice(1, 5), AudioTechnica::notice(0, 5), AudioTechnica::notice(0, 5)}
            << presets({"5 SoundStart"});
        // A datagram that begins with a separator is ignored as a whole, including the valid
        // notice after it.
        QTest::newRow("empty first piece") << QList<QByteArray>{" \r" + AudioTechnica::notice(1, 3)} << QStringList();
        QTest::newRow("four values") << QList<QByteArray>{"MD camera_control_notice O 0000 00 1,2,90,3 NC \r"}
                                     << QStringList();
        // Each notice in a datagram is handled in turn, so the change from 2 to 6 reports the end
        // of 2 as well.
        QTest::newRow("two in one datagram")
            << QList<QByteArray>{AudioTechnica::notice(1, 2) + AudioTechnica::notice(1, 6)}
            << presets({"2 SoundStart", "2 SoundEnd", "6 SoundStart"});
    }
    void audioTechnicaNotices()
    {
        QFETCH(QList<QByteArray>, notices);
        QFETCH(QStringList, reports);
        Fed f(QStringLiteral("ATND1061"));
        // Notices arrive as whole datagrams through their own entry point and not through read(),
        // so no tail is carried from one to the next.
        for (const QByteArray &n : notices)
            f.protocol->notice(QString::fromUtf8(n));
        QCOMPARE(f.sink.only("preset"), reports);
    }

    // --- Nureva ---------------------------------------------------------
    void nurevaRequests()
    {
        Fed f(QStringLiteral("nureva HDL300"));
        auto *nureva = static_cast<NurevaProtocol *>(f.protocol.get());
        // The request id is the clock's value written as a string; a fixed clock makes the whole
        // text predictable.
        nureva->setClock([] { return qint64(1700000000123); });
        f.protocol->connected();
        // The greeting and the timer come from connecting, the location request from this tick.
        // Connecting itself reports no connected state here.
        f.protocol->requestTick();
        QCOMPARE(f.sink.take(),
                 (QStringList{"text {\"clientId\":\"Zolt\",\"request\":\"v1/devices/info\",\"requestId\":\"1700000000123\"}",
                              "timer 1000",
                              "text {\"clientId\":\"Zolt\",\"request\":\"v1/devices/audioLocation\",\"requestId\":"
                              "\"1700000000123\"}"}));
    }

    void nurevaDirections_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("reports");
        // The same loud direction twice gives one start, as only changes are reported.
        QTest::newRow("0 loud: channel 5") << QStringList{Nureva::audioLocation(0, 60), Nureva::audioLocation(0, 60)}
                                           << presets({"5 SoundStart"});
        // 60 counts as sound and 50 as silence, so the level has to be above 50.
        QTest::newRow("power 50 is silence") << QStringList{Nureva::audioLocation(0, 60), Nureva::audioLocation(0, 50)}
                                             << presets({"5 SoundStart", "5 SoundEnd"});
        // Channel 5 is what azimuth 0 gives. Seeing it for a fraction, and below for a number
        // beyond 32 bits and for a string, shows that each of them was read as 0.
        QTest::newRow("52.5 reads 0") << QStringList{Nureva::audioLocation(52.5, 60)} << presets({"5 SoundStart"});
        // The -80 in the middle is outside the channels and changes nothing. Channel 1 is still
        // sounding, so the second -70 reports no new start.
        QTest::newRow("-80: none, state kept")
            << QStringList{Nureva::audioLocation(-70, 60), Nureva::audioLocation(-80, 60), Nureva::audioLocation(-70, 60)}
            << presets({"1 SoundStart"});
        QTest::newRow("90: channel 8") << QStringList{Nureva::audioLocation(90, 99)} << presets({"8 SoundStart"});
        QTest::newRow("-52 / -53 edge") << QStringList{Nureva::audioLocation(-53, 99), Nureva::audioLocation(-52, 99)}
                                        << presets({"1 SoundStart", "1 SoundEnd", "2 SoundStart"});
        QTest::newRow("beyond 32 bits reads 0") << QStringList{Nureva::audioLocation(4294967296.0, 99)}
                                                << presets({"5 SoundStart"});
        QTest::newRow("string azimuth reads 0") << QStringList{Nureva::audioLocation("90", 99)}
                                                << presets({"5 SoundStart"});
        QTest::newRow("not JSON") << QStringList{"{\"request\":\"v1/devices/audioLocation\""} << QStringList();
        // The body would be loud enough to report, but the request name is not the location
        // request, so it is ignored.
        QTest::newRow("greeting reply") << QStringList{"{\"request\":\"v1/devices/info\",\"body\":{\"azimuth\":0,"
                                                       "\"powerLevel\":90}}"}
                                        << QStringList();
    }
    void nurevaDirections()
    {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, reports);
        Fed f(QStringLiteral("nureva HDL300"));
        for (const QString &m : messages)
            f.protocol->message(m);
        QCOMPARE(f.sink.take(), reports);
    }

    // --- HALO80 ---------------------------------------------------------
    void halo80Loudest_data()
    {
        // A unit is three coordinates and a level. Only negative levels compete, and the one
        // nearest to 0 wins; 0 and positive levels count as silence. The report gives the winner's
        // coordinates, then 1, then its number counted from 1.
        QTest::addColumn<QVector<Halo80::Unit>>("units");
        QTest::addColumn<QString>("report");
        // Of -30, 99, -20 and 0 only the first and third are real levels. -20 is the louder, so
        // the unit at index 2 is reported as 3.
        QTest::newRow("units 0 and 2: unit 3")
            << QVector<Halo80::Unit>{{10, 20, 30, -30}, {0, 0, 0, 99}, {40, 50, 60, -20}, {0, 0, 0, 0}}
            << "ptz 40 50 60 1 3";
        QTest::newRow("tie: lower unit")
            << QVector<Halo80::Unit>{{0, 0, 0, 0}, {1, 2, 3, -20}, {4, 5, 6, -20}, {0, 0, 0, 0}} << "ptz 1 2 3 1 2";
        // Silence everywhere still gives a report, and the tie goes to the lowest unit.
        QTest::newRow("all silent: unit 1")
            << QVector<Halo80::Unit>{{0, 0, 0, 10}, {0, 0, 0, 20}, {0, 0, 0, 30}, {0, 0, 0, 40}} << "ptz 0 0 0 1 1";
        // A level of -250 does not beat a silent unit, so unit 1 is reported and not the 7 of unit
        // 2.
        QTest::newRow("missing units are silent") << QVector<Halo80::Unit>{{0, 0, 0, 0}, {7, 0, 0, -250}}
                                                  << "ptz 0 0 0 1 1";
    }
    void halo80Loudest()
    {
        QFETCH(QVector<Halo80::Unit>, units);
        QFETCH(QString, report);
        Fed ws(QStringLiteral("HALO80"));
        ws.protocol->message(Halo80::report(units));
        QCOMPARE(ws.sink.take(), QStringList{report});
        // A second protocol, so that the USB form is judged without state from the message form.
        // Both must give the same report.
        Fed usb(QStringLiteral("HALO80"));
        usb.protocol->coordinates(Halo80::usb(units));
        QCOMPARE(usb.sink.take(), QStringList{report});
    }

    void halo80SubscribesAndTracks()
    {
        Fed f(QStringLiteral("HALO80"));
        f.protocol->connected();
        QCOMPARE(f.sink.take(), QStringList{"text {\"data\":{\"name\":\"name\"},\"method\":\"subscriber\"}"});
        f.protocol->message(Halo80::tracking("2"));
        // The number sent as a string is passed on twice: as the tracking value and as the enabled
        // state.
        QCOMPARE(f.sink.take(), (QStringList{"tracking 2", "enabled 2"}));
        f.protocol->message(Halo80::report({{1, 1, 1, 1}}));
        QCOMPARE(f.sink.take(), QStringList{"ptz 1 1 1 1 1"});
        // A number, not a string: reads 0 and stops the reports.
        f.protocol->message(Halo80::tracking(1));
        QCOMPARE(f.sink.take(), (QStringList{"tracking 0", "enabled 0"}));
        f.protocol->message(Halo80::report({{1, 1, 1, 1}}));
        // With tracking at 0 the stop message is held back as well, not just the positions.
        f.protocol->message("{\"value\":\"stop\"}");
        QCOMPARE(f.sink.take(), QStringList());
        f.protocol->message(Halo80::tracking("1"));
        // Discards the acts of switching tracking on again.
        f.sink.take();
        f.protocol->message("{\"value\":\"stop\"}");
        // On this path plain text is ignored; only the JSON stop above accounts for the single
        // voicestop.
        f.protocol->message("stop, not JSON");
        QCOMPARE(f.sink.take(), QStringList{"voicestop"});
        // Over USB any text with "stop" ends speech; the tracking notice is no report.
        f.protocol->coordinates("stop, not JSON");
        f.protocol->coordinates("ado_3d_tracking_en:0");
        QCOMPARE(f.sink.take(), QStringList{"voicestop"});
    }

    // --- names outside the table ---------------------------------------
    void unknownModelParsesNothing_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("unknown") << "Acme Mic";
        QTest::newRow("detected-only Shure name") << "Shure (MXA920)";
        QTest::newRow("other case") << "bma360";
    }
    void unknownModelParsesNothing()
    {
        QFETCH(QString, model);
        // create() also returns a working object for names it does not know. Such a protocol
        // reports the connection but sends nothing, parses nothing and ignores ticks.
        Fed f(model);
        f.protocol->connected();
        QCOMPARE(f.sink.take(), QStringList{"connected 1"});
        // Joins messages of several vendors, so that falling back to one of their parsers would
        // show up as an act.
        f.protocol->read(Shure::gate(1, "ON") + Sennheiser::azimuth(45) + Sennheiser::peak(0) + "Username:");
        f.protocol->requestTick();
        QCOMPARE(f.sink.take(), QStringList());
        // A name that is not in the table still gets a port, 45; the lookup is case-sensitive, as
        // the last row shows.
        QCOMPARE(MicrophoneModels::find(model).port, quint16(45));
    }
};

ORBICON_TEST_MAIN(TestMicProtocols)
#include "tst_micprotocols.moc"
