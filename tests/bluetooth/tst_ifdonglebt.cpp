// The dongle interface on a simulated Zoltlink: the bytes of the pair
// requests for each form of address text, the paired device's address and
// name records, the state replies, and the scan's records tick by tick.

#include "TestMain.h"

#include "BluetoothWorld.h"
#include "IfDongleBT.h"

#include "hid/sim/SimDongleFacet.h"

#include <QSignalSpy>

using namespace BluetoothWorld;

namespace {

// A report of the dongle: id 2, then the bytes, zero-filled to 32.
QByteArray dongleReport(const QByteArray &bytes)
{
    // At most 31 bytes fit after the id; longer input would not be cut. The bytes 11 04, for
    // example, become 02 11 04 followed by 29 zeros.
    QByteArray b = QByteArray(1, '\x02') + bytes;
    b.append(QByteArray(32 - b.size(), '\0'));
    return b;
}

// The argument must be a JSON object. An empty one still creates the dongle, which is enough for
// the tests that script its replies.
bool dongleWorld(const QByteArray &dongle)
{
    releaseCameras();
    return SimWorld::instance()->resetFromJson(R"({ "devices": [ { "vendorId": "0x34a1", "productId": "0x0205",
        "serialNumber": "ZL000001", "name": "Zoltlink", "locationId": "0x14300000",
        "hid": { "interfaces": [ {} ] }, "dongle": )" + dongle + " } ] }");
}

// Null when the world has no device or the device is no dongle. The tests use the result
// unchecked, so call it while a dongle world is loaded.
SimDongleFacet *dongle()
{
    const SimDevicePtr d = device();
    return d ? d->facet<SimDongleFacet>() : nullptr;
}

// Each report is cut to 32 bytes, the length that dongleReport() builds, so the two can be
// compared directly.
QList<QByteArray> sent()
{
    QList<QByteArray> out;
    for (const SimHidFacet::SentReport &r : hid()->sentReports())
        out << r.bytes.left(32);
    return out;
}

// Scripted replies: the dongle answers each request with these reports.
void script(const QList<QByteArray> &replies)
{
    // The list is captured by value because the responder runs long after this function has
    // returned. Both arguments are ignored: whatever is asked, the same reports come back in the
    // same order.
    hid()->setResponder([replies](int, const QByteArray &) { return replies; });
}

} // namespace

// Two kinds of test share this class: some let the simulated dongle act by itself in world time,
// others replace its answers with script() to feed records that it would not send on its own.
class TestIfDongleBT : public QObject
{
    Q_OBJECT

    NoPauses noPauses;

private slots:
    void initTestCase()
    {
        SimHidFacet::registerWith(SimWorld::instance());
    }

    void pairRequests_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::newRow("leading zero byte") << "00-1a-7d-da-71-13" << QByteArray::fromHex("001a7dda7113") << 0;
        // Missing parts are sent as zeros and surplus ones are dropped. The -1 comes from the
        // dongle, which has no such device nearby; the text itself is not refused, and the
        // requests still go out.
        QTest::newRow("fewer parts") << "0a-1b-2c" << QByteArray::fromHex("0a1b2c000000") << -1;
        QTest::newRow("more parts") << "01-02-03-04-05-06-07" << QByteArray::fromHex("010203040506") << -1;
        // A single digit is read as the whole byte, "a" as 0a, and a part that is not hexadecimal
        // becomes 00.
        QTest::newRow("one digit, not hex") << "a-zz-3-4-5-6" << QByteArray::fromHex("0a0003040506") << -1;
    }

    // Sub-commands 21 and 19 carry the same six bytes; only a listed device pairs.
    void pairRequests()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QVERIFY(dongleWorld(R"({ "nearby": [ { "name": "Halo63 Room", "address": "00-1a-7d-da-71-13" } ], "pairMs": 500 })"));
        IfDongleBT bt;
        hid()->clearSentReports();
        QCOMPARE(bt.pairDevice(address), result);
        // Both requests are expected in this order for the failing addresses too, so a refusal
        // must not suppress the second one.
        QCOMPARE(sent(), QList<QByteArray>({dongleReport("\x11\x15" + bytes), dongleReport("\x11\x13" + bytes)}));
        // Exactly the pairMs of the world above: pairing is complete once that time has passed,
        // not when the request returns.
        SimWorld::instance()->advanceTime(500);
        QCOMPARE(dongle()->isPaired(), result == 0);
        int state = -1;
        bt.getState(state);
        QCOMPARE(state, result == 0 ? 4 : 0);
    }

    void pairedDevice_data()
    {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        // An address record is 12 00 followed by the six address bytes, here 0a to 5f.
        const QByteArray addr = QByteArray::fromHex("12000a1b2c3d4e5f");
        // The second byte of a name record is its length, 0x10 for 16 characters. The literal is
        // split in two because a hex escape takes in as many hex digits as follow: joined, the
        // letters A to F would become part of it.
        QTest::newRow("16-byte name, no second part")
            << QList<QByteArray>{dongleReport(addr), dongleReport("\x82\x10" "ABCDEFGHIJKLMNOP")} << "ABCDEFGHIJKLMNOP"
            << "0a-1b-2c-3d-4e-5f";
        // The second part has its own length: 4 takes "QRST" and leaves out the "xx" behind it, so
        // 16 and 4 characters make the name of 20.
        QTest::newRow("20-byte name")
            << QList<QByteArray>{dongleReport(addr), dongleReport("\x82\x10" "ABCDEFGHIJKLMNOP"), dongleReport("\x92\x04" "QRSTxx")}
            << "ABCDEFGHIJKLMNOPQRST" << "0a-1b-2c-3d-4e-5f";
        // The first byte is 13 where 12 is expected, so the address keeps its preset; the name
        // that follows is still read.
        QTest::newRow("bad address record") << QList<QByteArray>{dongleReport(QByteArray::fromHex("1300010203040506")),
                                                                 dongleReport("\x82\x05Short")}
                                            << "Short" << "kept";
        QTest::newRow("no name record") << QList<QByteArray>{dongleReport(addr), dongleReport("\x30\x00")} << "kept"
                                        << "0a-1b-2c-3d-4e-5f";
    }

    void pairedDevice()
    {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QVERIFY(dongleWorld("{}"));
        script(replies);
        IfDongleBT bt;
        QString n = "kept", a = "kept";
        // The result is 0 even when one of the two records is missing, so a caller has to preset
        // both outputs and cannot tell from the result which was filled.
        QCOMPARE(bt.getPairedDevice(n, a), 0);
        QCOMPARE(n, name);
        QCOMPARE(a, address);
    }

    void state_data()
    {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("state");
        QTest::newRow("paired") << QList<QByteArray>{dongleReport("\x11\x04")} << 4;
        QTest::newRow("not paired") << QList<QByteArray>{dongleReport(QByteArray("\x11\x02", 2))} << 2;
        // The first report is skipped and reading goes on to the one that starts with 0x11, whose
        // second byte is the state.
        QTest::newRow("echo after a scan record") << QList<QByteArray>{dongleReport("\x14\xff"), dongleReport(QByteArray("\x11\x00", 2))} << 0;
        // A name record whose length byte is 4 is no pairing.
        QTest::newRow("no echo") << QList<QByteArray>{dongleReport("\x0c\x04" "Halo")} << -7;
    }

    // Only the echo of sub-command 17 carries the state.
    void state()
    {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, state);
        QVERIFY(dongleWorld("{}"));
        script(replies);
        IfDongleBT bt;
        int read = -7;
        bt.getState(read);
        QCOMPARE(read, state);
    }

    // The scan delivers each device in world time, one per tick, then stops
    // at the scan-finished record without a device.
    void scan()
    {
        // Something happens at each full second: a device at 1000 ms, another at 2000 ms and the
        // end of the scan at 3000 ms. The test advances by the same step before each later tick.
        QVERIFY(dongleWorld(R"({ "scanMs": 3000, "nearby": [
            { "name": "Halo63 Room", "address": "00-1a-7d-da-71-13", "afterMs": 1000 },
            { "name": "A very long speaker name", "address": "0a-0b-0c-0d-0e-0f", "afterMs": 2000 } ] })"));
        IfDongleBT bt;
        QSignalSpy found(&bt, &IfDongleBT::revScanDev);
        QCOMPARE(bt.setScan(1), 0);
        QVERIFY(bt.scanTimer()->isActive());
        QVERIFY(dongle()->isScanning());
        bt.onScanTimerTick(); // nothing yet
        SimWorld::instance()->advanceTime(1000);
        bt.onScanTimerTick();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0), QVariantList({"Halo63 Room", "00-1a-7d-da-71-13"}));
        SimWorld::instance()->advanceTime(1000);
        bt.onScanTimerTick();
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(1), QVariantList({"A very long speaker name", "0a-0b-0c-0d-0e-0f"}));
        SimWorld::instance()->advanceTime(1000);
        bt.onScanTimerTick();
        QVERIFY(!bt.scanTimer()->isActive());
        QCOMPARE(found.size(), 2);
        // One tick that found nothing, two with a device and the one that read the end of the
        // scan: empty ticks count as well.
        QCOMPARE(bt.scanTicks(), 4);
    }

    // A device header whose address record is not one still gives the device.
    void deviceWithoutAddress()
    {
        QVERIFY(dongleWorld("{}"));
        // This reply is there just to let setScan() succeed. The responder is then removed, so the
        // tick reads the pushed reports alone.
        script({dongleReport("\x10\x01")});
        IfDongleBT bt;
        QCOMPARE(bt.setScan(1), 0);
        hid()->setResponder(nullptr);
        QSignalSpy found(&bt, &IfDongleBT::revScanDev);
        // The order is that of a device in a scan: header, address, name, then a closing record.
        // The address record starts with 01 02, which is not accepted, so its six bytes must not
        // appear and the address is delivered empty.
        for (const QByteArray &r : {dongleReport("\x14\xff"), dongleReport(QByteArray::fromHex("01020a0b0c0d0e0f")),
                                    dongleReport("\x1c\x03" "Cat"), dongleReport("\x30")})
            hid()->pushInputReport(0, r);
        bt.onScanTimerTick();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0), QVariantList({"Cat", ""}));
    }

    // After 50 ticks a scan reads nothing more while its timer runs on.
    void fiftyTicks()
    {
        // World time stands still during the 50 ticks, so "Late" is not reported in them. The long
        // scanMs keeps the end of the scan from stopping the timer first.
        QVERIFY(dongleWorld(R"({ "scanMs": 1000000, "nearby": [ { "name": "Late", "address": "01-02-03-04-05-06", "afterMs": 0 } ] })"));
        IfDongleBT bt;
        QSignalSpy found(&bt, &IfDongleBT::revScanDev);
        QCOMPARE(bt.setScan(1), 0);
        for (int i = 0; i < 50; ++i)
            bt.onScanTimerTick();
        QCOMPARE(found.size(), 0);
        SimWorld::instance()->advanceTime(100);
        // By now the device could be delivered, but the limit is reached: tick 51 neither reads it
        // nor raises the counter.
        bt.onScanTimerTick();
        QCOMPARE(found.size(), 0);
        QCOMPARE(bt.scanTicks(), 50);
        QVERIFY(bt.scanTimer()->isActive());
        QCOMPARE(bt.setScan(0), 0);
        QVERIFY(!bt.scanTimer()->isActive());
    }

    void unpairAndNoDevice()
    {
        QVERIFY(dongleWorld(R"({ "paired": { "name": "Halo63 Room", "address": "00-1a-7d-da-71-13" } })"));
        IfDongleBT bt;
        QCOMPARE(bt.unpairDevice(), 0);
        QVERIFY(!dongle()->isPaired());
        // Numbers 23 and 16 are the sub-commands for unpairing and for starting a scan. Without an
        // answer both calls return -1, and the scan timer must not be left running for a scan that
        // never began.
        dongle()->setUnanswered({23, 16});
        QCOMPARE(bt.unpairDevice(), -1);
        QCOMPARE(bt.setScan(1), -1);
        QVERIFY(!bt.scanTimer()->isActive());
        QVERIFY(noDevice());
        int state = 9;
        bt.getState(state);
        // The test takes no result from getState(), so a preset that survives is the sign that
        // nothing was read.
        QCOMPARE(state, 9);
        QString n = "n", a = "a";
        QCOMPARE(bt.getPairedDevice(n, a), -1);
        QCOMPARE(bt.pairDevice("00-1a-7d-da-71-13"), -1);
    }
};

ORBICON_TEST_MAIN(TestIfDongleBT)
#include "tst_ifdonglebt.moc"
