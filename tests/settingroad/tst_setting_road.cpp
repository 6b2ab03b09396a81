// The "/setting" road on the simulated world: a real HTTP client on
// loopback, the server with the standard controllers, the bridge, the
// executor and the hub on this (GUI) thread, the camera back end, and the
// simulated RL46 and OPT47 with the vendor HID responder, whose requests,
// options and hot keys the tests read.

#include "TestMain.h"

#include "Nv12Fixture.h"
#include "SimRoadSupport.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "HubFrameCallbacks.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UiCamera.h"
#include "ZirAgent.h"

#include "hid/sim/SimHidFacet.h"
#include "hotkeys/HotKeyBackend.h"
#include "hotkeys/sim/SimHotKeyBackend.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QJsonObject>

#include <memory>

namespace {

// These serials serve as the UVCID in requests, as the keys of the vendors map and as the argument
// of uvcOf, so they have to match the serials of the simulated devices.
const QByteArray kRl46 = "46000001";
const QByteArray kOpt47 = "47000002";

// A body that isn't a JSON object gives an empty object here, so a bad reply fails the caller's
// comparisons instead of stopping in this helper.
QJsonObject jsonOf(const RawResponse &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// The SET_CUR requests of one selector as "<unit>:<hex>".
QStringList setsOf(const QString &serial, int selector)
{
    // Entries keep the order in which the camera logged the requests. A two-byte payload 03 00
    // sent to unit 9 would be listed as "9:0300".
    QStringList out;
    for (const SimUvcFacet::LoggedRequest &r : uvcOf(serial)->requests()) {
        if (r.bRequest == SimUvcFacet::SetCur && r.selector() == selector)
            out << QStringLiteral("%1:%2").arg(r.unit()).arg(QString::fromLatin1(r.data.toHex()));
    }
    return out;
}

} // namespace

// One world, hub and server are built once and shared by the tests, so camera values and the
// selected camera carry over from one test to the next. Only what init() resets starts afresh, and
// a test that needs another state has to set it up itself.
class TestSettingRoad : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    // Its etc path is handed to the server, so it is declared first and outlives the server when
    // the members are destroyed in reverse order.
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    QMap<QString, std::shared_ptr<SimVendorHid>> vendors;
    ZirAgent *agent = nullptr;

    RawResponse get(const QByteArray &target)
    {
        return exchange(server->serverPort(), getRequest(target, server->serverPort()));
    }

private slots:
    // The order matters: the hot key backend and the HID facet are registered before the world and
    // the hub are built, because the loop below dereferences each device's facet without a check.
    // The camera list is loaded last and waited for, since it fills while the event loop runs.
    void initTestCase()
    {
        HotKeyBackend::install([]() -> HotKeyBackend * { return new SimHotKeyBackend; });
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(SimWorld::instance()->resetFromJson(worldJson()));
        for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
            // The responder is kept by serial so that a test can later read the option requests
            // its camera received.
            auto vendor = d->facet<SimHidFacet>()->answerWithNewVendor();
            vendors.insert(d->serialNumber(), vendor);
        }
        agent = ZirAgent::instance();
        hub = std::make_unique<UiCamera>(nullptr, true);
        QCOMPARE(hub->devices().size(), 2);
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
        agent->loadInitialInfo();
        QTRY_COMPARE(agent->cameraList().size(), 2);
    }

    // The server goes first, so no request can come in while the hub is being torn down.
    void cleanupTestCase()
    {
        server.reset();
        hub.reset();
    }

    // Clearing the request logs lets a test expect an exact count or an empty list. The RL46 is
    // then selected again, because a test may have left the OPT47 selected.
    void init()
    {
        for (const QByteArray &serial : {kRl46, kOpt47})
            uvcOf(serial)->clearRequests();
        get("/list?action=set&uvcid=" + kRl46);
    }

    // init() has selected the RL46, so the command arriving at the OPT47 shows that the UVCID in
    // the request decides, not the selection.
    void aChannelCommandReachesTheCameraOfTheIdAndReadsBack()
    {
        QJsonObject reply = jsonOf(get("/setting?action=setcmd&cmdtype=uvcx1&selector=13&value=3&UVCID=" + kOpt47));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        // Not waited for: the camera has it once the GUI thread ran the command.
        QTRY_COMPARE(setsOf(kOpt47, 13).size(), 1);
        // The entry is split at the colon: the part after it is the payload, where 3 is the
        // little-endian word 0300, and the part before it is the unit, used to read the control
        // back.
        const QString set = setsOf(kOpt47, 13).first();
        QCOMPARE(set.section(':', 1), QStringLiteral("0300"));
        // The length is given because the second byte is zero and would otherwise end the string
        // after one byte.
        QCOMPARE(uvcOf(kOpt47)->controlBytes(set.section(':', 0, 0).toInt(), 13), QByteArray("\x03\x00", 2));
        QVERIFY(setsOf(kRl46, 13).isEmpty());

        // The command type is in capitals here and in small letters above; both spellings have to
        // work. The value comes back as a JSON number, not as text.
        reply = jsonOf(get("/setting?action=getcmd&cmdtype=UVCX1&selector=13&UVCID=" + kOpt47));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Value"), QJsonValue(3));
    }

    void staticNetworkSettingsGoToTheCameraAndReadBack()
    {
        get("/list?action=set&uvcid=" + kOpt47);
        // A plain pointer is enough, as the vendors map keeps the responder alive.
        SimVendorHid *vendor = vendors.value(kOpt47).get();
        vendor->clearOptionRequests();
        // This request carries no UVCID, so the camera selected just above is the one that must
        // receive the settings.
        QJsonObject reply = jsonOf(get("/setting?action=setip&mode=0&ip=10.0.0.9&subnet=255.255.255.0"
                                       "&gateway=10.0.0.1&dns=10.0.0.2"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Result").toBool(), true);
        QStringList written;
        for (const SimVendorHid::OptionRequest &r : vendor->optionRequests()) {
            // Requests with other tags may be logged as well and are left out of the comparison.
            if (r.tag == 240)
                written << QString::fromUtf8(r.text);
        }
        // The list comparison fixes the order too: the four addresses come first and the mode
        // last. The mode is a bare number, while the addresses are quoted strings.
        QCOMPARE(written, (QStringList{R"({"optName":"net_ipv4","optData":"10.0.0.9"})",
                                       R"({"optName":"net_mask","optData":"255.255.255.0"})",
                                       R"({"optName":"net_gateway","optData":"10.0.0.1"})",
                                       R"({"optName":"net_dns","optData":"10.0.0.2"})",
                                       R"({"optName":"net_mode","optData":0})"}));

        reply = jsonOf(get("/setting?action=getip&UVCID=" + kOpt47));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.value("Mode"), QJsonValue(0));
        QCOMPARE(reply.value("IP").toString(), QStringLiteral("10.0.0.9"));
        QCOMPARE(reply.value("Subnet").toString(), QStringLiteral("255.255.255.0"));
        QCOMPARE(reply.value("Gateway").toString(), QStringLiteral("10.0.0.1"));
        QCOMPARE(reply.value("DNS").toString(), QStringLiteral("10.0.0.2"));
    }

    void hotKeysAreRegisteredAndTheChoiceIsKept()
    {
        auto *keys = qobject_cast<SimHotKeyBackend *>(HotKeyBackend::shared());
        QVERIFY(keys);
        QCOMPARE(jsonOf(get("/setting?action=sethotkey&enable=0")).value("Result").toBool(), true);
        // The reply may arrive before the keys are released, so both the backend and the stored
        // setting are polled.
        QTRY_VERIFY(keys->registered().isEmpty());
        QTRY_COMPARE(IniSettings().value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                         IniKeys::SettingInfo::NumericKeyControl).toString(),
                     QStringLiteral("0"));
        QCOMPARE(jsonOf(get("/setting?action=gethotkey")).value("Enable"), QJsonValue(0));

        QCOMPARE(jsonOf(get("/setting?action=sethotkey&enable=1")).value("Result").toBool(), true);
        QTRY_VERIFY(!keys->registered().isEmpty());
        // Read once, without polling: the setting has to be stored by the time the keys show up as
        // registered.
        QCOMPARE(IniSettings().value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                     IniKeys::SettingInfo::NumericKeyControl).toString(),
                 QStringLiteral("1"));
        QCOMPARE(jsonOf(get("/setting?action=gethotkey")).value("Enable"), QJsonValue(1));
    }

    void aRatioMoveReachesTheCameraAndThePositionIsRead()
    {
        // In the expected payload pan 20 is 14000000, tilt -5 is fbffffff in two's complement,
        // ratio 30 is 1e000000 and framing 1 is 01000000.
        QJsonObject reply =
            jsonOf(get("/setting?action=SetPTZRatio&UVCID=" + kRl46 + "&Pan=20&Tilt=-5&ZoomRatio=30&Framing=1"));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        // Pan, tilt, zoom ratio and framing as four little-endian words.
        QTRY_COMPARE(setsOf(kRl46, 5), QStringList{"9:14000000fbffffff1e00000001000000"});
        QVERIFY(setsOf(kOpt47, 5).isEmpty());

        // The camera's position as it stands.
        SimUvcFacet *camera = uvcOf(kRl46);
        // The values are set on the simulated camera directly, so the position check doesn't
        // depend on the move having changed them.
        QVERIFY(camera->setValue("pan", 20));
        QVERIFY(camera->setValue("tilt", -5));
        QVERIFY(camera->setValue("zoom", 30));
        reply = jsonOf(get("/setting?action=GetPTZPosition&UVCID=" + kRl46));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        // The reply is one comma-separated string with the serial in front, here
        // "46000001,20,-5,30".
        const QStringList position = reply.value("PTZPosition").toString().split(',');
        QCOMPARE(position.size(), 4);
        QCOMPARE(position.at(0), QString::fromLatin1(kRl46));
        QCOMPARE(position.mid(1), (QStringList{QString::number(camera->value("pan")),
                                              QString::number(camera->value("tilt")),
                                              QString::number(camera->value("zoom"))}));
    }

    // The calibration asks the hub for a picture of the camera's last web
    // frame and answers that picture, not what stood in its place before.
    void aCalibrationAnswersThePictureTakenForIt()
    {
        const QString picture =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Zolt/Zolt_Tevo/live.jpg";
        QVERIFY(QDir().mkpath(QFileInfo(picture).absolutePath()));
        // The earlier picture is all white and 64 by 36, so returning it by mistake would fail the
        // size check below.
        QImage earlier(64, 36, QImage::Format_RGB32);
        earlier.fill(Qt::white);
        QVERIFY(earlier.save(picture, "JPG"));

        // The web frame is a third of the 1920 by 1080 camera frame in each direction, so the
        // picture has to come out scaled.
        HubFrameState::instance().webWidth = 640;
        HubFrameState::instance().webHeight = 360;
        getUVCZirInstance(0)->setNV12Mode(true);
        hub->setAgentVideoOn(true);
        // The callback gets a raw pointer into this buffer, which lives until the end of the test.
        const QByteArray frame = Nv12Fixture::make(1920, 1080, 1920);
        videoCallback(reinterpret_cast<const unsigned char *>(frame.constData()), 1920, 1080, unsigned(frame.size()), 0,
                      0, 0);

        const RawResponse r = get("/setting?action=GetCalibrationResult&SN=" + kRl46
                                  + "&X=100&Y=200&Z=50&OrigPan=0&UpsideDown=0");
        // Switched off before the first check, because a failing check returns at once and would
        // leave the video on for later tests.
        hub->setAgentVideoOn(false);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("image/jpeg"));
        QImage image;
        QVERIFY(image.loadFromData(r.body, "JPG"));
        QCOMPARE(image.size(), QSize(640, 360));
        // Each of the eight blocks is sampled at its centre, away from edges that scaling and JPEG
        // blur. Ten grey levels are allowed for the lossy coding.
        for (int b = 0; b < 8; ++b) {
            const QRgb px = image.pixel(Nv12Fixture::blockCentre(b, 640, 360));
            QVERIFY2(qAbs(qGray(px) - Nv12Fixture::blockLuma(b)) <= 10, qPrintable(QString::number(b)));
        }
        // The body must equal the file byte for byte, which also proves that the white picture was
        // replaced.
        QFile written(picture);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), r.body);
    }

    // This asks the agent directly instead of going through HTTP. Numbers arrive as text in this
    // table, and success is spelled "Ok", unlike the "OK" of the web replies.
    void theSettingsTableReadsTheCamera()
    {
        const QJsonObject table = agent->getSettingListJson(QString::fromLatin1(kRl46));
        QCOMPARE(table.value("UvcId").toString(), QString::fromLatin1(kRl46));
        QCOMPARE(table.value("Result").toString(), QStringLiteral("Ok"));
        QCOMPARE(table.value("Brightness").toString(), QString::number(uvcOf(kRl46)->value("brightness")));
        QCOMPARE(table.value("Contrast").toString(), QString::number(uvcOf(kRl46)->value("contrast")));
        // The OPT47's network rows are not the RL46's.
        QVERIFY(!table.contains("NetworkMode"));
    }
};

ORBICON_TEST_MAIN_GUI(TestSettingRoad)
#include "tst_setting_road.moc"
