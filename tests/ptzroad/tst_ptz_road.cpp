// The whole road of a web request on the simulated world: a real HTTP client
// on loopback, the HTTP server with the standard controllers, the bridge, the
// executor and the hub on this (GUI) thread, the camera registry and back end,
// and the simulated cameras, whose requests and positions the tests read.

#include "TestMain.h"

#include "SimRoadSupport.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "ListController.h"
#include "PtzThread.h"
#include "PtzTickGate.h"
#include "RequestMapper.h"
#include "UVCZirRegistry.h"
#include "UiCamera.h"
#include "ZirAgent.h"
#include "system/Paths.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QWaitCondition>

#include <memory>

namespace {

// Sends real requests over loopback and checks both the reply and what it did to the simulated
// cameras. The world, hub, PTZ thread and server are set up once and kept for all cases, so login,
// page session and current camera carry over and the order of the cases matters. Two clocks are
// driven by hand: gate->step() lets the PTZ thread make passes, and SimWorld::advanceTime() moves
// the cameras. Work that arrives through the event loop is awaited with the QTRY macros.
const QString kRl46 = QStringLiteral("46000001");
const QString kOpt51 = QStringLiteral("51000002");
const QString kKey = QStringLiteral("install-key-0001");

// The hub's video-used poll of the current camera: GET_CUR of this selector on
// the maker's motion unit (extension base 1 + 4), every 2 s of the GUI loop.
constexpr int kMotionUnit = 5;
constexpr int kVideoUsedSelector = 11;

// The requests that reached the camera, the video-used poll left out: it
// runs whenever the GUI loop does, whatever the test asked for.
QList<SimUvcFacet::LoggedRequest> requestsBesidesPoll(const QString &serial)
{
    QList<SimUvcFacet::LoggedRequest> out;
    for (const SimUvcFacet::LoggedRequest &r : uvcOf(serial)->requests()) {
        // A request is dropped only when all three parts match the poll; a SET_CUR of the same
        // selector or a GET_CUR of another one stays in.
        if (r.bRequest != SimUvcFacet::GetCur || r.unit() != kMotionUnit || r.selector() != kVideoUsedSelector)
            out << r;
    }
    return out;
}

// The SET_CUR requests of the PTZ controls as "<selector>:<hex>".
QStringList motionSetsOf(const QString &serial)
{
    QStringList out;
    for (const SimUvcFacet::LoggedRequest &r : uvcOf(serial)->requests()) {
        // Requests the camera refused are listed as well, since ok is not looked at. Four data
        // bytes 00 01 01 01 sent to selector 27 become "27:00010101".
        if (r.bRequest == SimUvcFacet::SetCur && (r.selector() == 27 || r.selector() == 28 || r.selector() == 18))
            out << QStringLiteral("%1:%2").arg(r.selector()).arg(QString::fromLatin1(r.data.toHex()));
    }
    return out;
}

// A body that is not JSON gives an empty object, whose Result reads as false. That is why the
// cases compare Reason too and not only a false Result.
QJsonObject jsonOf(const RawResponse &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

class TestPtzRoad : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    std::unique_ptr<PtzThread> ptzThread;
    // The sleeper installed in the PTZ thread keeps a raw pointer to this gate, so the gate has to
    // outlive the thread.
    std::unique_ptr<TickGate> gate;
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    // Keyed by serial number and shared with the simulation, so the tests can read packet counts
    // and set pictures while the cameras are in use.
    QMap<QString, std::shared_ptr<SimVendorHid>> vendors;
    ZirAgent *agent = nullptr;
    quint16 port = 0;

    RawResponse get(const QByteArray &target)
    {
        return exchange(port, getRequest(target, port));
    }

    SimVendorHid *vendorOf(const QString &serial)
    {
        // The raw pointer stays valid because the map keeps its share. A serial that is not in the
        // map gives null.
        return vendors.value(serial).get();
    }

    void installVendors()
    {
        for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
            SimHidFacet *hid = d->facet<SimHidFacet>();
            // A device without a HID facet gets a vendor that is connected to nothing, so
            // vendorOf() is non-null for each camera present now and its counters can be read
            // without a check.
            auto vendor = hid ? hid->answerWithNewVendor() : std::make_shared<SimVendorHid>();
            vendors.insert(d->serialNumber(), vendor);
        }
    }

    // Both directions of the move that the test pressed have reached the
    // camera once the queued wrappers ran.
    void settle() { QTest::qWait(0); }

private slots:
    void initTestCase()
    {
        // The facet type is registered before the world is built from JSON; installVendors() then
        // looks for it on each device.
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(SimWorld::instance()->resetFromJson(worldJson()));
        // The vendors are in place before the hub is constructed, because the hub has both cameras
        // as soon as its constructor returns.
        installVendors();

        agent = ZirAgent::instance();
        hub = std::make_unique<UiCamera>(nullptr, true);
        QCOMPARE(hub->devices().size(), 2);

        ptzThread = std::make_unique<PtzThread>();
        gate = std::make_unique<TickGate>(ptzThread.get());
        TickGate *g = gate.get();
        // Replaces the thread's waiting. The requested duration is ignored, so the pace of the
        // passes comes from gate->step() and not from real time.
        ptzThread->setSleeper([g](int) { g->sleep(); });

        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(ptzThread.get(), QStringList{bundle->etc});
        QVERIFY(server->isListening());
        // The server gives the bridge the login key it keeps; this one is the test's.
        agent->setSessionKey(kKey);
        port = server->serverPort();
        // As the agent root wires the bridge to the server.
        connect(agent, &ZirAgent::receiveImageToWeb, server.get(), &HttpServer::onReceiveImage, Qt::DirectConnection);
        // Started last, when the sleeper, the session key and the image connection are all in
        // place.
        ptzThread->start();

        agent->loadInitialInfo();
        // The camera list reaches the agent through the event loop, so it is awaited here; the
        // cases below rely on both cameras being known.
        QTRY_COMPARE(agent->cameraList().size(), 2);
    }

    void cleanupTestCase()
    {
        // The thread goes first, while the gate its sleeper points to still exists. Left to the
        // member destructors, the gate would go before the thread, as it is declared later.
        ptzThread.reset();
        server.reset();
        hub.reset();
    }

    // Qt Test runs this before every case and every data row. Reporting READY again matters when a
    // busy case fails: a failed check returns at once and skips the READY at its end.
    void init()
    {
        // Only the request logs are emptied, so counts start at zero; positions, presets and the
        // current camera stay as the last case left them.
        for (const QString &serial : {kRl46, kOpt51})
            uvcOf(serial)->clearRequests();
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
    }

    // The page's first steps: a login from this machine, the page session,
    // then the camera list as the hub reported it.
    void listLoginSessionAndCameraList()
    {
        QJsonObject reply = jsonOf(get("/list?action=login&key=wrong"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("ERROR_KEY"));
        QCOMPARE(reply.value("Result").toBool(), false);

        reply = jsonOf(get("/list?action=login&key=" + kKey.toUtf8()));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Result").toBool(), true);
        // A logged-in user holds the cameras: the local page is told so.
        reply = jsonOf(get("/list?action=getlist"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("KICKED"));
        QVERIFY(!reply.contains("List"));

        // Taking the page session ends the kicked state: the same getlist that was just refused
        // gets the cameras below.
        reply = jsonOf(get("/list?action=checksession&session=page-1"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        // Another page within the session's life is refused.
        reply = jsonOf(get("/list?action=checksession&session=page-2"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("Used"));
        QCOMPARE(reply.value("Result").toBool(), false);

        const RawResponse list = get("/list?action=getlist");
        QCOMPARE(list.status, 200);
        QCOMPARE(list.header("Content-Type"), QByteArray("application/json"));
        reply = jsonOf(list);
        // keys() returns the names in sorted order, so the expected list has to be sorted too. It
        // also shows that this reply has no Reason, Result or Key.
        QCOMPARE(reply.keys(), (QStringList{"Count", "List", "OtaSwVer", "SwVer", "VcInstalled"}));
        QCOMPARE(reply.value("Count").toInt(), 2);
        // The version of the bundle's Version.ini, as the executor answered it.
        const QSettings version(Paths::resourcesDir() + "/Version.ini", QSettings::IniFormat);
        // Without this check, a missing Version.ini entry would let two empty strings compare as
        // equal.
        QVERIFY(!version.value("VERSION/UI_TAG_STRING").toString().isEmpty());
        QCOMPARE(reply.value("SwVer").toString(), version.value("VERSION/UI_TAG_STRING").toString());
        QCOMPARE(reply.value("VcInstalled").toInt(), 0);                  // no virtual-camera settings
        const QJsonArray cameras = reply.value("List").toArray();
        QCOMPARE(cameras.size(), 2);
        const QJsonObject first = cameras.at(0).toObject();
        QCOMPARE(first.value("UvcId").toString(), kRl46);
        QCOMPARE(first.value("DevType").toString(), QStringLiteral("RL46"));
        QCOMPARE(first.value("Status").toString(), QStringLiteral("Ready"));
        QCOMPARE(first.value("DiagImageSupport").toBool(), true);
        QCOMPARE(first.value("AISupport").toInt(), 0);
        const QJsonObject second = cameras.at(1).toObject();
        QCOMPARE(second.value("UvcId").toString(), kOpt51);
        QCOMPARE(second.value("DevType").toString(), QStringLiteral("OPT51"));
        // Every value of the list record, nothing more.
        QCOMPARE(second.keys().size(), 17);
        // The first camera became the page's camera with the first list.
        QCOMPARE(agent->getCurrentUvcId(), kRl46);

        // Nothing changed since the first list.
        reply = jsonOf(get("/list?action=listchanged"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Result").toBool(), false);
    }

    void listActions_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("result");
        // An empty key means that the row expects no further member, and the value column is then
        // ignored.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        // init() has just reported READY, which the page gets to see as "Working".
        QTest::newRow("application state") << QByteArray("/list?action=getappstate") << "OK" << true << "State"
                                           << QJsonValue("Working");
        // No virtual stream, gallery, keystone or director mode.
        QTest::newRow("camera mode") << QByteArray("/list?action=getmode") << "OK" << true << "Mode" << QJsonValue(0);
        QTest::newRow("scan start") << QByteArray("/list?action=startscanipdev") << "OK" << true << "" << QJsonValue();
        QTest::newRow("scan stop") << QByteArray("/list?action=stopscanipdev") << "OK" << true << "" << QJsonValue();
        // The hub has no stream road yet: the check of the address fails.
        QTest::newRow("virtual stream start") << QByteArray("/list?action=startvc&name=OPT47&ip=10.0.0.5&pw=secret")
                                              << "INVALID_IP" << false << "" << QJsonValue();
        // Same action as the row above, but the reason is ERROR_PARAMETERS instead of INVALID_IP:
        // the comma is refused before the address is judged.
        QTest::newRow("virtual stream start, address holding the separator")
            << QByteArray("/list?action=startvc&name=OPT47&ip=10.0.0.5,x") << "ERROR_PARAMETERS" << false << ""
            << QJsonValue();
        QTest::newRow("virtual stream stop") << QByteArray("/list?action=stopvc&name=OPT47") << "OK" << true << ""
                                             << QJsonValue();
        QTest::newRow("camera id holding the separator") << QByteArray("/list?action=set&uvcid=1,2")
                                                         << "ERROR_PARAMETERS" << false << "" << QJsonValue();
    }
    void listActions()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, reason);
        QFETCH(bool, result);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        const RawResponse r = get(target);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject reply = jsonOf(r);
        QCOMPARE(reply.value("Reason").toString(), reason);
        QCOMPARE(reply.value("Result").toBool(), result);
        if (!key.isEmpty())
            QCOMPARE(reply.value(key), value);
        // Holds for every row, but mainly for the set action with "1,2", which must not change the
        // current camera.
        QCOMPARE(agent->getCurrentUvcId(), kRl46);
    }

    void networkDeviceListAndCurrentCameraWhileBusy()
    {
        QJsonObject reply = jsonOf(get("/list?action=getipdevlist"));
        QCOMPARE(reply.value("Count").toInt(), 0);
        QCOMPARE(reply.value("List").toArray().size(), 0);
        QVERIFY(!reply.contains("Key"));
        agent->onIpDeviceFound({"OPT47", "RTSP", "10.0.0.5"});
        // The same device reported twice is listed once: three reports give a Count of 2, and
        // HALO80 takes index 1 in order of arrival.
        agent->onIpDeviceFound({"OPT47", "RTSP", "10.0.0.5"});
        agent->onIpDeviceFound({"HALO80", "SPK", "10.0.0.6"});
        reply = jsonOf(get("/list?action=getipdevlist"));
        QCOMPARE(reply.value("Count").toInt(), 2);
        QCOMPARE(reply.value("List").toArray().at(1).toObject(),
                 QJsonObject({{"DevType", "HALO80"}, {"DevMode", "SPK"}, {"IpAddress", "10.0.0.6"}}));
        get("/list?action=startscanipdev");
        // Starting a scan empties the list, so the Count falls from 2 to 0.
        QCOMPARE(jsonOf(get("/list?action=getipdevlist")).value("Count").toInt(), 0);

        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("BUSY"));
        // The serial is that of a present camera, so the refusal can only come from the busy
        // state.
        reply = jsonOf(get("/list?action=set&uvcid=" + kOpt51.toUtf8()));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("UPDATING"));
        QCOMPARE(agent->getCurrentUvcId(), kRl46);
        // The other list actions are still served.
        QCOMPARE(jsonOf(get("/list?action=getlist")).value("Count").toInt(), 2);
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
    }

    void aCameraArrivingIsSeenByThePagePoll()
    {
        // The change flag must be down before the camera arrives, otherwise the true result below
        // would prove nothing.
        QCOMPARE(jsonOf(get("/list?action=listchanged")).value("Result").toBool(), false);
        // Attached to the running world, so the hub has to notice it by itself. The vendors map is
        // not extended: vendorOf() gives null for this serial.
        SimWorld::instance()->attach(SimWorld::instance()->createDevice(QJsonDocument::fromJson(
            R"({"vendorId":"0x34a1","productId":"0x0104","serialNumber":"48000003","modelName":"OPT48",
                "name":"Zolt OPT48","locationId":"0x14300000","uvc":{"profile":"maker"}})").object()));
        QTRY_COMPARE(agent->cameraList().size(), 3);
        QJsonObject reply = jsonOf(get("/list?action=listchanged"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Result").toBool(), true);
        // Reading the change uses it up: the first poll after the arrival says true, the next one
        // false.
        QCOMPARE(jsonOf(get("/list?action=listchanged")).value("Result").toBool(), false);
        QCOMPARE(jsonOf(get("/list?action=getlist")).value("List").toArray().at(2).toObject().value("DevType"),
                 QJsonValue("OPT48"));

        // The new camera was attached last, so it is the last device. Removing it gives the later
        // cases their two cameras back, and is itself one more change for the page to see.
        QVERIFY(SimWorld::instance()->detach(SimWorld::instance()->devices().last()->uniqueId()));
        QTRY_COMPARE(agent->cameraList().size(), 2);
        QCOMPARE(jsonOf(get("/list?action=listchanged")).value("Result").toBool(), true);

        // After a restart for an extension update the page reloads, once.
        QDir().mkpath(TestEnv::documents() + "/Zolt/Zolt_Tevo");
        // The marker file is empty; its existence alone brings the WebRefresh answer, which also
        // deletes it, so the next poll says OK again.
        BundleFixture::write(ListController::rebootMarkerPath(), QByteArray());
        QCOMPARE(jsonOf(get("/list?action=listchanged")).value("Reason").toString(), QStringLiteral("WebRefresh"));
        QVERIFY(!QFile::exists(ListController::rebootMarkerPath()));
        QCOMPARE(jsonOf(get("/list?action=listchanged")).value("Reason").toString(), QStringLiteral("OK"));
    }

    void trackingTargetsComeThroughTheRoad()
    {
        // The executor answers the tracking targets with its fixed list.
        const QJsonObject reply = jsonOf(get("/ptz?action=getkespatrackingtargets&UVCID=" + kRl46.toUtf8()));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Result").toBool(), true);
        // Rects is a string that itself holds JSON text, so it needs a second parse.
        const QJsonObject targets = QJsonDocument::fromJson(reply.value("Rects").toString().toUtf8()).object();
        QCOMPARE(targets.value("TrackingTargetIndex").toInt(), 1);
        const QJsonArray rects = targets.value("TrackingTargetRect").toArray();
        QCOMPARE(rects.size(), 3);
        QCOMPARE(rects.at(1).toObject(), (QJsonObject{{"x", 50}, {"y", 150}, {"width", 100}, {"height", 218}}));
    }

    void upPressAndReleaseTiltsTheCameraUpAndStops()
    {
        SimUvcFacet *camera = uvcOf(kRl46);
        const qint64 tiltBefore = camera->value("tilt");
        RawResponse r = get("/ptz?action=up1");
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.isEmpty());
        // The press has already been answered, but the move waits for the PTZ thread; one step
        // lets it make the pass that sends it.
        gate->step();
        QTRY_COMPARE(camera->motion("tilt"), 1);
        // The tilt changes with the simulated time, so without this step the position would still
        // equal tiltBefore.
        SimWorld::instance()->advanceTime(500);
        const qint64 tiltMoved = camera->value("tilt");
        QVERIFY(tiltMoved > tiltBefore);

        r = get("/ptz?action=up0");
        QVERIFY(r.body.isEmpty());
        gate->step();
        QTRY_COMPARE(camera->motion("tilt"), 0);
        SimWorld::instance()->advanceTime(500);
        // The same span of time as during the move now changes nothing, which shows that the
        // camera really stands still.
        QCOMPARE(camera->value("tilt"), tiltMoved);
        // Press and release differ only in the third byte, 01 against 00. Exactly one request each
        // is expected, in this order.
        QCOMPARE(motionSetsOf(kRl46), (QStringList{"27:00010101", "27:00010001"}));
        QVERIFY(motionSetsOf(kOpt51).isEmpty());
    }

    void aPressWithoutReleaseStopsByItself()
    {
        SimUvcFacet *camera = uvcOf(kRl46);
        get("/ptz?action=zoomin1");
        // The first pass sends the press and also counts towards the 15 s.
        gate->step();
        QTRY_COMPARE(camera->motion("zoom"), 1);
        // 15 s of the PTZ thread's clock, less one pass: still zooming.
        gate->step(148);
        // A stop sent too early might still be queued. Running the event loop first keeps the next
        // check from passing just because the stop has not arrived yet.
        settle();
        QCOMPARE(camera->motion("zoom"), 1);
        // With the 1 + 148 passes before, this makes 151. At 100 ms a pass, 149 passes are 14.9 s
        // and 151 are 15.1 s, so the limit of 15 s lies between the two checks.
        gate->step(2);
        QTRY_COMPARE(camera->motion("zoom"), 0);
        // Exactly one stop is sent, although no release ever came from the page.
        QCOMPARE(motionSetsOf(kRl46), (QStringList{"28:010001", "28:000001"}));
    }

    void theStopIsSentWhenTheCameraDidNotTakeTheMove()
    {
        SimUvcFacet *camera = uvcOf(kRl46);
        SimUvcFacet::Failure failure;
        failure.selector = 27;
        failure.request = SimUvcFacet::SetCur;
        // Only the first SET_CUR of selector 27 fails, so the press is refused and the release can
        // get through.
        failure.count = 1;
        camera->injectFailure(failure);
        get("/ptz?action=left1");
        gate->step();
        QTRY_COMPARE(requestsBesidesPoll(kRl46).size(), 1);
        // A refused request is logged too, with ok false; that is how the failed press can be
        // counted.
        QVERIFY(!requestsBesidesPoll(kRl46).at(0).ok);
        get("/ptz?action=left0");
        // The release has to go out even though the camera never took the move; it carries the
        // same stop bytes as in the tilt case.
        gate->step();
        QTRY_COMPARE(requestsBesidesPoll(kRl46).size(), 2);
        const SimUvcFacet::LoggedRequest stop = requestsBesidesPoll(kRl46).at(1);
        QVERIFY(stop.ok);
        QCOMPARE(stop.data.toHex(), QByteArray("00010001"));
        camera->clearFailures();
    }

    void presetStoreRecallAndClear()
    {
        SimUvcFacet *camera = uvcOf(kRl46);
        const qint64 storedPan = camera->value("pan");
        QVERIFY(get("/ptz?action=setpreset&index=3").body.isEmpty());
        // The empty reply does not say that the preset is stored yet, so the camera's own table is
        // awaited.
        QTRY_VERIFY(camera->presets().contains(3));
        QCOMPARE(camera->presets().value(3).values.value("pan"), storedPan);

        get("/ptz?action=right1");
        gate->step();
        QTRY_COMPARE(camera->motion("pan"), 1);
        SimWorld::instance()->advanceTime(1000);
        get("/ptz?action=right0");
        gate->step();
        QTRY_COMPARE(camera->motion("pan"), 0);
        // If the pan had not moved, the recall check below would pass without any recall.
        QVERIFY(camera->value("pan") != storedPan);

        QVERIFY(get("/ptz?action=gopreset&index=3").body.isEmpty());
        SimWorld::instance()->advanceTime(5000);
        QTRY_COMPARE(camera->value("pan"), storedPan);

        QVERIFY(get("/ptz?action=clearpreset&index=3").body.isEmpty());
        QTRY_VERIFY(!camera->presets().contains(3));
        // The first byte tells the action: 00 stores, 01 recalls, 02 clears; the second is the
        // preset index 3. The filter looks for a substring, but hex data has no colon, so it
        // matches the selector only.
        QCOMPARE(motionSetsOf(kRl46).filter(QStringLiteral("18:")),
                 (QStringList{"18:000300", "18:010300", "18:020300"}));
    }

    void parametersHoldingTheSeparatorAreRefused_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("preset index") << QByteArray("/ptz?action=setpreset&index=3,4");
        // The comma is sent escaped as %2C, so this row fails if the check looks at the raw
        // address and not at the decoded value.
        QTest::newRow("go to preset index") << QByteArray("/ptz?action=gopreset&index=1%2C2");
        QTest::newRow("pan value") << QByteArray("/ptz?action=setptzvalue&UVCID=46000001&PanValue=1,2&TiltValue=0&ZoomValue=0");
        QTest::newRow("zoom value") << QByteArray("/ptz?action=setptzvalue&UVCID=46000001&PanValue=1&TiltValue=0&ZoomValue=0,9");
        QTest::newRow("camera id") << QByteArray("/ptz?action=setptzvalue&UVCID=x,46000001&PanValue=1&TiltValue=0&ZoomValue=0");
        // The one row without a comma: slot number 10 itself is refused, while other cases use
        // slots 1, 2 and 4.
        QTest::newRow("picture slot") << QByteArray("/ptz?action=getpresetimage&presetid=1&bufferid=10");
    }
    void parametersHoldingTheSeparatorAreRefused()
    {
        QFETCH(QByteArray, target);
        // The counters run on from earlier cases, so only the difference counts. Both cameras are
        // added up, whichever one is current.
        const int picturesBefore = vendorOf(kOpt51)->packetRequests(20) + vendorOf(kRl46)->packetRequests(20);
        const QJsonObject reply = jsonOf(get(target));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("ERROR_PARAMETERS"));
        QCOMPARE(reply.value("Result").toBool(), false);
        // Gives a request that was wrongly passed on time to reach a camera before the logs are
        // checked.
        QTest::qWait(20);
        QVERIFY(requestsBesidesPoll(kRl46).isEmpty());
        QCOMPARE(vendorOf(kOpt51)->packetRequests(20) + vendorOf(kRl46)->packetRequests(20), picturesBefore);
    }

    void absolutePositionKeepsPanAndTiltAtTheHoldValue()
    {
        SimUvcFacet *camera = uvcOf(kRl46);
        const qint64 pan = camera->value("pan");
        QVERIFY(get("/ptz?action=setptzvalue&UVCID=46000001&PanValue=65535&TiltValue=65535&ZoomValue=20").body.isEmpty());
        // The zoom is the only value meant to change. Its arrival shows that the command was
        // carried out, so the unchanged pan below means something.
        QTRY_COMPARE(camera->value("zoom"), qint64(20));
        QCOMPARE(camera->value("pan"), pan);
    }

    void presetPictureWithIdMinusOneSendsNothing()
    {
        get("/list?action=set&uvcid=" + kOpt51.toUtf8());
        // The OPT51 is used because the RL46 answers picture requests with NO_SUPPORT, which would
        // hide how the id -1 is treated.
        QCOMPARE(agent->getCurrentUvcId(), kOpt51);
        const int before = vendorOf(kOpt51)->packetRequests(20);
        const RawResponse r = get("/ptz?action=getpresetimage&presetid=-1&bufferid=1");
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.isEmpty());
        QTest::qWait(20);
        QCOMPARE(vendorOf(kOpt51)->packetRequests(20), before);
        get("/list?action=set&uvcid=" + kRl46.toUtf8());
    }

    // A camera whose model sends no preset pictures is not asked for one:
    // the answer says so at once.
    void aCameraWithoutPresetPicturesSaysSoAtOnce()
    {
        // The RL46 must be current again here; the case before switched to the other camera and
        // back.
        QCOMPARE(agent->getCurrentUvcId(), kRl46);
        const QJsonObject reply = jsonOf(get("/ptz?action=getpresetimage&presetid=2&bufferid=2"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("NO_SUPPORT"));
        QCOMPARE(reply.value("Result").toBool(), false);
    }

    void aPresetPictureIsShownOnce()
    {
        get("/list?action=set&uvcid=" + kOpt51.toUtf8());
        // The picture starts with the JPEG start marker ff d8 and ends with ff d9. The length is
        // given explicitly, so exactly these four bytes are taken.
        QByteArray picture("\xff\xd8\xff\xe0", 4);
        // The filler runs through every byte value, zero included, as i * 7 wraps at 256: i = 37
        // gives 259, stored as 3. A step that treats the picture as text would spoil it. The whole
        // picture is 706 bytes long.
        for (int i = 0; i < 700; ++i)
            picture += char(i * 7);
        picture += "\xff\xd9";
        vendorOf(kOpt51)->setPresetPicture(2, picture);

        // Preset 2 goes into slot 4; the numbers differ on purpose of the check, so that a mix-up
        // of the two shows.
        QJsonObject reply = jsonOf(get("/ptz?action=getpresetimage&presetid=2&bufferid=4"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Result").toBool(), true);
        // The OK reply only accepts the request. The picture comes later, and show would fail if
        // it were asked for before the slot is filled.
        QTRY_COMPARE(server->mapper()->storedPresetImage(4), picture);

        RawResponse shown = get("/ptz?action=show&bufferid=4");
        QCOMPARE(shown.header("Content-Type"), QByteArray("image/jpeg"));
        // header() alone would not reveal a second Cache-Control header next to no-store.
        QCOMPARE(shown.headerCount("Cache-Control"), 1);
        QCOMPARE(shown.header("Cache-Control"), QByteArray("no-store"));
        // Despite its name, the header carries the slot number 4 and not the preset number 2.
        QCOMPARE(shown.header("preset-index"), QByteArray("4"));
        QCOMPARE(shown.header("camera-status"), QByteArray("OK"));
        QCOMPARE(shown.body, picture);

        // The first show emptied the slot, so the same request now reports FAIL with no picture.
        shown = get("/ptz?action=show&bufferid=4");
        QCOMPARE(shown.header("camera-status"), QByteArray("FAIL"));
        QVERIFY(shown.body.isEmpty());
        get("/list?action=set&uvcid=" + kRl46.toUtf8());
    }

    void aBusyApplicationAnswersEveryPtzRequestWithTheBusyReply_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("press") << QByteArray("/ptz?action=up1");
        QTest::newRow("release") << QByteArray("/ptz?action=up0");
        QTest::newRow("store preset") << QByteArray("/ptz?action=setpreset&index=1");
        QTest::newRow("go to preset") << QByteArray("/ptz?action=gopreset&index=1");
        QTest::newRow("position") << QByteArray("/ptz?action=setptzvalue&UVCID=46000001&PanValue=1&TiltValue=1&ZoomValue=1");
        QTest::newRow("picture") << QByteArray("/ptz?action=getpresetimage&presetid=1&bufferid=1");
        QTest::newRow("show") << QByteArray("/ptz?action=show&bufferid=1");
        // The busy check comes before the action is looked up: a name that gets an empty answer
        // when the application is ready gets the busy reply here.
        QTest::newRow("unknown action") << QByteArray("/ptz?action=SetPreset");
    }
    void aBusyApplicationAnswersEveryPtzRequestWithTheBusyReply()
    {
        QFETCH(QByteArray, target);
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("BUSY"));
        const RawResponse r = get(target);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject reply = jsonOf(r);
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("UPDATING"));
        QCOMPARE(reply.value("Result").toBool(), false);
        QVERIFY(reply.contains("Key"));
        // Two passes give the PTZ thread the chance to send a move it should not have; without
        // them the empty log would prove nothing for the press and release rows.
        gate->step(2);
        QTest::qWait(20);
        QVERIFY(requestsBesidesPoll(kRl46).isEmpty());
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
    }

    void anActionInAnotherCaseGetsAnEmptyAnswer()
    {
        // Action names are matched with their case. The index is a valid one, so only the capital
        // letters keep this from storing a preset.
        const RawResponse r = get("/ptz?action=SetPreset&index=1");
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.isEmpty());
        QTest::qWait(20);
        // An accepted setpreset is answered with an empty body as well, so only the camera's log
        // tells the two apart.
        QVERIFY(requestsBesidesPoll(kRl46).isEmpty());
    }
};

ORBICON_TEST_MAIN_GUI(TestPtzRoad)
#include "tst_ptz_road.moc"
