// The Bluetooth module interface on simulated modules: the requests of each
// operation on both transports, the name entries of the extension unit, the
// gates (capability bit, link off), the HID-only operations and what a
// missing device or an unknown transport answers.

#include "TestMain.h"

#include "BluetoothWorld.h"
#include "IfBluetooth.h"

#include <cstring>

using namespace BluetoothWorld;

namespace {

// A plain enum, so that its values convert to the int parameter of run(). The data rows still cast
// with int(), because a test table checks each value against the type of its column.
enum Op { Enable, Disable, LinkState, Pair, Clear };

// Turns a table value into a call, so one test body can cover the five operations. The state
// pointer is used by LinkState alone; with the others the caller's preset must survive. The final
// -2 differs from the 0 and -1 that the tests expect, so a wrong op value cannot pass.
int run(IfBluetooth &bt, int op, int *state)
{
    switch (op) {
    case Enable: return bt.enableLink(0);
    case Disable: return bt.disableLink(0);
    case LinkState: return bt.getLinkState(state, 0);
    case Pair: return bt.startPairing(0);
    case Clear: return bt.clearPairedDevices(0);
    }
    return -2;
}

} // namespace

// Each test loads its own simulated device, sets up a fresh IfBluetooth and then compares three
// things: the result, the requests the module logged and the outputs. Outputs are preset to odd
// values such as -5 or "p1", so that an output left alone can be told from one written.
class TestIfBluetooth : public QObject
{
    Q_OBJECT

    NoPauses noPauses;

private slots:
    void initTestCase()
    {
        SimHidFacet::registerWith(SimWorld::instance());
    }

    void operations_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<int>("transport");
        QTest::addColumn<int>("op");
        // A request reads as direction, number and, for a set, the value byte. The number is the
        // report id over HID and the selector over the extension unit, so the same operation looks
        // different on each: link on is "set 21 01" against "set 3 01".
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("linkAfter");
        QTest::addColumn<int>("stateRead");
        const QByteArray idle = R"({ "linkState": 1 })";
        const QByteArray rl21 = R"({ "transport": "uvc", "linkState": 1 })";
        // In the stateRead column -5 is the preset of the test body, meaning that the operation
        // must not touch the state output; the two state rows expect the link state itself.
        QTest::newRow("hid: link on") << "TX35+" << QByteArray(R"({ "linkState": 0 })") << 1 << int(Enable) << "set 21 01" << 1 << -5;
        QTest::newRow("hid: link off") << "TX35+" << idle << 1 << int(Disable) << "set 21 00" << 0 << -5;
        QTest::newRow("hid: state") << "TX38" << QByteArray(R"({ "linkState": 3, "connected": ["P"] })") << 1 << int(LinkState) << "get 22" << 3 << 3;
        QTest::newRow("hid: pairing") << "HALO63" << idle << 1 << int(Pair) << "set 38 01" << 2 << -5;
        // Clearing starts from link state 3 with a device connected and ends at 1: the connection
        // goes, the link stays on.
        QTest::newRow("hid: clear") << "TX35+" << QByteArray(R"({ "linkState": 3, "connected": ["P"] })") << 1 << int(Clear) << "set 32 00" << 1 << -5;
        QTest::newRow("uvc: link on") << "RL21" << QByteArray(R"({ "transport": "uvc" })") << 0 << int(Enable) << "set 3 01" << 1 << -5;
        QTest::newRow("uvc: link off") << "RL21" << rl21 << 0 << int(Disable) << "set 3 00" << 0 << -5;
        QTest::newRow("uvc: state") << "RL21" << QByteArray(R"({ "transport": "uvc", "linkState": 2 })") << 0 << int(LinkState) << "get 1" << 2 << 2;
        QTest::newRow("uvc: pairing") << "RL21" << rl21 << 0 << int(Pair) << "set 9 01" << 2 << -5;
        // The value byte of the clear request depends on the transport: 00 over HID, but 01 here.
        QTest::newRow("uvc: clear") << "RL21" << QByteArray(R"({ "transport": "uvc", "linkState": 3, "connected": ["P"] })") << 0 << int(Clear) << "set 8 01" << 1 << -5;
    }

    // Each operation sends one request to the module and the module acts on it.
    void operations()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, module);
        QFETCH(int, transport);
        QFETCH(int, op);
        QFETCH(QString, request);
        QFETCH(int, linkAfter);
        QFETCH(int, stateRead);
        QVERIFY(oneDevice(model, module));
        IfBluetooth bt;
        // Transport 0 is what a new object uses without being told, so the extension unit rows
        // skip this. HID needs its device opened as well as the transport chosen.
        if (transport == 1) {
            bt.reOpenHid(1, 0);
            bt.setTransport(1);
        }
        // Comes after the opening and just before the call, so that the log compared below holds
        // the operation's own request and nothing from the setup.
        clearDeviceRequests();
        int state = -5;
        QCOMPARE(run(bt, op, &state), 0);
        // The qualified name is needed: QFETCH has declared a local variable called module, which
        // hides the function.
        QCOMPARE(BluetoothWorld::module()->requests(), QStringList{request});
        QCOMPARE(BluetoothWorld::module()->linkState(), linkAfter);
        QCOMPARE(state, stateRead);
    }

    void failuresLeaveOutputs_data()
    {
        QTest::addColumn<int>("transport");
        QTest::addColumn<bool>("device");
        QTest::newRow("no device") << 1 << false;
        QTest::newRow("unknown transport") << 2 << true;
        QTest::newRow("module silent") << 1 << true;
    }

    // Every operation fails with -1 and the state output keeps its preset;
    // an unknown transport sends nothing.
    void failuresLeaveOutputs()
    {
        QFETCH(int, transport);
        QFETCH(bool, device);
        // The unanswered numbers are the HID reports of the operations: 21 for the link, 22 for
        // its state, 32 for clearing and 38 for pairing. They matter to the "module silent" row;
        // with the unknown transport the module is not asked at all.
        if (device)
            QVERIFY(oneDevice("TX35+", R"({ "linkState": 1, "unanswered": [21, 22, 32, 38] })"));
        else
            QVERIFY(noDevice());
        IfBluetooth bt;
        bt.reOpenHid(1, 0);
        bt.setTransport(transport);
        clearDeviceRequests();
        for (int op : {Enable, Disable, LinkState, Pair, Clear}) {
            // Set anew for each operation, and different from -1, so an error code written into
            // the output would be noticed.
            int state = -7;
            QCOMPARE(run(bt, op, &state), -1);
            QCOMPARE(state, -7);
        }
        if (transport == 2)
            QCOMPARE(deviceRequestCount(), 0);
    }

    void nameEntries_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("name1");
        QTest::addColumn<QString>("name2");
        const QString keep1 = QStringLiteral("preset 1");
        const QString keep2 = QStringLiteral("preset 2");
        // The last letter takes two bytes in UTF-8 but one 16-bit unit in UTF-16, so decoding with
        // the wrong one of the two would garble the name.
        const QString ann = QString::fromUtf8("Ann\xc3\xa9");
        QTest::newRow("UTF-8 then UTF-16") << entry('0', "Pixel 7") + entry('1', utf16be(ann)) << "Pixel 7" << ann;
        // The second entry has its flag set but no text: that replaces the preset with an empty
        // name, unlike an entry whose flag is not known.
        QTest::newRow("29 UTF-8 bytes") << entry('0', QByteArray(29, 'a')) + entry('0', "") << QString(29, 'a') << QString();
        // Fourteen letters take 28 bytes, so 'A' (0x41) is byte 29 and the high half of a
        // fifteenth unit. Its low half is 0, which gives the character 0x4100.
        QTest::newRow("UTF-16 with the byte-29 unit")
            << entry('1', utf16be(QString(14, 'B')) + 'A') + entry(char(0), "x")
            << QString(14, 'B') + QChar(0x4100) << keep2;
        // The flags are the characters '0' for UTF-8 and '1' for big-endian UTF-16, not the
        // numbers. A zero byte, 'x' or '2' leaves the name as it was, and the other entry is still
        // decoded.
        QTest::newRow("flag 0 keeps the preset") << entry(char(0), "Ghost") + entry('0', "Bob") << keep1 << "Bob";
        QTest::newRow("a flagless entry 1 leaves entry 2") << entry('x', "Ghost") + entry('1', utf16be("Bob")) << keep1 << "Bob";
        // The explicit length 7 keeps the bytes after the zero in the entry; without it the
        // literal would end at "Cat" and the row would test nothing.
        QTest::newRow("UTF-8 ends at its zero") << entry('0', QByteArray("Cat\0dog", 7)) + entry('2', "no") << "Cat" << keep2;
    }

    // Selectors 4 and 6 decode their two entries by their own flags; the
    // second selector of each pair fills names 3 and 4.
    void nameEntries()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, name1);
        QFETCH(QString, name2);
        QVERIFY(oneDevice("RL21", R"({ "transport": "uvc", "linkState": 3 })"));
        // Paired devices come from selectors 4 and 5, remembered ones from 6 and 7. The object and
        // the presets are made inside the loop, so the first pass cannot supply names to the
        // second.
        for (int first : {4, 6}) {
            BluetoothWorld::module()->setRawAnswer(first, reply);
            BluetoothWorld::module()->setRawAnswer(first + 1, entry('0', "Third") + entry('0', "Fourth"));
            IfBluetooth bt;
            QString n1 = "preset 1", n2 = "preset 2", n3 = "preset 3", n4 = "preset 4";
            const int r = first == 4 ? bt.getPairedDevices(n1, n2, n3, n4) : bt.getRememberedDevices(n1, n2, n3, n4);
            QCOMPARE(r, 0);
            QCOMPARE(n1, name1);
            QCOMPARE(n2, name2);
            QCOMPARE(n3, QStringLiteral("Third"));
            QCOMPARE(n4, QStringLiteral("Fourth"));
        }
    }

    void extensionUnitGate_data()
    {
        QTest::addColumn<bool>("capability");
        QTest::addColumn<int>("result");
        QTest::newRow("bit clear") << false << -1;
        QTest::newRow("bit set, both reads fail") << true << 0;
    }

    // The capability word gates the names and the texts; once it passed, a
    // failed selector read leaves its names and still answers 0.
    void extensionUnitGate()
    {
        QFETCH(bool, capability);
        QFETCH(int, result);
        QVERIFY(oneDevice("RL21", R"({ "transport": "uvc", "linkState": 3, "connected": ["Pixel"],
                                       "remembered": ["Pixel"], "info": ["a", "b"] })"));
        BluetoothWorld::module()->setCapability(capability);
        // The four name selectors stay silent, but those of the two texts still answer, which is
        // why getModuleInfo() can return "b" below.
        BluetoothWorld::module()->setUnanswered({4, 5, 6, 7});
        clearDeviceRequests();
        IfBluetooth bt;
        QString n1 = "p1", n2 = "p2", n3 = "p3", n4 = "p4";
        QCOMPARE(bt.getPairedDevices(n1, n2, n3, n4), result);
        QCOMPARE(bt.getRememberedDevices(n1, n2, n3, n4), result);
        QCOMPARE(QStringList({n1, n2, n3, n4}), QStringList({"p1", "p2", "p3", "p4"}));
        // Without the bit no name selector is asked.
        QCOMPARE(BluetoothWorld::module()->requests().size(), capability ? 4 : 0);
        char first[30], second[30];
        std::memset(first, 'z', 30);
        std::memset(second, 'z', 30);
        QCOMPARE(bt.getModuleInfo(first, second), capability ? 0 : -1);
        QCOMPARE(QByteArray(second, 1), capability ? QByteArray("b") : QByteArray("z"));
    }

    // Over HID the texts and names are read only while report 22 is non-zero.
    void hidLinkGate()
    {
        QVERIFY(oneDevice("TX35+", R"({ "linkState": 0, "connected": ["Pixel", "Tab"], "info": ["f", "BT v2"] })"));
        IfBluetooth bt;
        // Index 0 serves the name calls, which pass 0 as their last argument.
        bt.reOpenHid(1, 0);
        // The texts come from the default camera object.
        bt.reOpenHid(1, 255);
        bt.setTransport(1);
        QString n1 = "p1", n2 = "p2", n3 = "p3", n4 = "p4";
        char first[30] = {}, second[30] = {};
        QCOMPARE(bt.getPairedDevicesHid(n1, n2, n3, n4, 0), -1);
        QCOMPARE(bt.getModuleInfo(first, second), -1);
        QCOMPARE(QStringList({n1, n2}), QStringList({"p1", "p2"}));

        // The same object now succeeds without being opened again, so the link state is read at
        // each call and must not be cached.
        BluetoothWorld::module()->setLinkState(3);
        QCOMPARE(bt.getPairedDevicesHid(n1, n2, n3, n4, 0), 0);
        // Two devices are connected, so the names without one keep their presets while the call
        // still returns 0.
        QCOMPARE(QStringList({n1, n2, n3, n4}), QStringList({"Pixel", "Tab", "p3", "p4"}));
        QCOMPARE(bt.getModuleInfo(first, second), 0);
        QCOMPARE(QByteArray(first), QByteArray("f"));
        QCOMPARE(QByteArray(second), QByteArray("BT v2"));
    }

    // A HID name of 30 non-zero bytes is taken whole; a failed report keeps its name.
    void hidNameBounds()
    {
        QVERIFY(oneDevice("TX38", R"({ "linkState": 3 })"));
        // The name begins after 31 leading bytes, filled with 'x' so that a wrong offset would
        // show in it. None of its 30 bytes is zero, so the reader has to stop at the length
        // itself.
        BluetoothWorld::module()->setRawAnswer(24, QByteArray(31, 'x') + QByteArray(30, 'N'));
        BluetoothWorld::module()->setUnanswered({25});
        IfBluetooth bt;
        bt.reOpenHid(1, 0);
        bt.setTransport(1);
        QString n1, n2 = "kept", n3, n4;
        QCOMPARE(bt.getPairedDevicesHid(n1, n2, n3, n4, 0), 0);
        QCOMPARE(n1, QString(30, 'N'));
        QCOMPARE(n2, QStringLiteral("kept"));
    }

    void hidOnlyOperations_data()
    {
        QTest::addColumn<int>("transport");
        QTest::newRow("extension unit") << 0;
        QTest::newRow("unknown") << 5;
    }

    // The support report and the MAC address exist over HID only: other
    // transports fail without a request.
    void hidOnlyOperations()
    {
        QFETCH(int, transport);
        // Support 0 is a valid answer, not a failure: the result stays 0 and the value changes
        // from its preset -3 to 0.
        QVERIFY(oneDevice("HALO63", R"({ "support": 0, "mac": "00:1a:7d:da:71:13" })"));
        IfBluetooth bt;
        bt.setTransport(transport);
        clearDeviceRequests();
        int value = -3;
        char mac[28];
        std::memset(mac, 'q', sizeof mac);
        QCOMPARE(bt.getSupportState(&value, 0), -1);
        QCOMPARE(bt.getMacAddress(mac), -1);
        QCOMPARE(value, -3);
        QCOMPARE(mac[0], 'q');
        QCOMPARE(deviceRequestCount(), 0);

        // The object that has just refused both calls is reused, so a refusal must leave nothing
        // behind that blocks HID later.
        bt.reOpenHid(1, 0);
        bt.setTransport(1);
        QCOMPARE(bt.getSupportState(&value, 0), 0);
        QCOMPARE(value, 0);
        // The value 2 must come through as it is, not be reduced to yes or no.
        BluetoothWorld::module()->setSupport(2);
        QCOMPARE(bt.getSupportState(&value, 0), 0);
        QCOMPARE(value, 2);
        QCOMPARE(bt.getMacAddress(mac), 0);
        QCOMPARE(QByteArray(mac, 17), QByteArray("00:1a:7d:da:71:13"));
        // Six pairs of digits and five colons make 17 characters, so the terminator belongs at
        // index 17, where the buffer held 'q' before.
        QCOMPARE(mac[17], '\0');
    }
};

ORBICON_TEST_MAIN(TestIfBluetooth)
#include "tst_ifbluetooth.moc"
