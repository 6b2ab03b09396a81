// The microphone link in the running application: a link added over the web
// API to a simulated camera, the simulated Shure's gates recalling its
// presets, a HALO80's talker steering a camera in group view, and the link
// commands' answers.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "LoopbackHttpServer.h"
#include "MicMessages.h"
#include "SimMicrophones.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrlQuery>

using namespace AppProcess;

namespace {

const QString kShureIp = QStringLiteral("127.0.0.33");
const QByteArray kEventPath = "/mp/collect?measurement_id=G-LINK&api_secret=LinkSecret";
constexpr quint16 kShurePort = 2202;

// A simulated camera's pan in the world's state file; NaN when missing.
double panOf(const QString &stateFile, const QString &serial)
{
    const QJsonValue pan = facetValue(stateFile, serial, QJsonValue::Double,
                                      [](const QJsonObject &facet) -> QJsonValue { return facet["position"].toObject()["pan"]; });
    return pan.isDouble() ? pan.toDouble() : qQNaN();
}

// An RL46 first (the hub's current camera), then the linked OPT47.
const QByteArray kWorld = R"({"devices": [
  { "vendorId": "0x34a1", "productId": "0x0101", "serialNumber": "46000001", "modelName": "RL46",
    "name": "Zolt RL46", "locationId": "0x14100000", "uvc": { "profile": "maker" },
    "hid": { "interfaces": [ {}, { "productId": "0x0102" } ] } },
  { "vendorId": "0x34a1", "productId": "0x0102", "serialNumber": "47000047", "modelName": "OPT47",
    "name": "Zolt OPT47", "locationId": "0x14200000", "uvc": { "profile": "maker", "xuBase": 1 },
    "firmware": { "version": "1.0.12" } }
]})";
const QString kRl46 = QStringLiteral("46000001");
const QString kOpt47 = QStringLiteral("47000047");

// A simulated device's extension-unit buffer ("<unit>/<selector>", hex) in
// the world's state file; empty when missing.
QString bufferOf(const QString &stateFile, const QString &serial, const QString &address)
{
    return facetValue(stateFile, serial, QJsonValue::String,
                      [&](const QJsonObject &facet) -> QJsonValue { return facet["buffers"].toObject()[address]; })
        .toString();
}

// Four values as the ratio selector carries them: 32 bits each, low byte first.
QString ratioBytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        for (int k = 0; k < 4; ++k)
            bytes += char((unsigned(v) >> (8 * k)) & 0xFF);
    return QString::fromLatin1(bytes.toHex());
}

// The RL46 and the OPT47 as above, an OPT51 whose second edge set is free
// (so a HALO80 may track in 3-D) and a HALO80 in group view set to steer
// the OPT47, its main unit at the room's origin, a talker heard by it.
QByteArray halo80World(const QString &talker)
{
    QJsonArray devices = QJsonDocument::fromJson(kWorld).object()["devices"].toArray();
    devices.append(QJsonObject{
        {"vendorId", "0x34a1"}, {"productId", "0x0114"}, {"serialNumber", "51000051"}, {"modelName", "OPT51"},
        {"name", "Zolt OPT51"}, {"locationId", "0x14300000"}, {"uvc", QJsonObject{{"profile", "maker"}}},
        {"hid", QJsonObject{{"interfaces", QJsonArray{QJsonObject{}, QJsonObject{{"productId", "0x0115"}}}},
                            {"options", QJsonObject{{"edge_set1_model", 0}, {"edge_set2_model", 100}}}}}});
    const QJsonObject options{{"ado_coord", talker},       {"ado_3d_tracking_en", 1},   {"sys_group_view", 1},
                              {"sys_selected_camera", kOpt47}, {"sys_main_ref_mic", 1}, {"sys_pos_mic1", "0|0|0"},
                              {"sys_mic_direction", 0},    {"sys_pan_align", "0"},      {"sys_camera_setting", 0},
                              {"ado_tracking_speed", 0},   {"ado_tracking_interval", 0}};
    devices.append(QJsonObject{{"vendorId", "0x34a1"}, {"productId", "0x0204"}, {"serialNumber", "80000080"},
                               {"name", "Zolt K27"}, {"locationId", "0x14400000"},
                               {"hid", QJsonObject{{"options", options}}}});
    return QJsonDocument(QJsonObject{{"devices", devices}}).toJson(QJsonDocument::Compact);
}

QJsonObject answerOf(const QByteArray &path)
{
    return QJsonDocument::fromJson(get(path).body).object();
}

QByteArray query(const QString &path, const QList<QPair<QString, QString>> &items)
{
    QUrlQuery q;
    for (const auto &item : items)
        q.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    return (path + '?' + q.toString(QUrl::FullyEncoded)).toLatin1();
}

QStringList cameraIds()
{
    QStringList ids;
    for (const QJsonValue &camera : answerOf("/list?action=getlist").value("List").toArray())
        ids << camera.toObject().value("UvcId").toString();
    return ids;
}

} // namespace

class TestLinkProcess : public QObject
{
    Q_OBJECT
    SharedPortLock portLock {kPort};

    // The link of the camera named id as GetPTZLink shows it.
    QJsonObject linkOf(const QString &camera, const QString &id)
    {
        const QJsonObject answer = answerOf(query("/setting", {{"action", "GetPTZLink"}, {"UVCID", camera}}));
        return QJsonDocument::fromJson(answer.value("LinkList").toString().toUtf8()).object().value(id).toObject();
    }

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(portSkipReason(portLock));
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
    }

    void shureGateRecallsAndReturns()
    {
        auto shure = std::make_unique<SimShure>();
        if (!shure->listen(QHostAddress(kShureIp), kShurePort))
            QSKIP("127.0.0.33:2202 is not free here");
        // Usage statistics allowed, posted to the test's collector.
        LoopbackHttpServer collector;
        QVERIFY(collector.listen());
        collector.setFile("/collect", "");
        collector.setFile(QString::fromLatin1(kEventPath), "");
        collector.setFile("/json/?fields=61439", R"({"country":"Chile"})");
        ChildHome home;
        {
            QDir().mkpath(home.documents() + "/Zolt/Zolt_Tevo");
            QSettings ini(home.documents() + "/Zolt/Zolt_Tevo/bigdataApp.ini", QSettings::IniFormat);
            ini.setValue("Collect/Enable", "1");
            for (const char *key : {"Analytics/pageViewAddress", "Analytics/eventAddress", "Analytics/geolocationAddress"})
                ini.setValue(key, collector.url(QString()).toString());
            ini.setValue("Analytics/measurementId", "G-LINK");
            ini.setValue("Analytics/apiSecret", "LinkSecret");
        }
        const QString stateFile = home.useStateFile();
        QVERIFY(home.writeDevices(kWorld));
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(cameraIds(), (QStringList{kRl46, kOpt47}), kServingMs);
        const QString camera = kOpt47;

        // OPT47: preset 0 at pan -20, preset 2 at pan 30, then elsewhere.
        // RL46: preset 0 at pan 40, then at -10, where it must stay.
        const auto moveTo = [](const QString &id, int pan) {
            return get(query("/ptz", {{"action", "setptzvalue"}, {"UVCID", id}, {"PanValue", QString::number(pan)},
                                      {"TiltValue", "0"}, {"ZoomValue", "0"}}))
                       .status.contains(" 200");
        };
        const auto savePreset = [](const QString &id, int index) {
            return get(query("/list", {{"action", "set"}, {"uvcid", id}})).status.contains(" 200")
                && get(query("/ptz", {{"action", "setpreset"}, {"index", QString::number(index)}})).status.contains(" 200");
        };
        for (const auto &step : QList<QPair<QString, QPair<int, int>>>{
                 {kOpt47, {-20, 0}}, {kOpt47, {30, 2}}, {kRl46, {40, 0}}}) {
            QVERIFY(moveTo(step.first, step.second.first));
            QTRY_COMPARE_WITH_TIMEOUT(panOf(stateFile, step.first), double(step.second.first), kServingMs);
            QVERIFY(savePreset(step.first, step.second.second));
        }
        QVERIFY(moveTo(kOpt47, 5));
        QVERIFY(moveTo(kRl46, -10));
        QTRY_COMPARE_WITH_TIMEOUT(panOf(stateFile, kOpt47), 5.0, kServingMs);
        QTRY_COMPARE_WITH_TIMEOUT(panOf(stateFile, kRl46), -10.0, kServingMs);

        QJsonObject link{{"ID", "E2E1"}, {"CameraID", camera}, {"LinkName", "Ceiling"},
                         {"MicrophoneModel", "Shure (MXA310/710/910)"}, {"LinkType", "USB"}, {"CameraIP", ""},
                         {"CameraAccount", ""}, {"CameraPassword", "secret\"pw"}, {"MicrophoneIP", kShureIp},
                         {"PresetTriggerTime", 0}, {"ReturnToPreset0Time", 2}, {"LinkEnable", 1}};
        for (int n = 1; n <= 8; ++n)
            link.insert(QString("PresetBindingChannel%1").arg(n), n == 3 ? 3 : 0);
        const QString text = QString::fromUtf8(QJsonDocument(link).toJson(QJsonDocument::Compact));
        // Every reload connects to the microphone anew: reloaded before the
        // link exists, the store's change makes the one connection.
        QCOMPARE(answerOf(query("/setting", {{"action", "ReloadPTZLink"}, {"UVCID", camera}})).value("Result"),
                 QJsonValue(true));
        QCOMPARE(answerOf(query("/setting", {{"action", "SetPTZLink"}, {"LinkInfomation", text}})).value("Result"),
                 QJsonValue(true));
        QTRY_VERIFY_WITH_TIMEOUT(linkOf(camera, "E2E1").value("MicrophoneConnected").toBool(), kServingMs);
        // The mute question follows the model's answer: from then on the
        // connection knows how to read a gate's channel (before it, every
        // gate reads as channel 1).
        QTRY_VERIFY_WITH_TIMEOUT(shure->hasClient() && shure->commands().join('|').contains("GET DEVICE_AUDIO_MUTE"),
                                 kServingMs);
        QCOMPARE(shure->connections(), 1);
        const QJsonObject shown = linkOf(camera, "E2E1");
        QCOMPARE(shown.value("LinkName").toString(), QString("Ceiling"));
        QCOMPARE(shown.value("PresetBindingChannel3").toInt(), 3);
        QCOMPARE(shown.value("CameraPassword").toString(), QString("********"));

        // Channel 3 speaks: its preset; silence: preset 0 after 2 s.
        shure->push(MicMessages::Shure::gate(3, "ON"));
        QTRY_COMPARE_WITH_TIMEOUT(panOf(stateFile, kOpt47), 30.0, kServingMs);
        const QStringList status = answerOf(query("/setting", {{"action", "GetMicrophoneStatus"}, {"UVCID", camera},
                                                                {"PresetLinkNumber", "0"}, {"MicrophoneIP", kShureIp},
                                                                {"LinkType", "0"},
                                                                {"MicrophoneModel", "Shure (MXA310/710/910)"}}))
                                       .value("MicrophoneStatus")
                                       .toString()
                                       .split(' ');
        QCOMPARE(status.size(), 9);
        QCOMPARE(status.at(0), QString("1"));
        QVERIFY(status.at(3).toLongLong() > 0); // channel 3 active since then
        QCOMPARE(status.at(1), QString("0"));
        shure->push(MicMessages::Shure::gate(3, "OFF"));
        QTRY_COMPARE_WITH_TIMEOUT(panOf(stateFile, kOpt47), -20.0, kServingMs);
        // The return went to the link's camera, not the hub's current one.
        QCOMPARE(panOf(stateFile, kRl46), -10.0);

        // Each recall was a usage event naming the link, channel and preset.
        const auto triggers = [&collector] {
            QList<QJsonObject> out;
            for (const auto &r : collector.requestsTo(kEventPath)) {
                const QJsonObject params = QJsonDocument::fromJson(r.body).object().value("events").toArray().at(0)
                                               .toObject().value("params").toObject();
                if (params.value("EC") == "audio")
                    out << params;
            }
            return out;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!triggers().isEmpty(), kServingMs);
        const QJsonObject trigger = triggers().first();
        QCOMPARE(trigger.value("EA").toString(), QString("preset link trigger"));
        QCOMPARE(trigger.value("SN").toString(), camera);
        QVERIFY(!trigger.value("DevType").toString().isEmpty());
        QVERIFY2(trigger.value("EL").toString().startsWith("set:1, channel:3, preset:2, time:"),
                 qPrintable(trigger.value("EL").toString()));

        // A field changed from the page; then the link's microphone gone.
        QCOMPARE(answerOf(query("/setting", {{"action", "UpdatePTZLink"}, {"UpdateID", "E2E1"}, {"UpdateCameraID", camera},
                                             {"UpdateField", "linkname"}, {"UpdateValue", "Hall"}}))
                     .value("Result"),
                 QJsonValue(true));
        QTRY_COMPARE_WITH_TIMEOUT(linkOf(camera, "E2E1").value("LinkName").toString(), QString("Hall"), kServingMs);
        shure.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!linkOf(camera, "E2E1").value("MicrophoneConnected").toBool(), kServingMs);

        QVERIFY(get(query("/setting", {{"action", "ResetPTZLink"}, {"UVCID", camera}})).status.contains(" 200"));
        QTRY_VERIFY_WITH_TIMEOUT(linkOf(camera, "E2E1").isEmpty(), kServingMs);
        QVERIFY(!home.appLog().contains("secret\"pw"));
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }

    // The HALO80's link comes from its own options; each talker report it
    // gives over USB steers the camera it names through its ratio selector.
    void halo80GroupViewSteersTheRatio()
    {
        ChildHome home;
        const QString stateFile = home.useStateFile();
        // A talker at (300, 0) and 100 above the main unit (z points down).
        QVERIFY(home.writeDevices(halo80World(MicMessages::Halo80::innerOne(0, {300, 0, -100, -20}))));
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(cameraIds(), (QStringList{kRl46, kOpt47, "51000051", "80000080"}), kServingMs);

        // One voice is the group: azimuth 0 gives pan 90, the tilt
        // atan(100 / 300) 18 degrees, the zoom 600 * 0.0029 * (10 * |T| / 50) / 3.9
        // 28; group view 1 rides along.
        const QString steered = ratioBytes({90, 18, 28, 1});
        QTRY_COMPARE_WITH_TIMEOUT(bufferOf(stateFile, kOpt47, "9/5"), steered, kServingMs);
        QCOMPARE(bufferOf(stateFile, kRl46, "9/5"), ratioBytes({0, 0, 0, 0}));
        QCOMPARE(bufferOf(stateFile, "51000051", "9/5"), ratioBytes({0, 0, 0, 0}));
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }

    void linkCommandAnswers()
    {
        ChildHome home;
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QCOMPARE(answerOf("/setting?action=GetMicrophoneVoicePosition").value("MicrophoneVoicePosition").toString(),
                 QString(" 0 0 0"));
        QCOMPARE(answerOf("/setting?action=SetCameraCalibrating&Calibrating=true").value("Result"), QJsonValue(true));
        QCOMPARE(answerOf("/setting?action=SetDiffTalkerThreshold&X=1&Y=2&Z=3&OrigPan=4&UVCID=SN2").value("Result"),
                 QJsonValue(true));
        // Not linked: not connected and silent on every channel.
        QCOMPARE(answerOf("/setting?action=GetMicrophoneStatus&UVCID=X&PresetLinkNumber=0&MicrophoneIP=127.0.0.9"
                          "&LinkType=0&MicrophoneModel=BMA360")
                     .value("MicrophoneStatus")
                     .toString(),
                 QString("0 0 0 0 0 0 0 0 0"));
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }
};

ORBICON_TEST_MAIN(TestLinkProcess)
#include "tst_link_process.moc"
