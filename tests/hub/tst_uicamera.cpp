/*
 * Drives the camera hub widget against simulated USB cameras and checks both what it answers and
 * what it sends. Before each test the simulated world is rebuilt, a fresh hub is created over it
 * and the request logs are emptied, so a test sees only its own traffic. A test then calls the hub
 * by camera id, list index or combo index, or changes the simulated world under it. The result is
 * read from return values, signal spies, the shared camera registry and the requests logged per
 * device. Tests that need another set of cameras end the hub and release the camera instances
 * first, then reset the world and build a new hub.
 */
#include "TestMain.h"

#include "HubFakes.h"
#include "HubRecorder.h"
#include "HubWorld.h"

#include "IfCamera.h"
#include "IfConvertAVI.h"
#include "IfLoadAndDecode.h"
#include "IfStream.h"
#include "IfStreamWide.h"
#include "RecorderTestSupport.h"
#include "ScriptedNetworkConfigurations.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiOrdinaryToolBar.h"
#include "UiToolButton.h"
#include "BaseToolButton.h"
#include "ZirAgent.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// The simulated world of ORBICON_SIM_DEVICES is the hub world.
using namespace HubWorld;

namespace {

// The SET_CUR requests of a device as "<selector>:<hex bytes>".
QStringList setsOf(const QString &uniqueId)
{
    // An id without a UVC facet gives the same empty list as a device that received nothing.
    // Entries keep the order of the log, so callers can compare sequences as well as contents.
    QStringList out;
    if (SimUvcFacet *uvc = uvcOf(uniqueId)) {
        for (const SimUvcFacet::LoggedRequest &r : uvc->requests()) {
            // Read requests are left out, so queries the hub makes along the way do not disturb
            // tests that compare the whole list.
            if (r.bRequest == SimUvcFacet::SetCur)
                out << QStringLiteral("%1:%2").arg(r.selector()).arg(QString::fromLatin1(r.data.toHex()));
        }
    }
    return out;
}

// The option requests a device received, as "<tag> <text>".
QStringList optionsOf(const QString &uniqueId)
{
    // In the tests below, tag 240 goes with writes, which carry optData, while 241 and 242 go with
    // reads, which carry only optName. An id without a vendor HID gives an empty list.
    QStringList out;
    if (SimVendorHid *v = vendorOf(uniqueId)) {
        for (const SimVendorHid::OptionRequest &r : v->optionRequests())
            out << QStringLiteral("%1 %2").arg(r.tag).arg(QString::fromLatin1(r.text));
    }
    return out;
}

QStringList comboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The item data holds the unique id of the device, which is the location id followed by vendor and
// product id: 0x14200000, 0x34a1 and 0x0101 give 0x1420000034a10101.
QStringList comboData(QComboBox *combo)
{
    QStringList ids;
    for (int i = 0; i < combo->count(); ++i)
        ids << combo->itemData(i).toString();
    return ids;
}

// Malformed JSON does not stop here: Qt then yields an empty object, and the device is created
// without the intended fields. Callers hand the result to attach(), which is the step the hub
// reacts to.
SimDevicePtr makeDevice(const char *json)
{
    return SimWorld::instance()->createDevice(QJsonDocument::fromJson(json).object());
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and around every row of a function
// that has a _data companion, so rows do not share a hub or request logs.
class TestUiCamera : public QObject
{
    Q_OBJECT

    // Before any hub: its network watcher follows this one.
    ScriptedNetworkConfigurations network;
    // Held by pointer so that a test can end the hub early, either to swap the simulated world or
    // to check what its destruction leaves behind.
    std::unique_ptr<UiCamera> hub;
    // Not owned: the object is handed to the current hub. The pointer is good until hub.reset()
    // and is renewed by makeHub(), so a test that rebuilds the hub must set its facts again.
    FakeFirmwareFacts *facts = nullptr;

    // Builds the hub over whatever the simulated world holds at that moment, so the world must be
    // set up before this call.
    void makeHub()
    {
        hub = std::make_unique<UiCamera>(nullptr, true);
        auto f = std::make_unique<FakeFirmwareFacts>();
        // The raw pointer has to be taken before the move, because f is empty afterwards.
        facts = f.get();
        hub->setFirmwareFacts(std::move(f));
    }

private slots:
    // The order counts: old hub, camera instances, registry, world, vendors, new hub, and the logs
    // last.
    void init()
    {
        // Does nothing after a normal cleanup(). The hub has to be gone before the camera
        // instances it works with are released.
        hub.reset();
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        // Index 255 lies outside the loop above and is released on its own. It is also the value
        // the registry's current index is put back to below.
        releaseUVCZirInstance(255);
        // The registry is shared by the whole process, so a state or index left by one test would
        // otherwise carry over into the next.
        UVCZirRegistry::instance()->firmwareUpdating = false;
        UVCZirRegistry::instance()->currentCameraIndex = 255;
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(SimWorld::instance()->resetFromJson(TestEnv::simDevicesJson()));
        installVendors();
        makeHub();
        // Building the hub can already send requests. Clearing the logs last lets tests compare
        // complete request lists.
        clearRequests();
        for (const auto &v : vendors())
            v->clearOptionRequests();
    }

    // Ends the hub while its simulated world still stands; the next init() replaces that world.
    void cleanup() { hub.reset(); }

    void comboEntriesFollowTheDeviceList()
    {
        // The suffix counts equal names and not list positions: the second RL46 is the third
        // camera, yet it reads "RL46 (2)".
        QCOMPARE(comboTexts(hub->deviceCombo()), (QStringList{"RL46", "OPT47 Pro", "RL46 (2)"}));
        QCOMPARE(comboData(hub->deviceCombo()), (QStringList{kRl46A, kOpt47Pro, kRl46B}));
        // Every camera of the first list gets its own USB channel.
        QCOMPARE(hub->streamChannels().size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Position in the channel list, camera index and position in the device list have to
            // agree, since other calls use one number for all three.
            QCOMPARE(hub->streamChannels().at(i).cameraIndex, i);
            QCOMPARE(hub->streamChannels().at(i).serial, hub->devices().at(i).serialNumber);
        }
        QVERIFY(hub->executor());
    }

    // Nine identical models are one more than the number of streams, which tests the numbering of
    // names and the limit on channels at the same time.
    void streamsPairWithTheFirstEightCameras()
    {
        hub.reset();
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        releaseUVCZirInstance(255);
        // The world is written as a bare JSON array here, while other tests pass an object with a
        // "devices" key.
        QByteArray world = "[";
        // Each round appends one device, with a comma before all but the first. The round number
        // ends the serial, so i = 9 gives 46000109.
        for (int i = 1; i <= 9; ++i) {
            world += QStringLiteral(R"(%1{"vendorId":"0x34a1","productId":"0x0101","serialNumber":"4600010%2",)"
                                    R"("modelName":"RL46","locationId":"0x1%2100000","uvc":{"profile":"maker"}})")
                         .arg(i > 1 ? "," : "")
                         .arg(i)
                         .toLatin1();
        }
        QVERIFY(SimWorld::instance()->resetFromJson(world + "]"));
        makeHub();
        QCOMPARE(hub->devices().size(), 9);
        QCOMPARE(hub->deviceCombo()->count(), 9);
        // All nine names are equal, so the suffix runs up to 9 at combo index 8.
        QCOMPARE(hub->deviceCombo()->itemText(8), QStringLiteral("RL46 (9)"));
        QCOMPARE(hub->streamChannels().size(), 8);
        for (int i = 0; i < 8; ++i) {
            QVERIFY(hub->previewStream(i));
            QCOMPARE(hub->previewStream(i)->cameraIndex(), i);
            QCOMPARE(hub->previewStream(i)->userValue(), i);
            // Stream i belongs to the camera with serial digit i + 1: stream 0 to 46000101 and
            // stream 7 to 46000108.
            QCOMPARE(hub->streamChannels().at(i).serial, QStringLiteral("4600010%1").arg(i + 1));
        }
        // The ninth camera is listed but has no channel, and selecting it does nothing.
        QSignalSpy changed(hub.get(), &UiCamera::changeDevice);
        // The slot is called directly, so the result does not depend on which item the combo
        // shows. Index 8 is the first without a channel and index 7 the last with one.
        hub->on_comboDevice_currentIndexChanged(8);
        QCOMPARE(changed.count(), 0);
        hub->on_comboDevice_currentIndexChanged(7);
        QCOMPARE(changed.count(), 1);
    }

    // Follows the same hub through a removal, an arrival and the loss of all cameras, without
    // rebuilding it.
    void arrivalAndRemovalUpdateListAndReply()
    {
        QSignalSpy changed(hub.get(), &UiCamera::updateDiagnosticForm);
        // The camera in the middle leaves, so the one behind it has to move up.
        QVERIFY(SimWorld::instance()->detach(kOpt47Pro));
        QCOMPARE(comboTexts(hub->deviceCombo()), (QStringList{"RL46", "RL46 (2)"}));
        QCOMPARE(hub->streamChannels().size(), 2);
        // 46000003 had index 2 and now has index 1. Channels and streams are packed again without
        // a gap, which is why stream 2 is gone below.
        QCOMPARE(hub->streamChannels().at(1).serial, QStringLiteral("46000003"));
        QVERIFY(hub->previewStream(1));
        QVERIFY(!hub->previewStream(2));
        QString reply = hub->getCamsInfo(QString(), false);
        // Each camera contributes 15 comma-separated fields, so two cameras give 30, and three
        // give 45 further down.
        QCOMPARE(reply.split(QLatin1Char(',')).size(), 30);
        QVERIFY(reply.startsWith(QLatin1String("46000001,RL46,")));
        QVERIFY(reply.contains(QLatin1String(",46000003,RL46,")));
        QVERIFY(!reply.contains(QLatin1String("47000002")));

        SimWorld::instance()->attach(makeDevice(
            R"({"vendorId":"0x34a1","productId":"0x0104","serialNumber":"48000004","modelName":"OPT48",
                "name":"Zolt OPT48","locationId":"0x14400000","uvc":{"profile":"maker"}})"));
        QCOMPARE(comboTexts(hub->deviceCombo()), (QStringList{"RL46", "RL46 (2)", "OPT48"}));
        // Only a lower bound: the number of updates per removal or arrival is left open.
        QVERIFY(changed.count() >= 1);
        reply = hub->getCamsInfo(QString(), false);
        QCOMPARE(reply.split(QLatin1Char(',')).size(), 45);
        QVERIFY(reply.contains(QLatin1String(",48000004,OPT48,")));

        // The last camera leaving empties the combo and the reply.
        for (const SimDevicePtr &d : SimWorld::instance()->devices())
            SimWorld::instance()->detach(d->uniqueId());
        QCOMPARE(hub->deviceCombo()->count(), 0);
        QCOMPARE(hub->getCamsInfo(QString(), false), QString());
    }

    // Pins the complete reply, including field order, empty fields and the commas between cameras.
    void cameraListReplyText()
    {
        facts->versions = {{0, QStringLiteral("1.0.23.4")}, {1, QStringLiteral("2.1.07x.1")}};
        // Product ids listed here get the Kespa tag in the reply, which for this world is the
        // OPT47 Pro alone.
        facts->kespaProducts = {0x010c};
        // The trailing blank is deliberate: the reply must show the address without it.
        vendorOf(kOpt47Pro)->setOption(QStringLiteral("net_ipv4"), QStringLiteral("192.168.1.5 "));
        vendorOf(kOpt47Pro)->setOption(QStringLiteral("net_mac"), QStringLiteral("00:11:22:33:44:55"));

        const QString reply = hub->getCamsInfo(QString(), false);
        // id, name, section code, product tag, version, state, video, audio,
        // network, AI, preset, diag image, AI level, IP, MAC.
        const QStringList expected = {
            "46000001,RL46,S23,RL,1.0.23.4,READY,1,1,0,0,1,1,0,,",
            ",47000002,OPT47 Pro,KT10c,Kespa,2.1.07x.1,READY,1,0,2,1,1,0,0,192.168.1.5,00:11:22:33:44:55",
            // A failed version read: empty version, section code of 0.
            ",46000003,RL46,S0,RL,,READY,1,1,0,0,1,1,0,,",
        };
        // Every entry after the first carries its own leading comma, so the entries are joined
        // with an empty separator.
        QCOMPARE(reply, expected.join(QString()));
        QCOMPARE(hub->lastCameraTexts(), expected);
        // Only the network camera's addresses were read.
        QCOMPARE(optionsOf(kOpt47Pro),
                 (QStringList{R"(242 {"optName":"net_ipv4"})", R"(242 {"optName":"net_mac"})"}));
        // Both RL46 cameras report 0 in the network field, so their address fields stay empty
        // without a request being sent.
        QVERIFY(optionsOf(kRl46A).isEmpty());
        QVERIFY(optionsOf(kRl46B).isEmpty());

        // One camera by its id: the same text without the joining comma, and
        // that camera becomes the current one.
        QSignalSpy changed(hub.get(), &UiCamera::changeDevice);
        // mid(1) removes the leading comma that the entry has only as part of the full list.
        QCOMPARE(hub->getCamsInfo(QStringLiteral("46000003"), false), expected.at(2).mid(1));
        // The registry holds the list index, so the third camera is 2. The changeDevice signal
        // carries the display name first and the unique id second.
        QCOMPARE(UVCZirRegistry::instance()->currentCameraIndex.load(), 2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(1).toString(), kRl46B);
        // An id that is not listed gives an empty text and leaves the current camera alone, as the
        // unchanged signal count shows.
        QCOMPARE(hub->getCamsInfo(QStringLiteral("99999999"), false), QString());
        QCOMPARE(changed.count(), 1);
    }

    void macAddressIsReadSixTimesAtMost()
    {
        // The camera knows no MAC option: every read fails.
        hub->getCamsInfo(QString(), false);
        // The full call has already tried the address, so its requests are dropped; the count
        // below belongs to the single readMacAddress() call.
        vendorOf(kOpt47Pro)->clearOptionRequests();
        // After the last failed read the method gives up with an empty text. Its argument is the
        // list index, not the camera id.
        QCOMPARE(hub->readMacAddress(1), QString());
        QCOMPARE(optionsOf(kOpt47Pro).size(), 6);
    }

    // A fourth camera is attached, yet the full reply keeps 45 fields, which is 3 cameras of 15.
    // Asked for by its own id, the same camera still answers.
    void letterSerialLeftOutOfTheFullList()
    {
        SimWorld::instance()->attach(makeDevice(
            R"({"vendorId":"0x34a1","productId":"0x0104","serialNumber":"ZS48A0005","modelName":"OPT48",
                "name":"Zolt OPT48","locationId":"0x14500000","uvc":{"profile":"maker"}})"));
        const QString reply = hub->getCamsInfo(QString(), false);
        QCOMPARE(reply.split(QLatin1Char(',')).size(), 45);
        QVERIFY(!reply.contains(QLatin1String("ZS48A0005")));
        QVERIFY(hub->getCamsInfo(QStringLiteral("ZS48A0005"), false).startsWith(QLatin1String("ZS48A0005,OPT48,")));
    }

    void firmwareUpdateAnswersFromTheCache()
    {
        // Fills the cache that the second call answers from. Without this earlier full call there
        // would be nothing to repeat.
        hub->getCamsInfo(QString(), false);
        // Selects the third camera, the one reported as UPDATING below.
        hub->deviceCombo()->setCurrentIndex(2);
        const int reads = facts->reads;
        for (const auto &v : vendors())
            v->clearOptionRequests();
        // Cleared after the selection, so that requests caused by switching cameras are not taken
        // for requests of the reply.
        clearRequests();
        const QString reply = hub->getCamsInfo(QString(), true);
        // The fake counts version reads, so an equal count proves that no version was read again.
        QCOMPARE(facts->reads, reads);
        for (const QString &id : {kRl46A, kOpt47Pro, kRl46B}) {
            QVERIFY(optionsOf(id).isEmpty());
            QVERIFY(uvcOf(id)->requests().isEmpty());
        }
        const QStringList parts = reply.split(QLatin1Char(','));
        QCOMPARE(parts.size(), 45);
        // Camera n starts at field 15 * n and its state is five fields further on: 5, 20 and 35.
        // Only the selected camera changes state, the others keep what was cached.
        QCOMPARE(parts.at(5), QStringLiteral("READY"));
        QCOMPARE(parts.at(20), QStringLiteral("READY"));
        QCOMPARE(parts.at(30), QStringLiteral("46000003"));
        QCOMPARE(parts.at(35), QStringLiteral("UPDATING"));
    }

    // Covers re-entry: getCamsInfo() can be entered again while an earlier full call is still
    // reading versions.
    void laterFullCallWinsOverAnOlderOne()
    {
        // The first full call reads versions; while it does, a second full
        // call runs and finishes first.
        QString inner;
        bool nested = false;
        // The inner call reads versions too and would trigger this hook again; the flag lets it
        // nest only once.
        facts->onVersionRead = [&](int) {
            if (nested)
                return;
            nested = true;
            // Changed before the inner call, so the text of the newer call can be told from that
            // of the older one.
            facts->versions = {{0, QStringLiteral("9.9.99.9")}};
            inner = hub->getCamsInfo(QString(), false);
        };
        const QString outer = hub->getCamsInfo(QString(), false);
        QVERIFY(inner.contains(QLatin1String("9.9.99.9")));
        // The outer call started first but finishes last. It must hand back the newer reply
        // instead of its own outdated one.
        QCOMPARE(outer, inner);
    }

    // Guards against using a combo index where a device-list index is needed; the two part as soon
    // as a listed device has no combo entry.
    void comboIndexIsNotTheListIndex()
    {
        hub.reset();
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        releaseUVCZirInstance(255);
        // A model without a combo entry first: the entries after it sit one
        // place before their device-list position.
        QVERIFY(SimWorld::instance()->resetFromJson(R"({"devices":[
            {"vendorId":"0x34a1","productId":"0x0113","serialNumber":"14000001","modelName":"OPT14 Content",
             "name":"Zolt OPT14 Content","locationId":"0x14100000","uvc":{"profile":"maker"}},
            {"vendorId":"0x34a1","productId":"0x0101","serialNumber":"46000002","modelName":"RL46",
             "name":"Zolt RL46","locationId":"0x14200000","uvc":{"profile":"maker"}}]})"));
        makeHub();
        QCOMPARE(hub->devices().size(), 2);
        // The place is looked up by unique id instead of being assumed. indexOf() gives -1 when
        // the entry is absent, which the next check catches.
        const int rl46 = comboData(hub->deviceCombo()).indexOf(QStringLiteral("0x1420000034a10101"));
        QVERIFY(rl46 >= 0);
        // The RL46 is the second device, so its combo place has to translate to list index 1
        // whatever that place is.
        QCOMPARE(hub->listIndexOfComboItem(rl46), 1);
        QSignalSpy changed(hub.get(), &UiCamera::changeDevice);
        hub->on_comboDevice_currentIndexChanged(rl46);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toString(), QStringLiteral("RL46"));
        QCOMPARE(changed.first().at(1).toString(), QStringLiteral("0x1420000034a10101"));
        // The camera-list reply keeps the list positions as camera indexes.
        QCOMPARE(hub->getCamsInfo(QStringLiteral("46000002"), false).section(QLatin1Char(','), 0, 1),
                 QStringLiteral("46000002,RL46"));
        // What is stored as the current camera is the list index, not the combo index.
        QCOMPARE(UVCZirRegistry::instance()->currentCameraIndex.load(), 1);
    }

    // The four bytes are pan direction, 01, tilt direction, 01. Only the sign of the value counts:
    // 2 is sent as 01 and -3 as ff, which is -1 in a signed byte, and 0 stops. Kind 7 sets the pan
    // byte and kind 8 the tilt byte. Kind 15 moves both in opposite directions, so 1 gives pan ff
    // and tilt 01, and kind 16 moves both the same way.
    void moveByUvcIdReachesThatCamera_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("sent");
        QTest::newRow("pan right") << 7 << 2 << "27:01010001";
        QTest::newRow("pan left") << 7 << -1 << "27:ff010001";
        QTest::newRow("pan stop") << 7 << 0 << "27:00010001";
        QTest::newRow("tilt up") << 8 << 1 << "27:00010101";
        QTest::newRow("tilt down") << 8 << -3 << "27:0001ff01";
        QTest::newRow("tilt stop") << 8 << 0 << "27:00010001";
        QTest::newRow("first diagonal up") << 15 << 1 << "27:ff010101";
        QTest::newRow("first diagonal down") << 15 << -1 << "27:0101ff01";
        QTest::newRow("second diagonal up") << 16 << 1 << "27:01010101";
        QTest::newRow("second diagonal down") << 16 << -1 << "27:ff01ff01";
    }
    void moveByUvcIdReachesThatCamera()
    {
        QFETCH(int, kind);
        QFETCH(int, value);
        QFETCH(QString, sent);
        // The third camera is addressed on purpose: a hub that fell back to the first or current
        // camera would show up in the two checks on the other devices.
        hub->runPtzAction(QStringLiteral("46000003"), kind, value);
        QCOMPARE(setsOf(kRl46B), QStringList{sent});
        QVERIFY(setsOf(kRl46A).isEmpty());
        QVERIFY(setsOf(kOpt47Pro).isEmpty());
    }

    // Pure queries by id, without selecting the camera first.
    void linkQueriesByUvcId()
    {
        // The third camera is framing with tracking level 3; the first has
        // the simulated cameras' defaults (state 0, level 2).
        QCOMPARE(hub->getFramingState(QStringLiteral("46000003")), 1);
        QCOMPARE(hub->getFramingState(QStringLiteral("46000001")), 0);
        QCOMPARE(hub->getTrackingSpeedLevel(QStringLiteral("46000003")), 3);
        QCOMPARE(hub->getTrackingSpeedLevel(QStringLiteral("46000001")), 2);
        // An id that is not listed gives 0 for both, which for the framing state is the same
        // answer as from a camera that is not framing.
        QCOMPARE(hub->getTrackingSpeedLevel(QStringLiteral("1")), 0);
        QCOMPARE(hub->getFramingState(QStringLiteral("1")), 0);
    }

    // "4600000" is the beginning of two listed serials, so an id must match completely and not
    // just by its prefix.
    void unknownKindsAndIdsMoveNothing()
    {
        hub->runPtzAction(QStringLiteral("46000003"), 10, 1);
        hub->runPtzAction(QStringLiteral("12345678"), 7, 1);
        hub->runPtzAction(QStringLiteral("4600000"), 7, 1);
        for (const QString &id : {kRl46A, kOpt47Pro, kRl46B})
            QVERIFY(setsOf(id).isEmpty());
    }

    // Kind 9 is zoom and goes to selector 28 with three bytes. The first follows the value, 01 for
    // 1 and 00 for stop, and the last stays 01.
    void zoomByUvcId()
    {
        hub->runPtzAction(QStringLiteral("47000002"), 9, 1);
        hub->runPtzAction(QStringLiteral("47000002"), 9, 0);
        QCOMPARE(setsOf(kOpt47Pro), (QStringList{"28:010001", "28:000001"}));
        QVERIFY(setsOf(kRl46A).isEmpty());
        QVERIFY(setsOf(kRl46B).isEmpty());
    }

    void ptzValueAndRangeByUvcId()
    {
        // Opposite signs make the two RL46 cameras distinguishable, since model and defaults would
        // not tell them apart.
        QVERIFY(uvcOf(kRl46B)->setValue(QStringLiteral("pan"), 12));
        QVERIFY(uvcOf(kRl46A)->setValue(QStringLiteral("pan"), -5));
        // The camera side reports pan as an angle scaled by the camera's
        // range; what counts here is which camera answers.
        IfCamera direct;
        int pan[2] = {}, tilt = 0, zoom = 0;
        // The last argument is the camera index, and 0 as the result means success. These direct
        // readings give the expected pan, so the test need not know how the angle is scaled.
        QCOMPARE(direct.getPTZValue(&pan[0], &tilt, &zoom, 0), 0);
        QCOMPARE(direct.getPTZValue(&pan[1], &tilt, &zoom, 2), 0);
        QVERIFY(pan[0] < 0 && pan[1] > 0);
        // The reply is id, pan, tilt, zoom. Tilt and zoom were not set and read 0.
        QCOMPARE(hub->getPtzValue(QStringLiteral("46000003")), QStringLiteral("46000003,%1,0,0").arg(pan[1]));
        QCOMPARE(hub->getPtzValue(QStringLiteral("46000001")), QStringLiteral("46000001,%1,0,0").arg(pan[0]));
        QCOMPARE(hub->getPtzValue(QStringLiteral("00000000")), QString());

        // The range is read from the default camera object once the selector
        // shows the camera: two steps from the first item.
        hub->deviceCombo()->setCurrentIndex(0);
        // The first RL46 answers 169 and this one 120, so the number alone shows which camera was
        // read. Only the first three fields are compared.
        QCOMPARE(hub->getPtzRange(QStringLiteral("46000003")).section(QLatin1Char(','), 0, 2),
                 QStringLiteral("46000003,120,-120"));
        // The selection is a lasting side effect: after a hit the selector stays on the camera
        // that was asked for.
        QCOMPARE(hub->deviceCombo()->currentIndex(), 2);
        QCOMPARE(hub->getPtzRange(QStringLiteral("46000001")).section(QLatin1Char(','), 0, 2),
                 QStringLiteral("46000001,169,-169"));
        QCOMPARE(hub->deviceCombo()->currentIndex(), 0);
        // An unknown id passes every item once and ends where it started.
        QCOMPARE(hub->getPtzRange(QStringLiteral("11111111")), QString());
        QCOMPARE(hub->deviceCombo()->currentIndex(), 0);
    }

    // Only the signal is checked here. It carries the two flags unchanged and then the list index
    // of the camera: id 46000003 with 1 and 0 gives 1, 0, 2. The unlisted id emits nothing, so
    // three calls give two signals.
    void factoryDefaultAddressesTheCameraOfTheId()
    {
        QSignalSpy reset(hub.get(), &UiCamera::factoryDefault);
        hub->runFactoryDefault(QStringLiteral("46000003"), 1, 0);
        hub->runFactoryDefault(QStringLiteral("47000002"), 0, 1);
        hub->runFactoryDefault(QStringLiteral("11111111"), 1, 1);
        QCOMPARE(reset.count(), 2);
        QCOMPARE(reset.at(0), (QVariantList{1, 0, 2}));
        QCOMPARE(reset.at(1), (QVariantList{0, 1, 1}));
    }

    void factoryDefaultReachesThatCamera()
    {
        // The hub's settings page runs the reset on the camera index it is given.
        QVERIFY(hub->settingPage());
        hub->runFactoryDefault(QStringLiteral("46000003"), 1, 0);
        // A flag that is set is written as an option of its own, while the one left at 0 writes
        // nothing. The first flag goes to sys_keep_ip_en and the second to sys_keep_pwd_en, and
        // the reset itself is a separate request to selector 26.
        QCOMPARE(optionsOf(kRl46B), QStringList{R"(240 {"optName":"sys_keep_ip_en","optData":1})"});
        QCOMPARE(setsOf(kRl46B), QStringList{"26:5a"});
        hub->runFactoryDefault(QStringLiteral("47000002"), 0, 1);
        QCOMPARE(optionsOf(kOpt47Pro), QStringList{R"(240 {"optName":"sys_keep_pwd_en","optData":1})"});
        QCOMPARE(setsOf(kOpt47Pro), QStringList{"26:5b"});
        // The page's reload after the reset reads the default camera and
        // writes its rows back there; no reset reaches it.
        QVERIFY(setsOf(kRl46A).filter(QRegularExpression("^26:")).isEmpty());
        QVERIFY(optionsOf(kRl46A).isEmpty());
    }

    // The wide view comes back on the current stream when the restart
    // timer runs out after a factory default, and not before.
    void factoryDefaultRestartsTheWideView_data()
    {
        // armed says whether the reset starts the timer, restarted whether the wide view runs once
        // the timer has fired. They differ in one row: without a stream the timer is started, but
        // there is nothing to restart on when it ends.
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("wideOn");
        QTest::addColumn<int>("streamIndex");
        QTest::addColumn<bool>("armed");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("wide view on") << QStringLiteral("46000003") << true << 2 << true << true;
        QTest::newRow("wide view off") << QStringLiteral("46000003") << false << 2 << false << false;
        QTest::newRow("no stream") << QStringLiteral("46000003") << true << -1 << true << false;
        // An id that is not listed resets nothing, so no timer is started even though the wide
        // view is switched on.
        QTest::newRow("unknown id") << QStringLiteral("11111111") << true << 2 << false << false;
    }
    void factoryDefaultRestartsTheWideView()
    {
        QFETCH(QString, id);
        QFETCH(bool, wideOn);
        QFETCH(int, streamIndex);
        QFETCH(bool, armed);
        QFETCH(bool, restarted);
        hub->setWideStreamOn(wideOn);
        hub->setCurrentStreamIndex(streamIndex);
        hub->runFactoryDefault(id, 0, 0);
        // Looked up by object name, which therefore must stay as it is. The result may be null
        // when no restart was requested, so it is tested before use.
        QTimer *timer = hub->findChild<QTimer *>(QStringLiteral("wideViewRestartTimer"));
        QCOMPARE(timer && timer->isActive(), armed);
        // Holds in every row: neither switching the wide view on nor the reset itself starts it at
        // once.
        QVERIFY(!hub->wideView()->isRunning());
        // From here on the timer is used without a null check, which the armed rows have already
        // ruled out.
        if (!armed)
            return;
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->interval(), 3000);
        // The timer is driven, not waited for.
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        QCOMPARE(hub->wideView()->isRunning(), restarted);
    }

    // Each row names the request and the one device whose log may change; the test body checks
    // that the others stay silent.
    void channelCommands_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("sets");
        QTest::addColumn<QStringList>("options");
        // The value is sent as 16 bits with the low byte first, so 3 becomes 0300.
        QTest::newRow("extension unit on the third camera")
            << "46000003" << "UVCX1" << "13" << "3" << true << kRl46B << QStringList{"13:0300"} << QStringList();
        // Text that is not a number is written as a JSON string, and a number such as 1 in the
        // next row goes out without quotes.
        QTest::newRow("option on the second camera")
            << "47000002" << "HIDO" << "img_mirror" << "on" << true << kOpt47Pro << QStringList()
            << QStringList{R"(240 {"optName":"img_mirror","optData":"on"})"};
        QTest::newRow("number option")
            << "47000002" << "HIDO" << "img_mirror" << "1" << true << kOpt47Pro << QStringList()
            << QStringList{R"(240 {"optName":"img_mirror","optData":1})"};
        // A comma separates fields in these commands, so a value that contains one is refused
        // before anything is sent.
        QTest::newRow("value with the separator")
            << "47000002" << "HIDO" << "net_dns" << "1.1.1.1,8.8.8.8" << false << kOpt47Pro << QStringList()
            << QStringList();
        // The quote has to arrive escaped. Pasting the value into the JSON text unchanged would
        // end the string early.
        QTest::newRow("value with a quote goes through the JSON writer")
            << "47000002" << "HIDO" << "sys_name" << "a\"b" << true << kOpt47Pro << QStringList()
            << QStringList{"240 {\"optName\":\"sys_name\",\"optData\":\"a\\\"b\"}"};
        // The device column only says whose log is compared; here all three logs must be empty.
        QTest::newRow("unknown camera")
            << "12345678" << "UVCX1" << "13" << "3" << false << kRl46B << QStringList() << QStringList();
    }
    void channelCommands()
    {
        QFETCH(QString, id);
        QFETCH(QString, channel);
        QFETCH(QString, selector);
        QFETCH(QString, value);
        QFETCH(bool, result);
        QFETCH(QString, device);
        QFETCH(QStringList, sets);
        QFETCH(QStringList, options);
        // The type argument is "int" in every row, the text ones included, so it does not decide
        // whether a value is written with quotes.
        QCOMPARE(hub->setCameraOption(id, channel, selector, value, QStringLiteral("int")), result);
        QCOMPARE(setsOf(device), sets);
        QCOMPARE(optionsOf(device), options);
        // No other camera was touched.
        for (const QString &other : {kRl46A, kOpt47Pro, kRl46B}) {
            if (other != device) {
                QVERIFY(setsOf(other).isEmpty());
                QVERIFY(optionsOf(other).isEmpty());
            }
        }
    }

    // No stream has been started in this test, and the read leaves the addressed camera as the
    // current one.
    void channelReadSelectsTheCameraWhenItsStreamIsOff()
    {
        vendorOf(kOpt47Pro)->setOption(QStringLiteral("img_mirror"), 1);
        // The option is stored as the number 1 and comes back as text. A read goes out with tag
        // 241 and no optData.
        QCOMPARE(hub->getCameraOption(QStringLiteral("47000002"), QStringLiteral("HIDO"), QStringLiteral("img_mirror")),
                 QStringLiteral("1"));
        QCOMPARE(optionsOf(kOpt47Pro), QStringList{R"(241 {"optName":"img_mirror"})"});
        QCOMPARE(hub->currentIndex(), 1);
        // An id that is not listed gives an empty text.
        QCOMPARE(hub->getCameraOption(QStringLiteral("1"), QStringLiteral("HIDO"), QStringLiteral("img_mirror")),
                 QString());
    }

    void networkSettings_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("options");
        // The four address options are written first and the mode last.
        QTest::newRow("static") << "0" << "192.168.1.20" << true
                                << QStringList{R"(240 {"optName":"net_ipv4","optData":"192.168.1.20"})",
                                               R"(240 {"optName":"net_mask","optData":"255.255.255.0"})",
                                               R"(240 {"optName":"net_gateway","optData":"192.168.1.1"})",
                                               R"(240 {"optName":"net_dns","optData":"8.8.8.8"})",
                                               R"(240 {"optName":"net_mode","optData":0})"};
        QTest::newRow("dhcp writes the mode only")
            << "1" << "192.168.1.20" << true << QStringList{R"(240 {"optName":"net_mode","optData":1})"};
        // The mode must be a number as a whole: "1}" is refused and not read as 1.
        QTest::newRow("mode that is not a number") << "1}" << "" << false << QStringList();
        // The address is checked before the first write, so a refused call leaves no half-written
        // settings behind.
        QTest::newRow("address with the separator") << "0" << "192.168.1.20,1" << false << QStringList();
    }
    void networkSettings()
    {
        QFETCH(QString, mode);
        QFETCH(QString, address);
        QFETCH(bool, result);
        QFETCH(QStringList, options);
        QCOMPARE(hub->setNetworkSettings(QStringLiteral("47000002"), mode, address, QStringLiteral("255.255.255.0"),
                                         QStringLiteral("192.168.1.1"), QStringLiteral("8.8.8.8")),
                 result);
        QCOMPARE(optionsOf(kOpt47Pro), options);
        QVERIFY(optionsOf(kRl46A).isEmpty());
        QVERIFY(optionsOf(kRl46B).isEmpty());
    }

    // Only the mode write decides the result; a failing address write does not turn it to false.
    void networkResultIsTheModeWrite()
    {
        vendorOf(kOpt47Pro)->setOptionFails(QStringLiteral("net_mode"), true);
        QVERIFY(!hub->setNetworkSettings(QStringLiteral("47000002"), QStringLiteral("0"), QStringLiteral("1.2.3.4"),
                                         QString(), QString(), QString()));
        // As many requests as in the static row of networkSettings: the empty texts do not shorten
        // the sequence.
        QCOMPARE(optionsOf(kOpt47Pro).size(), 5);
        vendorOf(kOpt47Pro)->setOptionFails(QStringLiteral("net_mode"), false);
        vendorOf(kOpt47Pro)->setOptionFails(QStringLiteral("net_ipv4"), true);
        // The address write fails here while the mode write succeeds, and the call still reports
        // success.
        QVERIFY(hub->setNetworkSettings(QStringLiteral("47000002"), QStringLiteral("0"), QStringLiteral("1.2.3.4"),
                                        QString(), QString(), QString()));
    }

    void optionTextsAndWhiteBalance()
    {
        vendorOf(kRl46B)->setOption(QStringLiteral("net_ipv4"), QStringLiteral("10.1.2.3 "));
        // The trailing blank stored by the camera is cut off, as in the camera list.
        QCOMPARE(hub->getOptionString(QStringLiteral("46000003"), QStringLiteral("net_ipv4")),
                 QStringLiteral("10.1.2.3"));
        // An option the camera does not know and an id that is not listed give the same text, so
        // callers cannot tell the two cases apart.
        QCOMPARE(hub->getOptionString(QStringLiteral("46000003"), QStringLiteral("net_mask")), QStringLiteral("ERROR"));
        QCOMPARE(hub->getOptionString(QStringLiteral("0"), QStringLiteral("net_ipv4")), QStringLiteral("ERROR"));
        // One request for net_ipv4 and one for net_mask: a failed text option is not read again,
        // unlike the MAC address.
        QCOMPARE(optionsOf(kRl46B).size(), 2);
        QVERIFY(optionsOf(kRl46A).isEmpty());
        // For an id that is not listed, the kind of answer depends on the method: an empty text,
        // the text "0" or false.
        QCOMPARE(hub->getWhiteBalanceRGain(QStringLiteral("0")), QString());
        QCOMPARE(hub->getKespaIsue1(QStringLiteral("0")), QStringLiteral("0"));
        QVERIFY(!hub->setWhiteBalanceGains(QStringLiteral("0"), 500, 600));
        clearRequests();
        // The gains record: 16-bit blue, then 16-bit red.
        QVERIFY(hub->setWhiteBalanceGains(QStringLiteral("46000001"), 500, 600));
        // Both numbers are stored low byte first. Blue 600 is 0x0258 and gives 5802, red 500 is
        // 0x01f4 and gives f401. The call takes red first, the record holds blue first.
        QCOMPARE(setsOf(kRl46A), QStringList{"7:5802f401"});
        QVERIFY(setsOf(kRl46B).isEmpty());
        QCOMPARE(hub->getWhiteBalanceRGain(QStringLiteral("46000001")), QStringLiteral("500"));
        QCOMPARE(hub->getWhiteBalanceBGain(QStringLiteral("46000001")), QStringLiteral("600"));
    }

    // Codes are accepted in upper and lower case. TC and sc share the first number and are told
    // apart by the second. A code without a translation gives -1, -1, the same pair that is sent
    // to return to the default.
    void settingsMarkupInTheAskedLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariantList>("language");
        QTest::newRow("jp") << "jp" << QVariantList{59, -1};
        QTest::newRow("TC") << "TC" << QVariantList{25, 208};
        QTest::newRow("sc") << "sc" << QVariantList{25, 44};
        QTest::newRow("EN") << "EN" << QVariantList{31, -1};
        QTest::newRow("DE") << "DE" << QVariantList{-1, -1};
    }
    void settingsMarkupInTheAskedLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QVariantList, language);
        QSignalSpy languages(hub.get(), &UiCamera::changeLanguage);
        // Stands in for the page that writes the markup. The signal hands over a pointer to be
        // filled before emit returns, so this only works with a direct connection.
        connect(hub.get(), &UiCamera::genSettings, this, [](QString *html) { *html = QStringLiteral("<tr/>"); });
        hub->deviceCombo()->setCurrentIndex(0);
        QCOMPARE(hub->genSettingsHtml(QStringLiteral("47000002"), code), QStringLiteral("<tr/>"));
        QCOMPARE(hub->deviceCombo()->currentIndex(), 1);
        // One signal switches to the asked language before the markup is made and a second one
        // switches back afterwards, so the user's own language is not left changed.
        QCOMPARE(languages.count(), 2);
        QCOMPARE(languages.at(0), language);
        QCOMPARE(languages.at(1), (QVariantList{-1, -1}));
        QCOMPARE(hub->genSettingsHtml(QStringLiteral("11111111"), code), QString());
    }

    // A rebuild of the list must not throw the selection back to the first camera.
    void rebuildKeepsTheCurrentCameraAndTheSelectRule()
    {
        QSignalSpy select(hub.get(), &UiCamera::enableCameraSelect);
        hub->setCurrentCamera(1);
        hub->onUpdateDeviceList();
        QCOMPARE(hub->deviceCombo()->currentText(), QStringLiteral("OPT47 Pro"));
        // A single emission covers both calls above. Its argument depends on the current camera:
        // false for the OPT47 Pro, true for the RL46.
        QCOMPARE(select.count(), 1);
        QCOMPARE(select.last().first().toBool(), false);
        hub->setCurrentCamera(2);
        hub->onUpdateDeviceList();
        QCOMPARE(hub->deviceCombo()->currentText(), QStringLiteral("RL46 (2)"));
        QCOMPARE(select.last().first().toBool(), true);
    }

    // While the Settings button is disabled, the request ends before any signal: no markup is
    // asked for and the language is not touched.
    void settingsMarkupNeedsTheSettingsButton()
    {
        // The tool bar's Settings button.
        UiToolButton *button = hub->ordinaryBar()->settingsButton();
        QVERIFY(button);
        button->setEnabled(false);
        // Confirms that disabling the tool button reaches the widget beneath it.
        QVERIFY(!button->widget()->isEnabled());
        int markup = 0;
        connect(hub.get(), &UiCamera::genSettings, this, [&markup](QString *) { ++markup; });
        QSignalSpy languages(hub.get(), &UiCamera::changeLanguage);
        // A spy that failed to connect would also count 0 and let the last check pass for the
        // wrong reason.
        QVERIFY(languages.isValid());
        QCOMPARE(hub->genSettingsHtml(QStringLiteral("47000002"), QStringLiteral("EN")), QString());
        QCOMPARE(markup, 0);
        QCOMPARE(languages.count(), 0);
    }

    void presetPictureOfTheCameraOfTheId()
    {
        // Preset pictures come from the models that send them.
        SimWorld::instance()->attach(makeDevice(
            R"({"vendorId":"0x34a1","productId":"0x0114","serialNumber":"51000004","modelName":"OPT51",
                "name":"Zolt OPT51","locationId":"0x14400000","uvc":{"profile":"maker"},
                "hid":{"interfaces":[{},{"productId":"0x0115"}]}})"));
        // Repeated because the fourth camera arrived after init() had installed the vendor side;
        // vendorOf() is used on the new camera below.
        installVendors();
        const QString opt51 = QStringLiteral("0x1440000034a10114");
        QCOMPARE(hub->devices().size(), 4);
        // The picture is filled with a pattern that repeats only every 256 bytes, as i * 7 is cut
        // to one byte. Lost or swapped pieces therefore show up in the comparison, which a uniform
        // filling would hide.
        QByteArray picture(1500, '\0');
        for (int i = 0; i < picture.size(); ++i)
            picture[i] = char(i * 7);
        vendorOf(opt51)->setPresetPicture(3, picture);
        QByteArray out;
        QVERIFY(hub->getPresetImage(QStringLiteral("51000004"), 3, out));
        QCOMPARE(out, picture);
        QByteArray none;
        // Only picture 3 was stored, so asking the same camera for 4 must fail, and so must an id
        // that is not listed.
        QVERIFY(!hub->getPresetImage(QStringLiteral("51000004"), 4, none));
        QVERIFY(!hub->getPresetImage(QStringLiteral("1"), 3, none));
        // The number of packets is left open here, but the other cameras must not have been asked
        // even once.
        QVERIFY(vendorOf(opt51)->packetRequests(20) > 0);
        for (const QString &id : {kRl46A, kOpt47Pro, kRl46B})
            QCOMPARE(vendorOf(id)->packetRequests(20), 0);
    }

    // The three shares add up to 100. For a product in kespaProducts the middle share falls to 0
    // and the last one takes it over: 20, 40, 40 becomes 20, 0, 80.
    void updateProportionByModel()
    {
        hub->setCurrentCamera(0);
        QCOMPARE(hub->getZirUpdateProportion(QStringLiteral("46000001")), QStringLiteral("46000001,20,40,40"));
        QCOMPARE(hub->getZirUpdateProportion(QStringLiteral("0")), QString());
        facts->kespaProducts = {0x0101};
        QCOMPARE(hub->getZirUpdateProportion(QStringLiteral("46000003")), QStringLiteral("46000003,20,0,80"));
    }

    void setCurrentCameraBeyondTheListChangesNothing()
    {
        QSignalSpy changed(hub.get(), &UiCamera::changeDevice);
        // With three cameras the indexes run from 0 to 2, so 3 is the first one beyond the list.
        hub->setCurrentCamera(3);
        QCOMPARE(changed.count(), 0);
        // Still the value set by init(), which also shows that building a hub does not choose a
        // current camera.
        QCOMPARE(UVCZirRegistry::instance()->currentCameraIndex.load(), 255);
        hub->setCurrentCamera(1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(hub->currentName(), QStringLiteral("OPT47 Pro"));
        QCOMPARE(hub->currentRecord().serialNumber, QStringLiteral("47000002"));
    }

    // Every report of use by others is passed on, but the change event comes only when the state
    // differs from the last one: true, true, false gives 1, 1, 2.
    void videoUseByOthers()
    {
        QSignalSpy used(hub.get(), &UiCamera::NotifyVideoUsedbyOthers);
        QSignalSpy changed(hub.get(), &UiCamera::NotifyVideoChangeEvent);
        hub->onCheckNotify(true);
        hub->onCheckNotify(true);
        QCOMPARE(used.count(), 2);
        QCOMPARE(changed.count(), 1);
        hub->onCheckNotify(false);
        QCOMPARE(changed.count(), 2);
    }

    // The network changes the hub's watcher follows are device changes for
    // the executor.
    void networkChangesAreVideoChangeEvents()
    {
        QSignalSpy changed(hub.get(), &UiCamera::NotifyVideoChangeEvent);
        // The scripted object plays the system's network watcher. Each of the two kinds of signal
        // must give one change event.
        emit network.configurationChanged(ScriptedNetworkConfigurations::ethernet());
        QCOMPARE(changed.count(), 1);
        emit network.onlineStateChanged(false);
        QCOMPARE(changed.count(), 2);
    }

    void withoutCamerasTheListIsEmpty()
    {
        hub.reset();
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        releaseUVCZirInstance(255);
        // The hub is built over an empty world to show that its start does not depend on a camera
        // being there.
        QVERIFY(SimWorld::instance()->resetFromJson(R"({"devices":[]})"));
        makeHub();
        QCOMPARE(hub->deviceCombo()->count(), 0);
        QVERIFY(hub->streamChannels().isEmpty());
        QCOMPARE(hub->getCamsInfo(QString(), false), QString());
        // The search steps through the combo, so with no items it has to end at once with an empty
        // text.
        QCOMPARE(hub->getPtzRange(QStringLiteral("46000001")), QString());
        // The first camera to arrive is listed and paired.
        SimWorld::instance()->attach(makeDevice(
            R"({"vendorId":"0x34a1","productId":"0x0101","serialNumber":"46000009","modelName":"RL46",
                "name":"Zolt RL46","locationId":"0x14700000","uvc":{"profile":"maker"}})"));
        // A camera that arrives later gets its combo entry and its channel just like one present
        // at the start.
        QCOMPARE(comboTexts(hub->deviceCombo()), QStringList{"RL46"});
        QCOMPARE(hub->streamChannels().size(), 1);
        QCOMPARE(hub->streamChannels().first().serial, QStringLiteral("46000009"));
    }

    void bridgeCommandsReachTheHub()
    {
        QSignalSpy access(hub.get(), &UiCamera::NotifyRemoteAccess);
        emit ZirAgent::instance()->sendCmdToManager(ZirAgent::CMD_NOTE_REMOTE_ACCESS, QString());
        // The command may be delivered through the event loop, so the check keeps processing
        // events until the signal arrives or the wait runs out.
        QTRY_COMPARE(access.count(), 1);
        // The executor's firmware-update state blocks the cameras' HID.
        hub->executor()->onUpdateFWing(true);
        QVERIFY(UVCZirRegistry::instance()->hidBlocked.load());
        // Lifting the block matters beyond this test: the registry is shared, and init() does not
        // set hidBlocked back itself.
        hub->executor()->onUpdateFWing(false);
        QVERIFY(!UVCZirRegistry::instance()->hidBlocked.load());
    }

    void diagnosticsSelectTheCamera()
    {
        // These connections stand in for the diagnostics page and fill the values through the
        // pointers while the signal is being emitted.
        connect(hub.get(), &UiCamera::getDeviceStatus, this, [](QString *path) { *path = QStringLiteral("/tmp/d.png"); });
        connect(hub.get(), &UiCamera::getDeviceCount, this, [](int *phones, int *mics) {
            *phones = 2;
            *mics = 5;
        });
        // The image reply starts with the camera id, the count reply does not. Both leave the
        // asked camera as the current one.
        QCOMPARE(hub->getDiagnosticImage(QStringLiteral("47000002")), QStringLiteral("47000002,/tmp/d.png"));
        QCOMPARE(UVCZirRegistry::instance()->currentCameraIndex.load(), 1);
        QCOMPARE(hub->getDiagnosticCount(QStringLiteral("46000003")), QStringLiteral("2,5"));
        QCOMPARE(UVCZirRegistry::instance()->currentCameraIndex.load(), 2);
        // An id that is not listed gives zero counts or an empty text, and the current camera
        // stays at 2.
        QCOMPARE(hub->getDiagnosticCount(QStringLiteral("1")), QStringLiteral("0,0"));
        QCOMPARE(hub->getDiagnosticImage(QStringLiteral("1")), QString());
        QCOMPARE(UVCZirRegistry::instance()->currentCameraIndex.load(), 2);
    }

    void videoFpsOnlyWhileWebVideoRuns()
    {
        hub->setVideoFps(QStringLiteral("46000003"), 10);
        // The request is ignored while web video is off, so the initial 30 remains.
        QCOMPARE(hub->videoFps(), 30);
        hub->setAgentVideoOn(true);
        hub->setVideoFps(QStringLiteral("46000003"), 10);
        QCOMPARE(hub->videoFps(), 10);
        hub->setVideoFps(QStringLiteral("46000003"), 0);
        // 0 is raised to 1, so the rate does not drop below one frame per second.
        QCOMPARE(hub->videoFps(), 1);
        hub->setVideoFps(QStringLiteral("11111111"), 20);
        // An id that is not listed changes nothing; the 1 from the call before stays.
        QCOMPARE(hub->videoFps(), 1);
    }

    // The placeholder ships with the resources and goes out whole, as the
    // end marker of stream 0.
    void placeholderPictureIsSentWhole()
    {
        QFile file(UiCamera::noFrameImagePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray picture = file.readAll();
        // An empty picture would make the comparison below meaningless, so the resource itself is
        // checked first.
        QVERIFY(!picture.isEmpty());
        QList<QByteArray> sent;
        QList<int> chids;
        connect(hub.get(), &UiCamera::sendVideoFrame, this,
                [&](unsigned char *bytes, int size, int, int, int chid) {
                    // Copied inside the slot, because the buffer belongs to the sender and may not
                    // outlive the signal.
                    sent << QByteArray(reinterpret_cast<const char *>(bytes), size);
                    chids << chid;
                });
        hub->sendNoFrameImage(0);
        // Exactly one send with all the bytes: the picture is not split up.
        QCOMPARE(sent, QList<QByteArray>{picture});
        QCOMPARE(chids, QList<int>{-1});
    }

    void remoteAccessAndRemoteIsp()
    {
        QSignalSpy access(hub.get(), &UiCamera::NotifyRemoteAccess);
        QSignalSpy isp(hub.get(), &UiCamera::remoteISP);
        // Called directly on the executor, so the signal can be counted at once, without waiting
        // for events as in bridgeCommandsReachTheHub().
        hub->executor()->onCmdProcedure(ZirAgent::CMD_NOTE_REMOTE_ACCESS, QString());
        QCOMPARE(access.count(), 1);
        // The text SUCCESS reaches listeners of remoteISP as the number 0.
        hub->executor()->onUpdateMsg(QStringLiteral("SUCCESS"));
        QCOMPARE(isp.count(), 1);
        QCOMPARE(isp.first().first().toInt(), 0);
    }

    // Nothing in the application starts a recording; the hub's own
    // operations do, and the hub's end finishes the file.
    void movieRecordingEndsWithTheHub()
    {
        QTemporaryDir folder;
        // The folder must already exist: a path that does not is refused with -1 and is not
        // created.
        QCOMPARE(hub->setRecording(1, folder.filePath(QStringLiteral("missing"))), -1);
        // Whether a refused start leaves a recorder object behind is left open; it only must not
        // be recording.
        QVERIFY(!hub->movieRecorder() || !hub->movieRecorder()->isRecording());
        QCOMPARE(hub->setRecording(1, folder.path()), 0);
        // Taken now, because the recorder goes away with the hub and the file is opened after
        // that.
        const QString path = hub->movieRecorder()->currentPath();
        QCOMPARE(QFileInfo(path).absolutePath(), folder.path());
        // Eight digits, an underscore and six digits before the .mov ending.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}\\.mov$")).match(QFileInfo(path).fileName()).hasMatch());
        // The recorder becomes ready some time after setRecording() returns, so the sound is held
        // back until its intake has started. The long limit allows for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(hub->movieRecorder()->controller()->intake()->isStarted(), 60000);
        const QByteArray pcm = RecorderTest::tone(4410, 44100);
        // The format block describes the sound by its byte size, so it has to be made from the
        // same pcm buffer that is passed along with it.
        const QByteArray format = RecorderTest::formatBlock(pcm.size(), 1, 44100);
        // The callback is static and receives no hub, so it has to find the running recording by
        // itself. The first argument is null in all five calls.
        for (int i = 0; i < 5; ++i)
            UiCamera::recordFrameCallback(nullptr, reinterpret_cast<const unsigned char *>(format.constData()),
                                          reinterpret_cast<const unsigned char *>(pcm.constData()));
        // Destroying the hub is the step under test: it has to finish the file before returning,
        // since the file is read straight afterwards.
        hub.reset();
        QFile movie(path);
        QVERIFY(movie.open(QIODevice::ReadOnly));
        const QByteArray bytes = movie.readAll();
        // The file must be larger than the five blocks of sound together, so none of them may be
        // dropped when the hub ends.
        QVERIFY(bytes.size() > 5 * pcm.size());
        QVERIFY(bytes.contains("moov")); // the trailer is written
    }
};

// The hub is made of widgets, hence the GUI variant. The moc output is included after it because a
// class with Q_OBJECT defined in a .cpp file needs its generated code in the same unit, after the
// class.
ORBICON_TEST_MAIN_GUI(TestUiCamera)
#include "tst_uicamera.moc"
