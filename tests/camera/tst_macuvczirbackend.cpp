/*
 * Each test here loads a simulated set of devices, constructs the back end on an index, calls it,
 * and compares its answers with the requests and reports the simulated devices logged. The world
 * has to be loaded before the back end is constructed, because construction is when the back end
 * picks its device, and opening traffic is cleared before anything is counted. Table-driven tests
 * come in pairs: the slot ending in _data fills the rows, and the slot of the same name runs once
 * per row. The world, the managers and the audio recorder are shared by the whole process, so each
 * test loads its own world first.
 */
#include "TestMain.h"

#include "MacBackEndFixture.h"

#include "LogCapture.h"
#include "MacUVCZirOC.h"
#include "MacAudioMgr.h"

#include <QPointer>
#include "audio/sim/SimAudioSystem.h"

#include <cstring>

using namespace MacBackEndFixture;

namespace {

// Product id and name as text, in the form in which camera() puts them into the JSON of the
// simulated world. The pointers refer to string literals, so a row can be copied freely.
struct ModelRow
{
    const char *productId;
    const char *name;
};

// Cameras by the model the unit rules name.
ModelRow model(const QString &key)
{
    // Built once, on the first call. The keys are the model names used in the data tables, and a
    // model has to be entered here before a row can use it.
    static const QMap<QString, ModelRow> rows = {
        {"OPT47", {"0x0102", "Zolt OPT47"}},       {"RL46+", {"0x0101", "Zolt RL46+"}},
        {"OPT49", {"0x0108", "Zolt OPT49"}},       {"OPT49HI", {"0x010b", "Zolt OPT49HI"}},
        {"TX35", {"0x0107", "Zolt TX35"}},         {"TX35 Pro", {"0x0116", "Zolt TX35 Pro"}},
        {"OPT31", {"0x0105", "Zolt OPT31"}},       {"RL23", {"0x0106", "Zolt RL23"}},
        {"TX35+", {"0x010a", "Zolt TX35+"}},       {"OPT14", {"0x0110", "Zolt OPT14"}},
        {"OPT51", {"0x0114", "Zolt OPT51"}},       {"RL46 Pro3", {"0x0118", "Zolt RL46 Pro3"}},
        {"OPT47 Pro3", {"0x0117", "Zolt OPT47 Pro3"}}, {"type1", {"0x0801", "Zolt VX 1"}},
    };
    // An unknown key gives a row with two null pointers, not an error, so a misspelt model in a
    // data table shows up only later, when the row is used.
    return rows.value(key);
}

// Callbacks that do nothing; only their addresses matter. There are two for each signature that
// the setter table replaces, so that a replaced callback can be told from one that was left in
// place.
void levelA(float) {}
void levelB(float) {}
void deviceA(const char *) {}
void deviceB(const char *) {}
void readyA() {}
void readyB() {}
void keyA(int) {}
void keyB(int) {}

// One callback setter of the back end, what the manager it installs on
// holds, and two distinct callbacks for it.
struct SetterRow
{
    // Calls one setter and hands back its return code. A true null wins over first: (true, true)
    // passes a null pointer, (true, false) the first callback, (false, false) the second.
    std::function<int(MacUVCZirOC &, bool first, bool null)> set;
    std::function<quintptr()> installed; // 0: the setter installs nowhere to look
    // Addresses are held as integers so that one comparison serves callbacks of different
    // signatures.
    quintptr first;
    quintptr second;
};

} // namespace

// Lets a test column carry SetterRow inside a QVariant. The macro specializes a Qt template, so it
// has to stand outside the unnamed namespace, and ahead of the first addColumn for the type.
Q_DECLARE_METATYPE(SetterRow)

class TestMacUVCZirBackEnd : public QObject
{
    Q_OBJECT

    // A world of one camera of the model, serial "CAM1", and its back end at index 0.
    std::unique_ptr<MacUVCZirOC> oneCamera(const QString &key, const char *extra = "", const char *profile = "maker")
    {
        // The extra text is spliced into the camera's JSON entry, so callers begin it with a
        // comma, as in ,"audio":true.
        const ModelRow m = model(key);
        // A world that does not load gives a null pointer. QVERIFY cannot be used here because it
        // returns without a value, so the caller has to check the pointer before using it.
        if (!SimWorld::instance()->resetFromJson(world({camera(m.productId, m.name, "CAM1", "0x14100000", extra, profile)})))
            return nullptr;
        // The order matters: the back end is constructed first and the logs are cleared
        // afterwards, so whatever opening the devices sent does not count as traffic of the test.
        auto oc = std::make_unique<MacUVCZirOC>(0);
        uvcBySerial("CAM1")->clearRequests();
        hidOf("CAM1")->clearSentReports();
        return oc;
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so all of them
    // start with the same state file setting.
    void init() { SimWorld::instance()->setStateFile(QString()); }

    void backEndTakesTheCameraAtItsIndexAndPairsItsHid()
    {
        // The two cameras differ in model, serial number and location, so each check below would
        // notice if index 1 had picked up any part of the first one.
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000"),
                                                           camera("0x0108", "Zolt OPT49", "CAM2", "0x14200000")})));
        MacUVCZirOC second(1);
        QCOMPARE(second.nameValue(), QStringLiteral("OPT49"));
        QCOMPARE(second.serialNumberValue(), QStringLiteral("CAM2"));
        // The id is text in the world but a number in the device record: "0x0108" has to arrive as
        // 0x0108.
        QCOMPARE(second.deviceRecord().productId, 0x0108);
        QVERIFY(second.isInitialized());
        // The HID interface at the camera's location, not the other camera's.
        QCOMPARE(second.setExProperty(2, "\x01\x02", 2, 1), 0);
        // The write above has to show up at exactly one of the two HID interfaces; counting both
        // catches a report sent to the wrong camera as well as one sent twice.
        QCOMPARE(hidOf("CAM1")->sentReports().size(), 0);
        QCOMPARE(hidOf("CAM2")->sentReports().size(), 1);

        // Index 2 is one past the last of two cameras. Construction still succeeds and leaves a
        // back end that reports no camera, which callers can ask about with hasCamera().
        MacUVCZirOC beyond(2);
        QVERIFY(!beyond.hasCamera());
        QVERIFY(!beyond.isInitialized());
    }

    void cameraAdoption_data()
    {
        QTest::addColumn<QByteArray>("devices");
        QTest::addColumn<QString>("name"); // empty: no camera taken
        // This row and the next share product id 0x0101 and differ only in the device's name, so
        // the plus sign in the result has to come from the name. The leading maker word is dropped
        // in both.
        QTest::newRow("RL46 named RL46+") << world({camera("0x0101", "Zolt RL46+", "CAM1", "0x14100000")}) << "RL46+";
        QTest::newRow("RL46") << world({camera("0x0101", "Zolt RL46", "CAM1", "0x14100000")}) << "RL46";
        // The blank inside the name goes too: "Zolt VX 1" is reported as "VX1".
        QTest::newRow("type-1 product") << world({camera("0x0801", "Zolt VX 1", "CAM1", "0x14100000")}) << "VX1";
        // The maker's vendor id alone is not enough. Product id 0x0199 is turned down, and the
        // name stays empty.
        QTest::newRow("unknown product of the maker") << world({camera("0x0199", "Zolt X", "CAM1", "0x14100000")})
                                                      << "";
        QTest::newRow("camera of another vendor")
            << QByteArray(R"([{"vendorId":"0x046d","productId":"0x0825","serialNumber":"GEN1","name":"Webcam",
                "locationId":"0x14100000","uvc":{"profile":"generic"}}])")
            << "";
    }

    void cameraAdoption()
    {
        QFETCH(QByteArray, devices);
        QFETCH(QString, name);
        QVERIFY(SimWorld::instance()->resetFromJson(devices));
        MacUVCZirOC oc(0);
        // One column drives three checks: a non-empty name demands a camera, an initialized back
        // end and that very name, while an empty one demands none of the three.
        QCOMPARE(oc.hasCamera(), !name.isEmpty());
        QCOMPARE(oc.isInitialized(), !name.isEmpty());
        QCOMPARE(oc.nameValue(), name);
    }

    void noCameraAtAllPairsNoHid()
    {
        // The only device is a speakerphone, so index 0 finds no camera.
        QVERIFY(SimWorld::instance()->resetFromJson(world({hidOnly("0x0201", "Zolt HALO63", "SPK1", "0x14200000")})));
        MacUVCZirOC oc(0);
        // The speakerphone is present and still not taken at construction. Compare
        // speakerphoneAdoptedWhereNoCameraIs, where a world with one camera and index 1 does lead
        // to adoption.
        QVERIFY(!oc.hasHidDevice());
        QVERIFY(!oc.isInitialized());
        // Selecting it by its HID unique id, in upper case, takes it.
        QVERIFY(oc.setDevice(QStringLiteral("14200000").toUpper()));
        // The id passed to setDevice is the location 0x14200000 without its prefix. Selecting by
        // it fills in both the name and the HID device of a back end that had neither.
        QCOMPARE(oc.nameValue(), QStringLiteral("HALO63"));
        QVERIFY(oc.hasHidDevice());
    }

    void callbackSettersRefuseNull_data()
    {
        QTest::addColumn<SetterRow>("row");
        // Goes through void * so that any of the function pointer types becomes the same integer
        // type.
        const auto p = [](auto f) { return quintptr(reinterpret_cast<void *>(f)); };
        // The nested conditional gives the null branch the pointer type of a and b, so each setter
        // receives a null of its own callback type.
        const auto pick = [](bool null, bool first, auto a, auto b) { return null ? nullptr : first ? a : b; };
        // No manager accessor is given for this setter, so only its return codes are checked here.
        // That the callback is really used is covered by audioCallbackReachesTheRecording.
        QTest::newRow("audio level") << SetterRow{[pick](MacUVCZirOC &oc, bool first, bool null) {
            return oc.setAudioCallback(pick(null, first, &levelA, &levelB)); }, nullptr, p(&levelA), p(&levelB)};
        // The second lambda asks the manager anew at each call. Reading the address while the
        // table is built would freeze whatever was installed before the test ran.
        QTest::newRow("device connected") << SetterRow{[pick](MacUVCZirOC &oc, bool first, bool null) {
            return oc.setDeviceConnectedCallback(pick(null, first, &deviceA, &deviceB)); },
            [p] { return p(MacCameraManager::sharedInstance()->deviceConnected()); }, p(&deviceA), p(&deviceB)};
        QTest::newRow("device disconnected") << SetterRow{[pick](MacUVCZirOC &oc, bool first, bool null) {
            return oc.setDeviceDisconnectedCallback(pick(null, first, &deviceA, &deviceB)); },
            [p] { return p(MacCameraManager::sharedInstance()->deviceDisconnected()); }, p(&deviceA), p(&deviceB)};
        QTest::newRow("HID ready") << SetterRow{[pick](MacUVCZirOC &oc, bool first, bool null) {
            return oc.setHidReadyCallback(pick(null, first, &readyA, &readyB)); },
            [p] { return p(MacHidDeviceManager::sharedInstance()->hidDeviceReady()); }, p(&readyA), p(&readyB)};
        QTest::newRow("HID removed") << SetterRow{[pick](MacUVCZirOC &oc, bool first, bool null) {
            return oc.setHidRemovedCallback(pick(null, first, &deviceA, &deviceB)); },
            [p] { return p(MacHidDeviceManager::sharedInstance()->hidDeviceRemove()); }, p(&deviceA), p(&deviceB)};
        // The hot key callback takes an int, hence its own pair of functions; otherwise the row
        // works like the ones above.
        QTest::newRow("hot key") << SetterRow{[pick](MacUVCZirOC &oc, bool first, bool null) {
            return oc.setHotKeyCallback(pick(null, first, &keyA, &keyB)); },
            [p] { return p(MacHotKeyManager::sharedInstance()->hotKeyCallbackFun()); }, p(&keyA), p(&keyB)};
    }

    void callbackSettersRefuseNull()
    {
        QFETCH(SetterRow, row);
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000")})));
        MacUVCZirOC oc(0);
        // The sequence is first, null, second. The null comes after a successful set so that a
        // setter which cleared its callback before refusing would be caught, and the second shows
        // that a refusal does not block later calls.
        QCOMPARE(row.set(oc, true, false), 0);
        if (row.installed)
            QCOMPARE(row.installed(), row.first);
        // Null is refused with -1, and the check that follows expects the first callback to be
        // still installed.
        QCOMPARE(row.set(oc, true, true), -1);
        if (row.installed)
            QCOMPARE(row.installed(), row.first);
        QCOMPARE(row.set(oc, false, false), 0);
        if (row.installed)
            QCOMPARE(row.installed(), row.second);
    }

    // The level callback set on the back end is the one the recording reports through.
    void audioCallbackReachesTheRecording()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(
            world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000", R"(,"audio":true)")})));
        // Static because the lambda below has to convert to a plain function pointer, which rules
        // out captures. A static keeps its content between runs, so it is emptied before use.
        static QList<float> levels;
        levels.clear();
        MacUVCZirOC oc(0);
        QCOMPARE(oc.setAudioCallback([](float v) { levels << v; }), 0);
        // A null callback is passed on purpose: with none given here, levels can arrive only
        // through the one set on the back end a line earlier.
        QCOMPARE(oc.startAudioRecording(nullptr), 0);
        // Levels arrive while the event loop runs, so the check waits for the first one instead of
        // testing at once.
        QTRY_VERIFY(!levels.isEmpty());
        // The recorder is shared by the process, so it is stopped here; otherwise it would go on
        // recording into the tests that follow.
        MacAudioMgr::sharedInstance()->stopRecording();
    }

    // The shared recorder is given up on the recorded device's removal (when
    // it no longer records) and on a failed play, so the next use gets a fresh one.
    void audioHelperGivenUp()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(
            world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000", R"(,"audio":true)")})));
        MacUVCZirOC oc(0);
        // A QPointer does not keep the recorder alive and turns null once it is destroyed, which
        // is how this test sees whether the recorder was given up.
        QPointer<MacAudioMgr> first = MacAudioMgr::sharedInstance();
        QCOMPARE(oc.startAudioRecording([](float) {}), 0);
        QVERIFY(first->isRecording());
        // Removed while recording: the recording stops, the recorder stays.
        const QString uid = QString::fromStdString(oc.uniqueIdValue());
        // The removal is reported to the back end directly; the simulated camera itself stays in
        // the world, so it can be used again below.
        oc.removeDevice(uid.toUtf8().constData());
        QVERIFY(!first->isRecording());
        // A QObject given to deleteLater() lives on until its delete event is delivered.
        // Delivering those events now means the next check proves that no deletion was queued, not
        // merely that it had yet to happen.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first.isNull());
        // The failed play is the second way to lose the recorder. Its deletion is delayed, so the
        // next line waits for it.
        QCOMPARE(oc.playAudio(), -1);
        QTRY_VERIFY(first.isNull());

        // The first recorder is gone by now, so sharedInstance() has to build a new one, and
        // recording has to work on it.
        MacUVCZirOC again(0);
        QPointer<MacAudioMgr> second = MacAudioMgr::sharedInstance();
        QVERIFY(second);
        QCOMPARE(again.startAudioRecording([](float) {}), 0);
        // Stopping before the removal is the whole difference from the first half: there the
        // removal found a running recording and kept the recorder, here it finds none and the
        // recorder goes.
        second->stopRecording();
        // Removed when no longer recording: the recorder goes.
        again.removeDevice(uid.toUtf8().constData());
        QTRY_VERIFY(second.isNull());
        // Asking again after the second deletion must give a usable recorder and not the pointer
        // to the deleted one.
        QVERIFY(MacAudioMgr::sharedInstance() != nullptr);
    }

    // Selecting a HID-only device by its unique id logs it under its own name.
    void hidSelectionLogsTheDevice_data()
    {
        QTest::addColumn<QByteArray>("productId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        // Name and log line are spelled separately: the name is HALO63 while the log says Halo63.
        // Changing one does not change the other, so both are pinned here.
        QTest::newRow("HALO63") << QByteArray("0x0201") << "HALO63" << "Found Halo63";
        QTest::newRow("expansion") << QByteArray("0x0202") << "Expansion HALO" << "Found Expansion HALO";
        QTest::newRow("HALO61") << QByteArray("0x0203") << "HALO61" << "Found Halo61";
        QTest::newRow("HALO80") << QByteArray("0x0204") << "HALO80" << "Found Halo80";
        QTest::newRow("link dongle") << QByteArray("0x0205") << "Zoltlink" << "Found Zolt Link";
    }

    void hidSelectionLogsTheDevice()
    {
        QFETCH(QByteArray, productId);
        QFETCH(QString, name);
        QFETCH(QString, line);
        // Every row uses the same device name, "Zolt device", so the expected name can come only
        // from the product id.
        QVERIFY(SimWorld::instance()->resetFromJson(world({hidOnly(productId.constData(), "Zolt device", "SPK1", "0x14200000")})));
        MacUVCZirOC oc(0);
        LogCapture log;
        QVERIFY(oc.setDevice(QStringLiteral("14200000")));
        QCOMPARE(oc.nameValue(), name);
        // Comparing with a list of one line also fails when the device is logged twice or when
        // another "Found" line appears.
        QCOMPARE(LogCapture::matching(QStringLiteral("Found ")), QStringList{line});
    }

    void speakerphoneAdoptedWhereNoCameraIs()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(
            world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000"), hidOnly("0x0201", "Zolt HALO63", "SPK1", "0x14200000")})));
        // The single camera occupies index 0, so index 1 has no camera and the back end takes the
        // speakerphone.
        MacUVCZirOC oc(1);
        QVERIFY(!oc.hasCamera());
        QVERIFY(oc.hasHidDevice());
        QVERIFY(oc.isInitialized());
        QCOMPARE(oc.nameValue(), QStringLiteral("HALO63"));
        QCOMPARE(oc.serialNumberValue(), QStringLiteral("SPK1"));
        QCOMPARE(oc.hidDeviceTypeValue(), 0);
        // No extension unit on a speakerphone: refused without a request.
        char buf[4] = {};
        // Reports sent while the device was opened are dropped first, so the count of 0 below
        // speaks only for the two refused calls.
        hidOf("SPK1")->clearSentReports();
        QCOMPARE(oc.getExProperty(3, buf, 4, 2), -1);
        QCOMPARE(oc.setExProperty(3, buf, 4, 2), -1);
        QCOMPARE(hidOf("SPK1")->sentReports().size(), 0);
    }

    void unitByKindAndModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("selector");
        QTest::addColumn<bool>("viaHid");
        QTest::addColumn<QString>("road"); // "uvc <unit>", "hid" or "refused"

        // For OPT47, kind 1 can travel either way and the HID switch decides: off gives unit 5
        // over UVC, on gives a HID report. Rows for both settings guard the switch itself.
        QTest::newRow("OPT47 kind 1 sel 2 read, HID off") << "OPT47" << "get" << 1 << 2 << false << "uvc 5";
        QTest::newRow("OPT47 kind 1 sel 2 write, HID off") << "OPT47" << "set" << 1 << 2 << false << "uvc 5";
        QTest::newRow("OPT47 kind 1 sel 2 read, HID on") << "OPT47" << "get" << 1 << 2 << true << "hid";
        QTest::newRow("OPT47 kind 1 sel 2 write, HID on") << "OPT47" << "set" << 1 << 2 << true << "hid";
        // Even with HID on, the selector matters: a write to selector 6 goes over HID, while
        // selector 7 in the next row stays on UVC unit 5.
        QTest::newRow("OPT47 kind 1 sel 6 write, HID on") << "OPT47" << "set" << 1 << 6 << true << "hid";
        QTest::newRow("OPT47 kind 1 sel 7 write, HID on") << "OPT47" << "set" << 1 << 7 << true << "uvc 5";
        QTest::newRow("OPT47 kind 2 sel 2 write, HID on") << "OPT47" << "set" << 2 << 2 << true << "uvc 6";
        // RL46+ keeps selector 2 on UVC although HID is on, for reads and writes alike, and uses
        // HID for selector 3.
        QTest::newRow("RL46+ sel 2 read over UVC") << "RL46+" << "get" << 1 << 2 << true << "uvc 5";
        QTest::newRow("RL46+ sel 2 write over UVC") << "RL46+" << "set" << 1 << 2 << true << "uvc 5";
        QTest::newRow("RL46+ sel 3 read over HID") << "RL46+" << "get" << 1 << 3 << true << "hid";
        QTest::newRow("RL46+ sel 3 write over HID") << "RL46+" << "set" << 1 << 3 << true << "hid";
        QTest::newRow("type-1 product kind 1 sel 2 over UVC") << "type1" << "set" << 1 << 2 << true << "uvc 5";
        // Kind 9 splits the models in two: OPT49 and TX35 answer on unit 11, while OPT49HI, TX35
        // Pro and TX35+ answer on unit 12. Similar names do not imply the same unit.
        QTest::newRow("OPT49 kind 9") << "OPT49" << "get" << 9 << 1 << true << "uvc 11";
        QTest::newRow("OPT49HI kind 9") << "OPT49HI" << "get" << 9 << 1 << true << "uvc 12";
        QTest::newRow("TX35 Pro kind 9") << "TX35 Pro" << "get" << 9 << 1 << true << "uvc 12";
        QTest::newRow("TX35 kind 9") << "TX35" << "get" << 9 << 1 << true << "uvc 11";
        QTest::newRow("TX35+ kind 9") << "TX35+" << "set" << 9 << 1 << true << "uvc 12";
        // RL23 and OPT31 have their units numbered differently from OPT47: kind 1 is unit 4 here
        // and unit 5 there.
        QTest::newRow("RL23 kind 1, HID off") << "RL23" << "get" << 1 << 2 << false << "uvc 4";
        QTest::newRow("OPT31 kind 1, HID off") << "OPT31" << "set" << 1 << 2 << false << "uvc 4";
        QTest::newRow("OPT31 kind 2") << "OPT31" << "get" << 2 << 1 << true << "uvc 5";
        QTest::newRow("OPT31 kind 3") << "OPT31" << "get" << 3 << 1 << true << "uvc 6";
        QTest::newRow("OPT31 kind 6") << "OPT31" << "set" << 6 << 1 << true << "uvc 6";
        QTest::newRow("OPT31 kind 7") << "OPT31" << "get" << 7 << 1 << true << "uvc 6";
        QTest::newRow("OPT31 kind 4") << "OPT31" << "get" << 4 << 1 << true << "uvc 7";
        QTest::newRow("OPT31 kind 5") << "OPT31" << "set" << 5 << 1 << true << "uvc 8";
        QTest::newRow("OPT31 kind 8") << "OPT31" << "get" << 8 << 1 << true << "uvc 8";
        // Compare with the OPT31 rows above: kind 4 is unit 8 here and 7 there, kinds 5 and 8 are
        // unit 9 here and 8 there, so the OPT31 number is one lower.
        QTest::newRow("OPT47 kind 4") << "OPT47" << "get" << 4 << 1 << true << "uvc 8";
        QTest::newRow("OPT47 kind 5") << "OPT47" << "set" << 5 << 1 << true << "uvc 9";
        QTest::newRow("OPT47 kind 8") << "OPT47" << "get" << 8 << 1 << true << "uvc 9";
        // Kind 10 breaks that pattern: both models use unit 8, so the number cannot be derived by
        // subtracting one.
        QTest::newRow("OPT31 kind 10") << "OPT31" << "get" << 10 << 1 << true << "uvc 8";
        QTest::newRow("OPT47 kind 10") << "OPT47" << "set" << 10 << 1 << true << "uvc 8";
        // Kinds 0 and 11 lie just outside the known range of 1 to 10. A read falls back to unit 8
        // on both models tested, whereas a write is refused, so a wrong kind cannot change a
        // setting.
        QTest::newRow("read of kind 0") << "OPT47" << "get" << 0 << 1 << true << "uvc 8";
        QTest::newRow("read of kind 11") << "OPT31" << "get" << 11 << 1 << true << "uvc 8";
        QTest::newRow("write of kind 11") << "OPT47" << "set" << 11 << 1 << true << "refused";
        QTest::newRow("write of kind 0") << "OPT47" << "set" << 0 << 1 << true << "refused";
    }

    void unitByKindAndModel()
    {
        QFETCH(QString, model);
        QFETCH(QString, op);
        QFETCH(int, kind);
        QFETCH(int, selector);
        QFETCH(bool, viaHid);
        QFETCH(QString, road);

        std::unique_ptr<MacUVCZirOC> oc = oneCamera(model);
        // The pointer is tested first because the two calls after it would dereference null if the
        // world had not loaded.
        QVERIFY(oc && oc->hasCamera() && oc->hasHidDevice());
        oc->setExPropertyViaHid(viaHid);
        SimUvcFacet *uvc = uvcBySerial("CAM1");
        SimHidFacet *hid = hidOf("CAM1");
        // What the device's ISP report stream carries for a read over HID.
        hid->pushInputReport(0, report(QByteArray("\x09\x10", 2) + char(selector) + "\xAB\xCD"));

        // Filled with 0x55 so that a read which reports success without copying anything is
        // noticed: the buffer would still hold 55 55 instead of ab cd.
        unsigned char buf[2] = {0x55, 0x55};
        // In both calls the selector comes first and the kind last. Both are plain ints, so
        // swapping them would compile and ask another unit.
        const int result = op == QLatin1String("get") ? oc->getExProperty(selector, buf, 2, kind)
                                                      : oc->setExProperty(selector, "\x11\x22", 2, kind);
        const QList<SimUvcFacet::LoggedRequest> log = uvc->requests();
        const QList<SimHidFacet::SentReport> sent = hid->sentReports();

        if (road.startsWith(QLatin1String("uvc"))) {
            // Cuts the unit out of the expected text: "uvc 12" from position 4 is "12". Comparing
            // with a list of one element also demands that exactly one request was made.
            QCOMPARE(unitsOf(log), QList<int>({road.mid(4).toInt()}));
            QCOMPARE(log.first().selector(), selector);
            // 0x81 is GET_CUR and 0x01 is SET_CUR in the USB Video Class standard.
            QCOMPARE(int(log.first().bRequest), op == QLatin1String("get") ? 0x81 : 0x01);
            QCOMPARE(sent.size(), 0);
        } else if (road == QLatin1String("hid")) {
            QCOMPARE(log.size(), 0);
            QCOMPARE(result, 0);
            if (op == QLatin1String("get")) {
                QCOMPARE(sent.size(), 0); // no request: the reply comes from the report stream
                // The pushed report is 09 10, the selector, then ab cd. The caller receives only
                // what follows those three leading bytes.
                QCOMPARE(hex(QByteArray(reinterpret_cast<char *>(buf), 2)), QByteArray("ab cd"));
            } else {
                QCOMPARE(sent.size(), 1);
                QCOMPARE(sent.first().bytes.size(), 512);
                // For selector 6 the report starts 08 10 06 11 22 00. The sixth byte is compared
                // as well, to show that the zero fill up to 512 begins right after the two data
                // bytes.
                QCOMPARE(hex(sent.first().bytes.left(6)), hex(QByteArray("\x08\x10", 2) + char(selector) + QByteArray("\x11\x22\x00", 3)));
            }
        } else {
            // A refusal has to happen before anything is sent, so both logs must be empty, not
            // just the result -1.
            QCOMPARE(result, -1);
            QCOMPARE(log.size(), 0);
            QCOMPARE(sent.size(), 0);
        }
    }

    void standardControlReads_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("value");
        // Unit and selector are not passed to the read; they tell the test which request to make
        // fail. By the UVC numbering the first three rows are processing unit controls, and zoom
        // and exposure are camera terminal controls.
        QTest::newRow("contrast") << 0 << 2 << 3 << 128;
        QTest::newRow("brightness") << 1 << 2 << 2 << 128;
        QTest::newRow("saturation") << 3 << 2 << 7 << 5;
        QTest::newRow("zoom") << 9 << 1 << 11 << 0;
        QTest::newRow("exposure") << 12 << 1 << 4 << 156;
    }

    // A failed request is no value: -1, and the caller's value stays.
    void standardControlReads()
    {
        QFETCH(int, id);
        QFETCH(int, unit);
        QFETCH(int, selector);
        QFETCH(int, value);
        std::unique_ptr<MacUVCZirOC> oc = oneCamera("OPT47");
        QVERIFY(oc);
        // A value that none of the rows expects, so that an untouched variable can be told from
        // one that was written.
        int out = 4711;
        QCOMPARE(oc->getProperty(id, &out), 0);
        QCOMPARE(out, value);

        // The failure is tied to one unit and one selector; requests to other controls are not
        // affected by it.
        SimUvcFacet::Failure f;
        f.unit = unit;
        f.selector = selector;
        uvcBySerial("CAM1")->injectFailure(f);
        // The successful read above has overwritten the variable, so the marker has to be set
        // again before the failing read.
        out = 4711;
        QCOMPARE(oc->getProperty(id, &out), -1);
        QCOMPARE(out, 4711);
        // The request layer's getter reports the failure as -32768, not 0.
        MacCamera::CaptureDevice d;
        // The camera is described by hand here. The unique id is the location 0x14100000 followed
        // by vendor 34a1 and product 0102, and the model id repeats the last two in decimal: 13473
        // is 0x34a1 and 258 is 0x0102.
        d.uniqueId = QStringLiteral("0x1410000034a10102");
        d.modelId = QStringLiteral("UVC Camera VendorID_13473 ProductID_258");
        d.localizedName = QStringLiteral("Zolt OPT47");
        std::unique_ptr<MacCamera> cam = MacCamera::initWithCaptureDevice(d, 0);
        QVERIFY(cam);
        // Exposure is the final else, so a row with a new id has to be added to this chain too;
        // otherwise it would read exposure and compare the wrong control.
        const int direct = id == 0 ? cam->getContrast() : id == 1 ? cam->getBrightness() : id == 3 ? cam->getSaturation()
                           : id == 9 ? cam->getZoom() : cam->getExposure();
        // The injected failure still has to be in force at this point, since it is hit once
        // through the back end and once through this direct call.
        QCOMPARE(direct, -32768);
    }

    void controlWithoutCameraFails()
    {
        // One camera exists although index 3 has none. It is there as a bystander, so that a
        // control sent to the wrong camera leaves a trace.
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000")})));
        MacUVCZirOC none(3);
        int out = 9;
        // Brightness, pan and tilt. Pan and tilt are included because they take a path of their
        // own, as panAndTiltWithoutCamera shows.
        for (int id : {1, 7, 8}) {
            QCOMPARE(none.getProperty(id, &out), -1);
            QCOMPARE(none.setProperty(id, 5, 0), -1);
        }
        QCOMPARE(out, 9);
        // No control of another camera moved.
        for (const SimUvcFacet::LoggedRequest &r : uvcBySerial("CAM1")->requests())
            QVERIFY(r.bRequest != 0x01);
    }

    void panAndTiltWithoutCamera_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("lines"); // what is logged, in order
        QTest::addColumn<bool>("initialized");
        // The lines are compared exactly, blanks included: the first of the two ends with a space
        // and the second does not.
        QTest::newRow("pan write") << "set" << 7
                                   << QStringList({"[setProperty 1] camera == nil ", "[setProperty 1] camera == nil"})
                                   << true;
        QTest::newRow("tilt write") << "set" << 8
                                    << QStringList({"[setProperty 1] camera == nil ", "[setProperty 1] camera == nil"})
                                    << true;
        QTest::newRow("pan read") << "get" << 7
                                  << QStringList({"[getProperty 1] camera == nil", "[getProperty 1] camera == nil"})
                                  << true;
        QTest::newRow("tilt read") << "get" << 8
                                   << QStringList({"[getProperty 1] camera == nil", "[getProperty 1] camera == nil"})
                                   << true;
        // Other controls stop at the first check: one line is logged and the back end stays
        // uninitialized, where pan and tilt go further and leave it initialized.
        QTest::newRow("zoom write") << "set" << 9 << QStringList({"[setProperty 1] initialized == false"}) << false;
        QTest::newRow("brightness read") << "get" << 1 << QStringList({"[getProperty 1] initialized == false"})
                                         << false;
    }

    // Pan and tilt of a back end without a camera of its own set it up (as a
    // read does) yet fail without moving another camera.
    void panAndTiltWithoutCamera()
    {
        QFETCH(QString, op);
        QFETCH(int, id);
        QFETCH(QStringList, lines);
        QFETCH(bool, initialized);
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000")})));
        MacUVCZirOC none(1);
        // Asserted first because the last column describes a change: true means that the call
        // itself initialized the back end.
        QVERIFY(!none.isInitialized());
        uvcBySerial("CAM1")->clearRequests();
        int out = 9;
        QStringList logged;
        {
            // The block limits the capture to the one call. The messages are copied out before the
            // capture object is destroyed at the closing brace.
            MessageLog log;
            QCOMPARE(op == QLatin1String("set") ? none.setProperty(id, 5, 1) : none.getProperty(id, &out), -1);
            logged = log.messages();
        }
        QCOMPARE(logged, lines);
        QCOMPARE(none.isInitialized(), initialized);
        QCOMPARE(out, 9);
        // Stricter than the check in controlWithoutCameraFails: not even a read may reach the
        // other camera.
        QCOMPARE(uvcBySerial("CAM1")->requests().size(), 0);
    }

    void ranges_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("values");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("range"); // "min max def" on success
        QTest::addColumn<int>("unit");      // unit of the requests; 0 for none

        QTest::newRow("brightness") << "OPT47" << "maker" << "" << 1 << 0 << "0 255 128" << 2;
        QTest::newRow("saturation") << "OPT47" << "maker" << "" << 3 << 0 << "1 9 5" << 2;
        QTest::newRow("zoom") << "OPT47" << "maker" << "" << 9 << 0 << "0 100 0" << 1;
        // The device answers all three questions here, and the range is rejected afterwards
        // because it leaves nothing to adjust. That is why the result is -1 while the unit column
        // still expects requests.
        QTest::newRow("min equals max") << "OPT47" << "maker" << R"("saturation":{"min":5,"max":5,"def":5})" << 3 << -1
                                        << "" << 2;
        // Unit 0 means that the control is turned down before the camera is asked at all.
        QTest::newRow("power line has no range") << "OPT47" << "maker" << "" << 13 << -1 << "" << 0;
        QTest::newRow("low light has no range") << "OPT47" << "maker" << "" << 14 << -1 << "" << 0;
        // The Pro3 models answer brightness on unit 4, where OPT47 uses unit 2. They need the
        // matching "pro3" profile in the simulated world.
        QTest::newRow("OPT47 Pro3 on unit 4") << "OPT47 Pro3" << "pro3" << "" << 1 << 0 << "0 255 128" << 4;
        QTest::newRow("RL46 Pro3 on unit 4") << "RL46 Pro3" << "pro3" << "" << 1 << 0 << "0 255 128" << 4;
    }

    void ranges()
    {
        QFETCH(QString, model);
        QFETCH(QString, profile);
        QFETCH(QString, values);
        QFETCH(int, id);
        QFETCH(int, result);
        QFETCH(QString, range);
        QFETCH(int, unit);
        // The leading colons are needed: the fetched QString named model hides the function of the
        // same name.
        const ModelRow m = ::model(model);
        QByteArray entry = camera(m.productId, m.name, "CAM1", "0x14100000", "", profile.toLatin1().constData());
        // Inserts the values next to the profile, giving "profile":"maker","values":{...}. The
        // search text has to match what camera() writes, character for character; if it does not,
        // replace() changes nothing and the row runs on the default values.
        if (!values.isEmpty())
            entry.replace(QByteArray("\"profile\":\"") + profile.toLatin1() + "\"",
                          QByteArray("\"profile\":\"") + profile.toLatin1() + "\",\"values\":{" + values.toLatin1() + "}");
        QVERIFY(SimWorld::instance()->resetFromJson(world({entry})));
        MacUVCZirOC oc(0);
        uvcBySerial("CAM1")->clearRequests();
        // Starts all three at -7, a number that no expected range contains, so a failed call that
        // wrote even one of them is detected.
        int lo = -7, hi = -7, def = -7;
        QCOMPARE(oc.getPropertyRange(id, &lo, &hi, &def), result);
        if (result == 0)
            QCOMPARE(QStringLiteral("%1 %2 %3").arg(lo).arg(hi).arg(def), range);
        else
            QCOMPARE(QStringLiteral("%1 %2 %3").arg(lo).arg(hi).arg(def), QStringLiteral("-7 -7 -7"));
        const QList<SimUvcFacet::LoggedRequest> log = uvcBySerial("CAM1")->requests();
        if (unit == 0) {
            QCOMPARE(log.size(), 0);
        } else {
            // A range takes three requests, in this order: GET_MIN 0x82, GET_MAX 0x83 and GET_DEF
            // 0x87, all to the same unit.
            QCOMPARE(log.size(), 3);
            QCOMPARE(unitsOf(log), QList<int>({unit, unit, unit}));
            QCOMPARE(QList<int>({log[0].bRequest, log[1].bRequest, log[2].bRequest}), QList<int>({0x82, 0x83, 0x87}));
        }
    }

    void exHidPropertyStatus_data()
    {
        QTest::addColumn<QByteArray>("reply"); // empty: the device stays silent
        QTest::addColumn<int>("result");
        // Status replies come on the device's ISP report stream.
        const QByteArray ack = QByteArray(8, '\0') + "__" + "fw_start_ack.";
        // The status is the second byte of the reply and becomes the result unchanged, so a
        // positive result is a status from the device and -1 means that there was none to report.
        QTest::newRow("status 0") << QByteArray("\x09\x00", 2) + ack << 0;
        QTest::newRow("status 5") << QByteArray("\x09\x05", 2) + ack << 5;
        QTest::newRow("status 12") << QByteArray("\x09\x0c", 2) + ack << 12;
        // 12 is the highest status passed on and 13 the first one rejected, so these two
        // neighbouring rows mark the limit.
        QTest::newRow("status 13 out of range") << QByteArray("\x09\x0d", 2) + ack << -1;
        QTest::newRow("status 16 out of range") << QByteArray("\x09\x10", 2) << -1;
        QTest::newRow("no reply") << QByteArray() << -1;
    }

    void exHidPropertyStatus()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        // Takes over the pauses between read attempts, so that the row with a silent device does
        // not have to sit through them.
        CountingSleeper sleeper;
        std::unique_ptr<MacUVCZirOC> oc = oneCamera("OPT47");
        QVERIFY(oc);
        SimHidFacet *hid = hidOf("CAM1");
        // The reply is captured by value because the responder stays with the simulated device and
        // is called later, when the back end writes.
        hid->setResponder([reply](int, const QByteArray &) {
            return reply.isEmpty() ? QList<QByteArray>() : QList<QByteArray>({report(reply, 64)});
        });
        // The length is given explicitly because the bytes contain zeros; without it the array
        // would end after the second byte.
        const QByteArray request("\x08\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 12);
        QCOMPARE(oc->setExHidProperty(request.constData(), request.size()), result);
        QCOMPARE(hid->sentReports().size(), 1);
        // The request goes out with its own 12 bytes and is not padded, unlike the 512-byte
        // reports that setExProperty sends.
        QCOMPARE(hex(hid->sentReports().first().bytes), hex(request));
    }

    void exHidPropertyWithoutDeviceFails()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000")})));
        // With one camera in the world, index 2 has neither a camera nor a HID device. All three
        // calls have to fail, and none may fall through to the HID interface of CAM1.
        MacUVCZirOC none(2);
        QCOMPARE(none.setExHidProperty("\x08\x07", 2), -1);
        QCOMPARE(none.setExHidReport("\x08\x07", 2, 0), -1);
        ExHidReport r;
        QCOMPARE(none.getExHidReport(&r, 12), -1);
        QCOMPARE(hidOf("CAM1")->sentReports().size(), 0);
    }

    void exHidReportAcknowledgement_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("reply"); // empty: silent
        QTest::addColumn<int>("result");
        // In mode 0 the reply has to repeat the command byte of the request, 0x21, and the byte
        // after it is the result: 09 21 07 gives 7. With 0x22 in that place the answer is -1.
        QTest::newRow("mode 0, echo of the command") << 0 << QByteArray("\x09\x21\x07", 3) << 7;
        QTest::newRow("mode 0, another command") << 0 << QByteArray("\x09\x22\x07", 3) << -1;
        // A report of another id is no acknowledgement: the read runs out, which counts as done.
        QTest::newRow("mode 0, only another report id") << 0 << QByteArray("\x08\x21\x07", 3) << 0;
        // Mode 1 does not look for the command but for an acknowledgement code: 0x19 is 25, 0x1a
        // is 26, and both give 0. Echoing the command, which is right in mode 0, is an error here.
        QTest::newRow("mode 1, ack 25") << 1 << QByteArray("\x09\x19", 2) << 0;
        QTest::newRow("mode 1, ack 26") << 1 << QByteArray("\x09\x1a", 2) << 0;
        QTest::newRow("mode 1, other byte") << 1 << QByteArray("\x09\x21", 2) << -1;
        QTest::newRow("mode 1, only another report id") << 1 << QByteArray("\x05\x19", 2) << 0;
        // Callers take a missing acknowledgement as done.
        QTest::newRow("mode 0, no acknowledgement") << 0 << QByteArray() << 0;
    }

    void exHidReportAcknowledgement()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        CountingSleeper sleeper;
        std::unique_ptr<MacUVCZirOC> oc = oneCamera("OPT47");
        QVERIFY(oc);
        SimHidFacet *hid = hidOf("CAM1");
        hid->setResponder([reply](int, const QByteArray &) {
            return reply.isEmpty() ? QList<QByteArray>() : QList<QByteArray>({report(reply, 512)});
        });
        // Padded to 32 bytes here, and the device has to receive exactly these 32. Its second
        // byte, 0x21, is what the mode 0 replies are matched against.
        const QByteArray request = report("\x08\x21\x01\x02", 32);
        QCOMPARE(oc->setExHidReport(request.constData(), request.size(), mode), result);
        QCOMPARE(hid->sentReports().size(), 1);
        QCOMPARE(hid->sentReports().first().bytes, request);
    }

    void exHidReportRecord_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("data");
        // The length is stored low byte first: 03 00 is 3, and ff 7f in the next row is 0x7fff.
        // The literal is split before abc because those letters are hex digits and would otherwise
        // be read as part of the \x00 escape.
        QTest::newRow("three bytes") << QByteArray("\x09\x31\x03\x00" "abc", 7) << 0 << 0x31 << 3 << QByteArray("abc");
        // A length beyond the record copies no more than its 508 data bytes.
        QTest::newRow("length beyond the record") << QByteArray("\x09\x31\xff\x7f" "xyz", 7) << 0 << 0x31 << 0x7fff
                                                  << QByteArray("xyz");
        QTest::newRow("another report id") << QByteArray("\x08\x31\x03\x00" "abc", 7) << -1 << 0 << 0 << QByteArray();
    }

    void exHidReportRecord()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        QFETCH(int, command);
        QFETCH(int, length);
        QFETCH(QByteArray, data);
        std::unique_ptr<MacUVCZirOC> oc = oneCamera("OPT47");
        QVERIFY(oc);
        hidOf("CAM1")->setResponder([reply](int, const QByteArray &) { return QList<QByteArray>({report(reply, 512)}); });
        ExHidReport record;
        record.reportId = 8;
        record.command = 0x31;
        // The 0xEE fill serves two checks: it shows which bytes of the record were sent as the
        // request, and later which data bytes the reply has overwritten.
        std::memset(record.data, 0xEE, sizeof record.data);
        // The record is input and output at once. Its first 12 bytes go out as the request: id,
        // command, two length bytes and eight bytes of data.
        QCOMPARE(oc->getExHidReport(&record, 12), result);
        QCOMPARE(hex(hidOf("CAM1")->sentReports().first().bytes), QByteArray("08 31 00 00 ee ee ee ee ee ee ee ee"));
        // The remaining columns of the failing row are only fillers, so the row ends here.
        if (result != 0)
            return;
        QCOMPARE(int(record.command), command);
        QCOMPARE(int(record.length), length);
        // With length 3 the byte after the data keeps its 0xEE. With length 0x7fff all 508 data
        // bytes are copied, so the same place holds a zero from the padding of the 512-byte reply.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(record.data), data.size()), data);
        // Only the given length is copied (bounded by the record's 508 data bytes).
        QCOMPARE(int(record.data[data.size()]), length == data.size() ? 0xEE : 0);
    }

    void retriesOnASilentDevice_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("mode");
        // Number of pauses, then the length of each: "100x200" stands for 100 pauses of 200.
        QTest::addColumn<QString>("pauses");
        QTest::newRow("sel 1, ISP, OPT47") << "OPT47" << 1 << 0 << "100x200";
        // In mode 0 the OPT14 pauses for 1000 where the OPT47 pauses for 200, and it makes 300
        // attempts instead of 100, so both numbers depend on the model.
        QTest::newRow("sel 1, ISP, quick OPT14") << "OPT14" << 1 << 0 << "300x1000";
        QTest::newRow("sel 1, ISP, long-wait TX35 Pro") << "TX35 Pro" << 1 << 0 << "30000x1000";
        QTest::newRow("sel 5, ISP, OPT47") << "OPT47" << 5 << 0 << "3000x200";
        QTest::newRow("sel 5, ISP, quick OPT51") << "OPT51" << 5 << 0 << "3000x1000";
        QTest::newRow("sel 5, mode 1") << "OPT47" << 5 << 1 << "3000x200";
        // In mode 1 the selector decides the count: 5 gets 3000 pauses, while 1 and 9 get 1000.
        QTest::newRow("sel 1, mode 1") << "OPT47" << 1 << 1 << "1000x200";
        QTest::newRow("sel 9, mode 1") << "OPT47" << 9 << 1 << "1000x200";
        // The longer pause of this model belongs to mode 0: in mode 2 it is back to 200, as for
        // the OPT47.
        QTest::newRow("sel 9, mode 2, quick model") << "OPT51" << 9 << 2 << "30000x200";
        QTest::newRow("sel 0, ISP, OPT47") << "OPT47" << 0 << 0 << "30000x200";
    }

    void retriesOnASilentDevice()
    {
        QFETCH(QString, model);
        QFETCH(int, selector);
        QFETCH(int, mode);
        QFETCH(QString, pauses);
        std::unique_ptr<MacUVCZirOC> oc = oneCamera(model);
        QVERIFY(oc);
        // Created after the back end, so that pauses made while opening the device are not
        // counted.
        CountingSleeper sleeper;
        unsigned char buf[16];
        std::memset(buf, 0x5a, sizeof buf);
        // Nothing is pushed and no responder is set, so the read uses up all its attempts before
        // it gives up with -1.
        QCOMPARE(oc->hidRead(selector, buf, sizeof buf, mode), -1);
        QCOMPARE(sleeper.text(), pauses);
    }

    void readEndsWhenTheDeviceLeaves()
    {
        std::unique_ptr<MacUVCZirOC> oc = oneCamera("OPT47");
        QVERIFY(oc);
        int pauses = 0;
        // The pause is used as a hook: it runs in the middle of the read, so unplugging the camera
        // at the third call happens while the read is still waiting.
        HidRetrySleeper::set([&pauses](unsigned) {
            if (++pauses == 3)
                SimWorld::instance()->detach(QStringLiteral("0x1410000034a10102"));
        });
        unsigned char buf[8] = {};
        QCOMPARE(oc->hidRead(9, buf, sizeof buf, 2), -1);
        // The function holds a reference to the local counter, so it has to be replaced before the
        // test returns.
        HidRetrySleeper::set(HidRetrySleeper::Function());
        // Exactly three: the read has to notice the missing device right after the pause, instead
        // of using up the rest of its attempts.
        QCOMPARE(pauses, 3);
    }

    void busyFlagIsAlwaysClear()
    {
        std::unique_ptr<MacUVCZirOC> oc = oneCamera("OPT47");
        QVERIFY(oc);
        // The setter accepts true, but the getter still answers false, so callers cannot use this
        // flag to hold back HID traffic.
        oc->setHidBlocked(true);
        QVERIFY(!oc->hidBlockedValue());
    }

    void readEndsAtTheFirstReply()
    {
        std::unique_ptr<MacUVCZirOC> oc = oneCamera("OPT47");
        QVERIFY(oc);
        CountingSleeper sleeper;
        // A report that is not a reply does not end the read; a reply does.
        hidOf("CAM1")->pushInputReport(0, report("\x05\x01\x02"));
        hidOf("CAM1")->pushInputReport(0, report("\x09\x01\x02\x33"));
        unsigned char buf[4] = {};
        // The buffer receives the reply from its first byte, report id 09 included. getExProperty,
        // in contrast, hands out only what follows the header.
        QCOMPARE(oc->hidRead(9, buf, sizeof buf, 2), 0);
        QCOMPARE(hex(QByteArray(reinterpret_cast<char *>(buf), 4)), QByteArray("09 01 02 33"));
        // The report with id 05 costs one attempt and one pause; the second attempt finds the
        // reply and ends the read.
        QCOMPARE(sleeper.text(), QStringLiteral("1x200"));
    }

    void genericReadRetries_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("pauses");
        // The number of attempts depends on the tag: 18 gets 5000, the others 3000. The pause is
        // 200 even on the OPT51, for which a mode 0 hidRead pauses for 1000.
        QTest::newRow("AI lens") << 18 << "5000x200";
        QTest::newRow("option reply") << 242 << "3000x200";
        QTest::newRow("preset image") << 20 << "3000x200";
    }

    void genericReadRetries()
    {
        QFETCH(int, tag);
        QFETCH(QString, pauses);
        std::unique_ptr<MacUVCZirOC> oc = oneCamera("OPT51");
        QVERIFY(oc);
        CountingSleeper sleeper;
        QByteArray buf(508, '\0');
        QCOMPARE(oc->getGenHidProperty(9, tag, buf.data(), buf.size()), -1);
        QCOMPARE(sleeper.text(), pauses);
    }

    void genericReadChoosesItsReplyBuffer_data()
    {
        QTest::addColumn<QByteArray>("asked"); // what the caller leaves in its buffer
        QTest::addColumn<int>("tag");
        QTest::addColumn<QByteArray>("pushed");
        QTest::addColumn<QByteArray>("expected"); // reply from byte 1; empty: no reply
        // Tag 242 is 0xf2, the second byte of this report; in the lens row below, tag 18 is 0x12
        // in the same place.
        const QByteArray coord = QByteArray("\x09\xf2") + "{\"spkphone\":1}";
        // The buffer is input as well as output: the option name the caller leaves in it selects
        // which stored reply is returned. The reply is handed over without its report id, hence
        // mid(1).
        QTest::newRow("coordinates") << QByteArray("{\"optName\":\"ado_coord\"}") << 242 << coord << coord.mid(1);
        // The same report is pushed as in the row above, but another option is asked for. The
        // coordinates are kept apart from ordinary replies, so the read finds nothing.
        QTest::newRow("coordinates are not the latest reply") << QByteArray("{\"optName\":\"x\"}") << 242 << coord
                                                               << QByteArray();
        const QByteArray plain = QByteArray("\x09\xf2") + "{\"optData\":12}";
        QTest::newRow("latest reply") << QByteArray() << 242 << plain << plain.mid(1);
        const QByteArray lens = QByteArray("\x09\x12\x01\x02");
        QTest::newRow("AI lens") << QByteArray() << 18 << lens << lens.mid(1);
    }

    void genericReadChoosesItsReplyBuffer()
    {
        QFETCH(QByteArray, asked);
        QFETCH(int, tag);
        QFETCH(QByteArray, pushed);
        QFETCH(QByteArray, expected);
        std::unique_ptr<MacUVCZirOC> oc = oneCamera("OPT51");
        QVERIFY(oc);
        CountingSleeper sleeper;
        hidOf("CAM1")->pushInputReport(0, report(pushed, 64));
        // The HID device sorts the report on the event loop.
        QCoreApplication::processEvents();
        QByteArray buf(64, '\0');
        // Overwrites the front in place, so the size stays 64 and the zeros after the text remain
        // as its terminator.
        buf.replace(0, asked.size(), asked);
        // 63 is the 64-byte report less its report id, which is not handed back.
        const int result = oc->getGenHidProperty(9, tag, buf.data(), 63);
        if (expected.isEmpty()) {
            QCOMPARE(result, -1);
        } else {
            QCOMPARE(result, 0);
            QCOMPARE(buf.left(expected.size()), expected);
        }
    }

    void genericWrites()
    {
        std::unique_ptr<MacUVCZirOC> oc = oneCamera("OPT51");
        QVERIFY(oc);
        SimHidFacet *hid = hidOf("CAM1");
        // The device stays silent, and both writes still return 0: these calls do not depend on a
        // reply.
        hid->setResponder([](int, const QByteArray &) { return QList<QByteArray>(); });
        const QByteArray longData(40, 'z');
        // 40 bytes are offered on purpose, more than fit: a 32-byte report less id, tag and
        // selector leaves 29.
        QCOMPARE(oc->setGenHidProperty(8, 0x21, 5, longData.constData(), longData.size()), 0);
        // Tag 241 appears as 0xf1 in the second byte. The 7 is the length of the JSON text without
        // its terminator.
        QCOMPARE(oc->setGenHidProperty2(8, 241, "{\"a\":1}", 7), 0);
        const QList<SimHidFacet::SentReport> sent = hid->sentReports();
        QCOMPARE(sent.size(), 2);
        // With selector: 32 bytes, data cut to 29.
        QCOMPARE(sent[0].bytes, QByteArray("\x08\x21\x05", 3) + QByteArray(29, 'z'));
        // Without selector: 510 bytes.
        QCOMPARE(sent[1].bytes, report(QByteArray("\x08\xf1") + "{\"a\":1}", 510));
    }

    void audioClassProperties_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("switchToAudio");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("interface"); // interface the request went to; -1: nothing sent
        QTest::newRow("TX35 on its video interface") << "TX35" << false << 0 << 0;
        // The TX35 answers on interface 0, but the TX35+ has to be switched to interface 1 first.
        // Without the switch the call fails and sends nothing.
        QTest::newRow("TX35+ needs the audio interface") << "TX35+" << false << -1 << -1;
        QTest::newRow("TX35+ on the audio interface") << "TX35+" << true << 0 << 1;
        QTest::newRow("OPT47 has no audio-class properties") << "OPT47" << true << -1 << -1;
    }

    void audioClassProperties()
    {
        QFETCH(QString, model);
        QFETCH(bool, switchToAudio);
        QFETCH(int, result);
        QFETCH(int, interface);
        const ModelRow m = ::model(model);
        // The audio interface gets the product id that follows the camera's: 0x010a for the TX35+
        // gives 10b.
        const QByteArray audioPid = QByteArray::number(QByteArray(m.productId).toInt(nullptr, 16) + 1, 16);
        // The world describes two HID interfaces: the first, an empty object, keeps the defaults,
        // and the second carries the audio product id. The temporary string behind constData()
        // lives until the call has returned.
        std::unique_ptr<MacUVCZirOC> oc = oneCamera(
            model, QStringLiteral(R"(,"hid":{"interfaces":[{},{"productId":"0x%1"}]})").arg(QLatin1String(audioPid)).toUtf8().constData());
        QVERIFY(oc);
        CountingSleeper sleeper;
        SimHidFacet *hid = hidOf("CAM1");
        hid->setResponder([](int, const QByteArray &r) {
            // The reply repeats the selector from byte 2 of the request. For selector 4 it is 09
            // 11 04 00 2a 2b, and the last three bytes are what the caller gets.
            return QList<QByteArray>({report(QByteArray("\x09\x11", 2) + r.mid(2, 1) + QByteArray("\x00\x2a\x2b", 3))});
        });
        if (switchToAudio) {
            oc->reOpenHid(1);
            oc->reOpenHid(1); // a second switch to the same interface changes nothing
        }
        QCOMPARE(oc->hidDeviceTypeValue(), switchToAudio ? 1 : 0);
        unsigned char buf[3] = {};
        QCOMPARE(oc->getUACHidProperty(4, buf, 3), result);
        const QList<SimHidFacet::SentReport> sent = hid->sentReports();
        // For the refused rows silence is the whole expectation, and first() on the empty list
        // below would be invalid.
        if (interface < 0) {
            QCOMPARE(sent.size(), 0);
            return;
        }
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().interfaceIndex, interface);
        QCOMPARE(sent.first().bytes, report("\x08\x11\x04\x00", 512));
        QCOMPARE(hex(QByteArray(reinterpret_cast<char *>(buf), 3)), QByteArray("00 2a 2b"));

        // Cleared so that first() below is the write and not the read before it. The two differ in
        // byte 3: 00 for a read, 01 for a write followed by its data.
        hid->clearSentReports();
        QCOMPARE(oc->setUACHidProperty(4, "\x05\x06", 2), 0);
        QCOMPARE(hid->sentReports().first().bytes, report("\x08\x11\x04\x01\x05\x06", 512));
    }

    void speakerVolumeInWholePercent_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("percent");
        // The level is rounded to the nearest percent, not cut off: 0.494 gives 49, while 0.996
        // gives 100, where cutting off would give 99.
        QTest::newRow("0.494") << 0.494f << 49;
        QTest::newRow("0.996") << 0.996f << 100;
        QTest::newRow("0.5") << 0.5f << 50;
        QTest::newRow("0") << 0.0f << 0;
    }

    void speakerVolumeInWholePercent()
    {
        QFETCH(float, level);
        QFETCH(int, percent);
        // No USB devices at all: the speaker volume belongs to the system's default output, so it
        // works on a back end without a camera.
        QVERIFY(SimWorld::instance()->resetFromJson("[]"));
        SimAudioSystem *audio = SimAudioSystem::shared();
        audio->setDefaultOutputDevice(SimAudioSystem::BuiltInOutput);
        QVERIFY(audio->builtIn().update(SimAudioSystem::BuiltInOutputUid,
                                        [level](SimAudioFacet::Endpoint &e) { e.output.volume = level; }));
        MacUVCZirOC oc(0);
        QCOMPARE(oc.getSpeakerVolume(), percent);
    }

    void setSpeakerVolume()
    {
        QVERIFY(SimWorld::instance()->resetFromJson("[]"));
        SimAudioSystem *audio = SimAudioSystem::shared();
        audio->setDefaultOutputDevice(SimAudioSystem::BuiltInOutput);
        // Starts unmuted at 0.2, so that the 0.5 expected after the first call cannot be a
        // leftover.
        QVERIFY(audio->builtIn().update(SimAudioSystem::BuiltInOutputUid,
                                        [](SimAudioFacet::Endpoint &e) { e.output.mute = false; e.output.volume = 0.2f; }));
        MacUVCZirOC oc(0);
        QCOMPARE(oc.setSpeakerVolume(50), 0);
        SimAudioFacet::Endpoint e;
        // The endpoint is copied into a local variable, so it has to be fetched again after each
        // change; the old copy would still show the previous state.
        QVERIFY(audio->builtIn().endpoint(SimAudioSystem::BuiltInOutputUid, &e));
        QCOMPARE(e.output.volume, 0.5f);
        QVERIFY(!e.output.mute);
        // Zero percent mutes the output, where 50 left it unmuted.
        QCOMPARE(oc.setSpeakerVolume(0), 0);
        QVERIFY(audio->builtIn().endpoint(SimAudioSystem::BuiltInOutputUid, &e));
        QVERIFY(e.output.mute);
    }

    void remoteKeyGoesToTheLastSpeakerphone()
    {
        // Two speakerphones and no camera. Both get a silent responder, so the outcome does not
        // depend on which of them is addressed.
        QVERIFY(SimWorld::instance()->resetFromJson(world({hidOnly("0x0203", "Zolt HALO61", "SPK1", "0x14100000"),
                                                           hidOnly("0x0204", "Zolt HALO80", "SPK2", "0x14200000")})));
        CountingSleeper sleeper;
        hidOf("SPK1")->setResponder([](int, const QByteArray &) { return QList<QByteArray>(); });
        hidOf("SPK2")->setResponder([](int, const QByteArray &) { return QList<QByteArray>(); });
        MacUVCZirOC oc(0);
        // Answered 0 even without acknowledgement, after at most 10 more reads.
        QCOMPARE(oc.sendHidCommand(1, 0x35), 0);
        QCOMPARE(sleeper.text(), QStringLiteral("10x200"));
        // The first speakerphone must not see the key at all; it goes only to SPK2, the last one
        // in the list.
        QCOMPARE(hidOf("SPK1")->sentReports().size(), 0);
        QCOMPARE(hidOf("SPK2")->sentReports().size(), 1);
        QCOMPARE(hidOf("SPK2")->sentReports().first().bytes, report("\x08\x11\x2c\x01\x35", 512));
    }
};

// Supplies main() for this test. The moc output is included after it because the Q_OBJECT class is
// defined in this source file and must be complete before its generated code is compiled.
ORBICON_TEST_MAIN(TestMacUVCZirBackEnd)
#include "tst_macuvczirbackend.moc"
