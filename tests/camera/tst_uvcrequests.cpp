/*
 * Checks which USB control requests MacCamera sends for three families of camera, and how the
 * answers become values. cameraFor turns a simulated device into a capture identity and builds a
 * MacCamera from it; its calls then appear in the request log of the device's SimUvcFacet, which
 * layout and sets render as text. The log is cleared before an operation whose requests are
 * compared, so that it holds nothing older. The simulated world is rebuilt before each test, so
 * values, injected failures and detached devices do not carry over. Table choice, unit numbers,
 * names and conversions are tested directly, without a camera.
 */
#include "TestMain.h"

#include "SimCameraFixture.h"

#include "CameraModels.h"
#include "ExtensionUnitMap.h"
#include "MacCamera.h"
#include "UVCCameraControl.h"
#include "UvcControlTable.h"

#include <functional>

using namespace SimCameraFixture;

namespace {

// Returns null if the world has no device with this id. The vendor and product ids go into the
// model text in decimal: 0x34a1 and 0x0102 become VendorID_13473 and ProductID_258.
std::unique_ptr<MacCamera> cameraFor(const QString &uniqueId)
{
    SimDevicePtr d = SimWorld::instance()->deviceByUniqueId(uniqueId);
    if (!d)
        return nullptr;
    MacCamera::CaptureDevice c;
    c.uniqueId = d->uniqueId();
    c.modelId = QStringLiteral("UVC Camera VendorID_%1 ProductID_%2").arg(d->vendorId()).arg(d->productId());
    c.localizedName = d->name();
    return MacCamera::initWithCaptureDevice(c, 0);
}

// Kept at file scope because a Qt message handler is a plain function and cannot carry state of
// its own.
QStringList g_messages;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_messages << text;
}

using CameraOp = std::function<void(MacCamera &)>;

} // namespace

// Test data columns are stored in QVariant, which needs the type declared. The macro has to stand
// outside any namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(CameraOp)

class TestUvcRequests : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(threeFamiliesWorld()));
    }

    // A Pro3 product id decides before the vendor does: 0x0118 gets the Pro3 table even under
    // 0x046d. Otherwise the vendor decides, so 0x0102 is generic under 0x046d, and an unknown
    // product of 0x34a1 still gets the maker table.
    void tableChoice_data()
    {
        QTest::addColumn<uint>("vendor");
        QTest::addColumn<uint>("product");
        QTest::addColumn<QString>("table");
        QTest::newRow("maker OPT47") << 0x34a1u << 0x0102u << "maker";
        QTest::newRow("maker OPT47 Pro3") << 0x34a1u << 0x0117u << "pro3";
        QTest::newRow("other vendor, RL46 Pro3 id") << 0x046du << 0x0118u << "pro3";
        QTest::newRow("other vendor, OPT47 id") << 0x046du << 0x0102u << "generic";
        QTest::newRow("maker, unknown product") << 0x34a1u << 0x7777u << "maker";
    }
    void tableChoice()
    {
        QFETCH(uint, vendor);
        QFETCH(uint, product);
        QFETCH(QString, table);
        // Addresses are compared, not contents: forDevice has to hand out one of the shared tables
        // rather than a copy.
        const UvcControlTable *chosen = &UvcControlTable::forDevice(vendor, product);
        const UvcControlTable *expected = table == "pro3" ? &uvcControlsPro3
                                          : table == "maker" ? &uvcControlsMaker : &uvcControlsGeneric;
        QCOMPARE(chosen, expected);
    }

    // The unit depends on the kind and, for some kinds, on the model. Model names must match in
    // full: kind 9 is unit 11 on OPT49 and TX35 but 12 on OPT49HI and TX35 Pro, so a comparison by
    // prefix would pick the wrong unit.
    void extensionUnitsByModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("readUnit");
        QTest::addColumn<int>("writeUnit");
        QTest::newRow("OPT47 kind 1") << "OPT47" << 1 << 5 << 5;
        QTest::newRow("OPT47 kind 8") << "OPT47" << 8 << 9 << 9;
        QTest::newRow("OPT49 kind 9") << "OPT49" << 9 << 11 << 11;
        QTest::newRow("OPT49HI kind 9") << "OPT49HI" << 9 << 12 << 12;
        QTest::newRow("TX35 Pro kind 9") << "TX35 Pro" << 9 << 12 << 12;
        QTest::newRow("TX35 kind 9") << "TX35" << 9 << 11 << 11;
        QTest::newRow("TX35+ kind 1") << "TX35+" << 1 << 5 << 5;
        QTest::newRow("OPT31+ kind 3") << "OPT31+" << 3 << 6 << 6;
        QTest::newRow("RL23 kind 4") << "RL23" << 4 << 7 << 7;
        QTest::newRow("kind 10 any model") << "OPT31" << 10 << 8 << 8;
        // Kinds outside 1 to 10 are treated differently by direction: a read falls back to unit 8,
        // while a write gets -1 and so no unit at all.
        QTest::newRow("kind 0") << "OPT47" << 0 << 8 << -1;
        QTest::newRow("kind 11") << "OPT47" << 11 << 8 << -1;
    }
    void extensionUnitsByModel()
    {
        QFETCH(QString, model);
        QFETCH(int, kind);
        QFETCH(int, readUnit);
        QFETCH(int, writeUnit);
        QCOMPARE(ExtensionUnitMap::unitForRead(kind, model), readUnit);
        QCOMPARE(ExtensionUnitMap::unitForWrite(kind, model), writeUnit);
    }

    void modelNames()
    {
        // RL46 and RL46+ are looked up here with the same product id; only the device's name tells
        // them apart.
        QCOMPARE(CameraModels::modelNameForProduct(CameraModels::productIdOf("RL46"), "Zolt RL46+"), QStringLiteral("RL46+"));
        QCOMPARE(CameraModels::modelNameForProduct(CameraModels::productIdOf("RL46"), "Zolt RL46"), QStringLiteral("RL46"));
        QCOMPARE(CameraModels::modelNameForProduct(0x0805, "Zolt Room Bar X"), QStringLiteral("RoomBarX"));
        // An unknown product gives an empty name, even though the device name is not empty.
        QCOMPARE(CameraModels::modelNameForProduct(0x7777, "Zolt Thing"), QString());
        QVERIFY(CameraModels::isPro3Product(CameraModels::productIdOf("OPT47 Pro3")));
        QVERIFY(!CameraModels::isPro3Product(CameraModels::productIdOf("OPT47 Pro2")));
    }

    void bindingFromTheCaptureIdentity()
    {
        std::unique_ptr<MacCamera> maker = cameraFor(kMakerId);
        QVERIFY(maker);
        QCOMPARE(maker->locationId(), 0x14100000u);
        QCOMPARE(maker->vendorId(), 0x34a1u);
        QCOMPARE(maker->productId(), 0x0102u);
        QCOMPARE(maker->serialNum(), QStringLiteral("ZS47A0000001"));
        QVERIFY(maker->hasInterface());
        // The 60-byte pan record marks the maker table, so this shows that the ids led to the
        // right table.
        QCOMPARE(maker->controls().pan.size, 60);
        QCOMPARE(maker->initialFramesToSkip(), 15);
        QVERIFY(!maker->isZoltVirtualCamera());

        // Dashed unique id: location from parts 1 and 2, ids from the USB device.
        std::unique_ptr<MacCamera> generic = cameraFor(kGenericId);
        QVERIFY(generic);
        QCOMPARE(generic->locationId(), 0x14300000u);
        QCOMPARE(generic->vendorId(), 0x046du);
        QCOMPARE(generic->productId(), 0x0825u);
        // The dashed id is rewritten in the plain form: the location 0x14300000, then 046d and
        // 0825 as four hex digits each.
        QCOMPARE(generic->deviceUniqueID(), QStringLiteral("0x14300000046d0825"));
        // Unit 0 means that the generic table has no real entry for auto focus; the request rows
        // below show what is sent in that case.
        QCOMPARE(generic->controls().autoFocus.unit, 0);
    }

    // A dashed id needs five parts, a usable location and a device there, because its vendor and
    // product ids come from that device. A plain id carries all three numbers itself, so
    // 0x1490000034a10102 still gives an object when nothing is at 0x14900000.
    void unreadableUniqueIdsGiveNoCamera_data()
    {
        QTest::addColumn<QString>("uniqueId");
        QTest::addColumn<bool>("created");
        QTest::newRow("four dashed parts") << "X-014-300000-046d" << false;
        QTest::newRow("empty second part") << "X--300000-046d-0825" << false;
        QTest::newRow("dashed, no device there") << "X-014-900000-046d-0825" << false;
        QTest::newRow("plain id, no device there") << "0x1490000034a10102" << true;
    }
    void unreadableUniqueIdsGiveNoCamera()
    {
        QFETCH(QString, uniqueId);
        QFETCH(bool, created);
        MacCamera::CaptureDevice c;
        c.uniqueId = uniqueId;
        c.modelId = QStringLiteral("UVC Camera VendorID_13473 ProductID_258");
        c.localizedName = QStringLiteral("Cam");
        std::unique_ptr<MacCamera> cam = MacCamera::initWithCaptureDevice(c, 0);
        QCOMPARE(bool(cam), created);
        if (cam) {
            // No device at that location: an object whose requests all fail.
            QVERIFY(!cam->hasInterface());
            QCOMPARE(cam->getZoom(), UVCCameraControl::kNoValue);
            QVERIFY(!cam->setZoom(3));
        }
    }

    // Each expected request lists request type, request, value, index and length, all but the
    // length in hex. As UVC lays it out, the high byte of the value is the control selector and
    // that of the index is the unit or terminal. So 21 01 0700 0400 2 sets selector 7 of unit 4
    // with two bytes, and a1 81 reads a current value.
    void requestLayoutPerTable_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<CameraOp>("op");
        QTest::addColumn<QString>("expected");
        const QString maker = kMakerId, pro3 = kPro3Id, generic = kGenericId;
        QTest::newRow("maker brightness get") << maker << CameraOp([](MacCamera &c) { c.getBrightness(); })
                                              << "a1 81 0200 0200 2";
        QTest::newRow("maker brightness set") << maker << CameraOp([](MacCamera &c) { c.setBrightness(5); })
                                              << "21 01 0200 0200 2";
        // An angle needs the range as well as the position, so the minimum (82) and maximum (83)
        // are read before the current value (81), each as the full 60-byte record.
        QTest::newRow("maker pan get") << maker << CameraOp([](MacCamera &c) { c.getPan(); })
                                       << "a1 82 0d00 0100 60;a1 83 0d00 0100 60;a1 81 0d00 0100 60";
        // Pan and tilt share one record here. It is read first and written back with only the tilt
        // changed; a set without the read would overwrite the pan.
        QTest::newRow("maker tilt set") << maker << CameraOp([](MacCamera &c) { c.setTilt(10); })
                                        << "a1 81 0d00 0100 60;21 01 0d00 0100 60";
        // Zoom has a selector to itself, so nothing needs preserving and the set goes out without
        // a read before it.
        QTest::newRow("maker zoom set") << maker << CameraOp([](MacCamera &c) { c.setZoom(10); })
                                        << "21 01 0b00 0100 4";
        QTest::newRow("maker backlight set") << maker << CameraOp([](MacCamera &c) { c.setBackLightCompensation(1); })
                                             << "21 01 0100 0200 4";
        QTest::newRow("maker white balance get") << maker << CameraOp([](MacCamera &c) { c.getWhiteBalance(); })
                                                 << "a1 81 0a00 0200 4";
        QTest::newRow("maker auto white balance set")
            << maker << CameraOp([](MacCamera &c) { c.setAutoWhiteBalance(7); }) << "21 01 0b00 0200 4";
        QTest::newRow("maker auto focus get") << maker << CameraOp([](MacCamera &c) { c.getAutoFocus(); })
                                              << "a1 81 0800 0100 1";
        QTest::newRow("maker exposure get") << maker << CameraOp([](MacCamera &c) { c.getExposure(); })
                                            << "a1 81 0400 0100 4";
        QTest::newRow("maker low light get") << maker << CameraOp([](MacCamera &c) { c.getLowLightCompensation(); })
                                             << "a1 81 0300 0100 1";
        QTest::newRow("maker power line set") << maker << CameraOp([](MacCamera &c) { c.setPowerLineFrequency(2); })
                                              << "21 01 0500 0200 2";
        // Pro3 pan is read with a single request and no range, unlike the three reads of the maker
        // table.
        QTest::newRow("pro3 pan get") << pro3 << CameraOp([](MacCamera &c) { c.getPan(); }) << "a1 81 0e00 0100 4";
        // Pan and tilt have separate selectors on this table, 0x0e and 0x0f, so setting one needs
        // no read of the other.
        QTest::newRow("pro3 tilt set") << pro3 << CameraOp([](MacCamera &c) { c.setTilt(10); }) << "21 01 0f00 0100 4";
        QTest::newRow("pro3 brightness get") << pro3 << CameraOp([](MacCamera &c) { c.getBrightness(); })
                                             << "a1 81 0200 0400 2";
        QTest::newRow("pro3 saturation set") << pro3 << CameraOp([](MacCamera &c) { c.setSaturation(3); })
                                             << "21 01 0700 0400 2";
        QTest::newRow("generic brightness get") << generic << CameraOp([](MacCamera &c) { c.getBrightness(); })
                                                << "a1 81 0200 0300 2";
        QTest::newRow("generic tilt get") << generic << CameraOp([](MacCamera &c) { c.getTilt(); })
                                          << "a1 81 0100 0900 4";
        QTest::newRow("generic focus get") << generic << CameraOp([](MacCamera &c) { c.getAbsoluteFocus(); })
                                           << "a1 81 0600 0100 8";
        // With an all-zero table row the request is still sent, with selector, unit and length
        // zero, rather than being suppressed. The set in the next row behaves the same way.
        QTest::newRow("generic auto focus get") << generic << CameraOp([](MacCamera &c) { c.getAutoFocus(); })
                                                << "a1 81 0000 0000 0";
        QTest::newRow("generic auto focus set") << generic << CameraOp([](MacCamera &c) { c.setAutoFocus(1); })
                                                << "21 01 0000 0000 0";
    }
    void requestLayoutPerTable()
    {
        QFETCH(QString, device);
        QFETCH(CameraOp, op);
        QFETCH(QString, expected);
        std::unique_ptr<MacCamera> cam = cameraFor(device);
        QVERIFY(cam);
        SimUvcFacet *uvc = uvcOf(device);
        // Cleared after the camera is built, so a request made during construction cannot enter
        // the comparison.
        uvc->clearRequests();
        op(*cam);
        // The whole log is compared, so an extra request or a changed order fails the row as well
        // as a wrong field.
        QCOMPARE(layout(uvc->requests()), expected);
    }

    void valuesTravelInTheRowsOwnSize()
    {
        std::unique_ptr<MacCamera> maker = cameraFor(kMakerId);
        SimUvcFacet *uvc = uvcOf(kMakerId);
        QVERIFY(uvc->setValue("pan", 100));
        uvc->clearRequests();
        // 60-byte pan/tilt record: tilt goes into its own field, pan stays.
        QVERIFY(maker->setTilt(40));
        // The prefix is unit 1 and selector 13, which is 0x0d. The record holds pan 100 and tilt
        // 40 as 32-bit little-endian numbers, then 52 zero bytes, 60 in all.
        QCOMPARE(sets(uvc->requests()), "1/13:" + QString::fromLatin1((le32(100) + le32(40) + QByteArray(52, '\0')).toHex()));
        QCOMPARE(uvc->value("pan"), 100);
        QCOMPARE(uvc->value("tilt"), 40);
        // The same holds in the other direction, and with a negative number: pan changes and the
        // tilt written before survives.
        QVERIFY(maker->setPan(-20));
        QCOMPARE(uvc->value("pan"), -20);
        QCOMPARE(uvc->value("tilt"), 40);

        // 8-byte focus of the generic table: the value, then zeros.
        std::unique_ptr<MacCamera> generic = cameraFor(kGenericId);
        SimUvcFacet *g = uvcOf(kGenericId);
        g->clearRequests();
        QVERIFY(generic->setAbsoluteFocus(0x0304));
        // The low byte goes first, so 0x0304 travels as 04 03, followed by six zero bytes to fill
        // the eight.
        QCOMPARE(sets(g->requests()), QStringLiteral("1/6:0403000000000000"));
        QCOMPARE(generic->getAbsoluteFocus(), 0x0304);
    }

    // Status 1 maps a value read from the device, 0 one about to be written. A read takes the
    // number as signed 16-bit: 0xFF81 is 65409, less 65536 gives -127. A write does the reverse.
    // Only -127 to 127 is accepted; anything beyond becomes 0 and is not clamped, so 200 gives 0
    // rather than 127.
    void brightnessMapping_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("mapped");
        QTest::newRow("read 0xFF81") << 0xFF81 << 1 << -127;
        QTest::newRow("read 0xFFFF") << 0xFFFF << 1 << -1;
        QTest::newRow("read 0x0080") << 0x0080 << 1 << 0;
        QTest::newRow("read 0xFF80") << 0xFF80 << 1 << 0;
        QTest::newRow("read 127") << 127 << 1 << 127;
        QTest::newRow("read 0") << 0 << 1 << 0;
        QTest::newRow("write -1") << -1 << 0 << 0xFFFF;
        QTest::newRow("write -127") << -127 << 0 << 0xFF81;
        QTest::newRow("write -128") << -128 << 0 << 0;
        QTest::newRow("write 127") << 127 << 0 << 127;
        QTest::newRow("write 200") << 200 << 0 << 0;
    }
    void brightnessMapping()
    {
        QFETCH(int, value);
        QFETCH(int, status);
        QFETCH(int, mapped);
        QCOMPARE(UVCCameraControl::mapForBrightnessValue(value, status), mapped);
    }

    void genericBrightnessOnTheWire()
    {
        std::unique_ptr<MacCamera> cam = cameraFor(kGenericId);
        SimUvcFacet *uvc = uvcOf(kGenericId);
        QVERIFY(uvc->setValue("brightness", -127));  // device holds 0xFF81
        QCOMPARE(cam->getBrightness(), -127);
        QVERIFY(uvc->setValue("brightness", 128));  // device holds 0x0080
        QCOMPARE(cam->getBrightness(), 0);
        uvc->clearRequests();
        QVERIFY(cam->setBrightness(-1));
        QVERIFY(cam->setBrightness(200));
        // Setting 200 is not refused: the call succeeds and sends zero, so its return value does
        // not tell a caller that the number was out of range.
        QCOMPARE(sets(uvc->requests()), QStringLiteral("3/2:ffff;3/2:0000"));
    }

    // The position within min to max is scaled linearly onto -169 to 169 degrees for pan and -30
    // to 90 for tilt. The tilt span is not symmetric, so the middle of the range is 30 and not 0.
    void angleConversion_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("pan");
        QTest::addColumn<int>("tilt");
        QTest::newRow("minimum") << -612000 << -612000 << 612000 << -169 << -30;
        QTest::newRow("maximum") << 612000 << -612000 << 612000 << 169 << 90;
        QTest::newRow("middle") << 0 << -612000 << 612000 << 0 << 30;
        // One thousandth of the way up is -168.66 for pan and -29.88 for tilt; cutting off the
        // fraction would give -168 and -29 instead.
        QTest::newRow("just above minimum") << 1 << 0 << 1000 << -169 << -30;
        // A quarter of 338 degrees is 84.5, so pan is -84.5 and comes out as -85; tilt is -30 plus
        // a quarter of 120, exactly 0.
        QTest::newRow("quarter") << 250 << 0 << 1000 << -85 << 0;
    }
    void angleConversion()
    {
        QFETCH(int, value);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, pan);
        QFETCH(int, tilt);
        bool ok = false;
        // The converters take the maximum before the minimum, the reverse of the column order;
        // swapped arguments would still compile.
        QCOMPARE(UVCCameraControl::convertPanToAngle(value, max, min, &ok), pan);
        QVERIFY(ok);
        QCOMPARE(UVCCameraControl::convertTiltToAngle(value, max, min, &ok), tilt);
        QVERIFY(ok);
    }

    void anglesOfTheMakerCamera()
    {
        // This world replaces the one from init before the camera is built. Pan and tilt get
        // different ranges although they share a record, so each must be scaled against its own:
        // tilt 324000 is 90 degrees only with 324000 as its maximum.
        QVERIFY(SimWorld::instance()->resetFromJson(R"([{"vendorId":"0x34a1","productId":"0x0102",
            "locationId":"0x14100000","uvc":{"profile":"maker","values":{
              "pan":{"min":-612000,"max":612000,"def":0},"tilt":{"min":-108000,"max":324000,"def":0}}}}])"));
        std::unique_ptr<MacCamera> cam = cameraFor(kMakerId);
        SimUvcFacet *uvc = uvcOf(kMakerId);
        uvc->setValue("pan", -612000);
        uvc->setValue("tilt", -108000);
        QCOMPARE(cam->getPan(), -169);
        QCOMPARE(cam->getTilt(), -30);
        uvc->setValue("pan", 612000);
        uvc->setValue("tilt", 324000);
        QCOMPARE(cam->getPan(), 169);
        QCOMPARE(cam->getTilt(), 90);
    }

    void emptyRangeHasNoAngle()
    {
        // Preset to true, so the false below can only come from the converter. An empty range
        // would mean dividing by zero; the result is then 0, which is also a valid angle, and only
        // this flag tells the two apart.
        bool ok = true;
        QCOMPARE(UVCCameraControl::convertPanToAngle(5, 5, 5, &ok), 0);
        QVERIFY(!ok);
        QCOMPARE(UVCCameraControl::convertTiltToAngle(0, 0, 0, &ok), 0);
        QVERIFY(!ok);
        QVERIFY(SimWorld::instance()->resetFromJson(R"([{"vendorId":"0x34a1","productId":"0x0102",
            "locationId":"0x14100000","uvc":{"profile":"maker","values":{
              "pan":{"min":5,"max":5,"def":5}}}}])"));
        std::unique_ptr<MacCamera> cam = cameraFor(kMakerId);
        // The camera turns the cleared flag into kNoValue, so its callers never see the 0 as an
        // angle.
        QCOMPARE(cam->getPan(), UVCCameraControl::kNoValue);
        QCOMPARE(cam->getTilt(), 0);  // tilt keeps its own, non-empty range
        // A failed range read is no angle either.
        uvcOf(kMakerId)->injectFailure({1, 13, 0x83, 1});
        QCOMPARE(cam->getTilt(), UVCCameraControl::kNoValue);
    }

    void failedReadIsNoValue()
    {
        std::unique_ptr<MacCamera> cam = cameraFor(kMakerId);
        uvcOf(kMakerId)->injectFailure({2, 2, 0x81, 1});
        QCOMPARE(cam->getBrightness(), UVCCameraControl::kNoValue);
        // The single injected failure is used up, so this read succeeds. The maker camera returns
        // 128 as it is, whereas the generic camera, which applies the signed mapping, gives 0 for
        // it.
        QCOMPARE(cam->getBrightness(), 128);
        // The scalar GET itself answers 0 on failure, as its callers expect.
        uvcOf(kMakerId)->injectFailure({2, 2, 0x81, 1});
        bool ok = true;
        // A device value of 0 looks the same as this result, so a caller of getDataFor has to
        // check the flag; getBrightness does that for its own callers and gives kNoValue.
        QCOMPARE(cam->getDataFor(0x81, 2, 2, 2, &ok), 0);
        QVERIFY(!ok);
    }

    void disconnectedDeviceSendsNoRequest()
    {
        std::unique_ptr<MacCamera> cam = cameraFor(kMakerId);
        SimUvcFacet *uvc = uvcOf(kMakerId);
        QVERIFY(SimWorld::instance()->detach(kMakerId));
        uvc->clearRequests();
        QCOMPARE(cam->getPan(), UVCCameraControl::kNoValue);
        QCOMPARE(cam->getZoom(), UVCCameraControl::kNoValue);
        QCOMPARE(cam->getBrightness(), UVCCameraControl::kNoValue);
        // These two answer false without a device, so a caller cannot tell a missing camera from a
        // setting that is switched off.
        QVERIFY(!cam->getAutoFocus());
        QVERIFY(!cam->getAutoWhiteBalance());
        QVERIFY(!cam->setPan(1));
        QVERIFY(!cam->setTilt(1));
        QVERIFY(!cam->setZoom(1));
        QVERIFY(!cam->setSharpness(1));
        QVERIFY(!cam->setAutoFocus(1));
        // Reads count too: the maker camera's setPan and setTilt must give up before the read that
        // normally comes ahead of their set.
        QVERIFY(uvc->requests().isEmpty());
    }

    void onlyCameraTerminalMotionFailuresAreLogged()
    {
        std::unique_ptr<MacCamera> cam = cameraFor(kMakerId);
        SimUvcFacet *uvc = uvcOf(kMakerId);
        // A default failure matches every request made here and is not used up, so the zoom and
        // the brightness set both fail and differ only in what they log.
        uvc->injectFailure({});
        g_messages.clear();
        QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        QVERIFY(!cam->setZoom(5));
        const QStringList zoomLines = g_messages;
        g_messages.clear();
        QVERIFY(!cam->setBrightness(5));
        const QStringList brightnessLines = g_messages;
        // The earlier handler is back before the collected lines are checked, so later messages
        // are no longer captured.
        qInstallMessageHandler(previous);
        // The I/O Kit code is split into its bit fields: the top 6 bits of e000404f are 38, the
        // next 12 are 1 and the low 14 are 4f, all in hex.
        QVERIFY(zoomLines.contains(QStringLiteral(
            "CameraControl Error: Control request failed: e000404f, system(0038), subsystem(0001), code(004f)")));
        // The control is named by its selector in hex without padding; b is the 0x0b of the
        // maker's zoom.
        QVERIFY(zoomLines.contains(QStringLiteral("[sendControlRequest] control b")));
        // Brightness belongs to unit 2, not to the camera terminal, so its failure shows only in
        // the return value. Other messages may appear; just the failure line is ruled out.
        for (const QString &line : brightnessLines)
            QVERIFY2(!line.contains(QLatin1String("Control request failed")), qPrintable(line));
    }
};

ORBICON_TEST_MAIN(TestUvcRequests)
#include "tst_uvcrequests.moc"
