// The diagnostic data collector on the simulated world: display names, the
// lens and battery records, the firmware-log pull with the device's faults,
// the log copies, the audio lists and the DisplayLink probe on fixture trees.

#include "TestMain.h"

#include "TestFiles.h"
#include "ExtensionUnitMap.h"
#include "IfDiagnostic.h"
#include "UVCZirRegistry.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"
#include "system/Paths.h"
#include "system/linux/SysfsDisplayAdapters.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace {

// The product ID fills both the top-level field and the second HID interface, so one argument
// keeps them equal. uvcExtra is spliced in right after the profile value and therefore has to
// start with a comma when it isn't empty. The location is fixed, so a world with two of these
// devices must change it in one of them.
QByteArray deviceJson(const char *model, const char *productId, const char *serial, const QByteArray &uvcExtra = QByteArray())
{
    return QStringLiteral(R"({ "vendorId": "0x34a1", "productId": "%1", "serialNumber": "%2", "modelName": "%3",
        "name": "Zolt %3", "locationId": "0x14100000", "uvc": { "profile": "maker" %4 },
        "hid": { "interfaces": [ {}, { "productId": "%1" } ] } })")
        .arg(QLatin1String(productId), QLatin1String(serial), QLatin1String(model), QString::fromUtf8(uvcExtra))
        .toUtf8();
}

// A world of one device; the collector's default camera object is that device.
bool oneDevice(const char *model, const char *productId, const char *serial, const QByteArray &uvcExtra = QByteArray())
{
    // Camera objects 255 and 0 are let go before the world is replaced, so that a test or data row
    // doesn't go on with an object made for the devices of the one before.
    releaseUVCZirInstance(255);
    releaseUVCZirInstance(0);
    return SimWorld::instance()->resetFromJson("{ \"devices\": [ " + deviceJson(model, productId, serial, uvcExtra) + " ] }");
}

// Gives a null pointer for an empty world. The callers use the result unchecked, so it belongs
// after a oneDevice() that succeeded.
SimDevicePtr onlyDevice()
{
    const QList<SimDevicePtr> list = SimWorld::instance()->devices();
    return list.isEmpty() ? nullptr : list.first();
}

// Makes the device's HID facet answer as a vendor device and returns that device, on which a test
// sets the log and its faults and later counts the requests.
std::shared_ptr<SimVendorHid> speakVendorHid(const SimDevicePtr &d)
{
    return d->facet<SimHidFacet>()->answerWithNewVendor();
}

// Fills the bytes so that the 504-byte packets of a log differ: with i / 504 added, the first
// three start with 0, 201 and 146 (byte 504 is 3528 + 1 = 3529, of which the low eight bits are
// 201). A packet stored twice, left out or out of order thus shows in a plain comparison.
QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 504) & 0xFF);
    return b;
}

// An unopenable file reads as "<missing>" and not as empty bytes, so a test that expects an empty
// file also proves that the file was made.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// The cases build their own world as their first step where they need a device, so they don't
// depend on the order they run in. The one thing they share is the facet registration in
// initTestCase().
class TestIfDiagnostic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Done once, before the first world is read from JSON, because speakVendorHid() fetches
        // this facet from the devices and uses it without a check.
        SimHidFacet::registerWith(SimWorld::instance());
    }

    // The counter follows the shown name, not the model name: OPT49HI is shown as OPT49 and counts
    // with it, while RL46+ keeps its own name and its own count. The first of a name carries no
    // number, and the match is case-sensitive, so "rl46" passes through as an unknown name.
    void displayNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("two TX35") << QStringList{"TX35", "TX35"} << QStringList{"TX35", "TX35 (2)"};
        QTest::newRow("OPT49 then OPT49HI") << QStringList{"OPT49", "OPT49HI"} << QStringList{"OPT49", "OPT49 (2)"};
        QTest::newRow("OPT49HI then OPT49") << QStringList{"OPT49HI", "OPT49", "OPT49"}
                                           << QStringList{"OPT49", "OPT49 (2)", "OPT49 (3)"};
        QTest::newRow("own counters") << QStringList{"RL46", "OPT47", "RL46", "RL46+"}
                                      << QStringList{"RL46", "OPT47", "RL46 (2)", "RL46+"};
        QTest::newRow("content camera") << QStringList{"OPT14 Content", "OPT14 Content"}
                                        << QStringList{"OPT14 Content Camera", "OPT14 Content Camera (2)"};
        QTest::newRow("unknown, never numbered") << QStringList{"Webcam", "Webcam", "rl46"}
                                                 << QStringList{"Webcam", "Webcam", "rl46"};
    }

    void displayNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, shown);
        QCOMPARE(IfDiagnostic::displayNames(names), shown);
    }

    // Two devices alike but for serial and location. The ID in brackets is the location followed
    // by vendor and product ID: 0x14100000, 34a1 and 0107 give 0x1410000034a10107. With equal
    // locations the two IDs would be the same.
    void videoListCarriesTheUniqueIds()
    {
        releaseUVCZirInstance(255);
        QVERIFY(SimWorld::instance()->resetFromJson(
            "{ \"devices\": [ " + deviceJson("TX35", "0x0107", "35000001") + ", "
            + QByteArray(deviceJson("TX35", "0x0107", "35000002")).replace("0x14100000", "0x14200000") + " ] }"));
        IfDiagnostic d;
        QCOMPARE(d.getVideoDeviceList(),
                 QStringList({"TX35 (0x1410000034a10107)", "TX35 (2) (0x1420000034a10107)"}));
    }

    // The expected numbers are those of the "maker" profile that deviceJson() names, since this
    // device brings no records of its own.
    void lensRecordFields()
    {
        QVERIFY(oneDevice("RL46", "0x0101", "46000001"));
        IfDiagnostic d;
        int count = 0, seconds = 0;
        QCOMPARE(d.getFocusCount(&count), 0);
        QCOMPARE(d.getOperationDuration(&seconds), 0);
        QCOMPARE(count, 4242);
        QCOMPARE(seconds, 86400);
        // Only the values asked for are written.
        int fValue = -7, backlash = -7, piZoom = -7, piFocus = -7, barcodeZoom = -7, barcodeFocus = -7;
        // A null pointer means the value isn't wanted. This call asks for three of the seven
        // values, and the variables left out must still hold -7 afterwards. The second call asks
        // for the other four, so the two calls together cover each output once.
        QCOMPARE(d.getLensInfo(&fValue, nullptr, nullptr, &piZoom, nullptr, nullptr, &barcodeFocus), 0);
        QCOMPARE(fValue, 18);
        QCOMPARE(piZoom, 1300);
        QCOMPARE(barcodeFocus, 1200);
        QCOMPARE(backlash, -7);
        QCOMPARE(piFocus, -7);
        QCOMPARE(barcodeZoom, -7);
        quint16 points[7] = {};
        // The third argument receives seven 16-bit values, so the array behind it must have room
        // for all of them.
        QCOMPARE(d.getLensInfo(nullptr, &backlash, points, nullptr, &piFocus, &barcodeZoom, nullptr), 0);
        QCOMPARE(backlash, 5);
        QCOMPARE(piFocus, 1400);
        QCOMPARE(barcodeZoom, 1100);
        QCOMPARE(QList<quint16>(points, points + 7), QList<quint16>({1, 2, 3, 4, 5, 6, 7}));
    }

    void failedRecordReadsLeaveTheValues()
    {
        QVERIFY(oneDevice("RL46", "0x0101", "46000001"));
        // The unit depends on the model, so the name given to unitForRead() has to be the model
        // the world was built with. Otherwise the failure would sit on a control that isn't read
        // and the getters would succeed.
        SimUvcFacet *uvc = onlyDevice()->facet<SimUvcFacet>();
        uvc->injectFailure({ExtensionUnitMap::unitForRead(IfDiagnostic::kLensKind, "RL46"), IfDiagnostic::kLensSelector});
        uvc->injectFailure({ExtensionUnitMap::unitForRead(IfDiagnostic::kBatteryKind, "RL46"), IfDiagnostic::kBatterySelector});
        IfDiagnostic d;
        // One variable goes through all five calls. If it still holds -7 at the end, none of them
        // wrote to it on the way to returning -1.
        int value = -7;
        QCOMPARE(d.getFocusCount(&value), -1);
        QCOMPARE(d.getOperationDuration(&value), -1);
        QCOMPARE(d.getLensInfo(&value, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
        QCOMPARE(d.getBatteryLevel(&value), -1);
        QCOMPARE(d.getChargingStatus(&value), -1);
        QCOMPARE(value, -7);
    }

    // The record is two bytes, the charging state and then the level in percent: "0250" is state 2
    // and 0x50 = 80, "0121" is state 1 and 0x21 = 33.
    void batteryRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("charging");
        QTest::addColumn<int>("level");
        QTest::newRow("charging at 80") << QByteArray::fromHex("0250") << 2 << 80;
        QTest::newRow("discharging at 33") << QByteArray::fromHex("0121") << 1 << 33;
        QTest::newRow("no battery") << QByteArray::fromHex("0000") << 0 << 0;
    }

    void batteryRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, charging);
        QFETCH(int, level);
        // The devices file's record takes the place of the profile's.
        const QByteArray records = QStringLiteral(R"(, "records": [ { "unit": %1, "selector": %2, "length": 2, "cur": "%3" } ])")
                                       .arg(ExtensionUnitMap::unitForRead(IfDiagnostic::kBatteryKind, "RL21"))
                                       .arg(IfDiagnostic::kBatterySelector)
                                       .arg(QString::fromLatin1(record.toHex()))
                                       .toUtf8();
        // The record was written for the battery unit of RL21, so the model here has to stay the
        // same as the one in that lookup. The text starts with the comma that deviceJson() needs.
        QVERIFY(oneDevice("RL21", "0x0103", "21000001", records));
        IfDiagnostic d;
        int status = -7, percent = -7;
        QCOMPARE(d.getChargingStatus(&status), 0);
        QCOMPARE(d.getBatteryLevel(&percent), 0);
        QCOMPARE(status, charging);
        QCOMPARE(percent, level);
    }

    // The same IfDiagnostic object is used before and after the device goes away, so the second
    // half shows that it doesn't hold on to the camera it found first.
    void serialNumber()
    {
        QVERIFY(oneDevice("RL46", "0x0101", "46000009"));
        IfDiagnostic d;
        QString text;
        QCOMPARE(d.getSerialNumber(&text), 0);
        QCOMPARE(text, QStringLiteral("46000009"));
        // No device: no serial number.
        releaseUVCZirInstance(255);
        QVERIFY(SimWorld::instance()->resetFromJson("{ \"devices\": [] }"));
        // A failed serial number read empties the text, which held "46000009" until now. The
        // integer getters differ: they leave the caller's value as it was, as the focus count
        // below shows.
        QCOMPARE(d.getSerialNumber(&text), -1);
        QCOMPARE(text, QString());
        int value = -7;
        QCOMPARE(d.getFocusCount(&value), -1);
        QCOMPARE(value, -7);
        QCOMPARE(d.getVideoDeviceList(), QStringList());
    }

    // In the fault columns 0 means no such fault, and -1 in "foreign" means foreign replies
    // without end. "stored" lists the packets expected in the file in order, and "exchanges" the
    // requests the device must have counted.
    void logPull_data()
    {
        QTest::addColumn<int>("logSize");
        QTest::addColumn<int>("restartAfter");
        QTest::addColumn<int>("badLengthAt");
        QTest::addColumn<int>("foreign");
        QTest::addColumn<int>("deviceErrorAt");
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<int>("exchanges");
        // 3 x 504 - 100 bytes: three packets, the last one short.
        const int three = 3 * 504 - 100;
        QTest::newRow("3 of 3") << three << 0 << 0 << 0 << 0 << QList<int>{1, 2, 3} << 3;
        // What was written before the restart stays in the file, so packets 1 and 2 appear twice
        // and the pull takes 2 + 3 = 5 exchanges.
        QTest::newRow("restart after 2") << three << 2 << 0 << 0 << 0 << QList<int>{1, 2, 1, 2, 3} << 5;
        // The failing reply costs an exchange but adds nothing to the file: three requests, two
        // packets stored.
        QTest::newRow("0xEEEE at 3") << three << 0 << 0 << 0 << 3 << QList<int>{1, 2} << 3;
        // 505 is one more than a packet can carry. The pull ends at that reply and drops its data,
        // keeping just packet 1.
        QTest::newRow("length 505 at 2") << three << 0 << 2 << 0 << 0 << QList<int>{1} << 2;
        // The device's packet 1 is a start wherever it comes.
        QTest::newRow("two foreign replies first") << three << 0 << 0 << 2 << 0 << QList<int>{1, 2, 3} << 5;
        // Replies that never match must not keep the pull going for ever. It gives up after
        // kLogSpareExchanges requests with an empty file.
        QTest::newRow("endless foreign tags") << three << 0 << 0 << -1 << 0 << QList<int>{}
                                              << IfDiagnostic::kLogSpareExchanges;
        // It takes one request to learn that there is no log, and the empty file is still made.
        QTest::newRow("no log on the device") << 0 << 0 << 0 << 0 << 0 << QList<int>{} << 1;
    }

    void logPull()
    {
        QFETCH(int, logSize);
        QFETCH(int, restartAfter);
        QFETCH(int, badLengthAt);
        QFETCH(int, foreign);
        QFETCH(int, deviceErrorAt);
        QFETCH(QList<int>, stored);
        QFETCH(int, exchanges);
        QVERIFY(oneDevice("OPT51", "0x0114", "51000001"));
        auto vendor = speakVendorHid(onlyDevice());
        const QByteArray log = pattern(logSize);
        vendor->setTroubleshootLog(log);
        // The values go in by position: restart, bad length, foreign replies. The device error
        // isn't among them and is set by failPacket(), for which 0 would be no packet number,
        // hence the condition.
        vendor->setLogFaults({restartAfter, badLengthAt, foreign});
        if (deviceErrorAt)
            vendor->failPacket(IfDiagnostic::kLogTag, deviceErrorAt);
        QTemporaryDir folder;
        IfDiagnostic d;
        // The result is 0 in each row, the broken pulls included, so a caller can't tell from it
        // whether the log is complete.
        QCOMPARE(d.pullFirmwareLog(folder.path(), 255), 0);
        // Packet n starts at (n - 1) * 504. mid() stops at the end of the log, so packet 3 gives
        // its 404 bytes without a special case.
        QByteArray expected;
        for (int n : stored)
            expected += log.mid((n - 1) * 504, 504);
        QCOMPARE(readAll(folder.path() + "/fwLog.tar.gz"), expected);
        QCOMPARE(vendor->packetRequests(IfDiagnostic::kLogTag), exchanges);
    }

    // For a model without a log the pull still returns 0, but it neither makes a file nor sends a
    // request. All the devices here have a log to give, so the model alone decides.
    void logPullOnlyForModelsWithALog_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("productId");
        QTest::addColumn<bool>("pulled");
        QTest::newRow("OPT51") << QByteArray("OPT51") << QByteArray("0x0114") << true;
        QTest::newRow("OPT47") << QByteArray("OPT47") << QByteArray("0x0102") << false;
        QTest::newRow("RL46") << QByteArray("RL46") << QByteArray("0x0101") << false;
    }

    void logPullOnlyForModelsWithALog()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, productId);
        QFETCH(bool, pulled);
        QVERIFY(oneDevice(model.constData(), productId.constData(), "1"));
        auto vendor = speakVendorHid(onlyDevice());
        // 600 bytes make two packets, 504 and 96, so the OPT51 row also checks that the parts are
        // joined.
        vendor->setTroubleshootLog(pattern(600));
        QTemporaryDir folder;
        IfDiagnostic d;
        QCOMPARE(d.pullFirmwareLog(folder.path(), 255), 0);
        QCOMPARE(QFile::exists(folder.path() + "/fwLog.tar.gz"), pulled);
        QCOMPARE(vendor->packetRequests(IfDiagnostic::kLogTag) > 0, pulled);
        if (pulled)
            QCOMPARE(readAll(folder.path() + "/fwLog.tar.gz"), pattern(600));
    }

    // Three of the source files have a name that is copied, and one of those already exists in the
    // target with other content. Source files that don't exist are passed over without harm to the
    // rest.
    void copyLogFilesNeverOverwrites()
    {
        const QString source = IfDiagnostic::logFolder();
        QCOMPARE(source, Paths::documentsDir() + "/Zolt/Zolt_Tevo/log");
        QVERIFY(TestFiles::writeFile(source + "/TevoLog_0.txt", "tevo 0"));
        QVERIFY(TestFiles::writeFile(source + "/TevoLog_3.txt", "tevo 3"));
        QVERIFY(TestFiles::writeFile(source + "/agentLog_2.txt", "agent 2"));
        QVERIFY(TestFiles::writeFile(source + "/TevoLog_4.txt", "not one of the eight"));
        QTemporaryDir target;
        QVERIFY(TestFiles::writeFile(target.path() + "/TevoLog_0.txt", "mine"));
        IfDiagnostic().copyLogFiles(target.path());
        QCOMPARE(readAll(target.path() + "/TevoLog_0.txt"), QByteArray("mine"));
        QCOMPARE(readAll(target.path() + "/TevoLog_3.txt"), QByteArray("tevo 3"));
        QCOMPARE(readAll(target.path() + "/agentLog_2.txt"), QByteArray("agent 2"));
        // The full listing shows that TevoLog_4.txt stayed behind and that nothing else was made.
        // Upper case sorts before lower case, so the agent log comes last.
        QCOMPARE(QDir(target.path()).entryList(QDir::Files, QDir::Name),
                 QStringList({"TevoLog_0.txt", "TevoLog_3.txt", "agentLog_2.txt"}));
    }

    // 0 asks for inputs and 1 for outputs. The checks look for one known name and the absence of
    // the other, so further devices in the lists do no harm.
    void audioListsByDirection()
    {
        IfDiagnostic d;
        const QStringList inputs = d.getAudioDeviceList(0);
        const QStringList outputs = d.getAudioDeviceList(1);
        QVERIFY2(inputs.contains("Built-in Microphone"), qPrintable(inputs.join('|')));
        QVERIFY2(!inputs.contains("Built-in Output"), qPrintable(inputs.join('|')));
        QVERIFY2(outputs.contains("Built-in Output"), qPrintable(outputs.join('|')));
        QVERIFY2(!outputs.contains("Built-in Microphone"), qPrintable(outputs.join('|')));
    }

    // Only an entry that is a card itself and whose driver is exactly udl or evdi counts. The last
    // two rows each break one half of that rule.
    void displayLinkOnSysfsTrees_data()
    {
        QTest::addColumn<QStringList>("cards"); // "<entry>:<driver>"
        QTest::addColumn<bool>("connected");
        QTest::newRow("no drm") << QStringList() << false;
        QTest::newRow("integrated only") << QStringList{"card0:i915"} << false;
        QTest::newRow("udl adapter") << QStringList{"card0:i915", "card1:udl"} << true;
        QTest::newRow("evdi adapter") << QStringList{"card2:evdi"} << true;
        QTest::newRow("a connector is no card") << QStringList{"card0:i915", "card0-DVI-I-1:evdi"} << false;
        QTest::newRow("a driver of a similar name") << QStringList{"card0:evdi_old"} << false;
    }

    void displayLinkOnSysfsTrees()
    {
        QFETCH(QStringList, cards);
        QFETCH(bool, connected);
        // The probe takes its root folder as an argument, so the tree stands in for /sys. With no
        // cards the loop makes nothing, and even the class/drm folder is absent.
        QTemporaryDir root;
        for (const QString &entry : cards) {
            const QString name = entry.section(':', 0, 0);
            const QString driver = entry.section(':', 1);
            // As the kernel lays it out: class entries link to devices, a
            // device's driver links to the bus's driver folder.
            const QString device = root.path() + "/devices/pci0000:00/" + name;
            QVERIFY(QDir().mkpath(device + "/device"));
            QVERIFY(QDir().mkpath(root.path() + "/bus/drivers/" + driver));
            // The driver is known only by the last part of this link's target, so the folder under
            // bus/drivers has to carry the driver's name. QFile::link() takes the existing place
            // first and the new link second.
            QVERIFY(QFile::link(root.path() + "/bus/drivers/" + driver, device + "/device/driver"));
            QVERIFY(QDir().mkpath(root.path() + "/class/drm"));
            QVERIFY(QFile::link(device, root.path() + "/class/drm/" + name));
        }
        QCOMPARE(SysfsDisplayAdapters(root.path()).displayLinkConnected(), connected);
    }
};

// The test class has Q_OBJECT inside a .cpp file, so its meta-object code must be included here,
// after the class.
ORBICON_TEST_MAIN(TestIfDiagnostic)
#include "tst_ifdiagnostic.moc"
