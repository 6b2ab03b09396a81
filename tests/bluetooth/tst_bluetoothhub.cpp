// The real camera hub's Bluetooth commands on a world of bars, a camera and
// a speakerphone: the support rule by model, the link state, the paired
// name, link on and off, pairing and unpairing, as the modules see them.

#include "TestMain.h"

#include "BluetoothWorld.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "ZirAgent.h"

#include <QSignalSpy>

#include <memory>

using namespace BluetoothWorld;

namespace {

// Returns null when no device carries the serial, which is how the "99" rows reach the
// unknown-camera case.
SimDevicePtr deviceOf(const QString &serial)
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (d->serialNumber() == serial)
            return d;
    }
    return nullptr;
}

// Null both for an unknown serial and for a device without a Bluetooth facet, so callers test the
// result before using it.
SimBluetoothFacet *moduleOf(const QString &serial)
{
    const SimDevicePtr d = deviceOf(serial);
    return d ? d->facet<SimBluetoothFacet>() : nullptr;
}

// Reports and UVC requests that reached every device of the world.
int worldRequests()
{
    // The logs add up until they are cleared, so a count only means something after
    // clearWorldRequests().
    int n = 0;
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (SimHidFacet *h = d->facet<SimHidFacet>())
            n += h->sentReports().size();
        if (SimUvcFacet *u = d->facet<SimUvcFacet>())
            n += u->requests().size();
    }
    return n;
}

// Empties the same two logs that worldRequests() counts, so the count restarts from 0.
void clearWorldRequests()
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (SimHidFacet *h = d->facet<SimHidFacet>())
            h->clearSentReports();
        if (SimUvcFacet *u = d->facet<SimUvcFacet>())
            u->clearRequests();
    }
}

} // namespace

// One hub serves the whole run and module state carries over from test to test. The tests that
// read a link state or a name therefore set it first on the module they use.
class TestBluetoothHub : public QObject
{
    Q_OBJECT

    NoPauses noPauses;
    std::unique_ptr<UiCamera> hub;

private slots:
    void initTestCase()
    {
        // The HID facet and the registry mode are set before the hub is built, so they are already
        // in place when its constructor runs.
        SimHidFacet::registerWith(SimWorld::instance());
        UVCZirRegistry::instance()->backgroundMode = false;
        hub = std::make_unique<UiCamera>(nullptr, false);
        // True only when all six serials that the rows below use are listed. Order and further
        // devices do not matter.
        const auto listed = [this] {
            QStringList serials;
            for (const UVCZirDeviceInfo &d : hub->devices())
                serials << d.serialNumber;
            for (const char *s : {"35100001", "38000002", "35000003", "47000004", "12000005", "63000006"}) {
                if (!serials.contains(QLatin1String(s)))
                    return false;
            }
            return true;
        };
        // QTRY_VERIFY runs the event loop and tries again until the list is complete or its
        // timeout ends. Without the wait, a query could meet a known camera that is not listed
        // yet.
        QTRY_VERIFY(listed());
    }

    // Destroys the hub as a step of the run, while noPauses still exists, instead of leaving it to
    // the test object's destructor.
    void cleanupTestCase()
    {
        hub.reset();
    }

    void support_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("reply");
        // Whether answering may cause any HID or UVC traffic. A 0 reply can come either way: the
        // TX38 is asked and its report gives 0, while the plain TX35 gets 0 with no request.
        QTest::addColumn<bool>("asks");
        QTest::newRow("TX35+ with a working module") << "35100001" << "35100001,1" << true;
        QTest::newRow("TX38 whose module reports 3") << "38000002" << "38000002,0" << true;
        QTest::newRow("HALO63") << "63000006" << "63000006,1" << true;
        QTest::newRow("plain TX35") << "35000003" << "35000003,0" << false;
        QTest::newRow("OPT47") << "47000004" << "47000004,0" << false;
        QTest::newRow("TX12 by its option") << "12000005" << "12000005,1" << true;
        // An unknown serial gives an empty reply, not "99,0".
        QTest::newRow("unknown camera") << "99" << "" << false;
    }

    // Command 703: the module's own answer, the option, or 0 without asking.
    void support()
    {
        QFETCH(QString, serial);
        QFETCH(QString, reply);
        QFETCH(bool, asks);
        clearWorldRequests();
        QCOMPARE(hub->getBluetoothSupport(serial), reply);
        // The count covers the whole world, so a row that expects no traffic also fails if the
        // request went to another camera.
        QCOMPARE(worldRequests() > 0, asks);
    }

    void linkState_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reply");
        QTest::newRow("off") << "35100001" << 0 << "35100001,0";
        QTest::newRow("idle") << "35100001" << 1 << "35100001,1";
        // States 2 and 3 both collapse to 1 in the reply, so a caller cannot tell pairing from
        // connected here.
        QTest::newRow("pairing") << "63000006" << 2 << "63000006,1";
        QTest::newRow("connected") << "38000002" << 3 << "38000002,1";
        QTest::newRow("unknown camera") << "99" << 1 << "";
    }

    // Command 704: 1 for any state but off.
    void linkState()
    {
        QFETCH(QString, serial);
        QFETCH(int, state);
        QFETCH(QString, reply);
        // Serial 99 has no module, so the state in its row is never applied.
        if (SimBluetoothFacet *m = moduleOf(serial))
            m->setLinkState(state);
        QCOMPARE(hub->getBluetoothStatus(serial), reply);
    }

    void pairedName_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("reply");
        QTest::newRow("second name when the first is empty") << "38000002" << 3 << QStringList{"", "Tab S9"} << "38000002,Tab S9";
        QTest::newRow("first name") << "38000002" << 3 << QStringList{"Pixel", "Tab S9"} << "38000002,Pixel";
        // The name is set but withheld because the state is 2. The reply still keeps the serial
        // and the comma.
        QTest::newRow("pairing: no name") << "35100001" << 2 << QStringList{"Pixel"} << "35100001,";
        // Unlike the support and link-state queries, this one echoes an unknown serial with an
        // empty name.
        QTest::newRow("unknown camera") << "99" << 3 << QStringList() << "99,";
    }

    // Command 701.
    void pairedName()
    {
        QFETCH(QString, serial);
        QFETCH(int, state);
        QFETCH(QStringList, names);
        QFETCH(QString, reply);
        // Both values are set because the reply depends on both: a name is given at state 3 and
        // withheld at state 2.
        if (SimBluetoothFacet *m = moduleOf(serial)) {
            m->setLinkState(state);
            m->setConnected(names);
        }
        QCOMPARE(hub->getPairedBtDevice(serial), reply);
    }

    // Commands 705, 700 and 702 act on the module of that camera only.
    void switchingAndPairing()
    {
        SimBluetoothFacet *bar = moduleOf("35100001");
        SimBluetoothFacet *other = moduleOf("38000002");
        QVERIFY(bar && other);
        bar->setLinkState(0);
        // The second camera starts connected and named, so a command that reached the wrong module
        // would show in its state or its name list.
        other->setLinkState(3);
        other->setConnected({"Tab S9"});
        // Any non-zero value turns the link on and starts pairing.
        QCOMPARE(hub->setBtLinkState("35100001", 2), 0);
        QCOMPARE(bar->linkState(), 2);
        // The return value tells whether the camera was found, not the new state: 0 here for
        // switching off, -1 below for serial 99.
        QCOMPARE(hub->setBtLinkState("35100001", 0), 0);
        QCOMPARE(bar->linkState(), 0);
        // Pairing starts from state 0, so this one call also has to bring the link up.
        hub->pairBtDevice("35100001", true);
        QCOMPARE(bar->linkState(), 2);
        QCOMPARE(other->linkState(), 3);
        // Pairing ends with the scripted phone after two seconds of world time.
        SimWorld::instance()->advanceTime(2000);
        QCOMPARE(bar->linkState(), 3);
        QCOMPARE(hub->getPairedBtDevice("35100001"), QStringLiteral("35100001,Pixel 7"));
        QCOMPARE(bar->remembered().first().name, QStringLiteral("Pixel 7"));
        hub->pairBtDevice("35100001", false);
        // Unpairing leaves the link on and idle at 1, not off at 0.
        QCOMPARE(bar->linkState(), 1);
        QVERIFY(bar->connected().isEmpty());
        // The first remembered entry is blanked but stays in the list; first() needs a list that
        // is not empty.
        QCOMPARE(bar->remembered().first().name, QString());
        QCOMPARE(other->connected(), QStringList{"Tab S9"});
        // An unknown camera changes nothing.
        clearWorldRequests();
        QCOMPARE(hub->setBtLinkState("99", 1), -1);
        hub->pairBtDevice("99", true);
        hub->pairBtDevice("99", false);
        // One count after all three calls shows that none of them sent a request to any device.
        QCOMPARE(worldRequests(), 0);
    }
    // Without a hub only the paired-device query answers (empty); the support
    // and link-state queries and the commands without a reply stay silent.
    void executorWithoutAHub_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("answered");
        QTest::newRow("700 pair") << int(ZirAgent::CMD_PAIR_BTDEVICE) << false;
        QTest::newRow("701 paired device") << int(ZirAgent::CMD_GET_PAIRED_BTDEVICE) << true;
        QTest::newRow("702 unpair") << int(ZirAgent::CMD_UNPAIR_BTDEVICE) << false;
        QTest::newRow("703 support") << int(ZirAgent::CMD_GET_BT_SUPPORT) << false;
        QTest::newRow("704 link state") << int(ZirAgent::CMD_GET_BT_LINK_STATE) << false;
        QTest::newRow("705 set link state") << int(ZirAgent::CMD_SET_BT_LINK_STATE) << false;
    }

    // Each row gets its own manager and spy, so the count holds the answers to that one command
    // only.
    void executorWithoutAHub()
    {
        QFETCH(int, code);
        QFETCH(bool, answered);
        UiCMSManager manager(nullptr, nullptr);
        // The spy must exist before the command runs, since it records only later emissions.
        // qOverload picks the signal that carries a code and a text.
        QSignalSpy answers(&manager, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent));
        // Command 705 takes "serial,value" and the others the serial alone. The count is read
        // straight after the call, so an answer has to be emitted before it returns.
        manager.onCmdProcedure(code, code == ZirAgent::CMD_SET_BT_LINK_STATE ? "35100001,1" : "35100001");
        QCOMPARE(answers.count(), answered ? 1 : 0);
        // The spy's list is empty for a silent command, so at(0) may be read only when an answer
        // is expected.
        if (answered) {
            QCOMPARE(answers.at(0).at(0).toInt(), code);
            QCOMPARE(answers.at(0).at(1).toString(), QString());
        }
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file.
ORBICON_TEST_MAIN_GUI(TestBluetoothHub)
#include "tst_bluetoothhub.moc"
