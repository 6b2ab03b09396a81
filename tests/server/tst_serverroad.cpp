// The server's commands down the whole road on the simulated world: a test
// server on loopback, the main link, the bridge, the executor and the hub on
// this (GUI) thread, the PTZ thread, and the simulated cameras, whose
// requests and positions the tests read. The RL46's audio endpoint is the
// system's input, so its microphone mute is the one the server reads and sets.

#include "TestMain.h"

#include "SimRoadSupport.h"
#include "TestVantorServer.h"

#include "PtzThread.h"
#include "PtzTickGate.h"
#include "UiCamera.h"
#include "WebSocketClient.h"
#include "ZirAgent.h"

#include "audio/sim/SimAudioFacet.h"
#include "audio/sim/SimAudioSystem.h"
#include "hid/sim/SimHidFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QMutex>
#include <QWaitCondition>

#include <memory>

namespace {

// Used both as the UvcId of a command and as the key for uvcOf, so one string picks the same
// camera on the server's side and in the simulation.
const QString kRl46 = QStringLiteral("46000001");
const QString kOpt51 = QStringLiteral("51000002");
const QString kRl46Audio = QStringLiteral("rl46-audio");

// Gives the first simulated device that has an audio facet, or null when none has one; callers
// check before they dereference it.
SimAudioFacet *audioFacet()
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (SimAudioFacet *audio = d->facet<SimAudioFacet>())
            return audio;
    }
    return nullptr;
}

// Returns a snapshot by value, so a later change needs a new call; QTRY_COMPARE makes one on each
// poll. Without an audio facet the result is a default endpoint.
SimAudioFacet::Endpoint rl46Audio()
{
    SimAudioFacet::Endpoint e;
    if (SimAudioFacet *audio = audioFacet())
        audio->endpoint(kRl46Audio, &e);
    return e;
}

} // namespace

// One world, one PTZ thread and one server link serve all the tests, so each test leaves two
// cameras attached and RL46 standing still. A movement test sends a command, lets the PTZ thread
// take one tick through the gate, polls the camera's motion, then advances simulated time and
// compares positions.
class TestServerRoad : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    std::unique_ptr<PtzThread> ptzThread;
    // The PTZ thread's sleeper calls this object through a raw pointer, so it must outlive the
    // running thread.
    std::unique_ptr<TickGate> gate;
    std::unique_ptr<TestVantorServer> server;
    std::unique_ptr<WebSocketClient> link;
    QList<std::shared_ptr<SimVendorHid>> vendors;
    ZirAgent *bridge = nullptr;

    // Sends one request and waits for its answer (the n-th text frame).
    QJsonObject request(const QJsonObject &message)
    {
        // The answer is found by position, not by its Sequence: with 4 frames already in, it is
        // frame index 4, the fifth. No push may be under way when this is called. A timeout gives
        // an empty object, which makes the caller's comparisons fail.
        const int before = server->textFrames().size();
        server->sendJson(message);
        if (!server->waitTextFrames(before + 1, 20000))
            return QJsonObject();
        return server->textFrames().at(before).json();
    }

private slots:
    void initTestCase()
    {
        // Registered before the world is loaded, because the loop below asks the loaded devices
        // for this facet.
        SimHidFacet::registerWith(SimWorld::instance());
        SimAudioSystem *audio = SimAudioSystem::shared();
        QVERIFY(SimWorld::instance()->resetFromJson(worldJson()));
        // The id can be looked up only once the world holds the endpoint; 0 is Core Audio's
        // unknown object.
        const AudioObjectID input = audio->idForUid(kRl46Audio);
        QVERIFY(input != 0);
        audio->setDefaultInputDevice(input);
        for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
            SimHidFacet *hid = d->facet<SimHidFacet>();
            auto vendor = hid ? hid->answerWithNewVendor() : std::make_shared<SimVendorHid>();
            vendors << vendor;
        }
        bridge = ZirAgent::instance();
        hub = std::make_unique<UiCamera>(nullptr, true);
        ptzThread = std::make_unique<PtzThread>();
        gate = std::make_unique<TickGate>(ptzThread.get());
        TickGate *g = gate.get();
        // The thread's pauses go through the gate, so ticks pass when a test calls step() and not
        // by the clock. It is set before start() so that the first pause is caught too.
        ptzThread->setSleeper([g](int) { g->sleep(); });
        ptzThread->start();
        bridge->loadInitialInfo();
        // The list fills through the event loop, so it is polled; the link is made only when both
        // cameras are known.
        QTRY_COMPARE(bridge->cameraList().size(), 2);

        server = std::make_unique<TestVantorServer>();
        link = std::make_unique<WebSocketClient>(nullptr, ptzThread.get());
        // As the agent root wires the main link.
        connect(bridge, &ZirAgent::deviceChanged, link.get(), &WebSocketClient::onDeviceChanged);
        link->setMode(2);
        link->connectServer(server->host(), server->port(), true);
        // The link sends a first text frame unasked. Waiting for it here keeps request() from
        // taking it for the first test's answer.
        QVERIFY(server->waitTextFrames(1));
    }

    void cleanupTestCase()
    {
        // The link holds a raw pointer to the PTZ thread, so it goes before the thread does.
        link.reset();
        server.reset();
        ptzThread.reset();
        hub.reset();
    }

    void init()
    {
        // The framing test searches the whole log, so requests from earlier tests must not be left
        // in it.
        uvcOf(kRl46)->clearRequests();
        bridge->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
    }

    void tiltUpMovesTheCameraAndStopHaltsIt()
    {
        SimUvcFacet *camera = uvcOf(kRl46);
        const qint64 before = camera->value("tilt");
        const QJsonObject answer =
            request(QJsonObject{{"Sequence", 31}, {"Cmd", "PtzMove"}, {"CmdType", "Set"},
                                {"Data", QJsonObject{{"UvcId", kRl46}, {"TiltUp", 15000}}}});
        QCOMPARE(answer.value("Sequence").toInt(), 31);
        QCOMPARE(answer.value("Data").toObject().value("Result").toString(), QStringLiteral("Ok"));
        // The answer comes before any movement: the PTZ thread acts on its next tick, and on its
        // own thread, hence one step and then a poll.
        gate->step();
        QTRY_COMPARE(camera->motion("tilt"), 1);
        SimWorld::instance()->advanceTime(500);
        const qint64 moved = camera->value("tilt");
        QVERIFY(moved > before);

        request(QJsonObject{{"Cmd", "PtzMove"}, {"Data", QJsonObject{{"UvcId", kRl46}, {"Stop", true}}}});
        gate->step();
        QTRY_COMPARE(camera->motion("tilt"), 0);
        // The same 500 ms that moved the camera before must now leave it exactly where it was.
        SimWorld::instance()->advanceTime(500);
        QCOMPARE(camera->value("tilt"), moved);
        // The commands named RL46 alone, so the other camera must not be moving.
        QVERIFY(uvcOf(kOpt51)->motion("tilt") == 0);
    }

    void presetStoredAndRecalled()
    {
        SimUvcFacet *camera = uvcOf(kRl46);
        // The preset is stored at this position, and the recall at the end is measured against it.
        const qint64 storedPan = camera->value("pan");
        request(QJsonObject{{"Cmd", "Preset"},
                            {"Data", QJsonObject{{"UvcId", kRl46}, {"Method", "Set"}, {"PresetId", 3}}}});
        QTRY_VERIFY(camera->presets().contains(3));

        request(QJsonObject{{"Cmd", "PtzMove"}, {"Data", QJsonObject{{"UvcId", kRl46}, {"PanRight", 15000}}}});
        // Only the pan and its stop are stepped through the gate; storing and recalling the preset
        // need no step here.
        gate->step();
        QTRY_COMPARE(camera->motion("pan"), 1);
        SimWorld::instance()->advanceTime(1000);
        request(QJsonObject{{"Cmd", "PtzMove"}, {"Data", QJsonObject{{"UvcId", kRl46}, {"Stop", true}}}});
        gate->step();
        QTRY_COMPARE(camera->motion("pan"), 0);
        // Without this the recall could pass on a camera that had never left the stored position.
        QVERIFY(camera->value("pan") != storedPan);

        const QJsonObject answer = request(QJsonObject{
            {"Cmd", "Preset"}, {"Data", QJsonObject{{"UvcId", kRl46}, {"Method", "Go"}, {"PresetId", 3}}}});
        QCOMPARE(answer.value("Data").toObject().value("Result").toString(), QStringLiteral("Ok"));
        SimWorld::instance()->advanceTime(5000);
        QTRY_COMPARE(camera->value("pan"), storedPan);
    }

    void startFramingSendsTheSmartFramingRequest()
    {
        request(QJsonObject{{"Cmd", "PtzMove"},
                            {"Data", QJsonObject{{"UvcId", kRl46}, {"StartFraming", 1}, {"PanLeft", 15000}}}});
        QStringList sets;
        // Each SET_CUR becomes "selector:hex data", so "6:01" is a single byte 01 written to
        // selector 6. Reads are left out, and the joined list is printed if the check fails.
        for (const SimUvcFacet::LoggedRequest &r : uvcOf(kRl46)->requests()) {
            if (r.bRequest == SimUvcFacet::SetCur)
                sets << QStringLiteral("%1:%2").arg(r.selector()).arg(QString::fromLatin1(r.data.toHex()));
        }
        QVERIFY2(sets.contains(QStringLiteral("6:01")), qPrintable(sets.join(' ')));
        // The same message also asked for PanLeft. The tick gives that pan its chance to start, so
        // the zero motion below means something.
        gate->step();
        settle();
        QCOMPARE(uvcOf(kRl46)->motion("pan"), 0); // no movement with framing
    }

    void audioSettingReadsAndSetsTheMicrophoneMute_data()
    {
        QTest::addColumn<bool>("mute");
        QTest::newRow("mute") << true;
        QTest::newRow("unmute") << false;
    }

    // The query reads the device's mute, set here from outside; the change
    // sets it and leaves the speaker alone; the next query reads it back.
    void audioSettingReadsAndSetsTheMicrophoneMute()
    {
        QFETCH(bool, mute);
        QVERIFY(audioFacet());
        // The mute starts at the opposite value, so both rows make a real change. In the "mute"
        // row the first query reads false, the order sets true and the last query reads true.
        audioFacet()->update(kRl46Audio, [mute](SimAudioFacet::Endpoint &e) { e.input.mute = !mute; });
        const SimAudioFacet::Endpoint before = rl46Audio();
        const auto query = [this](int sequence) {
            return request(QJsonObject{
                {"Sequence", sequence}, {"Cmd", "AudioSetting"}, {"CmdType", "Get"}, {"Data", kRl46}});
        };
        // Both volumes are 0 and the speaker's mute is false in each query's answer, even after
        // the order below has named a speaker volume of 30.
        const auto expected = [](bool muted) {
            return QJsonObject{{"Result", "Ok"},      {"UvcId", kRl46},     {"MicMute", muted},
                               {"MicVolume", 0},      {"SpeakerMute", false}, {"SpeakerVolume", 0}};
        };

        QJsonObject answer = query(41);
        QCOMPARE(answer.value("Sequence").toInt(), 41);
        QCOMPARE(answer.value("CmdType").toString(), QStringLiteral("Ret"));
        QCOMPARE(answer.value("Data").toObject(), expected(!mute));

        answer = request(QJsonObject{
            {"Sequence", 42}, {"Cmd", "AudioSetting"}, {"CmdType", "Set"},
            {"Data", QJsonObject{{"UvcId", kRl46}, {"MicMute", mute}, {"SpeakerVolume", 30}}}});
        QCOMPARE(answer.value("CmdType").toString(), QStringLiteral("Res"));
        // The answer repeats the order's data and adds Result. The 30 is only echoed: the checks
        // below find the output volume unchanged.
        QCOMPARE(answer.value("Data").toObject(),
                 (QJsonObject{{"UvcId", kRl46}, {"MicMute", mute}, {"SpeakerVolume", 30}, {"Result", "Ok"}}));
        // Polled, since the change may reach the endpoint after the answer has reached the server.
        QTRY_COMPARE(rl46Audio().input.mute, mute);
        QCOMPARE(rl46Audio().input.volume, before.input.volume);
        QCOMPARE(rl46Audio().output.volume, before.output.volume);
        QCOMPARE(rl46Audio().output.mute, before.output.mute);

        QCOMPARE(query(43).value("Data").toObject(), expected(mute));
    }

    void aCameraArrivingIsPushedToTheServer()
    {
        // Counted before the camera is attached, so the frame at this index is the push that the
        // arrival causes.
        const int before = server->textFrames().size();
        SimWorld::instance()->attach(SimWorld::instance()->createDevice(QJsonDocument::fromJson(
            R"({"vendorId":"0x34a1","productId":"0x0104","serialNumber":"48000003","modelName":"OPT48",
                "name":"Zolt OPT48","locationId":"0x14300000","uvc":{"profile":"maker"}})").object()));
        QTRY_COMPARE(bridge->cameraList().size(), 3);
        QVERIFY(server->waitTextFrames(before + 1));
        const QJsonObject push = server->textFrames().at(before).json();
        QCOMPARE(push.value("Cmd").toString(), QStringLiteral("UvcList"));
        QCOMPARE(push.value("CmdType").toString(), QStringLiteral("Ack"));
        QCOMPARE(push.value("Sequence").toInt(), 0);
        const QJsonObject data = push.value("Data").toObject();
        QCOMPARE(data.value("Count").toInt(), 3);
        QCOMPARE(data.value("List").toArray().at(2).toObject().value("DevType").toString(), QStringLiteral("OPT48"));
        // Takes the new camera away again and waits until the list is back to the two that the
        // setup made.
        QVERIFY(SimWorld::instance()->detach(SimWorld::instance()->devices().last()->uniqueId()));
        QTRY_COMPARE(bridge->cameraList().size(), 2);
    }

private:
    // Runs the events already pending on this thread once, without a real delay.
    void settle() { QTest::qWait(0); }
};

ORBICON_TEST_MAIN_GUI(TestServerRoad)
#include "tst_serverroad.moc"
