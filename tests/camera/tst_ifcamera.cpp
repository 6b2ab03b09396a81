/*
 * Drives IfCamera against a simulated world of cameras and checks both ends of a call: what the
 * caller gets back, and the requests or stored values on the simulated device. Before each test
 * init() rebuilds the default world; a test that needs other ranges or another profile replaces it
 * with JSON of its own. Camera objects come by index from a registry that outlives a single test,
 * so they are released before the world under them changes. For brightness ranges beyond what a
 * device reports, a factory puts a scripted camera object into the registry instead.
 */
#include "TestMain.h"

#include "FakeZir.h"
#include "SimCameraFixture.h"

#include "CameraModels.h"
#include "IfCamera.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <limits>

using namespace SimCameraFixture;

namespace {

using CameraCall = std::function<int(IfCamera &)>;

// A camera object whose ranges and values are scripted, for ranges no
// device reports.
class ScriptedZir : public FakeZir
{
public:
    // Made for index 255, the one index for which the factories below hand this object out.
    ScriptedZir() : FakeZir(255) {}
    // Gives the same scripted range for any property id and reports the minimum as the default, so
    // a test can put the maximum below the minimum or span all of int.
    int getPropertyRange(int, int *min, int *max, int *def) override
    {
        *min = rangeMin;
        *max = rangeMax;
        *def = rangeMin;
        return 0;
    }
    int getProperty(int, int *value) override
    {
        *value = current;
        return 0;
    }
    // Logs the write and leaves current as it was, so a later getProperty() still returns the
    // scripted value. The third argument is not looked at.
    int setProperty(int id, int value, int) override
    {
        writes.append(QPair<int, int>(id, value));
        return 0;
    }
    int rangeMin = 0;
    int rangeMax = 0;
    int current = 0;
    // Property id and value of each write in call order; an empty list shows that nothing was
    // sent.
    QList<QPair<int, int>> writes;
};

// Looks the device up by uniqueId in the saved JSON and returns its uvc part. A file that cannot
// be opened and a device that is not listed both give an empty object, so the caller's comparison
// fails with a readable difference.
QJsonObject stateOf(const QString &path, const QString &uniqueId)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    for (const QJsonValue &d : QJsonDocument::fromJson(f.readAll()).object().value("devices").toArray()) {
        if (d.toObject().value("uniqueId").toString() == uniqueId)
            return d.toObject().value("uvc").toObject();
    }
    return QJsonObject();
}

} // namespace

// Needed for a std::function to be a test data column and to be read by QFETCH. It has to stand
// outside any namespace and before the first addColumn<CameraCall>.
Q_DECLARE_METATYPE(CameraCall)

class TestIfCamera : public QObject
{
    Q_OBJECT

    void resetWorld(const QByteArray &json)
    {
        // Instances go before the world does, so that none still serves a device of the old one.
        // The loop covers indexes 0 to 7; a test that takes a higher index has to extend it.
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        releaseUVCZirInstance(255);
        // A QVERIFY that fails here marks the test as failed but returns from this helper alone;
        // the calling test runs on.
        QVERIFY(SimWorld::instance()->resetFromJson(json));
    }
    // Looked up anew on each call because resetWorld() puts new devices in place; a pointer kept
    // from before a reset belongs to the old world.
    SimUvcFacet *defaultCamera() { return uvcOf(kMakerId); }

private slots:
    void init()
    {
        // An empty factory takes out the one a scripted test installed. That one returns a
        // captured pointer to an object of the earlier test, so it must be gone before an instance
        // is asked for again.
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
        SimWorld::instance()->setStateFile(QString());
        resetWorld(SimWorld::defaultWorldJson());
    }

    void defaultWorldIsAnOpt47()
    {
        UVCZirPtr master = getUVCZirInstance(255);
        QVERIFY(master);
        const UVCZirDeviceInfo info = master->getDeviceInfo();
        QCOMPARE(info.productId, int(CameraModels::productIdOf("OPT47")));
        QCOMPARE(info.name, QStringLiteral("OPT47"));
        QCOMPARE(info.deviceType, 0);
        QCOMPARE(info.uniqueId, QString::fromLatin1(kMakerId));
        QCOMPARE(info.serialNumber, QStringLiteral("4701000001"));
        QCOMPARE(SimWorld::instance()->devices().first()->vendorId(), CameraModels::kMakerVendorId);
        const QList<UVCZirDeviceInfo> list = master->getDeviceList();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().uniqueId, info.uniqueId);
        QCOMPARE(master->findVendorDevice(), 1);
        // A path that merely contains the camera's unique id is accepted with 1; one without a
        // known id gives 0.
        QCOMPARE(master->setDevice(QStringLiteral("/dev/x-") + info.uniqueId), 1);
        QCOMPARE(master->setDevice(QStringLiteral("nothing")), 0);
    }

    void ptzByteTable_data()
    {
        // Each row pairs a call with the complete list of writes expected from it, as
        // unit/selector:bytes in hex.
        QTest::addColumn<CameraCall>("call");
        QTest::addColumn<QString>("sent");
        // Taking the call as a CameraCall converts the lambda here, so the stored data has exactly
        // the type of its column.
        auto row = [](const char *name, CameraCall call, const char *sent) {
            QTest::newRow(name) << call << QString::fromLatin1(sent);
        };
        // Right and left differ in the first byte, 01 against ff, which is -1 as a signed byte. Up
        // and down differ the same way in the third byte, and the diagonals combine the two.
        row("panRight", [](IfCamera &c) { return c.panRight(0); }, "5/27:01010001");
        row("panLeft", [](IfCamera &c) { return c.panLeft(0); }, "5/27:ff010001");
        row("tiltUp", [](IfCamera &c) { return c.tiltUp(0); }, "5/27:00010101");
        row("tiltDown", [](IfCamera &c) { return c.tiltDown(0); }, "5/27:0001ff01");
        row("moveUpLeft", [](IfCamera &c) { return c.moveUpLeft(0); }, "5/27:ff010101");
        row("moveUpRight", [](IfCamera &c) { return c.moveUpRight(0); }, "5/27:01010101");
        row("moveDownLeft", [](IfCamera &c) { return c.moveDownLeft(0); }, "5/27:ff01ff01");
        row("moveDownRight", [](IfCamera &c) { return c.moveDownRight(0); }, "5/27:0101ff01");
        // Both stops send the same bytes, with zero in the first and third place, so stopping one
        // axis stops the other as well. The lambdas return 0 themselves, so for these rows the
        // bytes are the whole check.
        row("stopPan", [](IfCamera &c) { c.stopPan(0); return 0; }, "5/27:00010001");
        row("stopTilt", [](IfCamera &c) { c.stopTilt(0); return 0; }, "5/27:00010001");
        row("stopPan on the default camera", [](IfCamera &c) { c.stopPan(); return 0; }, "5/27:00010001");
        row("zoomIn", [](IfCamera &c) { return c.zoomIn(0); }, "5/28:010001");
        row("zoomOut", [](IfCamera &c) { return c.zoomOut(0); }, "5/28:ff0001");
        row("stopZoom", [](IfCamera &c) { c.stopZoom(0); return 0; }, "5/28:000001");
        row("preset store 3", [](IfCamera &c) { return c.setPreset(3, 0, 0); }, "5/18:000300");
        row("preset recall 3", [](IfCamera &c) { return c.setPreset(3, 1, 0); }, "5/18:010300");
        // 300 is 0x012c and goes out low byte first, as 2c 01. The 02 before it is the second
        // argument of setPreset(), as 00 and 01 are in the rows above.
        row("preset clear 300", [](IfCamera &c) { return c.setPreset(300, 2, 0); }, "5/18:022c01");
        // Four 32-bit values, low byte first: 1 is 01000000, -1 is ffffffff, 256 is 00010000 and 0
        // is 00000000.
        row("PTZ ratio", [](IfCamera &c) { return c.setPTZRatio(1, -1, 256, 0, 0); },
            "9/5:01000000ffffffff0001000000000000");
        row("control value", [](IfCamera &c) { return c.setControlValue(9, 42, 0); }, "1/11:2a000000");
    }
    void ptzByteTable()
    {
        QFETCH(CameraCall, call);
        QFETCH(QString, sent);
        IfCamera camera;
        // Cleared after the camera object is made, so that the log holds the requests of the call
        // alone.
        defaultCamera()->clearRequests();
        QCOMPARE(call(camera), 0);
        QCOMPARE(sets(defaultCamera()->requests()), sent);
    }

    void presetsStoreRecallAndClear()
    {
        IfCamera camera;
        QCOMPARE(camera.setPTZValue(40, 15, 20, 0), 0);
        QCOMPARE(camera.setPreset(7, 0, 0), 0);
        // The camera has to leave the stored position first; otherwise a recall that does nothing
        // would pass too.
        QCOMPARE(camera.setPTZValue(-100, -10, 0, 0), 0);
        QCOMPARE(camera.setPreset(7, 1, 0), 0);
        int pan = 0, tilt = 0, zoom = 0;
        QCOMPARE(camera.getPTZValue(&pan, &tilt, &zoom, 0), 0);
        QCOMPARE(QList<int>({pan, tilt, zoom}), QList<int>({40, 15, 20}));
        QCOMPARE(camera.setPreset(7, 2, 0), 0);
        QVERIFY(!defaultCamera()->presets().contains(7));
    }

    void absolutePtz()
    {
        IfCamera camera;
        int v[6] = {};
        QCOMPARE(camera.getPTZRange(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0);
        // Each axis reports its upper end before its lower one: pan 169 and -169, tilt 90 and -30,
        // zoom 100 and 0.
        QCOMPARE(QList<int>({v[0], v[1], v[2], v[3], v[4], v[5]}), QList<int>({169, -169, 90, -30, 100, 0}));
        defaultCamera()->setValue("pan", 30);
        defaultCamera()->setValue("tilt", 10);
        // 0xFFFF keeps pan and tilt where they are (the tilt argument is ignored).
        QCOMPARE(camera.setPTZValue(0xFFFF, 100, 5, 0), 0);
        int pan = 0, tilt = 0, zoom = 0;
        QCOMPARE(camera.getPTZValue(&pan, &tilt, &zoom, 0), 0);
        // Pan 30 and tilt 10 are the values put on the device above; the 100 passed as tilt left
        // no trace, while zoom took its 5.
        QCOMPARE(QList<int>({pan, tilt, zoom}), QList<int>({30, 10, 5}));
        // An empty pan range has no angle: the read fails, outputs stay.
        resetWorld(R"([{"vendorId":"0x34a1","productId":"0x0102","locationId":"0x14100000",
            "uvc":{"profile":"maker","values":{"pan":{"min":0,"max":0}}}}])");
        // The marker 111 lies outside what the calls above returned, so an output that was written
        // would show. The same IfCamera serves the new world, since it is not tied to the device
        // it first reached.
        pan = tilt = zoom = 111;
        QCOMPARE(camera.getPTZValue(&pan, &tilt, &zoom, 0), -1);
        QCOMPARE(pan, 111);
    }

    void allThreeWritesGoOutWhenOneFails()
    {
        // The Pro3 table keeps pan and tilt on their own selectors.
        resetWorld(R"([{"vendorId":"0x34a1","productId":"0x0117","locationId":"0x14200000",
            "uvc":{"profile":"pro3"}}])");
        IfCamera camera;
        SimUvcFacet *uvc = uvcOf(kPro3Id);
        // The fields are unit, selector, request code and number of failures: here the next
        // SET_CUR (0x01) on selector 15 of unit 1 fails once.
        uvc->injectFailure({1, 15, 0x01, 1});
        uvc->clearRequests();
        // The result is -1 although two of the three writes arrived, so a failed call can still
        // have moved the camera.
        QCOMPARE(camera.setPTZValue(10, 20, 30, 0), -1);
        // The tilt write went out and failed; pan and zoom were written all the same.
        QCOMPARE(sets(uvc->requests()), QStringLiteral("1/14:0a000000;1/15:;1/11:1e000000"));
        // Pan and zoom hold the new values, 10 and 30, while tilt keeps its 0 instead of the 20
        // asked for.
        QCOMPARE(uvc->value("pan"), 10);
        QCOMPARE(uvc->value("tilt"), 0);
        QCOMPARE(uvc->value("zoom"), 30);
    }

    // The rows fit min + step * (max - min + 1) / 9 - 1 in whole numbers, clamped to the range.
    // Steps run from 0 to 9, and the division rounds down before the 1 is taken off.
    void brightnessSteps_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("written");
        // 1 * 256 / 9 is 28, less 1 is 27.
        QTest::newRow("0..255 step 1") << 0 << 255 << 1 << 27;
        QTest::newRow("0..255 step 9") << 0 << 255 << 9 << 255;
        // 5 * 256 / 9 is 142, less 1 is 141.
        QTest::newRow("0..255 step 5") << 0 << 255 << 5 << 141;
        // The sum gives -1, just below the range, which is why step 0 depends on the clamp.
        QTest::newRow("0..255 step 0 clamps to min") << 0 << 255 << 0 << 0;
        QTest::newRow("0..255 step 12 clamps to max") << 0 << 255 << 12 << 255;
        // A range that does not start at 0: 1 + 4 * 9 / 9 - 1 is 4.
        QTest::newRow("1..9 step 4") << 1 << 9 << 4 << 4;
        // 10 + 3 * 91 / 9 - 1 is 10 + 30 - 1, so 39.
        QTest::newRow("10..100 step 3") << 10 << 100 << 3 << 39;
    }
    void brightnessSteps()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, step);
        QFETCH(int, written);
        // The first arg() fills both places marked %1, so the default equals the minimum; the
        // second fills %2.
        resetWorld(QStringLiteral(R"([{"vendorId":"0x34a1","productId":"0x0102","locationId":"0x14100000",
            "uvc":{"profile":"maker","values":{"brightness":{"min":%1,"max":%2,"def":%1}}}}])")
                       .arg(min)
                       .arg(max)
                       .toUtf8());
        IfCamera camera;
        QCOMPARE(camera.setBrightness(step), 0);
        QCOMPARE(defaultCamera()->value("brightness"), written);
    }

    // The way back fits (value - min + 1) * 9 / (max - min + 1), rounded down, over 0..255. For
    // 128 that is 129 * 9 / 256, or 4.
    void brightnessReads_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("step");
        QTest::newRow("255") << 255 << 9;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("128") << 128 << 4;
        // 28 * 9 / 256 is just under 1 and rounds to 0, while 28 below gives 1. So the 27 that
        // step 1 writes reads back as step 0.
        QTest::newRow("27") << 27 << 0;
        QTest::newRow("28") << 28 << 1;
    }
    void brightnessReads()
    {
        QFETCH(int, value);
        QFETCH(int, step);
        IfCamera camera;
        defaultCamera()->setValue("brightness", value);
        int got = -1;
        QCOMPARE(camera.getBrightness(&got), 0);
        QCOMPARE(got, step);
    }

    // With max - min + 1 at zero or below there is no scale. Writing then counts as done with
    // result 0 and sends nothing, while reading fails and leaves the output alone.
    void brightnessOnAnEmptyRangeWritesNothing()
    {
        auto *scripted = new ScriptedZir;
        scripted->rangeMin = 1;
        scripted->rangeMax = -1;
        UVCZirRegistry::setCameraFactory([scripted](int index) -> UVCZir * { return index == 255 ? scripted : nullptr; });
        // Drops an instance made earlier, so that the next request for 255 goes through the new
        // factory.
        releaseUVCZirInstance(255);
        IfCamera camera;
        QCOMPARE(camera.setBrightness(5), 0);
        QVERIFY(scripted->writes.isEmpty());
        scripted->rangeMax = 0;  // span of zero
        QCOMPARE(camera.setBrightness(5), 0);
        QVERIFY(scripted->writes.isEmpty());
        int step = 42;
        QCOMPARE(camera.getBrightness(&step), -1);
        QCOMPARE(step, 42);
        releaseUVCZirInstance(255);
    }

    // Ranges a camera (or something posing as one) may report: the sums
    // must not overflow, the results stay inside the range.
    void brightnessOverTheWidestRanges_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("readStep");
        QTest::addColumn<int>("writeStep");
        QTest::addColumn<int>("written");
        const int lowest = std::numeric_limits<int>::min();
        const int highest = std::numeric_limits<int>::max();
        // The top reads as 9, and step 9 writes 9 * 2^31 / 9 - 1, which is the maximum again. The
        // count of values, 2^31, no longer fits an int.
        QTest::newRow("0..max, at the top") << 0 << highest << highest << 9 << 9 << highest;
        // Step 0 comes out one below the lowest int, so the clamp has to happen before the result
        // is narrowed to int.
        QTest::newRow("whole int range, at the bottom") << lowest << highest << lowest << 0 << 0 << lowest;
        // (2^31 + 1) * 9 / 2^32 is about 4.5 and reads as 4. Step 12 is past the end and clamps to
        // the maximum.
        QTest::newRow("whole int range, in the middle") << lowest << highest << 0 << 4 << 12 << highest;
    }
    void brightnessOverTheWidestRanges()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, current);
        QFETCH(int, readStep);
        QFETCH(int, writeStep);
        QFETCH(int, written);
        auto *scripted = new ScriptedZir;
        scripted->rangeMin = min;
        scripted->rangeMax = max;
        scripted->current = current;
        UVCZirRegistry::setCameraFactory([scripted](int index) -> UVCZir * { return index == 255 ? scripted : nullptr; });
        releaseUVCZirInstance(255);
        IfCamera camera;
        int step = -1;
        QCOMPARE(camera.getBrightness(&step), 0);
        QCOMPARE(step, readStep);
        QCOMPARE(camera.setBrightness(writeStep), 0);
        // Checked before first() is called, which needs a list that is not empty.
        QCOMPARE(scripted->writes.size(), 1);
        QCOMPARE(scripted->writes.first().second, written);
        releaseUVCZirInstance(255);
    }

    // Saturation is not scaled to its range: the value itself is the step, held within 1..9. So 2
    // stays 2, 64 becomes 9 and 0 becomes 1, although the range is 0..100.
    void saturationReadsClamp_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("read");
        QTest::newRow("64") << 64 << 9;
        QTest::newRow("10") << 10 << 9;
        QTest::newRow("9") << 9 << 9;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("0") << 0 << 1;
    }
    void saturationReadsClamp()
    {
        QFETCH(int, value);
        QFETCH(int, read);
        resetWorld(R"([{"vendorId":"0x34a1","productId":"0x0102","locationId":"0x14100000",
            "uvc":{"profile":"maker","values":{"saturation":{"min":0,"max":100,"def":50}}}}])");
        IfCamera camera;
        defaultCamera()->setValue("saturation", value);
        int got = -1;
        QCOMPARE(camera.getSaturation(&got), 0);
        QCOMPARE(got, read);
    }

    void backlightLevels()
    {
        IfCamera camera;
        int level = -1;
        QCOMPARE(camera.getBacklightLevel(&level, 0), 0);  // range 0..2
        QCOMPARE(level, 1);
        resetWorld(R"([{"vendorId":"0x34a1","productId":"0x0102","locationId":"0x14100000",
            "uvc":{"profile":"maker","values":{"backlightCompensation":{"min":0,"max":1,"def":1}}}}])");
        // With a range of 0..1 getBacklightLevel() fails and keeps the 33, whereas
        // getBacklightIfSupported() reads the same control and returns its value.
        level = 33;
        QCOMPARE(camera.getBacklightLevel(&level, 0), -1);
        QCOMPARE(level, 33);
        QCOMPARE(camera.getBacklightIfSupported(&level), 0);
        QCOMPARE(level, 1);
        QCOMPARE(camera.setBacklightCompensation(0, 0), 0);
        QCOMPARE(defaultCamera()->value("backlightCompensation"), 0);
    }

    void rangeReadGatesTheWrite()
    {
        IfCamera camera;
        SimUvcFacet *uvc = defaultCamera();
        // 0x82 is GET_MIN in the UVC standard, so the range read before the write fails, once. The
        // first setSharpness() must then send nothing, and the second goes through.
        uvc->injectFailure({2, 8, 0x82, 1});
        uvc->clearRequests();
        QCOMPARE(camera.setSharpness(3), -1);
        QVERIFY(sets(uvc->requests()).isEmpty());
        QCOMPARE(camera.setSharpness(3), 0);
        QCOMPARE(uvc->value("sharpness"), 3);
        // Auto white balance takes the white-balance range and sends the low byte.
        uvc->clearRequests();
        QCOMPARE(camera.setAutoWhiteBalance(0x100), 0);
        // The first request reads the minimum of selector 0x0a on unit 2, yet the write goes to
        // selector 11. The low byte of 0x100 is 0, hence the four zero bytes.
        QCOMPARE(layout(uvc->requests()).section(';', 0, 0), QStringLiteral("a1 82 0a00 0200 4"));
        QCOMPARE(sets(uvc->requests()), QStringLiteral("2/11:00000000"));
        int focus = -1, lo = -1, hi = -1;
        QCOMPARE(camera.getFocusWithRange(&focus, &lo, &hi), 0);
        QCOMPARE(QList<int>({focus, lo, hi}), QList<int>({0, 0, 1023}));
        int plf = -1;
        QCOMPARE(camera.setPowerLineFrequency(2), 0);
        QCOMPARE(camera.getPowerLineFrequency(&plf), 0);
        QCOMPARE(plf, 2);
    }

    void trackingReads()
    {
        IfCamera camera;
        int level = -1, state = -1;
        QCOMPARE(camera.getTrackingSensitivity(&level, 0), 0);
        QCOMPARE(level, 2);
        QCOMPARE(camera.getPTZState(&state, 0), 0);
        QCOMPARE(state, 0);
        // Fails one GET_CUR (0x81) on selector 7 of unit 9; the caller's 5 must survive it.
        defaultCamera()->injectFailure({9, 7, 0x81, 1});
        level = 5;
        QCOMPARE(camera.getTrackingSensitivity(&level, 0), -1);
        QCOMPARE(level, 5);
    }

    void disconnectedCameraSendsNoRequest()
    {
        IfCamera camera;
        SimUvcFacet *uvc = defaultCamera();
        // The camera objects let the detached device go; the test keeps it to read its log.
        const SimDevicePtr keep = SimWorld::instance()->deviceByUniqueId(kMakerId);
        QVERIFY(SimWorld::instance()->detach(kMakerId));
        uvc->clearRequests();
        int v = 9;
        // Index 255 still has its camera object after the detach, so these calls fail inside it,
        // not for want of an instance.
        QCOMPARE(camera.panRight(255), -1);
        QCOMPARE(camera.setPreset(1, 0, 255), -1);
        QCOMPARE(camera.getPTZValue(&v, &v, &v, 255), -1);
        QCOMPARE(camera.setPTZValue(1, 1, 1, 255), -1);
        QCOMPARE(camera.getBrightness(&v), -1);
        QCOMPARE(camera.setSharpness(1), -1);
        // There is no result to check here; the empty request log at the end covers it.
        camera.stopZoom();
        QCOMPARE(v, 9);
        QCOMPARE(camera.panRight(0), -1);  // no camera at index 0 any more
        QVERIFY(uvc->requests().isEmpty());
    }

    void cameraMovesAndTheStateFileShowsIt()
    {
        const QString statePath = TestEnv::home() + "/sim-state.json";
        // The file is read back right after the calls below without an explicit save, so the
        // simulation has to write it as its state changes.
        SimWorld::instance()->setStateFile(statePath);
        IfCamera camera;
        QCOMPARE(camera.panRight(0), 0);
        SimWorld::instance()->advanceTime(1000);  // 10 steps of 2
        camera.stopPan(0);
        QCOMPARE(camera.tiltUp(0), 0);
        // Five steps of 2 make the tilt 10; the zoom below moves by 1 a step, so 300 gives 3.
        SimWorld::instance()->advanceTime(500);
        camera.stopTilt(0);
        QCOMPARE(camera.zoomIn(0), 0);
        SimWorld::instance()->advanceTime(300);
        camera.stopZoom(0);
        SimWorld::instance()->advanceTime(1000);  // stopped: nothing moves any more
        QJsonObject uvc = stateOf(statePath, kMakerId);
        QCOMPARE(uvc.value("position").toObject(), QJsonObject({{"pan", 20}, {"tilt", 10}, {"zoom", 3}}));
        QCOMPARE(uvc.value("motion").toObject(), QJsonObject({{"pan", 0}, {"tilt", 0}, {"zoom", 0}}));

        QCOMPARE(camera.setPreset(4, 0, 0), 0);
        // Moving on after the store shows that preset 4 keeps 20, 10, 3 while the position
        // changes.
        QCOMPARE(camera.setPTZValue(-50, 45, 60, 0), 0);
        uvc = stateOf(statePath, kMakerId);
        QCOMPARE(uvc.value("position").toObject(), QJsonObject({{"pan", -50}, {"tilt", 45}, {"zoom", 60}}));
        QCOMPARE(uvc.value("presets").toObject().value("4").toObject(),
                 QJsonObject({{"pan", 20}, {"tilt", 10}, {"zoom", 3}}));
        int pan = 0, tilt = 0, zoom = 0;
        // Index 255 reads the camera that was moved through index 0.
        QCOMPARE(camera.getPTZValue(&pan, &tilt, &zoom, 255), 0);
        QCOMPARE(QList<int>({pan, tilt, zoom}), QList<int>({-50, 45, 60}));
    }
};

ORBICON_TEST_MAIN(TestIfCamera)
#include "tst_ifcamera.moc"
