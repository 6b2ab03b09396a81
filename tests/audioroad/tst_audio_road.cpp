// The "/audio" road on the simulated world: a real HTTP client on loopback,
// the server with the standard controllers, the bridge, the executor and the
// hub on this (GUI) thread, the camera back end, and the simulated RL46 Pro
// (whose audio endpoint is the system's output), OPT47 and RL46. The tests
// read the endpoint's volume and mute as the device holds them.

#include "TestMain.h"

#include "SimRoadSupport.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "ZirAgent.h"

#include "audio/sim/SimAudioFacet.h"
#include "audio/sim/SimAudioSystem.h"
#include "hid/sim/SimHidFacet.h"
#include "sim/SimWorld.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

namespace {

const QByteArray kRl46Pro = "46100001";
// Serves both as the uid given to the simulated audio system and as the key under which a device's
// audio facet holds the endpoint.
const QString kEndpoint = QStringLiteral("rl46pro-audio");

// A body that is not a JSON object parses to an empty object, so a missing key reads as an empty
// string or false. A wrong answer then fails the comparison with "OK" instead of ending the test
// early.
QJsonObject jsonOf(const RawResponse &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Asks the audio facet of every simulated device for the endpoint and returns a copy. When none of
// them fills it in, the result keeps its default values. QTRY macros evaluate their expression
// again on each poll, so a call inside one reads the device afresh.
SimAudioFacet::Endpoint endpoint()
{
    SimAudioFacet::Endpoint e;
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (SimAudioFacet *audio = d->facet<SimAudioFacet>())
            audio->endpoint(kEndpoint, &e);
    }
    return e;
}

} // namespace

class TestAudioRoad : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    // Declared ahead of the server, which is built with its etc path, so the fixture is destroyed
    // after the server.
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    // The shared instance; not owned here and not released in the cleanup.
    ZirAgent *agent = nullptr;

    // Sends one request to the port the server actually listens on and returns the raw answer, so
    // tests can check the status and an empty body as well as JSON.
    RawResponse get(const QByteArray &target)
    {
        return exchange(server->serverPort(), getRequest(target, server->serverPort()));
    }

private slots:
    void initTestCase()
    {
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(SimWorld::instance()->resetFromJson(worldJson()));
        SimAudioSystem *audio = SimAudioSystem::shared();
        // An id of 0 means the uid is unknown. It is checked before the endpoint becomes the
        // default output, which the volume tests rely on.
        const AudioObjectID output = audio->idForUid(kEndpoint);
        QVERIFY(output != 0);
        audio->setDefaultOutputDevice(output);
        agent = ZirAgent::instance();
        hub = std::make_unique<UiCamera>(nullptr, true);
        // The combo test further down counts on exactly these three devices.
        QCOMPARE(hub->devices().size(), 3);
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
        agent->loadInitialInfo();
        // The agent's list fills while the event loop runs, so its size is polled rather than read
        // once.
        QTRY_COMPARE(agent->cameraList().size(), 3);
    }

    void cleanupTestCase()
    {
        // The server goes first, so no request can come in while the hub is being taken down.
        server.reset();
        hub.reset();
    }

    // Runs before every test function and every data row, so a row that switched to an unknown id
    // does not affect the next one.
    void init() { agent->setCurrentUvcId(QString::fromLatin1(kRl46Pro)); }

    void theVolumeIsSetOnTheDeviceAndReadBack()
    {
        // The road takes whole percent and the device holds a fraction: val=35 becomes 0.35.
        QJsonObject reply = jsonOf(get("/audio?action=setspeakerval&val=35"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Result").toBool(), true);
        // Not waited for: the device has it once the GUI thread ran the command.
        QTRY_COMPARE(endpoint().output.volume, 0.35f);

        // The way back turns 0.35 into the JSON number 35; a string "35" would fail this
        // comparison.
        reply = jsonOf(get("/audio?action=getspeakerval"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Value"), QJsonValue(35));

        // Set from outside, read through the road.
        QVERIFY(SimAudioSystem::shared()->idForUid(kEndpoint) != 0);
        // Writes the facet directly, past the server and the hub. The answer 72 then proves that
        // the read goes to the device and is not the 35 last set through the road.
        for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
            if (SimAudioFacet *audio = d->facet<SimAudioFacet>())
                audio->update(kEndpoint, [](SimAudioFacet::Endpoint &e) { e.output.volume = 0.72f; });
        }
        QCOMPARE(jsonOf(get("/audio?action=getspeakerval")).value("Value"), QJsonValue(72));
    }

    // Mute and volume are separate values on the endpoint: muting at 40 must leave 0.4 in place,
    // and unmuting must report 40 again rather than 0 or full volume.
    void theMuteRoundTripsAndKeepsTheLevel()
    {
        get("/audio?action=setspeakerval&val=40");
        // The level has to be on the device before the mute is sent, otherwise the comparison
        // after it would have no firm starting value.
        QTRY_COMPARE(endpoint().output.volume, 0.4f);
        QCOMPARE(jsonOf(get("/audio?action=setspeakermute&mutestat=1")).value("Result").toBool(), true);
        QTRY_VERIFY(endpoint().output.mute);
        QCOMPARE(endpoint().output.volume, 0.4f);
        QCOMPARE(jsonOf(get("/audio?action=getspeakermute")).value("MuteStat"), QJsonValue(true));

        get("/audio?action=setspeakermute&mutestat=0");
        QTRY_VERIFY(!endpoint().output.mute);
        QCOMPARE(jsonOf(get("/audio?action=getspeakermute")).value("MuteStat"), QJsonValue(false));
        QCOMPARE(jsonOf(get("/audio?action=getspeakerval")).value("Value"), QJsonValue(40));
    }

    // A comma is refused before anything reaches the device. The level is first set to 50, which
    // neither half of "1,2" could produce, so a value cut at the comma would show up as 1 or 2.
    void aValueWithTheSeparatorIsRefused()
    {
        get("/audio?action=setspeakerval&val=50");
        QTRY_COMPARE(endpoint().output.volume, 0.5f);
        QJsonObject reply = jsonOf(get("/audio?action=setspeakerval&val=1,2"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("ERROR_PARAMETERS"));
        QCOMPARE(reply.value("Result").toBool(), false);
        // Cut at the comma, "1,0" would read as mute on, which the last check of this test would
        // notice.
        reply = jsonOf(get("/audio?action=setspeakermute&mutestat=1,0"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("ERROR_PARAMETERS"));
        // A later command runs after anything the refused ones could have sent.
        QCOMPARE(jsonOf(get("/audio?action=getspeakerval")).value("Value"), QJsonValue(50));
        QVERIFY(!endpoint().output.mute);
    }

    // Two ways for a read to find no answer: the agent is busy, or the selected id belongs to no
    // device.
    void readsWithoutAnAnswerSayNoResultAndSetsSayOk_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("busy") << true;
        QTest::newRow("camera gone") << false;
    }

    void readsWithoutAnAnswerSayNoResultAndSetsSayOk()
    {
        QFETCH(bool, busy);
        get("/audio?action=setspeakerval&val=30");
        // 30 is the level that must survive; the set of 80 sent later must not replace it.
        QTRY_COMPARE(endpoint().output.volume, 0.3f);
        if (busy) {
            // The executor's busy state reaches the agent through the event loop, hence the wait
            // before the first request.
            hub->executor()->onUpdateFWing(true);
            QTRY_VERIFY(agent->isBusy());
        } else {
            agent->setCurrentUvcId(QStringLiteral("99999999"));
        }
        for (const QByteArray &read : {QByteArray("getspeakerval"), QByteArray("getspeakermute"), QByteArray("getmicmute")}) {
            const QJsonObject reply = jsonOf(get("/audio?action=" + read));
            QCOMPARE(reply.value("Reason").toString(), QStringLiteral("ERROR_WITH_NORESULT"));
            QCOMPARE(reply.value("Result").toBool(), false);
            // The value keys are left out altogether, so a client cannot take a default 0 or false
            // for a real reading.
            QVERIFY(!reply.contains("Value") && !reply.contains("MuteStat"));
        }
        // Unlike a read, a set is answered without its outcome: it says OK although the command is
        // dropped or finds no camera.
        QJsonObject reply = jsonOf(get("/audio?action=setspeakerval&val=80"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Result").toBool(), true);
        // Busy has to end before the closing read, which would otherwise get no result, and before
        // the next row starts.
        if (busy) {
            hub->executor()->onUpdateFWing(false);
            QTRY_VERIFY(!agent->isBusy());
        }
        // In the "camera gone" row the selection still names the unknown id, so the real device is
        // chosen again for the last read.
        agent->setCurrentUvcId(QString::fromLatin1(kRl46Pro));
        // Neither the dropped nor the unknown camera's set reached the device.
        QCOMPARE(jsonOf(get("/audio?action=getspeakerval")).value("Value"), QJsonValue(30));
    }

    // Action names are matched with their letter case; a missing action is treated like an unknown
    // one.
    void otherActionNamesGetAnEmptyAnswer_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("letter case") << QByteArray("/audio?action=GetSpeakerVal");
        QTest::newRow("unknown") << QByteArray("/audio?action=getvolume");
        QTest::newRow("none") << QByteArray("/audio");
    }

    void otherActionNamesGetAnEmptyAnswer()
    {
        QFETCH(QByteArray, target);
        const RawResponse r = get(target);
        // The request itself succeeds with 200; the empty body is the sign that no action matched.
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.isEmpty());
    }

    // The hub looks for a device by stepping its combo box. With three items and a start at index
    // 1, an unknown id goes 1, 2, 0 and back to 1: three index changes, an empty result and the
    // original selection.
    void anUnknownIdStepsTheComboRoundToItsStart()
    {
        QComboBox *combo = hub->deviceCombo();
        QCOMPARE(combo->count(), 3);
        combo->setCurrentIndex(1);
        QSignalSpy steps(combo, qOverload<int>(&QComboBox::currentIndexChanged));
        QVERIFY(hub->getSpeakerValue(QStringLiteral("99999999")).isEmpty());
        QCOMPARE(steps.count(), 3);
        QCOMPARE(combo->currentIndex(), 1);

        // The wanted device ends in front; an id already in front moves nothing.
        steps.clear();
        // An answer starts with the serial number and a comma, followed by the value.
        QVERIFY(hub->getSpeakerValue(QString::fromLatin1(kRl46Pro)).startsWith(QString::fromLatin1(kRl46Pro + ",")));
        // Combo positions are translated to positions in the device list before the serial is
        // compared, as the two need not have the same order.
        QCOMPARE(hub->devices().at(hub->listIndexOfComboItem(combo->currentIndex())).serialNumber,
                 QString::fromLatin1(kRl46Pro));
        const int stepsToIt = steps.count();
        // The search started at index 1 and had to move at least once; this makes the count of 0
        // for the repeated call meaningful.
        QVERIFY(stepsToIt >= 1);
        steps.clear();
        hub->getSpeakerValue(QString::fromLatin1(kRl46Pro));
        QCOMPARE(steps.count(), 0);
    }
};

ORBICON_TEST_MAIN_GUI(TestAudioRoad)
#include "tst_audio_road.moc"
