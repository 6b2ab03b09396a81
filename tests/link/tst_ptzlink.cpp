/*
 * Drives a PTZLink engine through its slots and checks what comes out, for two kinds of input:
 * sound on numbered microphone channels, which recalls camera presets, and talker positions, which
 * steer a camera. A test typically builds an engine with make, feeds it reports, steps clockMs by
 * hand and calls onCheckLockGoPreset, the tick that hands a due move to the signal spies. Hub
 * answers are changed after make, because make creates a new hub with default answers. The return
 * timer, the usage events and the simulated network camera are waited for in real time on the Qt
 * event loop, independent of the stepped clock.
 */
#include "TestMain.h"

#include "DBTool.h"
#include "MicrophoneConnectionManager.h"
#include "MicrophoneModels.h"
#include "PTZLink.h"
#include "PTZLinkHub.h"
#include "SimNetworkCamera.h"
#include "UsageCollector.h"

#include <QDateTime>
#include <QDir>
#include <QPoint>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <climits>
#include <cmath>

// The link engine with a recording hub and a stepped clock; the microphone
// reports are the connections' signals, delivered to the engine's slots.

Q_DECLARE_METATYPE(MicPoint)

namespace {

// A loopback address that makeLink gives to every link it builds. A test that needs a second
// microphone overwrites MicrophoneIP afterwards, for example with 127.0.0.252.
const QString kMic = QStringLiteral("127.0.0.251");

// Answers the engine's questions from plain fields, so a test can change an answer between two
// reports. It is a QObject because it also owns the engine as its child.
class RecordingHub : public QObject, public PTZLinkHub
{
public:
    // These three defaults let steering through. Setting framing to 1 or video to false makes the
    // engine refuse a single-camera report, and level picks how far a talker must move to count as
    // moved.
    int framing = 0;
    int level = 2;
    bool video = true;
    mutable QStringList asked;
    int getFramingState(const QString &id) const override { asked << "framing " + id; return framing; }
    int getTrackingSpeedLevel(const QString &id) const override { asked << "level " + id; return level; }
    bool getVideoUsed(const QString &id) const override { asked << "video " + id; return video; }
    // The id is part of the answer, so usageEvents can tell from the text which camera the engine
    // asked about.
    QString getDeviceType(const QString &id) const override { return "TYPE-" + id; }
    QString getFwVersion(const QString &id) const override { return "FW-" + id; }
};

// The trigger argument is an index into the model's delays, not a time: 0 means 500 ms for Shure.
// The return time is in seconds, so 2 gives a timer of 2000 ms. Presets are listed by channel from
// channel 1, with 0 for a channel without a preset, and each is sent out as one less than stored:
// 4 goes out as 3.
Link makeLink(const QString &id, const QString &camera, const QString &model, int trigger, int returnTime,
              QList<int> presets)
{
    Link l;
    l.ID = id;
    l.CameraID = camera;
    l.MicrophoneIP = kMic;
    l.MicrophoneModel = model;
    l.LinkName = model;
    l.LinkType = QStringLiteral("USB");
    l.PresetTriggerTime = trigger;
    l.ReturnToPreset0Time = returnTime;
    // Both limits are needed: values beyond kChannels would be written past the array, and a list
    // that is shorter leaves the remaining channels as Link initialises them.
    for (int i = 0; i < presets.size() && i < Link::kChannels; ++i)
        l.Presets[i] = presets[i];
    l.LinkEnable = 1;
    return l;
}

// A steering link rather than a channel link: it has no presets and no CameraID, so moves and
// returns are addressed to SelectedCamera, SN47. With the default trigger index 1, the tests step
// the clock 1001 ms before they expect a move.
Link halo80(int groupView, int trigger = 1)
{
    Link l = makeLink("H", "", "HALO80", trigger, 0, {});
    l.SelectedCamera = QStringLiteral("SN47");
    l.MainRefMic = 1;
    l.GroupView = groupView;
    return l;
}

// Copies a spy's record into one list of argument lists, so a single comparison covers the number
// of emissions, their order and their arguments.
QList<QVariantList> calls(const QSignalSpy &spy)
{
    QList<QVariantList> out;
    for (const QList<QVariant> &c : spy)
        out << c;
    return out;
}

} // namespace

// Qt Test pairs each function with its _data function and runs init and cleanup around every row,
// so each row has an engine of its own. The object itself is shared, and clockMs runs on from row
// to row; that is why times are stepped relative to the current value and never compared with the
// starting one.
class TestPTZLink : public QObject
{
    Q_OBJECT

    qint64 clockMs = 1700000000000;
    // Owns the engine through the QObject parent relation. The engine pointer below is only a
    // borrowed one and dangles as soon as this hub is replaced or reset.
    std::unique_ptr<RecordingHub> hub;
    PTZLink *engine = nullptr;

    // Must run before any use of engine. The new hub starts with its default answers, so settings
    // made on an earlier hub are lost.
    void make(const QList<Link> &links)
    {
        hub = std::make_unique<RecordingHub>();
        // The clock is read through this object, so adding to clockMs changes the engine's time at
        // once, without waiting.
        engine = new PTZLink(hub.get(), DBTool::instance(), [this] { return clockMs; });
        // With the ticker stopped, ticks come from the tests' own calls. Otherwise a test that
        // spins the event loop could see additional triggers, and the counts would depend on how
        // long it ran.
        engine->lockTicker()->stop();
        engine->UpdatePTZLink(links);
    }

    // Sends a position from speakerphone unit 1 at kMic. Areas are counted from 1. Tests that need
    // another unit call the slot directly.
    void report(int x, int y, int z, int area = 1)
    {
        engine->onTriggerGoPTZ(kMic, x, y, z, area, 1);
    }

private slots:
    // Makes sure the folder of the store's file exists before an engine is given the store. mkpath
    // also succeeds when the folder is already there, so repeating it before each row does no
    // harm.
    void init()
    {
        QDir().mkpath(QFileInfo(DBTool::databasePath()).absolutePath());
    }

    // Runs even when a failed check has left the test function early, so an engine does not
    // outlive its row.
    void cleanup()
    {
        hub.reset(); // the engine is its child
        engine = nullptr;
    }

    // The delay for an index depends on the model: index 0 is 500 ms for Shure but 0 for HALO80.
    // An index outside the model's table, such as -1 or 6 for Shure or 3 for HALO80, gives 0
    // rather than an error.
    void triggerDelays_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("delay");
        QTest::newRow("Shure 0") << "Shure" << 0 << 500;
        QTest::newRow("Shure 1") << "Shure" << 1 << 1000;
        QTest::newRow("Shure 5") << "Shure" << 5 << 5000;
        QTest::newRow("Shure 6") << "Shure" << 6 << 0;
        QTest::newRow("Shure -1") << "Shure" << -1 << 0;
        QTest::newRow("HALO80 0") << "HALO80" << 0 << 0;
        QTest::newRow("HALO80 2") << "HALO80" << 2 << 2000;
        QTest::newRow("HALO80 3") << "HALO80" << 3 << 0;
    }

    // A channel triggers on the first tick past its link's delay, not before.
    void triggerDelays()
    {
        QFETCH(QString, model);
        QFETCH(int, index);
        QFETCH(int, delay);
        // HALO80 is steered by positions instead of channels, so its delays are read straight from
        // the lookup function.
        if (model == "HALO80")
            QCOMPARE(PTZLink::triggerDelayMs(model, index), delay);
        else {
            // Channel 2 holds preset 4, which is expected to go out as 3.
            make({makeLink("L1", "CAM1", model, index, 0, {0, 4})});
            QSignalSpy spy(engine, &PTZLink::PTZLinkTriggerGoPreset);
            engine->onTriggerGoPreset(kMic, model, 2, "SoundStart");
            // The comparison is strict. For Shure index 0 the tick at exactly 500 ms sends nothing
            // and the one at 501 ms triggers; with a delay of 0 the channel still needs 1 ms to
            // pass.
            clockMs += delay;
            engine->onCheckLockGoPreset();
            QCOMPARE(spy.count(), 0);
            clockMs += 1;
            engine->onCheckLockGoPreset();
            QCOMPARE(calls(spy), (QList<QVariantList>{{3, "CAM1"}}));
            // It repeats on every tick while the channel stays active.
            engine->onCheckLockGoPreset();
            // The clock has not moved since the previous tick, so the repeat depends on the tick
            // alone and not on a further delay.
            QCOMPARE(spy.count(), 2);
        }
    }

    // The links these rows run against are built in triggerChoice: Shure channels 1 to 3 hold
    // presets 0, 4 and 7 on CAM1, and Sennheiser channel 1 holds preset 2 on CAM2.
    void triggerChoice_data()
    {
        QTest::addColumn<QStringList>("events"); // "link-model channel start|end at-ms"
        QTest::addColumn<QList<QVariantList>>("expected");
        QTest::newRow("channel without preset") << QStringList{"Shure 1 SoundStart 0"} << QList<QVariantList>();
        // At the tick both channels are past their 500 ms. Channel 3 started 100 ms before channel
        // 2, so its preset 7 goes out, as 6, although channel 2 comes first by number.
        QTest::newRow("earlier channel wins")
            << QStringList{"Shure 3 SoundStart 0", "Shure 2 SoundStart 100"} << QList<QVariantList>{{6, "CAM1"}};
        // With equal start times the order of the link list decides: L1 stands before L2, so
        // preset 4 goes out as 3.
        QTest::newRow("equal times: first link")
            << QStringList{"Shure 2 SoundStart 0", "Sennheiser 1 SoundStart 0"} << QList<QVariantList>{{3, "CAM1"}};
        QTest::newRow("second camera's link")
            << QStringList{"Sennheiser 1 SoundStart 0", "Shure 2 SoundStart 300"} << QList<QVariantList>{{1, "CAM2"}};
        // The end at 400 ms comes before the 500 ms delay is over, so the channel is no longer
        // active when the tick looks at it.
        QTest::newRow("ended before its delay")
            << QStringList{"Shure 2 SoundStart 0", "Shure 2 SoundEnd 400"} << QList<QVariantList>();
        QTest::newRow("other status ignored") << QStringList{"Shure 2 Loud 0"} << QList<QVariantList>();
        QTest::newRow("channel 9 ignored") << QStringList{"Shure 9 SoundStart 0"} << QList<QVariantList>();
        // A Yamaha link with a preset on channel 2 does stand at this address, but triggerChoice
        // builds it with LinkEnable 0, so its events start nothing.
        QTest::newRow("other model at the address")
            << QStringList{"Yamaha 2 SoundStart 0"} << QList<QVariantList>();
    }

    void triggerChoice()
    {
        QFETCH(QStringList, events);
        QFETCH(QList<QVariantList>, expected);
        Link disabled = makeLink("L3", "CAM3", "Yamaha", 0, 0, {1, 1});
        disabled.LinkEnable = 0;
        make({makeLink("L1", "CAM1", "Shure", 0, 0, {0, 4, 7}), makeLink("L2", "CAM2", "Sennheiser", 0, 0, {2}),
              disabled});
        QSignalSpy spy(engine, &PTZLink::PTZLinkTriggerGoPreset);
        const qint64 start = clockMs;
        for (const QString &e : events) {
            const QStringList f = e.split(' ');
            // Event times are offsets from the start of the row, not from the event before.
            clockMs = start + f[3].toInt();
            engine->onTriggerGoPreset(kMic, f[0], f[1].toInt(), f[2]);
        }
        // By now even the latest start, at 300 ms, is 700 ms old, so each channel still active is
        // past its 500 ms delay and only the choice between them is tested.
        clockMs = start + 1000;
        engine->onCheckLockGoPreset();
        QCOMPARE(calls(spy), expected);
    }

    // The return time is in seconds: 2 gives an interval of 2000 ms, and 0 means the camera is
    // left where it is. Only the end of the channel that triggered starts the return.
    void returnToPresetZero_data()
    {
        QTest::addColumn<int>("returnTime");
        QTest::addColumn<int>("endedChannel");
        QTest::addColumn<int>("interval"); // -1: no timer
        QTest::newRow("triggered channel ends") << 2 << 3 << 2000;
        QTest::newRow("other channel ends") << 2 << 2 << -1;
        QTest::newRow("no return time") << 0 << 3 << -1;
    }

    void returnToPresetZero()
    {
        QFETCH(int, returnTime);
        QFETCH(int, endedChannel);
        QFETCH(int, interval);
        make({makeLink("L1", "CAM1", "Shure", 0, returnTime, {0, 4, 5})});
        QSignalSpy spy(engine, &PTZLink::PTZLinkTriggerGoPreset);
        // Channel 3 starts 100 ms before channel 2. At the tick they are 700 and 600 ms old, both
        // past the 500 ms delay, so the earlier one triggers and its preset 5 goes out as 4.
        engine->onTriggerGoPreset(kMic, "Shure", 3, "SoundStart");
        clockMs += 100;
        engine->onTriggerGoPreset(kMic, "Shure", 2, "SoundStart");
        clockMs += 600;
        engine->onCheckLockGoPreset();
        QCOMPARE(calls(spy), (QList<QVariantList>{{4, "CAM1"}}));
        engine->onTriggerGoPreset(kMic, "Shure", endedChannel, "SoundEnd");
        QCOMPARE(engine->returnTimer()->isActive(), interval > 0);
        if (interval < 0)
            return;
        // The timer is a real one that the stepped clock does not move, so the wait below takes
        // about 2 s. The long limit only leaves room for a slow machine.
        QCOMPARE(engine->returnTimer()->interval(), interval);
        // Its end goes to the camera of the link that triggered.
        QTRY_VERIFY_WITH_TIMEOUT(!engine->returnTimer()->isActive(), 20000);
        QCOMPARE(calls(spy).last(), (QVariantList{0, "CAM1"}));
    }

    // A pending return has to be dropped when another channel triggers; otherwise the camera would
    // go to preset 0 while the new talker is speaking.
    void newTriggerStopsReturn()
    {
        // A return time of 30 s cannot run out during the test, so an inactive timer at the end
        // means it was stopped, not that it expired.
        make({makeLink("L1", "CAM1", "Shure", 0, 30, {2, 3})});
        engine->onTriggerGoPreset(kMic, "Shure", 1, "SoundStart");
        clockMs += 600;
        engine->onCheckLockGoPreset();
        engine->onTriggerGoPreset(kMic, "Shure", 1, "SoundEnd");
        QVERIFY(engine->returnTimer()->isActive());
        engine->onTriggerGoPreset(kMic, "Shure", 2, "SoundStart");
        clockMs += 600;
        engine->onCheckLockGoPreset();
        QVERIFY(!engine->returnTimer()->isActive());
    }

    // Connections are shared by address and model together. Four links need three of them: L1 and
    // L2 have both in common, L4 differs in its model and L3 in its address.
    void microphoneConnectionsPerAddressAndModel()
    {
        Link other = makeLink("L3", "CAM1", "Shure", 0, 0, {});
        other.MicrophoneIP = "127.0.0.252";
        make({makeLink("L1", "CAM1", "Shure", 0, 0, {}), makeLink("L2", "CAM2", "Shure", 0, 0, {}),
              makeLink("L4", "CAM2", "Sennheiser", 0, 0, {}), other});
        QStringList seen;
        for (MicrophoneConnectionManager *m : engine->microphones())
            seen << m->getIp() + " " + m->getModel();
        QCOMPARE(seen, (QStringList{kMic + " Shure", kMic + " Sennheiser", "127.0.0.252 Shure"}));
        QVERIFY(!engine->getMicrophoneConnectState(kMic, "Shure"));
        // Asking for a model that no link uses answers false, just like a connection that is not
        // up.
        QVERIFY(!engine->getMicrophoneConnectState(kMic, "Nureva"));
        // An empty update drops the connections, yet the engine's link list keeps its four
        // entries, so the two must not be assumed to match.
        engine->UpdatePTZLink({});
        QVERIFY(engine->microphones().isEmpty());
        QCOMPARE(engine->links().size(), 4);
        // An unknown microphone gives eight zeros instead of an empty list, so a caller can read a
        // channel's entry without checking the size first.
        QCOMPARE(engine->getMicrophoneVoiceDirection("10.9.9.9", "Shure"), PTZLink::ChannelTimes(8, 0));
    }

    // Pan is 90 minus the azimuth plus PanAlign, brought into a half turn either way and then
    // clamped to 169. Azimuth 271 gives -181, which is the same direction as 179, and the clamp
    // makes it 169. With CameraSetting 1 the sign turns round, so azimuth 0 gives -90 instead of
    // 90.
    void steeringPan_data()
    {
        QTest::addColumn<double>("azimuth");
        QTest::addColumn<int>("panAlign");
        QTest::addColumn<int>("cameraSetting");
        QTest::addColumn<int>("pan");
        QTest::addColumn<int>("tilt");
        QTest::newRow("0") << 0.0 << 0 << 0 << 90 << 0;
        QTest::newRow("90") << 90.0 << 0 << 0 << 0 << 0;
        QTest::newRow("180") << 180.0 << 0 << 0 << -90 << 0;
        QTest::newRow("271 clamped") << 271.0 << 0 << 0 << 169 << 0;
        QTest::newRow("aligned by 90") << 90.0 << 90 << 0 << 90 << 0;
        QTest::newRow("upside down") << 90.0 << 0 << 1 << 0 << 0;
        QTest::newRow("upside down 0") << 0.0 << 0 << 1 << -90 << 0;
    }

    void steeringPan()
    {
        QFETCH(double, azimuth);
        QFETCH(int, panAlign);
        QFETCH(int, cameraSetting);
        QFETCH(int, pan);
        QFETCH(int, tilt);
        Link l = halo80(0);
        l.PanAlign = panAlign;
        l.CameraSetting = cameraSetting;
        make({l});
        QSignalSpy spy(engine, &PTZLink::PTZLinkTriggerGoPTZ);
        const double r = azimuth * M_PI / 180;
        // A point on a circle of radius 1000. Rounding brings the tiny remainder of the cosine at
        // 90 degrees back to 0, so the right angles are exact.
        report(int(std::lround(1000 * std::cos(r))), int(std::lround(1000 * std::sin(r))), 0);
        engine->onCheckLockGoPreset();
        QCOMPARE(spy.count(), 0); // not before the trigger time
        clockMs += 1001;
        engine->onCheckLockGoPreset();
        QCOMPARE(spy.count(), 1);
        const QVariantList c = spy.first();
        QCOMPARE(c.at(0).toInt(), pan);
        QCOMPARE(c.at(1).toInt(), tilt);
        // The arguments from the fourth on: the camera id twice, then the group view number in
        // sixth place. The zoom, in third place, is left to steeringLevels.
        QCOMPARE(c.mid(3), (QVariantList{"SN47", "SN47", 0, true, 1, false}));
        // The same target again is not handed over twice.
        engine->onCheckLockGoPreset();
        QCOMPARE(spy.count(), 1);
    }

    // The level sets how far a talker must be from the last accepted position: more than 90 at
    // level 2 and more than 120 at level 3. Level 0 behaves like level 2. In the rows that are
    // ignored the zoom of 0 is only a filler and is not compared.
    void steeringLevels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("move");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("zoom");
        // Zoom of a talker near 1000 away: PP x 0.0029 x range x 10 / 50 / 3.9.
        QTest::newRow("level 2, 90 ignored") << 2 << 90 << false << 0;
        // The range is sqrt(91² + 1000²), about 1004.1. With PP at 600 the formula gives 600 x
        // 0.0029 x 10041 / 50 / 3.9, about 89.6, which is handed over as 89.
        QTest::newRow("level 2, 91 taken") << 2 << 91 << true << 89;
        QTest::newRow("level 0 as 2, 91 taken") << 0 << 91 << true << 89;
        // The expected zoom works out with PP at 750 here, about 111.7, and with 450 at level 3,
        // about 67.4: a higher level frames the talker wider.
        QTest::newRow("level 1, 61 taken") << 1 << 61 << true << 111;
        QTest::newRow("level 3, 120 ignored") << 3 << 120 << false << 0;
        QTest::newRow("level 3, 121 taken") << 3 << 121 << true << 67;
        QTest::newRow("level 4: zoom 10") << 4 << 91 << true << 10;
    }

    void steeringLevels()
    {
        QFETCH(int, level);
        QFETCH(int, move);
        QFETCH(bool, accepted);
        QFETCH(int, zoom);
        make({halo80(0)});
        // Set after make and before the first report: the engine asks the hub while it is
        // steering, so the change takes effect.
        hub->level = level;
        report(0, 1000, 0);
        QCOMPARE(engine->getLastTalkerPosition(), (MicPoint{0, 1000, 0}));
        QSignalSpy spy(engine, &PTZLink::PTZLinkTriggerGoPTZ);
        clockMs += 2000;
        // The move is along X alone, so the distance from the last talker is exactly the row's
        // number.
        report(move, 1000, 0);
        QCOMPARE(engine->getLastTalkerPosition(), (MicPoint{accepted ? move : 0, 1000, 0}));
        clockMs += 1001;
        engine->onCheckLockGoPreset();
        // One move is due in either case. If the second report was ignored, it is the one for the
        // first position.
        QCOMPARE(spy.count(), 1);
        if (accepted)
            QCOMPARE(spy.first().at(2).toInt(), zoom);
    }

    // A closed video or running framing refuses the report and sends one notification, whereas
    // calibration refuses it silently.
    void steeringStops_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<int>("framing");
        QTest::addColumn<QString>("calibrating");
        QTest::addColumn<int>("notifies");
        QTest::newRow("video closed") << false << 0 << "false" << 1;
        QTest::newRow("framing") << true << 1 << "false" << 1;
        QTest::newRow("calibrating") << true << 0 << "true" << 0;
    }

    void steeringStops()
    {
        QFETCH(bool, video);
        QFETCH(int, framing);
        QFETCH(QString, calibrating);
        QFETCH(int, notifies);
        make({halo80(0)});
        hub->video = video;
        hub->framing = framing;
        engine->setCameraCalibrating(calibrating);
        QSignalSpy notify(engine, &PTZLink::updatePTZNotify);
        QSignalSpy go(engine, &PTZLink::PTZLinkTriggerGoPTZ);
        report(0, 1000, 0);
        clockMs += 1001;
        engine->onCheckLockGoPreset();
        QCOMPARE(notify.count(), notifies);
        QCOMPARE(go.count(), 0);
        // The refused report is not remembered either, so it cannot become the reference for later
        // distances.
        QCOMPARE(engine->getLastTalkerPosition(), MicPoint());
    }

    // Reports and positions at the ends of the int range saturate at every
    // step: the talker stays on its own side and the camera turns there.
    void steeringSaturates_data()
    {
        QTest::addColumn<int>("unit");       // the speakerphone that reported
        QTest::addColumn<MicPoint>("main");  // position of the main reference unit
        QTest::addColumn<MicPoint>("other"); // position of unit 2
        QTest::addColumn<MicPoint>("report");
        QTest::addColumn<MicPoint>("talker");
        QTest::addColumn<int>("pan");
        QTest::addColumn<int>("tilt");
        const MicPoint none;
        // The unit's offset is added to the report: 1000 + INT_MAX has to stay at INT_MAX. A sum
        // that wrapped would be negative and turn the camera from pan 90 to -90.
        QTest::newRow("X INT_MAX, offset 1000") << 1 << MicPoint{1000, 0, 0} << none << MicPoint{INT_MAX, 0, 0}
                                                << MicPoint{INT_MAX, 0, 0} << 90 << 0;
        QTest::newRow("X INT_MIN, offset -1000") << 1 << MicPoint{-1000, 0, 0} << none << MicPoint{INT_MIN, 0, 0}
                                                 << MicPoint{INT_MIN, 0, 0} << -90 << 0;
        QTest::newRow("Y INT_MAX, offset 5") << 1 << MicPoint{0, 5, 0} << none << MicPoint{0, INT_MAX, 0}
                                             << MicPoint{0, INT_MAX, 0} << 0 << 0;
        // Both coordinates at the negative end are azimuth 225, and 90 - 225 is pan -135.
        QTest::newRow("X and Y INT_MIN, offset -1") << 1 << MicPoint{-1, -1, 0} << none
                                                    << MicPoint{INT_MIN, INT_MIN, 0}
                                                    << MicPoint{INT_MIN, INT_MIN, 0} << -135 << 0;
        // A reported Z counts downwards from the unit, so the talker's height is the unit's height
        // minus Z. Here 1000 - INT_MIN is beyond the range and becomes INT_MAX, and the tilt ends
        // at its upper limit of 90.
        QTest::newRow("Z INT_MIN under a unit at 1000") << 1 << MicPoint{0, 0, 1000} << none
                                                        << MicPoint{1000, 0, INT_MIN}
                                                        << MicPoint{1000, 0, INT_MAX} << 90 << 90;
        // The opposite end: -1000 - INT_MAX becomes INT_MIN, and the downward tilt stops at its
        // limit of -29.
        QTest::newRow("Z INT_MAX under a unit at -1000") << 1 << MicPoint{0, 0, -1000} << none
                                                         << MicPoint{1000, 0, INT_MAX}
                                                         << MicPoint{1000, 0, INT_MIN} << 90 << -29;
        QTest::newRow("second unit at INT_MAX") << 2 << MicPoint{1000, 0, 0} << MicPoint{INT_MAX, 0, 0}
                                                << MicPoint{10, 0, 0} << MicPoint{INT_MAX, 0, 0} << 90 << 0;
        QTest::newRow("second unit below INT_MIN height") << 2 << MicPoint{0, 0, INT_MIN}
                                                          << MicPoint{0, 0, 1000} << MicPoint{1000, 0, 5}
                                                          << MicPoint{1000, 0, INT_MIN} << 90 << -29;
    }

    void steeringSaturates()
    {
        QFETCH(int, unit);
        QFETCH(MicPoint, main);
        QFETCH(MicPoint, other);
        QFETCH(MicPoint, report);
        QFETCH(MicPoint, talker);
        QFETCH(int, pan);
        QFETCH(int, tilt);
        Link l = halo80(0);
        l.MicPosition1 = main;
        l.MicPosition2 = other;
        make({l});
        // Called directly because the report helper is fixed to unit 1.
        engine->onTriggerGoPTZ(kMic, report.x, report.y, report.z, 1, unit);
        const MicPoint got = engine->getLastTalkerPosition();
        QVERIFY2(got == talker, qPrintable(QString("%1,%2,%3").arg(got.x).arg(got.y).arg(got.z)));
        // The target is already worked out when the slot returns. A tick is needed only to hand it
        // over, so none is made here.
        QCOMPARE(int(std::lround(engine->target().pan)), pan);
        QCOMPARE(int(std::lround(engine->target().tilt)), tilt);
        // The same place again is the same talker, not a jump across the range.
        clockMs += 2000;
        engine->onTriggerGoPTZ(kMic, report.x, report.y, report.z, 1, unit);
        QCOMPARE(engine->getLastTalkerPosition(), talker);
    }

    // Group view with voices at the ends of the range: the group's centre
    // lies between them, each step saturated.
    void groupSteeringSaturates()
    {
        make({halo80(1)});
        report(INT_MAX, 0, 0);
        clockMs += 3000;
        report(INT_MAX, INT_MAX, 0);
        QCOMPARE(engine->voices().size(), 2);
        QCOMPARE(engine->voices().last().x, INT_MAX);
        QCOMPARE(engine->voices().last().y, INT_MAX);
        engine->onCheckLockGoPreset();
        const PTZLink::Target t = engine->target();
        // Between azimuth 0 and 45: pan between 90 and 45.
        QVERIFY2(t.pan >= 45 && t.pan <= 90, qPrintable(QString::number(t.pan)));
    }

    // A report with all three coordinates at 0 is taken as no position and is not even passed on.
    // One coordinate other than 0 is enough to make it count.
    void reportsAtZeroIgnored()
    {
        make({halo80(0)});
        QSignalSpy xyz(engine, &PTZLink::updateAudioXYZ);
        report(0, 0, 0);
        QCOMPARE(xyz.count(), 0);
        report(0, 500, 7);
        // The signal carries the coordinates as they were reported: Z is still 7, not turned into
        // a height.
        QCOMPARE(calls(xyz), (QList<QVariantList>{{0, 0, 500, 7}}));
    }

    // Two voices of 3 s each, 2 s apart, are framed together.
    void groupViewFramesBoth()
    {
        make({halo80(1)});
        QSignalSpy go(engine, &PTZLink::PTZLinkTriggerGoPTZ);
        // Seven reports at 0, 500 and so on up to 3000 ms. The voice's duration runs from its
        // first report to its last, hence 3000, although the clock stands at 3500 when the loop
        // ends.
        for (int t = 0; t <= 3000; t += 500, clockMs += 500)
            report(1000, 0, 0);
        clockMs += 2000;
        report(0, 1000, 0);
        QCOMPARE(engine->voices().size(), 2);
        QCOMPARE(engine->voices().first().duration, 3000);
        engine->onCheckLockGoPreset();
        QCOMPARE(go.count(), 1);
        // Halfway between the two directions: azimuth 45 -> pan 45.
        QCOMPARE(go.first().at(0).toInt(), 45);
        QCOMPARE(go.first().at(5).toInt(), 1);
    }

    // The group view's conversation: one voice per talker, grown while the
    // talker stays, its place reused within 9 units, a new voice 2000 ms
    // after the end of speech, at most 10 kept.
    // Steps: "<ms> <x> <y>" a report at that time, "<ms> stop" the end of speech.
    void groupViewVoices_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("voices"); // "x,y,duration", oldest first
        // The second report is 10 units away, too little for a new talker. The voice keeps the
        // place of its first report and only its duration grows.
        QTest::newRow("the same talker grows its voice") << QStringList{"0 1000 0", "3000 1010 0"}
                                                         << QStringList{"1000,0,3000"};
        // The pause is 2999 - 1000 = 1999 ms. The voice goes on, and its duration of 2999 includes
        // the silence.
        QTest::newRow("1999 ms after the end of speech: the same voice")
            << QStringList{"0 1000 0", "1000 stop", "2999 1000 0"} << QStringList{"1000,0,2999"};
        QTest::newRow("2000 ms after the end of speech: a new voice")
            << QStringList{"0 1000 0", "1000 stop", "3000 1000 0"} << QStringList{"1000,0,0", "1000,0,0"};
        // The tolerance applies to each axis separately: (1009, -9) lies about 12.7 from (1000, 0)
        // in a straight line and still takes over its place. It is nevertheless a new entry,
        // because another talker came in between.
        QTest::newRow("within 9 of an earlier voice: its place")
            << QStringList{"0 1000 0", "100 0 1000", "200 1009 -9"}
            << QStringList{"1000,0,0", "0,1000,0", "1000,0,0"};
        QTest::newRow("10 away: a place of its own")
            << QStringList{"0 1000 0", "100 0 1000", "200 1010 0"}
            << QStringList{"1000,0,0", "0,1000,0", "1010,0,0"};
        QStringList many;
        QStringList kept;
        // The talkers stand 1000 units apart, so each one is a new voice. The first two fall out
        // of the list, and 3000 to 12000 remain.
        for (int i = 1; i <= 12; ++i) {
            many << QStringLiteral("%1 %2 0").arg(i * 100).arg(i * 1000);
            if (i > 2)
                kept << QStringLiteral("%1,0,0").arg(i * 1000);
        }
        QTest::newRow("twelve talkers: the last ten") << many << kept;
    }
    void groupViewVoices()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, voices);
        make({halo80(1)});
        const qint64 start = clockMs;
        for (const QString &step : steps) {
            const QStringList f = step.split(' ');
            // Times count from the start of the row, so in a row with a stop the silence is the
            // difference between two steps.
            clockMs = start + f[0].toInt();
            if (f[1] == QLatin1String("stop"))
                engine->onVoiceStop();
            else
                report(f[1].toInt(), f[2].toInt(), 0);
        }
        QStringList got;
        for (const PTZLink::Voice &v : engine->voices())
            got << QStringLiteral("%1,%2,%3").arg(v.x).arg(v.y).arg(v.duration);
        QCOMPARE(got, voices);
    }

    // Four talkers in turn; the framing spans the conversation only after
    // three voices of 5 to 10 s, each begun within 7000 ms of the last one's end.
    void groupViewFraming_data()
    {
        // The rows sit on either side of the limits: a gap of 6999 ms still links two voices and
        // 7000 does not, and a voice of 10000 ms still counts while 10001 does not. One voice
        // outside the limits is enough to prevent the wide framing.
        QTest::addColumn<QList<int>>("durations"); // of the first three voices
        QTest::addColumn<int>("gap");              // between one voice's end and the next one's start
        QTest::addColumn<bool>("spans");
        QTest::newRow("gaps of 6999 ms") << QList<int>{6000, 6000, 6000} << 6999 << true;
        QTest::newRow("gaps of 7000 ms") << QList<int>{6000, 6000, 6000} << 7000 << false;
        QTest::newRow("voices of 10000 ms") << QList<int>{10000, 10000, 10000} << 100 << true;
        QTest::newRow("a voice over 10000 ms") << QList<int>{6000, 6000, 10001} << 100 << false;
        QTest::newRow("the first voice too short") << QList<int>{4999, 6000, 6000} << 100 << false;
    }
    void groupViewFraming()
    {
        QFETCH(QList<int>, durations);
        QFETCH(int, gap);
        QFETCH(bool, spans);
        make({halo80(1)});
        // A, B, C, D a quarter turn apart: the widest pair is D and B, whose
        // middle is the room's centre (pan 90); D alone is pan -169.
        const QList<QPoint> places{{1000, 0}, {0, 1000}, {-1000, 0}, {0, -1000}};
        // Two reports from the same place, durations[i] apart, make one voice of exactly that
        // length. The gap then runs from its last report to the first one of the next talker.
        for (int i = 0; i < 3; ++i) {
            report(places[i].x(), places[i].y(), 0);
            clockMs += durations[i];
            report(places[i].x(), places[i].y(), 0);
            clockMs += gap;
        }
        // D lies at azimuth 270. Framed alone it would need pan 90 - 270 = -180, which the clamp
        // turns into -169. The last voice may have no length, since only the three before it are
        // measured.
        report(places[3].x(), places[3].y(), 0);
        QCOMPARE(engine->voices().size(), 4);
        QCOMPARE(qRound(engine->target().pan), spans ? 90 : -169);
    }

    // In group view the zoom is capped by the talkers' height spread.
    void groupViewHeightCap_data()
    {
        // The last argument of targetFor is the talkers' height spread. A spread of 0 would put a
        // zero under the division in the cap, so it has to mean no cap.
        QTest::addColumn<double>("d");
        QTest::addColumn<bool>("capped");
        QTest::newRow("no spread") << 0.0 << false;
        QTest::newRow("a small spread: the cap is above the zoom") << 1.0 << false;
        QTest::newRow("a wide spread") << 1000.0 << true;
    }
    void groupViewHeightCap()
    {
        QFETCH(double, d);
        QFETCH(bool, capped);
        // The range is about 1118 and the tilt about -26.6 degrees, so cos(tilt + 90) is about
        // 0.447. A spread of 1000 caps the zoom at roughly 13.4, while a spread of 1 gives a cap
        // above 13000, which no zoom reaches.
        const MicPoint p{1000, 0, -500};
        const PTZLink::Target uncapped = PTZLink::targetFor(p, 0, 0, 50, 1200, 0);
        const PTZLink::Target t = PTZLink::targetFor(p, 0, 0, 50, 1200, d);
        QCOMPARE(t.pan, uncapped.pan);
        // The cap may change only the zoom; the camera has to point to the same place with it or
        // without it.
        QCOMPARE(t.tilt, uncapped.tilt);
        if (!capped) {
            QCOMPARE(t.zoom, uncapped.zoom);
            return;
        }
        // range / (D cos(tilt + 90)) x 2.088 / 3.9, below the uncapped zoom.
        const double range = std::sqrt(1000.0 * 1000 + 500.0 * 500) * 10;
        const double height = d * std::cos((uncapped.tilt + 90) * M_PI / 180);
        QVERIFY(t.zoom < uncapped.zoom);
        QVERIFY2(std::abs(t.zoom - range / height * 2.088 / 3.9) < 0.01, qPrintable(QString::number(t.zoom)));
    }

    // The engine's switches: tracking on and off, the calibration states,
    // the reset after silence, and links reloaded when the store changes.
    void trackingOnAndOff_data()
    {
        // With tracking off, a report makes no voice and is not passed on through updateAudioXYZ
        // either, so one expected number serves both checks.
        QTest::addColumn<int>("enable");
        QTest::addColumn<int>("voices");
        QTest::newRow("off") << 0 << 0;
        QTest::newRow("on") << 1 << 1;
    }
    void trackingOnAndOff()
    {
        QFETCH(int, enable);
        QFETCH(int, voices);
        make({halo80(1)});
        QSignalSpy xyz(engine, &PTZLink::updateAudioXYZ);
        engine->onThreeDAudioTracking(enable);
        report(1000, 0, 0);
        QCOMPARE(engine->voices().size(), voices);
        QCOMPARE(xyz.count(), voices);
    }

    // The link itself has group view off. While the state is "checking", the move is nevertheless
    // sent with group view number 1; "false" goes back to the link's own setting, 0.
    void calibrationStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("groupView"); // -1: no move at all
        QTest::newRow("checking: the group framing") << "checking" << 1;
        QTest::newRow("calibrating: reports ignored") << "true" << -1;
        QTest::newRow("done") << "false" << 0;
    }
    void calibrationStates()
    {
        QFETCH(QString, state);
        QFETCH(int, groupView);
        make({halo80(0)});
        engine->setCameraCalibrating(state);
        QSignalSpy go(engine, &PTZLink::PTZLinkTriggerGoPTZ);
        report(0, 1000, 0);
        clockMs += 1001;
        engine->onCheckLockGoPreset();
        QCOMPARE(go.count(), groupView < 0 ? 0 : 1);
        if (groupView >= 0)
            QCOMPARE(go.first().at(5).toInt(), groupView);
    }

    void resetAfterSilenceForgetsTheConversation()
    {
        make({halo80(1)});
        report(1000, 0, 0);
        clockMs += 100;
        report(0, 1000, 0);
        QCOMPARE(engine->voices().size(), 2);
        QVERIFY(!(engine->target() == PTZLink::Target()));
        // Calling the slot directly saves waiting for the silence. It clears the voices, the
        // target and the last talker together. If the last talker stayed, the next report from the
        // same place would be at distance 0 and be ignored as no movement.
        engine->onResetGoPTZ();
        QVERIFY(engine->voices().isEmpty());
        QVERIFY(engine->target() == PTZLink::Target());
        QCOMPARE(engine->getLastTalkerPosition(), MicPoint());
        // The same place again is a new conversation's first target.
        report(0, 1000, 0);
        QCOMPARE(engine->voices().size(), 1);
        QVERIFY(!(engine->target() == PTZLink::Target()));
    }

    void aChangedStoreReloadsThatCamerasLinks()
    {
        DBTool *store = DBTool::instance();
        // The store outlives a test run, so links left under this camera by an interrupted run are
        // removed first.
        store->DBResetLink("CAM9");
        // Runs on every way out of the function, including the early return of a failed check, so
        // the link does not stay behind for other tests.
        const auto clean = qScopeGuard([store] { store->DBResetLink("CAM9"); });
        make({});
        QSignalSpy go(engine, &PTZLink::PTZLinkTriggerGoPreset);
        // Trigger index 0 means the tick has to come more than 500 ms after the sound started, and
        // preset 6 on channel 2 is expected to go out as 5.
        QVERIFY(store->DBInsertLink("L9", "CAM9", "Shure", "Shure", "USB", "", "", "", kMic, 0, 0, {0, 6}, 1));
        engine->onTriggerGoPreset(kMic, "Shure", 2, "SoundStart");
        clockMs += 600;
        engine->onCheckLockGoPreset();
        QCOMPARE(go.count(), 0); // not loaded yet
        engine->onDatabaseModified("CAM9");
        // The sound has to start again: the first start came when no link matched it and left
        // nothing behind to trigger.
        engine->onTriggerGoPreset(kMic, "Shure", 2, "SoundStart");
        clockMs += 600;
        engine->onCheckLockGoPreset();
        QCOMPARE(calls(go), (QList<QVariantList>{{5, "CAM9"}}));
    }

    // Voices that meet the degenerate cases still give a finite, clamped
    // move: the framing of the two voices, worked out by hand (the group
    // point, its people distance and person pixels, no height cap), or for
    // positions far outside the room only the clamps.
    void groupViewGuardCases_data()
    {
        // Heights here are those of the room. When known is false the three columns after it are
        // fillers, and only the clamps are checked.
        QTest::addColumn<QList<MicPoint>>("voices");
        QTest::addColumn<bool>("known"); // the group below is the expected one
        QTest::addColumn<MicPoint>("group");
        QTest::addColumn<double>("peopleDistance");
        QTest::addColumn<int>("personPixels");
        // One direction: the nearer voice and the far one's point at its
        // distance coincide, so no line and no spread.
        QTest::newRow("same x and y, other height")
            << QList<MicPoint>{{500, 0, 0}, {500, 0, -400}} << true << MicPoint{500, 0, -200} << 50.0 << 600;
        // A voice on the axis has no direction: angle 0, nearer length 0.
        QTest::newRow("one on the axis")
            << QList<MicPoint>{{0, 0, 300}, {700, 0, 0}} << true << MicPoint{0, 0, 150} << 50.0 << 600;
        // Opposite voices frame the middle, 1600 apart.
        QTest::newRow("opposite") << QList<MicPoint>{{800, 0, 0}, {-800, 0, 0}} << true << MicPoint{0, 0, 0} << 1600.0
                                  << 1200;
        // The two voices are so far apart that squared distances no longer fit an int. The result
        // is not predicted, only required to be finite and within the limits.
        QTest::newRow("far outside") << QList<MicPoint>{{2000000000, 0, 0}, {0, -2000000000, 2000000000}} << false
                                     << MicPoint() << 0.0 << 0;
    }

    void groupViewGuardCases()
    {
        QFETCH(QList<MicPoint>, voices);
        QFETCH(bool, known);
        QFETCH(MicPoint, group);
        QFETCH(double, peopleDistance);
        QFETCH(int, personPixels);
        make({halo80(1)});
        QSignalSpy go(engine, &PTZLink::PTZLinkTriggerGoPTZ);
        for (const MicPoint &v : voices) {
            // Z is negated because a reported Z counts downwards from the unit: the voice at
            // height -400 is reported as 400. The voice on the axis keeps a Z other than 0, so it
            // does not count as an empty report.
            report(v.x, v.y, -v.z);
            clockMs += 3000;
        }
        const PTZLink::Target t = engine->target();
        QVERIFY(std::isfinite(t.pan) && std::isfinite(t.tilt) && std::isfinite(t.zoom));
        QVERIFY(t.pan >= -169 && t.pan <= 169);
        QVERIFY(t.tilt >= -29 && t.tilt <= 90);
        QVERIFY(t.zoom >= 10 && t.zoom <= 120);
        if (known) {
            QCOMPARE(engine->voices().size(), voices.size());
            // The expected target comes from the same function the engine's geometry is described
            // by, so this checks the grouping of the voices and not the formula for pan, tilt and
            // zoom.
            const PTZLink::Target expected = PTZLink::targetFor(group, 0, 0, peopleDistance, personPixels, 0);
            QCOMPARE(t.pan, expected.pan);
            QCOMPARE(t.tilt, expected.tilt);
            QCOMPARE(t.zoom, expected.zoom);
        }
    }

    // The set is the link's position in the list, counted from 1, and the preset is the number
    // sent to the camera, one less than stored: 6 on Sennheiser channel 3 is reported as 5.
    void usageEvents_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("label"); // empty: no event
        QTest::newRow("second link, channel 3") << "Sennheiser" << 3 << "set:2, channel:3, preset:5";
        QTest::newRow("first link, channel 1") << "Shure" << 1 << "set:1, channel:1, preset:1";
        QTest::newRow("channel without preset") << "Shure" << 2 << QString();
    }

    // Each preset trigger is one usage event naming the link, the channel
    // and the preset, with the camera's model key and firmware.
    void usageEvents()
    {
        QFETCH(QString, model);
        QFETCH(int, channel);
        QFETCH(QString, label);
        UsageCollector collector;
        // The collector listens before the engine exists, so the first event already finds a
        // receiver.
        QVERIFY(collector.start());
        make({makeLink("L1", "CAM1", "Shure", 0, 0, {2, 0}), makeLink("L2", "CAM2", "Sennheiser", 0, 0, {0, 0, 6})});
        QSignalSpy sent(engine, &PTZLink::sendCommand);
        engine->onTriggerGoPreset(kMic, model, channel, "SoundStart");
        clockMs += 600;
        engine->onCheckLockGoPreset();
        if (label.isEmpty()) {
            QCOMPARE(sent.count(), 0);
            return;
        }
        const QString camera = model == "Shure" ? "CAM1" : "CAM2";
        // The time in the event is that of the tick that triggered, not of the sound's start. It
        // has to be worked out before the clock is stepped again below.
        const QString time = QDateTime::fromMSecsSinceEpoch(clockMs).toString("yyyy-MM-dd hh:mm:ss");
        QTRY_COMPARE_WITH_TIMEOUT(collector.events().size(), 1, 20000);
        const QJsonObject e = collector.events().first();
        QCOMPARE(e.value("name").toString(), QString("audio"));
        QCOMPARE(e.value("EA").toString(), QString("preset link trigger"));
        QCOMPARE(e.value("EL").toString(), label + ", time:" + time);
        QCOMPARE(e.value("SN").toString(), camera);
        QCOMPARE(e.value("DevType").toString(), "TYPE-" + camera);
        QCOMPARE(e.value("FWVer").toString(), "FW-" + camera);
        // Repeated with the preset request on the next tick.
        clockMs += 500;
        engine->onCheckLockGoPreset();
        QTRY_COMPARE_WITH_TIMEOUT(collector.events().size(), 2, 20000);
    }

    // A HALO80 move is reported once per new target, not per tick.
    void usageEventsOfHalo80()
    {
        UsageCollector collector;
        QVERIFY(collector.start());
        Link l = halo80(0);
        // The event names the link's CameraID, whereas the move itself goes to SelectedCamera.
        l.CameraID = QStringLiteral("HALOSN");
        make({l});
        QSignalSpy sent(engine, &PTZLink::sendCommand);
        report(0, 1000, 0);
        clockMs += 1001;
        engine->onCheckLockGoPreset();
        // A second tick without a new target must send nothing, unlike a channel preset, which is
        // reported again on each tick.
        engine->onCheckLockGoPreset();
        QCOMPARE(sent.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(collector.events().size(), 1, 20000);
        QCOMPARE(collector.events().first().value("SN").toString(), QString("HALOSN"));
        // A steered move has no preset, which the label shows as -1.
        QVERIFY(collector.events().first().value("EL").toString().startsWith("set:1, channel:1, preset:-1, time:"));
    }

    // The QPoint columns hold pan as x and zoom as y, both cut to whole numbers. Offset and
    // alignment describe the second camera relative to the first.
    void twoCameraChoice_data()
    {
        QTest::addColumn<int>("offsetX");
        QTest::addColumn<int>("secondAlign");
        QTest::addColumn<QPoint>("talker");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QPoint>("firstPanZoom");
        QTest::addColumn<QPoint>("secondPanZoom");
        QTest::newRow("offset 0: second camera") << 0 << 0 << QPoint(100, 500) << "SN2" << QPoint(11, 45)
                                                 << QPoint(11, 45);
        // Seen from the second camera the talker is at (100 - 300, 500), azimuth 111.8, so its pan
        // is 90 - 111.8 + 180 = 158.2. The range of 538.5 gives zoom 48. The first camera sees the
        // talker at 509.9, pan 11.3 and zoom 45. The camera farther from the talker along X is
        // chosen.
        QTest::newRow("x 100 of 300: second camera") << 300 << 180 << QPoint(100, 500) << "SN2" << QPoint(11, 45)
                                                     << QPoint(158, 48);
        QTest::newRow("x 200 of 300: first camera") << 300 << 180 << QPoint(200, 500) << "SN47" << QPoint(21, 48)
                                                    << QPoint(168, 45);
        // A negative Y works the same way: (200, -300) is azimuth -56.3, hence pan 146.3, and the
        // talker at x 200 still goes to the first camera.
        QTest::newRow("behind both") << 300 << 180 << QPoint(200, -300) << "SN47" << QPoint(146, 32)
                                     << QPoint(18, 28);
    }

    // Each report goes to one of two facing cameras; both get a target, and
    // the hub is handed the first camera's.
    void twoCameraChoice()
    {
        QFETCH(int, offsetX);
        QFETCH(int, secondAlign);
        QFETCH(QPoint, talker);
        QFETCH(QString, camera);
        QFETCH(QPoint, firstPanZoom);
        QFETCH(QPoint, secondPanZoom);
        make({halo80(0)});
        // Despite its name, this call sets up the second camera: its offset from the first, its
        // alignment and its id.
        engine->setDiffTalkerThreshold(offsetX, 0, 0, secondAlign, "SN2");
        QSignalSpy go(engine, &PTZLink::PTZLinkTriggerGoPTZ);
        // Called by name, so the check also fails if the method can no longer be invoked with
        // exactly these argument types. Engine and test share a thread, so the call has finished
        // when it returns.
        QVERIFY(QMetaObject::invokeMethod(engine, "onTriggerGoPTZMultiCamera", Q_ARG(QString, kMic),
                                          Q_ARG(int, talker.x()), Q_ARG(int, talker.y()), Q_ARG(int, 0), Q_ARG(int, 1),
                                          Q_ARG(int, 1)));
        QCOMPARE(engine->chosenCamera(), camera);
        QVERIFY(engine->targetChanged());
        QCOMPARE(engine->getLastTalkerPosition(), (MicPoint{talker.x(), talker.y(), 0}));
        const PTZLink::Target first = engine->target();
        const PTZLink::Target second = engine->secondCameraTarget();
        QCOMPARE(QPoint(int(first.pan), int(first.zoom)), firstPanZoom);
        QCOMPARE(QPoint(int(second.pan), int(second.zoom)), secondPanZoom);
        clockMs += 1001;
        engine->onCheckLockGoPreset();
        QCOMPARE(go.count(), 1);
        QCOMPARE(go.first().at(0).toInt(), firstPanZoom.x());
        QCOMPARE(go.first().at(3).toString(), QString("SN47"));
    }

    // The limits differ from those for a single camera: 45 at level 1 and 135 at level 3, where
    // one camera has 120. At level 2, and at level 0 which counts as 2, it is 90 for both.
    void twoCameraThresholds_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("move");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("level 1, 45 ignored") << 1 << 45 << false;
        QTest::newRow("level 1, 46 taken") << 1 << 46 << true;
        QTest::newRow("level 0 as 2, 90 ignored") << 0 << 90 << false;
        QTest::newRow("level 2, 91 taken") << 2 << 91 << true;
        QTest::newRow("level 3, 135 ignored") << 3 << 135 << false;
        QTest::newRow("level 3, 136 taken") << 3 << 136 << true;
    }

    void twoCameraThresholds()
    {
        QFETCH(int, level);
        QFETCH(int, move);
        QFETCH(bool, accepted);
        make({halo80(0)});
        hub->level = level;
        engine->setDiffTalkerThreshold(300, 0, 0, 0, "SN2");
        engine->onTriggerGoPTZMultiCamera(kMic, 200, 500, 0, 1, 1);
        clockMs += 2000;
        // Only Y changes, so the distance is exactly the move and the talker stays on the same
        // side of the two cameras.
        engine->onTriggerGoPTZMultiCamera(kMic, 200, 500 + move, 0, 1, 1);
        QCOMPARE(engine->getLastTalkerPosition(), (MicPoint{200, accepted ? 500 + move : 500, 0}));
    }

    // Unlike steering with one camera, a closed video does not stop the reports here. Framing
    // does, whatever the state of the video.
    void twoCameraStops_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<int>("framing");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("video closed alone: steered") << false << 0 << true;
        QTest::newRow("framing: stopped") << true << 1 << false;
        QTest::newRow("framing, video closed: stopped") << false << 1 << false;
    }

    void twoCameraStops()
    {
        QFETCH(bool, video);
        QFETCH(int, framing);
        QFETCH(bool, accepted);
        make({halo80(0)});
        hub->video = video;
        hub->framing = framing;
        engine->setDiffTalkerThreshold(300, 0, 0, 0, "SN2");
        QSignalSpy notify(engine, &PTZLink::updatePTZNotify);
        // Reported from area 3, whose time is the entry at index 2 below. A refused report leaves
        // that entry at 0.
        engine->onTriggerGoPTZMultiCamera(kMic, 200, 500, 0, 3, 1);
        QCOMPARE(engine->getLastTalkerPosition(), (accepted ? MicPoint{200, 500, 0} : MicPoint()));
        QCOMPARE(notify.count(), accepted ? 0 : 1);
        QCOMPARE(engine->getMicrophoneVoiceDirection(kMic, "HALO80").at(2) != 0, accepted);
    }

    // A talker back near where the first camera last looked leaves that
    // camera's target unchanged.
    void twoCameraTargetChanged()
    {
        make({halo80(0)});
        engine->setDiffTalkerThreshold(300, 0, 0, 0, "SN2");
        // The third step is about 121 from the talker before it, so it is accepted as a new
        // talker. It is only about 60 from (200, 500), where the first camera was last aimed,
        // which is within the 90 of level 2, so that camera need not move.
        const QList<QPair<QPoint, QPair<QString, bool>>> steps = {
            {{200, 500}, {"SN47", true}}, {{100, 500}, {"SN2", true}}, {{205, 560}, {"SN47", false}},
            {{100, 700}, {"SN2", true}}};
        for (const auto &step : steps) {
            clockMs += 1000;
            engine->onTriggerGoPTZMultiCamera(kMic, step.first.x(), step.first.y(), 0, 1, 1);
            QCOMPARE(engine->getLastTalkerPosition(), (MicPoint{step.first.x(), step.first.y(), 0}));
            QCOMPARE(engine->chosenCamera(), step.second.first);
            QCOMPARE(engine->targetChanged(), step.second.second);
        }
    }

    // Group view: voices keep the camera they were given; each camera frames
    // its own newest voice, and two short runs make two speakers.
    void twoCameraGroupView()
    {
        make({halo80(1)});
        engine->setDiffTalkerThreshold(300, 0, 0, 180, "SN2");
        // At x 200 of 300 the voice belongs to the first camera and is stored as reported. The one
        // at x 100 goes to the second camera and is stored relative to it: 100 - 300 = -200.
        engine->onTriggerGoPTZMultiCamera(kMic, 200, 0, 0, 1, 1);
        QCOMPARE(engine->speakingModeNow(), 1);
        clockMs += 3000;
        engine->onTriggerGoPTZMultiCamera(kMic, 100, 400, 0, 1, 1);
        QStringList voices;
        for (const PTZLink::Voice &v : engine->voices())
            voices << QStringLiteral("%1,%2 %3").arg(v.x).arg(v.y).arg(v.camera);
        QCOMPARE(voices, (QStringList{"200,0 SN47", "-200,400 SN2"}));
        QCOMPARE(engine->speakingModeNow(), 2);
        QVERIFY(engine->targetChanged());
        // Each camera is aimed at its own voice. The first is 200 away, which gives zoom 17.8. The
        // second, at (-200, 400), is azimuth 116.6 and range 447, hence pan 90 - 116.6 + 180 =
        // 153.4 and zoom 39.9.
        QCOMPARE(QPoint(int(engine->target().pan), int(engine->target().zoom)), QPoint(90, 17));
        QCOMPARE(QPoint(int(engine->secondCameraTarget().pan), int(engine->secondCameraTarget().zoom)),
                 QPoint(153, 39));
        // The same two places again change nothing.
        clockMs += 500;
        const PTZLink::Target before = engine->secondCameraTarget();
        // Two units from the second voice's place, so that voice is continued and neither the list
        // nor the target changes.
        engine->onTriggerGoPTZMultiCamera(kMic, 100, 402, 0, 1, 1);
        QCOMPARE(engine->voices().size(), 2);
        QCOMPARE(engine->secondCameraTarget(), before);
    }

    // A network-camera link: one client per camera address logs in, the
    // link is stored, and a preset goes to that client's camera.
    void networkCameraLink()
    {
        SimNetworkCamera camera;
        QVERIFY(camera.listen());
        camera.setAnswer("/login_name", {200, "{\"code\":0, \"data\":{\"token\":\"T\"}}"});
        camera.setAnswer("/get_option", {200, "{\"data\":\"RL46\"}"});
        make({});
        // The simulated camera listens on ports of its own. They must be set before a link is
        // added, because adding the link is what makes the client log in.
        engine->setCameraPorts(camera.httpPort(), camera.webSocketPort());
        engine->onAddNewLinkToDB("N1", "127.0.0.1", "admin", "pw", "127.0.0.249", "Room", "Shure", "Network", 1, 2);
        QTRY_COMPARE_WITH_TIMEOUT(camera.requestsTo("/login_name").size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(camera.requestsTo("/get_option").size(), 1, 20000);
        // The same camera and microphone addresses as N1, so the new link has to share the
        // existing camera client and microphone connection.
        engine->onAddNewLinkToDB("N2", "127.0.0.1", "admin", "pw", "127.0.0.249", "Hall", "Shure", "Network", 1, 2);
        QCOMPARE(engine->cameras().size(), 1);
        QStringList mics;
        for (MicrophoneConnectionManager *m : engine->microphones())
            mics << m->getIp() + "/" + m->getModel();
        // The connection of a network link carries no model, so nothing follows the slash.
        QCOMPARE(mics, QStringList{"127.0.0.249/"});
        QStringList stored;
        // The list is filtered by the test's own ids, so other links in it do not matter.
        for (const Link &l : engine->links())
            if (l.ID.startsWith('N'))
                stored << l.ID + " " + l.CameraIP + " " + l.LinkName + " " + QString::number(l.LinkEnable);
        QCOMPARE(stored, (QStringList{"N1 127.0.0.1 Room 1", "N2 127.0.0.1 Hall 1"}));
        engine->onGoPreset(1, 4); // no such client
        // The first argument is the client's position, counted from 0, and the second is the
        // preset. The first request to arrive must carry 3; a 4 would mean that the call for the
        // absent client had gone through.
        engine->onGoPreset(0, 3);
        QTRY_COMPARE_WITH_TIMEOUT(camera.requestsTo("/camera_preset").size(), 1, 20000);
        QVERIFY(camera.requestsTo("/camera_preset").first().body.contains("\"id\":3"));
        engine->onDeleteLinkFromDB("N1");
        engine->onDeleteLinkFromDB("N2");
        // Deleting both links does not remove the camera client.
        QCOMPARE(engine->cameras().size(), 1);
    }

    // Talker positions of another model start the same return, which then
    // recalls preset 0 on that link's own camera: not on a HALO80's, nor on
    // whichever camera the hub shows (an empty id).
    void returnAfterTalkerPositionsGoesToTheLinksCamera_data()
    {
        QTest::addColumn<bool>("withHalo80");
        QTest::newRow("alone") << false;
        QTest::newRow("beside a HALO80") << true;
    }
    void returnAfterTalkerPositionsGoesToTheLinksCamera()
    {
        QFETCH(bool, withHalo80);
        // This link has a return time of 5 s and CAM9 as its own camera, the only place the recall
        // may go.
        Link mxa = makeLink("M", "CAM9", MicrophoneModels::shureMxa920Name(), 0, 5, {});
        mxa.MainRefMic = 1;
        QList<Link> links {mxa};
        if (withHalo80) {
            Link h = halo80(0);
            // A different address keeps the report, which comes from kMic, away from the HALO80
            // link.
            h.MicrophoneIP = "127.0.0.252";
            links << h;
        }
        make(links);
        QSignalSpy spy(engine, &PTZLink::PTZLinkTriggerGoPreset);
        report(0, 1000, 0);
        QVERIFY(engine->halo80ReturnTimer()->isActive());
        QCOMPARE(engine->halo80ReturnTimer()->interval(), 5000);
        // Called directly instead of waiting 5 s. The recall has to find the link whose talker
        // started the timer, even though that link is not a HALO80.
        engine->onHALO80GoPreset0();
        QCOMPARE(calls(spy), (QList<QVariantList>{{0, "CAM9"}}));
    }

    // One report starts two timers: the return to preset 0, here 15 s, and the steering reset.
    // Starting a calibration does not cancel a return that is already pending.
    void halo80ReturnAndReset()
    {
        Link l = halo80(0);
        l.ReturnToPreset0Time = 15;
        make({l});
        QSignalSpy spy(engine, &PTZLink::PTZLinkTriggerGoPreset);
        report(0, 1000, 0);
        QVERIFY(engine->halo80ReturnTimer()->isActive());
        QCOMPARE(engine->halo80ReturnTimer()->interval(), 15000);
        QVERIFY(engine->steeringResetTimer()->isActive());
        engine->setCameraCalibrating("TRUE");
        QVERIFY(engine->halo80ReturnTimer()->isActive());
        engine->onHALO80GoPreset0();
        // The link has no CameraID, so the recall goes to SelectedCamera. The return also forgets
        // the last talker, so the next report is not measured against a place the camera has left.
        QCOMPARE(calls(spy), (QList<QVariantList>{{0, "SN47"}}));
        QCOMPARE(engine->getLastTalkerPosition(), MicPoint());
    }
};

Q_DECLARE_METATYPE(QList<MicPoint>)
Q_DECLARE_METATYPE(QList<QVariantList>)

ORBICON_TEST_MAIN(TestPTZLink)
#include "tst_ptzlink.moc"
