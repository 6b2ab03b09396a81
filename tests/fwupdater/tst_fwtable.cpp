// The professional line's camera table as the library answers it, and the
// identifiers it shares with the program's own model knowledge.
#include "TestMain.h"

#include "CameraModels.h"
#include "FirmwareUpdateTool.h"
#include "KespaZirFWUpdater.h"
#include "ModelTraits.h"

#include <QtTest>

// Checks the library's answers by product id, by key and by version against tables of expected
// values. The data slots feed rows() and unlisted(), which put the same ids to FirmwareUpdateTool
// and to the KespaZirFWUpdater facade, so the two must agree. The expected rows follow the order
// of deviceTable(), so a change to that table needs the same change here, in the same position.
// The last slots compare the library's id block with CameraModels and ModelTraits over the whole
// 16-bit range.
class TestFwTable : public QObject
{
    Q_OBJECT

private:
    // Shared by the slots, which read it without changing it; idOf() takes its product ids from
    // this table too.
    FirmwareUpdateTool m_tool;

    // The row's product id, or a fixed id for the cases outside the table.
    quint16 idOf(int row) const { return m_tool.deviceTable().at(row - 1).productId; }

private slots:
    // Keys repeat, so a row is found by its position and not by its key: row 5 is the first N21X
    // and stands for deviceTable().at(4).
    void rows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("medical");
        QTest::addColumn<bool>("dualLens");
        QTest::addColumn<int>("packetType");
        QTest::addColumn<bool>("comPort");
        // The initialisers below fill the fields by position, so reordering the fields silently
        // changes what a row expects.
        struct Row
        {
            const char *key;
            int method;
            bool medical, dualLens;
            int packetType;
            bool comPort;
        };
        const Row rows[] = {
            {"T612", 1, false, false, 1, false}, {"T602", 1, false, false, 1, false},
            {"T602", 1, false, false, 1, false}, {"T902", 1, false, false, 1, false},
            {"N21X", 2, false, false, 0, true},  {"N21X", 2, false, false, 0, true},
            {"N21X", 2, false, false, 0, true},  {"N21X", 2, false, false, 0, true},
            {"T413", 2, false, false, 1, true},  {"T413", 2, false, false, 1, true},
            {"T413", 2, false, false, 1, true},  {"T413", 2, false, false, 1, true},
            {"T413", 2, false, false, 1, true},  {"T413", 2, false, false, 1, true},
            {"T413", 2, false, false, 1, true},  {"T935", 2, false, true, 1, false},
            {"HK42", 2, true, false, 1, false},  {"J46J", 2, false, false, 1, false},
            {"T433", 3, true, false, 1, false},
        };
        // Numbered from 1 because idOf() subtracts 1. The number also keeps the names of rows with
        // the same key apart, as in "row 2 T602" and "row 3 T602".
        for (int i = 0; i < int(sizeof rows / sizeof rows[0]); ++i) {
            const Row &r = rows[i];
            QTest::addRow("row %d %s", i + 1, r.key) << i + 1 << QString::fromLatin1(r.key) << r.method << r.medical
                                                     << r.dualLens << r.packetType << r.comPort;
        }
    }

    void rows()
    {
        QFETCH(int, row);
        QFETCH(QString, key);
        QFETCH(int, method);
        QFETCH(bool, medical);
        QFETCH(bool, dualLens);
        QFETCH(int, packetType);
        QFETCH(bool, comPort);
        // Must come before idOf(): a failed QCOMPARE leaves the function, so at() is not reached
        // with an index beyond a shorter table.
        QCOMPARE(m_tool.deviceTable().size(), 19);
        const quint16 id = idOf(row);
        KespaZirFWUpdater *facade = KespaZirFWUpdater::getInstance();

        QVERIFY(m_tool.isSupportFWUpgrade(id));
        QCOMPARE(m_tool.getFirmwareKey(id), key);
        QCOMPARE(m_tool.getFirmwareType(id), key);
        QCOMPARE(facade->getFirmwareType(id), key);
        // The method number decides three answers: 2 means CDC and serial port updates, 3 the
        // enhanced HID one, 1 neither. T433 with method 3 must therefore say no to CDC and yes to
        // enhanced HID.
        QCOMPARE(m_tool.isSupportFWUpgradeCDC(id), method == 2);
        QCOMPARE(facade->isFWSerialPortUpdateSupported(id), method == 2);
        QCOMPARE(m_tool.isEnhancedHIDUpgrade(id), method == 3);
        QCOMPARE(m_tool.isMedicalCamera(id), medical);
        QCOMPARE(m_tool.isDualLensCamera(id), dualLens);
        QCOMPARE(m_tool.getFirmwareChunkSizeType(id), packetType);
        // Narrower than method 2: T935, HK42 and J46J have that method, yet their COM port answer
        // is false.
        QCOMPARE(facade->supportsComPortUpdate(id), comPort);
        QVERIFY(facade->isKespaDevice(id));
        QVERIFY(m_tool.isKespaDevice(FirmwareUpdateTool::kMakerVendorId, id));
        // The same id under another vendor is refused, so the product id alone is not enough.
        QVERIFY(!m_tool.isKespaDevice(0x046d, id));
        // The first row of a key gives the key's update method.
        QCOMPARE(m_tool.getUpdateMethod(key), method);
    }

    void idsAreUnique()
    {
        QSet<quint16> ids;
        for (const FirmwareUpdateInfo &r : m_tool.deviceTable())
            ids.insert(r.productId);
        // A set drops duplicates: two rows sharing an id would leave 18 here, while rows() still
        // counts 19 entries.
        QCOMPARE(ids.size(), 19);
        QSet<quint16> packetIds;
        for (const FirmwareCheckSizeInfo &p : m_tool.packetSizeTable())
            packetIds.insert(p.productId);
        // Pins the number of distinct ids, not the number of entries.
        QCOMPARE(packetIds.size(), 15);
    }

    void unlisted_data()
    {
        QTest::addColumn<int>("vendorId");
        QTest::addColumn<int>("productId");
        QTest::addColumn<bool>("kespa");
        QTest::addColumn<int>("packetType");
        // In the line's block without a row: the line's, but no platform.
        QTest::newRow("block, no row") << FirmwareUpdateTool::kMakerVendorId << 0x08ff << true << 1;
        QTest::newRow("block start") << FirmwareUpdateTool::kMakerVendorId << 0x0800 << true << 1;
        // The casts turn the constants into int, the type the column was declared with; Qt Test
        // checks streamed values against it at run time.
        QTest::newRow("packet size only") << FirmwareUpdateTool::kMakerVendorId
                                          << int(FirmwareUpdateTool::kPacketSizeOnlyProductId) << true << 1;
        QTest::newRow("extra line id") << FirmwareUpdateTool::kMakerVendorId
                                       << int(FirmwareUpdateTool::kExtraLineProductId) << true << 1;
        // The block is the high byte: 0x07ff >> 8 is 7 and 0x0900 >> 8 is 9, both next to the
        // line's 8.
        QTest::newRow("below block") << FirmwareUpdateTool::kMakerVendorId << 0x07ff << false << 1;
        QTest::newRow("above block") << FirmwareUpdateTool::kMakerVendorId << 0x0900 << false << 1;
        QTest::newRow("standard camera") << FirmwareUpdateTool::kMakerVendorId << 0x0102 << false << 1;
        // Taken as a whole integer: a wider value is outside the block.
        QTest::newRow("wide value") << FirmwareUpdateTool::kMakerVendorId << 0x10810 << false << 1;
        // The vendor counts as well: 0x0810 lies in the block and the extra id is accepted with
        // the maker's vendor id above, yet both are refused here.
        QTest::newRow("foreign vendor, block") << 0x046d << 0x0810 << false << 0;
        QTest::newRow("foreign vendor, UE box") << 0x046d << int(FirmwareUpdateTool::kUeBoxProductId) << false << 1;
        QTest::newRow("foreign vendor, extra") << 0x046d << int(FirmwareUpdateTool::kExtraLineProductId) << false << 1;
    }

    // Belonging to the line and having an update platform are separate answers: an id in the block
    // without a row gives true for the first and false for the second.
    void unlisted()
    {
        QFETCH(int, vendorId);
        QFETCH(int, productId);
        QFETCH(bool, kespa);
        QFETCH(int, packetType);
        QCOMPARE(m_tool.isKespaDevice(vendorId, productId), kespa);
        // The calls below take no vendor id, so they cannot tell a foreign device apart and the
        // row ends here.
        if (vendorId != FirmwareUpdateTool::kMakerVendorId)
            return;
        // Gets the uncut integer: 0x10810 must be refused here too, though its low 16 bits lie in
        // the block.
        QCOMPARE(KespaZirFWUpdater::getInstance()->isKespaDevice(productId), kespa);
        const quint16 id = quint16(productId);
        // 0x10810 becomes 0x0810 in 16 bits, another product, so the calls that take a 16-bit id
        // are skipped for it.
        if (id != productId)
            return;
        QCOMPARE(m_tool.getFirmwareChunkSizeType(id), packetType);
        QVERIFY(!m_tool.isSupportFWUpgrade(id));
        QVERIFY(!m_tool.isSupportFWUpgradeCDC(id));
        // An id without a row has a type text to show, "Unknown", but an empty key.
        QCOMPARE(m_tool.getFirmwareType(id), QStringLiteral("Unknown"));
        QCOMPARE(m_tool.getFirmwareKey(id), QString());
        QVERIFY(!KespaZirFWUpdater::getInstance()->supportsComPortUpdate(id));
    }

    void updateMethodOfUnknownKey()
    {
        QCOMPARE(m_tool.getUpdateMethod(QStringLiteral("Q7K1")), 0);
        // N21X has method 2, so 0 for the lower-case spelling shows that keys are matched with
        // case.
        QCOMPARE(m_tool.getUpdateMethod(QStringLiteral("n21x")), 0);
    }

    void versions_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("supported");
        QTest::newRow("T612 below") << "T612" << "0.0.0000.16" << false;
        // The minimum itself passes. Fields are compared as numbers from the left, so 0.0.0001.0
        // in the next row passes on its third field although its last is below 17.
        QTest::newRow("T612 equal") << "T612" << "0.0.0000.17" << true;
        QTest::newRow("T612 higher field") << "T612" << "0.0.0001.0" << true;
        QTest::newRow("N21X with tag") << "N21X" << "0.1.0000.60 [beta]" << true;
        // Leading space and bracketed tag are dropped before comparing, which leaves 59 against a
        // minimum of 60.
        QTest::newRow("N21X below with tag") << "N21X" << " 0.1.0000.59[x]" << false;
        QTest::newRow("N21X fifth part ignored") << "N21X" << "0.1.0000.59.99" << false;
        QTest::newRow("Q7K1 anything") << "Q7K1" << "garbage" << true;
        QTest::newRow("key without entry") << "ZZZZ" << "0.0.0.0" << true;
        // Would be below T612's minimum of 17; it passes because t612 is a key without an entry,
        // and such keys accept any version.
        QTest::newRow("key case-sensitive") << "t612" << "0.0.0000.1" << true;
        QTest::newRow("short read as 1.2.0.0") << "T433" << "1.2" << true;
        QTest::newRow("short below") << "T433" << "1.1" << false;
        QTest::newRow("empty part as 0") << "T433" << "1..2" << false;
        // Read as 1.1.0.1029, so the third field, 0 against 1028, decides. Skipping the empty part
        // would give 1.1.1029 and a pass.
        QTest::newRow("empty part order") << "T433" << "1.1..1029" << false;
        QTest::newRow("T433 equal") << "T433" << "1.1.1028.0" << true;
        // The field as a whole becomes 0; picking out its digits would give 17 and a pass.
        QTest::newRow("not a number is 0") << "T612" << "0.0.0000.x17" << false;
    }

    void versions()
    {
        QFETCH(QString, key);
        QFETCH(QString, version);
        QFETCH(bool, supported);
        QCOMPARE(m_tool.isVersionSupported(key, version), supported);
    }

    // The library and the program agree on the maker's identifier and on
    // the block of the line, and the line is none of the program's models.
    void agreesWithCameraModels()
    {
        QCOMPARE(FirmwareUpdateTool::kMakerVendorId, int(CameraModels::kMakerVendorId));
        QCOMPARE(FirmwareUpdateTool::kLineBlockByte, CameraModels::kType1First >> 8);
        QCOMPARE(FirmwareUpdateTool::kLineBlockByte, CameraModels::kType1Last >> 8);
        // The counter is an int because a 16-bit one would wrap from 0xffff to 0 and the loop
        // would not end.
        for (int id = 0; id <= 0xffff; ++id) {
            // Both ids have constants of their own outside this comparison. The extra id, for one,
            // is the line's in unlisted() but no type 1 product below, so it would fail here.
            if (id == FirmwareUpdateTool::kUeBoxProductId || id == FirmwareUpdateTool::kExtraLineProductId)
                continue;
            // Stops at the first id on which the two sides differ and prints it in hex, padded
            // with spaces to four places.
            if (m_tool.isKespaDevice(CameraModels::kMakerVendorId, id) != CameraModels::isType1Product(quint16(id)))
                QFAIL(qPrintable(QStringLiteral("product id %1").arg(id, 4, 16)));
        }
        for (const FirmwareUpdateInfo &r : m_tool.deviceTable()) {
            QVERIFY2(!ModelTraits::byProductId(r.productId), qPrintable(r.key));
            const bool inBlock = CameraModels::isType1Product(r.productId);
            // J46J is the one key expected outside the block; a new row with an id outside it
            // needs an exception here as well.
            QCOMPARE(inBlock, r.key != QLatin1String("J46J"));
        }
        QVERIFY(!CameraModels::isType1Product(FirmwareUpdateTool::kExtraLineProductId));
        QVERIFY(!ModelTraits::byProductId(FirmwareUpdateTool::kExtraLineProductId));
    }

    void sameInstance()
    {
        // Compares addresses, so both calls must return the same object.
        QCOMPARE(KespaZirFWUpdater::getInstance(), KespaZirFWUpdater::getInstance());
    }
};

ORBICON_TEST_MAIN(TestFwTable)
#include "tst_fwtable.moc"
