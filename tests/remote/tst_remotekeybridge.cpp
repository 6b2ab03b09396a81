// The remote-key bridge over simulated cameras with a remote control and a
// HALO63, its poll timer driven through its slot: which camera it polls,
// which keys reach the speakerphone (the bytes it gets and what it shows),
// the idle and fast intervals with the "reset" line, and the hub that makes
// the bridge and tells it the current camera. Also the simulated remote and
// the speakerphone's acknowledgement.

#include "TestMain.h"

#include "IfBridgeRemoteKey.h"
#include "IfCamera.h"
#include "LogCapture.h"
#include "PhoneWorld.h"
#include "RemoteWorld.h"
#include "UVCZir.h"
#include "UiCamera.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

using namespace RemoteWorld;

namespace {

// World position of the speakerphone, not a back-end index. ptzWorld() and the smaller world in
// aCameraOfAnotherFamilyIsNotRead both list it second, so a new world used with forwarded() or
// shownKey() must do the same.
constexpr int kHalo = 1;

// The empty key list matters: it gives the camera a remote with nothing scripted, which press()
// can then operate by hand. The slot number also makes the device's id unique within the world.
QByteArray ptzCamera(const QString &model, const QString &productId, int slot)
{
    return camera(model, productId, QStringLiteral("cam%1").arg(slot), slot, R"("remote": { "keys": [] },)");
}

// Positions here are 0 to 3 in list order, and press() and facetOf() use them. The bridge takes
// back-end indexes instead, which cameraIndex() looks up by model name, because the speakerphone
// in the middle makes the two numberings differ.
QList<QByteArray> ptzWorld()
{
    return {ptzCamera("OPT47", "0x0102", 0), halo63(kHalo), ptzCamera("OPT48", "0x0104", 2),
            ptzCamera("RL21", "0x0103", 3)};
}

// The camera index the back end lists a model under (cameras first); -1 when none.
int cameraIndex(const QString &model)
{
    // The returned pointer is used unchecked, so the bound has to stay within indexes that have a
    // camera object. Index 7 still has one without a device, while 9 has none.
    for (int i = 0; i < 8; ++i) {
        if (getUVCZirInstance(i)->getDeviceInfo().name == model)
            return i;
    }
    return -1;
}

// A key of the remote of the camera at that world position, delivered to
// the host's interface, which the HID manager opened on arrival.
bool press(int position, int longKey, int key)
{
    // A press that no host has picked up stays pending, so the zero count at the end proves that
    // the key already waits on the host's side. Tests wrap the call in QVERIFY to keep a lost
    // press from looking like a dropped key.
    SimRemoteFacet *remote = facetOf<SimRemoteFacet>(position);
    if (!remote)
        return false;
    remote->press(longKey, key);
    return remote->pendingPresses() == 0;
}

// The forwarded-key reports that reached the speakerphone.
QList<QByteArray> forwarded()
{
    // Other reports go to the speakerphone too, so only those starting with 08 11 2c are kept. The
    // list grows over a test and is not emptied by reading it. Without a speakerphone it is empty
    // as well, which looks the same as nothing forwarded.
    QList<QByteArray> out;
    if (SimHidFacet *hid = facetOf<SimHidFacet>(kHalo)) {
        for (const SimHidFacet::SentReport &r : hid->sentReports()) {
            if (r.bytes.startsWith(QByteArray::fromHex("08112c")))
                out << r.bytes;
        }
    }
    return out;
}

// Builds the whole report, since the tests compare all 512 bytes and so check the zero padding
// too. For example, forwardReport(1, 120) is 08 11 2c 01 78 followed by 507 zeros.
QByteArray forwardReport(int longKey, int key)
{
    QByteArray b(512, '\0');
    b[0] = 8;
    b[1] = 0x11;
    b[2] = 0x2c;
    b[3] = char(longKey);
    b[4] = char(key);
    return b;
}

// With no speakerphone, or before any key arrived, the result is the default press, whose key the
// tests expect to be -1. Key 0 is a real key and can't serve as the empty value.
SimSpeakerphoneFacet::RemoteKeyPress shownKey()
{
    SimSpeakerphoneFacet *s = facetOf<SimSpeakerphoneFacet>(kHalo);
    return s ? s->lastRemoteKey() : SimSpeakerphoneFacet::RemoteKeyPress();
}

} // namespace

// Each test gets a fresh world and a fresh bridge from init(). Polls are made by calling the
// timer's slot directly, so elapsed time is counted in calls and the interval is only read as a
// number. A test that calls reset() again swaps the world under the existing bridge, unless it
// drops the bridge first.
class TestRemoteKeyBridge : public QObject
{
    Q_OBJECT

    PhoneWorld::NoPauses noPauses;
    // Made once the test runner has its own handler, which it keeps in front of.
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<IfBridgeRemoteKey> bridge;

    // Expects that no key is queued for the polled camera; otherwise the first call would read it.
    // At the fast interval each call stands for 200 ms, so ten of them make the 2 s after which
    // the bridge slows down.
    void emptyPolls(int n)
    {
        for (int i = 0; i < n; ++i)
            bridge->onCheckRemoteTimerTick();
    }

private slots:
    void initTestCase()
    {
        // Done before init() builds the first world, because the tests look up the speakerphone's
        // SimHidFacet in every world that has one.
        SimHidFacet::registerWith(SimWorld::instance());
        log = std::make_unique<LogCapture>();
    }

    void init()
    {
        // The bridge is made after the world it polls, and the log is cleared last so that lines
        // written during the setup don't enter the counts of a test.
        QVERIFY(reset(ptzWorld()));
        bridge = std::make_unique<IfBridgeRemoteKey>(0x0201, nullptr);
        LogCapture::clear();
    }

    void cleanup()
    {
        // The bridge goes before the next init() replaces the world. The flag is cleared here as
        // well as in the test that sets it, since a failed check leaves that test early and later
        // tests would then read no keys.
        bridge.reset();
        UVCZirRegistry::instance()->firmwareUpdating = false;
    }

    void pollsCameraZeroEverySecondFromConstruction()
    {
        QCOMPARE(bridge->speakerphoneId(), 0x0201);
        QVERIFY(bridge->pollTimer()->isActive());
        QCOMPARE(bridge->pollTimer()->interval(), 1000);
        QCOMPARE(bridge->polledCamera(), 0);
        QVERIFY(press(0, 0, 91));
        bridge->onCheckRemoteTimerTick(); // start() was never called
        QCOMPARE(forwarded(), QList<QByteArray>{forwardReport(0, 91)});
        QCOMPARE(shownKey().key, 91);
        QCOMPARE(shownKey().longKey, 0);
        QCOMPARE(LogCapture::count("long key 0 key 91"), 1);
        QCOMPARE(bridge->pollTimer()->interval(), 200);
    }

    void setCameraIndexTakesOnlyPtzCameras()
    {
        const int opt48 = cameraIndex("OPT48");
        const int halo = cameraIndex("HALO63");
        const int rl21 = cameraIndex("RL21");
        QVERIFY(opt48 > 0 && halo > 0 && rl21 > 0);
        // The steps build on one another: a refused index must leave the value of the step before.
        // That is why 7 and 9 expect the OPT48 index, and why the last step returns to 0.
        const QList<QPair<int, int>> steps = {
            {halo, 0},      // a speakerphone keeps the old index
            {rl21, 0},      // a conference camera too
            {opt48, opt48}, // another PTZ camera is polled from now on
            {7, opt48},     // an index without a device
            {9, opt48},     // an index without a camera object
            {0, 0},
        };
        for (const auto &step : steps) {
            bridge->setCameraIndex(step.first);
            QCOMPARE(bridge->polledCamera(), step.second);
        }
        bridge->setCameraIndex(opt48);
        // Both cameras have a key waiting, the OPT48 at world position 2. Only its key 111 may
        // arrive; a 93 would mean that the bridge still reads camera 0.
        QVERIFY(press(0, 0, 93));
        QVERIFY(press(2, 1, 111));
        bridge->onCheckRemoteTimerTick();
        QCOMPARE(forwarded(), QList<QByteArray>{forwardReport(1, 111)});
    }

    void theSpeakerphoneKeysAreForwarded_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("passed");
        for (int key : {0, 91, 93, 109, 111, 120})
            QTest::addRow("key %d", key) << key << true;
        // Keys 1, 92 and 110 are direct neighbours of forwarded ones, so a check by range instead
        // of by exact value would fail here. 255 is the largest key a byte can hold.
        for (int key : {1, 92, 110, 255})
            QTest::addRow("key %d dropped", key) << key << false;
    }
    void theSpeakerphoneKeysAreForwarded()
    {
        QFETCH(int, key);
        QFETCH(bool, passed);
        // The long flag is 1 in every row, which shows that it travels with the key and is not
        // just left at zero.
        QVERIFY(press(0, 1, key));
        bridge->onCheckRemoteTimerTick();
        QCOMPARE(forwarded(), passed ? QList<QByteArray>{forwardReport(1, key)} : QList<QByteArray>());
        QCOMPARE(shownKey().key, passed ? key : -1);
        QCOMPARE(bridge->pollTimer()->interval(), passed ? 200 : 1000);
        // A forwarded key loads the countdown with ten polls. A dropped one leaves it at 0 and the
        // interval slow, as if nothing had been read.
        QCOMPARE(bridge->idleCountdown(), passed ? 10 : 0);
        QCOMPARE(LogCapture::matching("long key").size(), passed ? 1 : 0);
    }

    void aDroppedKeyDoesNotKeepTheFastInterval()
    {
        QVERIFY(press(0, 0, 91));
        bridge->onCheckRemoteTimerTick();
        // Key 91 loads the countdown with 10 and nine empty polls bring it to 1. The poll that
        // reads the dropped 92 neither refills nor lowers it, so exactly one more empty poll
        // reaches 0 and logs the reset.
        emptyPolls(9);
        QVERIFY(press(0, 0, 92));
        bridge->onCheckRemoteTimerTick();
        QCOMPARE(bridge->pollTimer()->interval(), 200);
        QCOMPARE(LogCapture::count("reset"), 0);
        emptyPolls(1); // the tenth empty poll after the key
        QCOMPARE(LogCapture::count("reset"), 1);
        QCOMPARE(bridge->pollTimer()->interval(), 1000);
        QCOMPARE(forwarded().size(), 1);
    }

    void keysWithinTheFastPeriodKeepItWithoutRestart()
    {
        QVERIFY(press(0, 0, 91));
        bridge->onCheckRemoteTimerTick();
        // Three polls lower the countdown from 10 to 7, and key 120 fills it to 10 again. Without
        // the refill the reset would come at the seventh poll after that key, inside the nine
        // checked below.
        emptyPolls(3); // 600 ms
        QVERIFY(press(0, 1, 120));
        bridge->onCheckRemoteTimerTick();
        QCOMPARE(bridge->pollTimer()->interval(), 200);
        QCOMPARE(forwarded(), QList<QByteArray>({forwardReport(0, 91), forwardReport(1, 120)}));
        QCOMPARE(shownKey().longKey, 1);
        QCOMPARE(shownKey().key, 120);
        emptyPolls(9); // 1.8 s after the second key
        QCOMPARE(LogCapture::count("reset"), 0);
        QCOMPARE(bridge->pollTimer()->interval(), 200);
        emptyPolls(1); // 2 s
        QCOMPARE(LogCapture::count("reset"), 1);
        QCOMPARE(bridge->pollTimer()->interval(), 1000);
        emptyPolls(3); // idle polls log nothing
        QCOMPARE(LogCapture::count("reset"), 1);
    }

    void idlePollsLogNothing()
    {
        emptyPolls(3);
        QCOMPARE(LogCapture::count("reset"), 0);
        QCOMPARE(LogCapture::matching("long key").size(), 0);
        QCOMPARE(bridge->pollTimer()->interval(), 1000);
    }

    void aCameraOfAnotherFamilyIsNotRead()
    {
        // The bridge keeps polling index 0 from its construction, but that index is now an RL21.
        // setCameraIndex() is not called, so the poll itself has to check the camera's family.
        QVERIFY(reset({ptzCamera("RL21", "0x0103", 0), halo63(kHalo)}));
        QVERIFY(press(0, 0, 91));
        bridge->onCheckRemoteTimerTick();
        QCOMPARE(forwarded(), QList<QByteArray>());
        QCOMPARE(bridge->pollTimer()->interval(), 1000);
    }

    void aFirmwareUpdateStopsTheReads()
    {
        QVERIFY(press(0, 0, 91));
        // A read takes the key out of its queue, so finding it again after the flag is cleared
        // proves that the blocked poll did not read at all.
        UVCZirRegistry::instance()->firmwareUpdating = true;
        bridge->onCheckRemoteTimerTick();
        QCOMPARE(forwarded(), QList<QByteArray>());
        UVCZirRegistry::instance()->firmwareUpdating = false;
        bridge->onCheckRemoteTimerTick(); // the key waited in its queue
        QCOMPARE(forwarded(), QList<QByteArray>{forwardReport(0, 91)});
    }

    void withoutASpeakerphoneTheBridgeStillSpeedsUp()
    {
        // The log line and the fast interval follow from reading a key, not from delivering it, so
        // they appear even with nowhere to send it.
        QVERIFY(reset({ptzCamera("OPT47", "0x0102", 0)}));
        QVERIFY(press(0, 0, 109));
        bridge->onCheckRemoteTimerTick();
        QCOMPARE(LogCapture::count("long key 0 key 109"), 1);
        QCOMPARE(bridge->pollTimer()->interval(), 200);
    }

    // ---------------------------------------------------------------- hub

    void theHubMakesTheBridgeForTheFirstHalo63()
    {
        // The fixture's own bridge is dropped so that the hub's is the only one. The hub starts in
        // a world without a speakerphone and must make its bridge later, when a list update finds
        // one.
        bridge.reset();
        QVERIFY(reset({ptzCamera("OPT47", "0x0102", 0)}));
        auto hub = std::make_unique<UiCamera>(nullptr, false);
        QVERIFY(!hub->remoteKeyBridge());
        QVERIFY(reset(ptzWorld()));
        hub->onUpdateDeviceList(false, QString());
        IfBridgeRemoteKey *made = hub->remoteKeyBridge();
        QVERIFY(made);
        // As a QObject child the bridge is deleted with the hub, so the pointer held here is valid
        // only until hub.reset().
        QCOMPARE(made->parent(), hub.get());
        QCOMPARE(made->speakerphoneId(), 0x0201);
        hub->onUpdateDeviceList(false, QString());
        QCOMPARE(hub->remoteKeyBridge(), made); // made once

        // The camera the hub makes current is the one polled, when it is a PTZ camera.
        int opt48 = -1, halo = -1;
        for (int i = 0; i < hub->devices().size(); ++i) {
            if (hub->devices().at(i).name == QLatin1String("OPT48"))
                opt48 = i;
            else if (hub->devices().at(i).name == QLatin1String("HALO63"))
                halo = i;
        }
        QVERIFY(opt48 > 0 && halo > 0);
        hub->setCurrentCamera(opt48);
        QCOMPARE(made->polledCamera(), opt48);
        hub->setCurrentCamera(halo);
        QCOMPARE(made->polledCamera(), opt48);
        hub.reset();
    }

    // ------------------------------------------------------ the simulation

    void theRemotePressesAtItsWorldTimes()
    {
        bridge.reset();
        // The entries are deliberately out of time order: key 91 at 200 ms must come before key
        // 120 at 300 ms. The second entry has no longKey, which counts as 0.
        QVERIFY(reset({camera("OPT47", "0x0102", "cam0", 0,
                              R"("remote": { "keys": [ { "atMs": 300, "longKey": 1, "key": 120 },
                                                        { "atMs": 200, "key": 91 } ] },)")}));
        SimRemoteFacet *remote = facetOf<SimRemoteFacet>(0);
        QCOMPARE(remote->state(), QJsonValue(QJsonObject()));
        SimWorld::instance()->advanceTime(199);
        QCOMPARE(remote->pendingPresses(), 2);
        SimWorld::instance()->advanceTime(1);
        QCOMPARE(remote->pendingPresses(), 1);
        QCOMPARE(remote->state().toObject().value("lastPressed").toObject(), QJsonObject({{"longKey", 0}, {"key", 91}}));
        SimWorld::instance()->advanceTime(100);
        QCOMPARE(remote->pendingPresses(), 0);
        QCOMPARE(remote->state().toObject().value("lastPressed").toObject(), QJsonObject({{"longKey", 1}, {"key", 120}}));

        int longKey = -1, key = -1;
        IfCamera reader(nullptr);
        // Each successful call returns 0 and removes the oldest key; an empty queue gives -1. The
        // presses come out in the order they were made.
        QCOMPARE(reader.getRemoteKey(&longKey, &key, 0), 0);
        QCOMPARE(QList<int>({longKey, key}), QList<int>({0, 91}));
        QCOMPARE(reader.getRemoteKey(&longKey, &key, 0), 0);
        QCOMPARE(QList<int>({longKey, key}), QList<int>({1, 120}));
        QCOMPARE(reader.getRemoteKey(&longKey, &key, 0), -1);
    }

    void aPressWaitsForTheHostToListen()
    {
        // A device no host has opened yet: its camera has not arrived.
        const SimDevicePtr later = SimWorld::instance()->createDevice(
            QJsonDocument::fromJson(camera("OPT47", "0x0102", "cam9", 9, R"("remote": { "keys": [] },)")).object());
        QVERIFY(later);
        SimRemoteFacet *remote = later->facet<SimRemoteFacet>();
        remote->press(0, 93);
        SimWorld::instance()->advanceTime(100);
        QCOMPARE(remote->pendingPresses(), 1);
        QCOMPARE(remote->state(), QJsonValue(QJsonObject()));
        SimWorld::instance()->attach(later);
        SimWorld::instance()->advanceTime(100);
        QCOMPARE(remote->pendingPresses(), 0);
        QCOMPARE(remote->state().toObject().value("lastPressed").toObject().value("key").toInt(), 93);
        SimWorld::instance()->detach(later->uniqueId());
    }

    void aBadKeyScriptIsRefused_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("no time") << QByteArray(R"({ "keys": [ { "key": 91 } ] })");
        QTest::newRow("no key") << QByteArray(R"({ "keys": [ { "atMs": 10 } ] })");
        QTest::newRow("key beyond a byte") << QByteArray(R"({ "keys": [ { "atMs": 10, "key": 256 } ] })");
        QTest::newRow("not an object") << QByteArray("[]");
    }
    void aBadKeyScriptIsRefused()
    {
        QFETCH(QByteArray, entry);
        QString error;
        // Wrapping the entry under "r" yields a plain JSON value for objects and the array alike,
        // which is what the parser takes.
        QVERIFY(!SimRemoteFacet::fromJson(QJsonDocument::fromJson("{\"r\": " + entry + "}").object().value("r"), &error));
        QVERIFY(!error.isEmpty());
    }

    void theSpeakerphoneAcknowledgesAForwardedKey()
    {
        SimHidFacet *hid = facetOf<SimHidFacet>(kHalo);
        // Asks the simulated speakerphone directly, without the bridge. The 44 looked up at the
        // end is 0x2c, the report's third byte, in decimal.
        const QList<QByteArray> replies = hid->answer(1, 8, forwardReport(1, 93));
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().left(4), QByteArray::fromHex("09112c00"));
        const QJsonObject state = facetOf<SimSpeakerphoneFacet>(kHalo)->state().toObject();
        QCOMPARE(state.value("remoteKey").toObject(), QJsonObject({{"longKey", 1}, {"key", 93}}));
        // The forward is no stored setting of the speakerphone.
        QVERIFY(!state.value("values").toObject().contains("44"));
    }
};

ORBICON_TEST_MAIN_GUI(TestRemoteKeyBridge)
#include "tst_remotekeybridge.moc"
