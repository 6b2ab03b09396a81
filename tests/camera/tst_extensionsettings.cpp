/*
 * Checks that IfCamera settings reach the right extension unit and selector with the right bytes,
 * on the camera they address, and that reads turn device bytes back into the right value. Each
 * test starts from a world of two OPT47 cameras, and several build it again with controls of
 * another length. A test seeds a control through store or calls a setter, then compares the
 * result, the stored bytes or the simulated device's request log. Seeding must not stay in that
 * log, or the comparison would count it.
 */
#include "TestMain.h"

#include "CommandWorld.h"
#include "SimCameraFixture.h"

#include "IfCamera.h"

#include <QSignalSpy>

#include <functional>

using namespace CommandWorld;

namespace {

// One setting operation: writes take the value, reads give it in *out.
using SettingCall = std::function<int(IfCamera &, int value, int *out)>;

// Two OPT47 cameras: index 255 and 0 drive the first, index 1 the second.
QByteArray twoCameras(const QByteArray &firstExtra = "", const QByteArray &secondExtra = "")
{
    return world({camera("0x0102", "0x14100000", "ZS47A0000001", firstExtra),
                  camera("0x0102", "0x14200000", "ZS47A0000002", secondExtra)});
}

// Extension units of an OPT47 by kind (its units are numbered from 1).
int unitOfKind(int kind)
{
    // Kinds 6 and 7 share unit 7. Kind 10, used by the professional-line row, has no case and
    // takes the default, unit 8.
    switch (kind) {
    case 1: return 5;
    case 2: return 6;
    case 6:
    case 7: return 7;
    case 8: return 9;
    case 9: return 12;
    default: return 8;
    }
}

// Seeds a control with a SET_CUR request as a host would send it. Selector and unit go in the high
// bytes of wValue and wIndex, so selector 13 of unit 5 is 0x0d00 and 0x0500. The log is cleared
// afterwards so that tests see just the requests of the call under test. A failing QVERIFY leaves
// this helper only: the test is marked failed, but the caller runs on.
void store(SimUvcFacet *uvc, int unit, int selector, const QByteArray &bytes)
{
    QByteArray data = bytes;
    QVERIFY(uvc->handleRequest(0x21, 0x01, quint16(selector << 8), quint16(unit << 8), quint16(bytes.size()), data));
    uvc->clearRequests();
}

// Builds the expected log text of one GET_CUR read: selector 13 of unit 5 with 2 bytes gives "a1
// 81 0d00 0500 2".
QString getLayout(int unit, int selector, int length)
{
    return QStringLiteral("a1 81 %1 %2 %3")
        .arg(selector << 8, 4, 16, QLatin1Char('0'))
        .arg(unit << 8, 4, 16, QLatin1Char('0'))
        .arg(length);
}

} // namespace

// QFETCH and addColumn need SettingCall as a metatype, and the macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(SettingCall)

class TestExtensionSettings : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        SimWorld::instance()->setStateFile(QString());
        QVERIFY(reset(twoCameras(), Road::BackEnd));
    }
    void cleanupTestCase()
    {
        releaseAll();
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
    }

    // One row per setting and direction: kind, selector and length as the
    // camera receives them, on the camera the operation addresses.
    void settingTable_data()
    {
        QTest::addColumn<SettingCall>("call");
        QTest::addColumn<bool>("isRead");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("camera");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("value");
        // The argument order follows the data: a read has the device bytes first and then the
        // value expected from them, a write has the value first and then the bytes expected from
        // it.
        auto read = [](const char *name, SettingCall call, int kind, int sel, int len, int cam, const char *hex, int value) {
            QTest::newRow(name) << call << true << kind << sel << len << cam << QByteArray::fromHex(hex) << value;
        };
        auto write = [](const char *name, SettingCall call, int kind, int sel, int len, int cam, int value, const char *hex) {
            QTest::newRow(name) << call << false << kind << sel << len << cam << QByteArray::fromHex(hex) << value;
        };
// These are lambdas because a member pointer would lose the default arguments. R1 and W1 leave the
// camera index out, and their rows expect 255, the first camera; RI and WI pass index 1, the
// second. Reads ignore the value and writes ignore the out pointer.
#define R1(fn) [](IfCamera &c, int, int *o) { return c.fn(o); }
#define RI(fn) [](IfCamera &c, int, int *o) { return c.fn(o, 1); }
#define W1(fn) [](IfCamera &c, int v, int *) { return c.fn(v); }
#define WI(fn) [](IfCamera &c, int v, int *) { return c.fn(v, 1); }
        // Multi-byte values are little-endian: 03 01 reads as 0x0103, and 0x0205 goes out as 05
        // 02.
        read("white-balance preset read", R1(getWhiteBalanceMode), 1, 13, 2, 255, "0301", 0x0103);
        write("white-balance preset write", W1(setWhiteBalanceMode), 1, 13, 2, 255, 0x0205, "0502");
        // Both gains share one 4-byte control, blue in the low half and red in the high half: 34
        // 12 78 56 is blue 0x1234 and red 0x5678. The write below takes the index first, then red,
        // then blue, and ignores the value column.
        read("red gain", RI(getWhiteBalanceRGain), 2, 7, 4, 1, "34127856", 0x5678);
        read("blue gain", RI(getWhiteBalanceBGain), 2, 7, 4, 1, "34127856", 0x1234);
        write("both gains", [](IfCamera &c, int, int *) { return c.setWhiteBalanceGains(1, 0x5678, 0x1234); }, 2, 7, 4, 1,
              0, "34127856");
        // The result is the first of two 32-bit words, read as signed: fe ff ff ff is -2, and the
        // 7 behind it has to stay out of the value.
        read("professional-line status", RI(getKespaIsue1), 10, 14, 8, 1, "feffffff07000000", -2);
        read("noise filter read", R1(getNoiseFilter), 1, 14, 1, 255, "02", 2);
        write("noise filter write", W1(setNoiseFilter), 1, 14, 1, 255, 0x1ff, "ff");
        read("aspect ratio read", R1(getAspectRatio), 1, 17, 1, 255, "01", 1);
        write("aspect ratio write", W1(setAspectRatio), 1, 17, 1, 255, 1, "01");
        read("flip read", RI(getFlip), 1, 15, 1, 1, "01", 1);
        write("flip write", W1(setFlip), 1, 15, 1, 255, 1, "01");
        read("mirror read", RI(getMirror), 1, 16, 1, 1, "01", 1);
        write("mirror write", W1(setMirror), 1, 16, 1, 255, 1, "01");
        read("camera address read", R1(getCameraAddress), 1, 22, 1, 255, "07", 7);
        write("camera address write", W1(setCameraAddress), 1, 22, 1, 255, 3, "03");
        read("RS-485 read", R1(getRs485), 1, 24, 1, 255, "01", 1);
        write("RS-485 write", W1(setRs485), 1, 24, 1, 255, 1, "01");
        read("control protocol read", R1(getControlProtocol), 1, 21, 1, 255, "02", 2);
        write("control protocol write", W1(setControlProtocol), 1, 21, 1, 255, 2, "02");
        read("VISCA over IP read", R1(getViscaOverIp), 1, 30, 1, 255, "01", 1);
        write("VISCA over IP write", W1(setViscaOverIp), 1, 30, 1, 255, 1, "01");
        read("baud rate read", R1(getBaudRate), 1, 23, 1, 255, "04", 4);
        write("baud rate write", W1(setBaudRate), 1, 23, 1, 255, 4, "04");
        read("H.264 mode read", R1(getH264Mode), 1, 29, 1, 255, "00", 0);
        write("H.264 mode write", W1(setH264Mode), 1, 29, 1, 255, 1, "01");
        read("camera select read", R1(getCameraSelect), 1, 25, 1, 255, "02", 2);
        write("camera select write", W1(setCameraSelect), 1, 25, 1, 255, 2, "02");
        // isVideoUsed returns the state itself, so the lambda puts it into out and reports 0. The
        // second row stores the non-zero bytes 02 01 and expects 0, so a plain test for non-zero
        // would not do.
        read("video in use", [](IfCamera &c, int, int *o) { *o = c.isVideoUsed(1); return 0; }, 1, 11, 2, 1, "0300", 1);
        read("video not in use", [](IfCamera &c, int, int *o) { *o = c.isVideoUsed(1); return 0; }, 1, 11, 2, 1, "0201", 0);
        read("field of view read", R1(getFov), 6, 10, 1, 255, "02", 2);
        write("field of view write", W1(setFov), 6, 10, 1, 255, 2, "02");
        read("remote access read", R1(getRemoteAccess), 6, 12, 1, 255, "01", 1);
        write("remote access write", W1(setRemoteAccess), 6, 12, 1, 255, 1, "01");
        read("smart framing read", R1(getSmartFrame), 6, 6, 1, 255, "01", 1);
        write("smart framing write", WI(setSmartFrame), 6, 6, 1, 1, 1, "01");
        read("auto framing read", RI(getAutoFrame), 6, 9, 1, 1, "02", 2);
        write("auto framing write", W1(setAutoFrame), 6, 9, 1, 255, 2, "02");
        read("framing position read", R1(getAutoFramePosition), 6, 14, 1, 255, "03", 3);
        write("framing position write", W1(setAutoFramePosition), 6, 14, 1, 255, 3, "03");
        read("frame tracking speed read", RI(getFrameTrackingSpeed), 6, 15, 1, 1, "02", 2);
        write("frame tracking speed write", W1(setFrameTrackingSpeed), 6, 15, 1, 255, 2, "02");
        read("USB transfer mode read", R1(getUsbDataTransferMode), 6, 2, 1, 255, "01", 1);
        write("USB transfer mode write", W1(setUsbDataTransferMode), 6, 2, 1, 255, 1, "01");
        read("USB audio capability", R1(getUsbAudioCapability), 6, 4, 1, 255, "01", 1);
        read("USB audio read", R1(getUsbAudio), 6, 5, 1, 255, "01", 1);
        write("USB audio write", W1(setUsbAudio), 6, 5, 1, 255, 1, "01");
        read("people count", RI(getPeopleCount), 6, 7, 1, 1, "05", 5);
        read("meeting interval", RI(getMeetingInterval), 6, 8, 4, 1, "10270000", 10000);
        read("noise reduction read", R1(getNoiseReduction), 7, 3, 1, 255, "02", 2);
        write("noise reduction write", W1(setNoiseReduction), 7, 3, 1, 255, 2, "02");
        read("on-screen menu read", R1(getOnScreenMenu), 2, 20, 1, 255, "01", 1);
        write("on-screen menu write", W1(setOnScreenMenu), 2, 20, 1, 255, 1, "01");
        read("auto-focus mode read", R1(getAutoFocusMode), 2, 16, 1, 255, "01", 1);
        write("auto-focus mode write", W1(setAutoFocusMode), 2, 16, 1, 255, 1, "01");
        read("remote-control type read", R1(getRemoteControlType), 2, 21, 1, 255, "02", 2);
        write("remote-control type write", W1(setRemoteControlType), 2, 21, 1, 255, 2, "02");
        read("audio enable read", R1(getAudioEnable), 2, 23, 1, 255, "00", 0);
        write("audio enable write", W1(setAudioEnable), 2, 23, 1, 255, 1, "01");
        read("audio select read", R1(getAudioSelect), 2, 24, 1, 255, "01", 1);
        write("audio select write", W1(setAudioSelect), 2, 24, 1, 255, 1, "01");
        read("home position read", RI(getHomePosition), 2, 25, 1, 1, "0a", 10);
        write("home position write", WI(setHomePosition), 2, 25, 1, 1, 11, "0b");
        // The sleep timers use list positions on the IfCamera side and durations on the device
        // side. 58 02 is 600 seconds and reads as position 3; position 2 is written as 2c 01, 300
        // seconds.
        read("sleep timer read", R1(getWallPowerSleepTime), 2, 26, 4, 255, "58020000", 3);
        write("sleep timer write", W1(setWallPowerSleepTime), 2, 26, 4, 255, 2, "2c010000");
        // The same selector with a length of 1 holds minutes: 0a is 10 minutes, position 2, and
        // position 3 goes out as hex 14, 20 minutes.
        read("sleep timer minutes read", R1(getWallPowerSleepMinutes), 2, 26, 1, 255, "0a", 2);
        write("sleep timer minutes write", W1(setWallPowerSleepMinutes), 2, 26, 1, 255, 3, "14");
        read("sleep position read", RI(getSleepPosition), 2, 27, 1, 1, "09", 9);
        write("sleep position write", WI(setSleepPosition), 2, 27, 1, 1, 9, "09");
        read("phone-in jack read", R1(getPhoneInJack), 2, 28, 1, 255, "01", 1);
        write("phone-in jack write", W1(setPhoneInJack), 2, 28, 1, 255, 1, "01");
        read("fast zoom tracking read", R1(getFastZoomTracking), 2, 29, 1, 255, "01", 1);
        write("fast zoom tracking write", W1(setFastZoomTracking), 2, 29, 1, 255, 1, "01");
        // The second form has its own order on selector 30: 10 seconds is position 4 here, and
        // position 1 is 300 seconds.
        read("sleep timer 2 read", R1(getWallPowerSleepTime2), 2, 30, 4, 255, "0a000000", 4);
        write("sleep timer 2 write", W1(setWallPowerSleepTime2), 2, 30, 4, 255, 1, "2c010000");
#undef R1
#undef RI
#undef W1
#undef WI
    }
    void settingTable()
    {
        QFETCH(SettingCall, call);
        QFETCH(bool, isRead);
        QFETCH(int, kind);
        QFETCH(int, selector);
        QFETCH(int, length);
        QFETCH(int, camera);
        QFETCH(QByteArray, bytes);
        QFETCH(int, value);
        const int unit = unitOfKind(kind);
        // Cameras whose control has the row's length (one selector serves
        // two lengths on different camera generations).
        const QByteArray control = QStringLiteral(R"(,"controls":[{"unit":%1,"selector":%2,"length":%3}])")
                                       .arg(unit).arg(selector).arg(length).toLatin1();
        QVERIFY(reset(twoCameras(control, control), Road::BackEnd));
        SimUvcFacet *target = uvc(camera == 255 ? 0 : 1);
        SimUvcFacet *other = uvc(camera == 255 ? 1 : 0);
        IfCamera cam;
        if (isRead) {
            store(target, unit, selector, bytes);
            // The other camera holds something else: a read from the wrong one shows.
            store(other, unit, selector, QByteArray(length, char(0x5A)));
            // No row expects -12345, so a getter that returns 0 without filling out still fails.
            int out = -12345;
            QCOMPARE(call(cam, 0, &out), 0);
            QCOMPARE(out, value);
            QCOMPARE(SimCameraFixture::layout(target->requests()), getLayout(unit, selector, length));
        } else {
            target->clearRequests();
            QCOMPARE(call(cam, value, nullptr), 0);
            // The expected text is unit/selector:hex, such as 5/13:0502 for the white-balance
            // preset. The stored bytes are compared as well, to show that the device took the
            // write.
            QCOMPARE(SimCameraFixture::sets(target->requests()),
                     QStringLiteral("%1/%2:%3").arg(unit).arg(selector).arg(QString::fromLatin1(bytes.toHex())));
            QCOMPARE(target->controlBytes(unit, selector), bytes);
        }
        QVERIFY(other->requests().isEmpty());
    }

    void sleepTimerMappings_data()
    {
        QTest::addColumn<int>("form");   // 0 seconds, 1 minutes, 2 second form
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("readBack");
        // The loop runs past both ends of the lists, and the arrays are indexed by i + 1, so entry
        // 0 belongs to -1. For i = 4 that gives 1200 seconds, 0 minutes and, in the second form,
        // 10 seconds. Positions outside a list are stored as 0 and read back as 0; the minutes
        // list ends at 3, the others at 4.
        for (int i = -1; i <= 5; ++i) {
            const int secs[] = {0, 0, 10, 300, 600, 1200, 0};
            const int mins[] = {0, 0, 5, 10, 20, 0, 0};
            const int secs2[] = {0, 0, 300, 600, 1200, 10, 0};
            const int back = (i >= 1 && i <= 4) ? i : 0;
            QTest::addRow("seconds %d", i) << 0 << i << secs[i + 1] << back;
            QTest::addRow("minutes %d", i) << 1 << i << mins[i + 1] << ((i >= 1 && i <= 3) ? i : 0);
            QTest::addRow("second form %d", i) << 2 << i << secs2[i + 1] << back;
        }
        // An index of -100 lies outside the loop's range and tells the test to store the duration
        // directly, since no position stands for it. A duration that is in no list reads as 0.
        QTest::newRow("seconds 1800 reads 0") << 0 << -100 << 1800 << 0;
        QTest::newRow("minutes 30 reads 0") << 1 << -100 << 30 << 0;
    }
    void sleepTimerMappings()
    {
        QFETCH(int, form);
        QFETCH(int, index);
        QFETCH(int, stored);
        QFETCH(int, readBack);
        const int selector = form == 2 ? 30 : 26;
        const int length = form == 1 ? 1 : 4;
        const QByteArray control = QStringLiteral(R"(,"controls":[{"unit":6,"selector":%1,"length":%2}])")
                                       .arg(selector).arg(length).toLatin1();
        QVERIFY(reset(twoCameras(control), Road::BackEnd));
        IfCamera cam;
        SimUvcFacet *u = uvc(0);
        if (index == -100) {
            store(u, 6, selector, SimCameraFixture::le32(stored).left(length));
        } else {
            const int r = form == 0 ? cam.setWallPowerSleepTime(index)
                        : form == 1 ? cam.setWallPowerSleepMinutes(index) : cam.setWallPowerSleepTime2(index);
            QCOMPARE(r, 0);
            QCOMPARE(u->controlBytes(6, selector), SimCameraFixture::le32(stored).left(length));
        }
        int got = -1;
        const int r = form == 0 ? cam.getWallPowerSleepTime(&got)
                    : form == 1 ? cam.getWallPowerSleepMinutes(&got) : cam.getWallPowerSleepTime2(&got);
        QCOMPARE(r, 0);
        QCOMPARE(got, readBack);
    }

    void positionsByModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("selector");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("readBack");
        // On a TX35+ home 0, 1 and 2 are stored as 11, 10 and 0. A 7, outside that list, is stored
        // as 0xFF, which reads back as 0.
        QTest::newRow("TX35+ home 0") << "TX35+" << 25 << "0" << 11 << 0;
        QTest::newRow("TX35+ home 1") << "TX35+" << 25 << "1" << 10 << 1;
        QTest::newRow("TX35+ home 2") << "TX35+" << 25 << "2" << 0 << 2;
        QTest::newRow("TX35+ home 7") << "TX35+" << 25 << "7" << 0xFF << 0;
        QTest::newRow("opt53 in lower case maps") << "opt53" << 25 << "1" << 10 << 1;
        QTest::newRow("TX38 home 1") << "TX38" << 25 << "1" << 10 << 1;
        QTest::newRow("OPT47 home unchanged") << "OPT47" << 25 << "1" << 1 << 1;
        QTest::newRow("home text that is no number") << "TX35+" << 25 << "x" << 11 << 0;
        // Sleep positions have their own mapping: on an OPT49, 0 is stored as 10 and 1 as 9.
        // OPT49HI begins with the same letters but stores the number unchanged, so a prefix match
        // would be wrong.
        QTest::newRow("OPT49HI sleep 1") << "OPT49HI" << 27 << "1" << 1 << 1;
        QTest::newRow("OPT49 sleep 1") << "OPT49" << 27 << "1" << 9 << 1;
        QTest::newRow("OPT49 sleep 0") << "OPT49" << 27 << "0" << 10 << 0;
        QTest::newRow("OPT49 sleep 5") << "OPT49" << 27 << "5" << 0xFF << 0;
        QTest::newRow("OPT47 sleep unchanged") << "OPT47" << 27 << "5" << 5 << 5;
    }
    void positionsByModel()
    {
        QFETCH(QString, model);
        QFETCH(int, selector);
        QFETCH(QString, value);
        QFETCH(int, stored);
        QFETCH(int, readBack);
        // The world still describes an OPT47; renaming the camera alone has to switch the mapping.
        worldZir(1)->setName(model);
        IfCamera cam;
        const int r = selector == 25 ? cam.setHomePositionByModel(value, 1) : cam.setSleepPositionByModel(value, 1);
        QCOMPARE(r, 0);
        QCOMPARE(uvc(1)->controlBytes(6, selector), QByteArray(1, char(stored)));
        int got = -1;
        QCOMPARE(selector == 25 ? cam.getHomePositionByModel(&got, 1) : cam.getSleepPositionByModel(&got, 1), 0);
        QCOMPARE(got, readBack);
    }

    void addressesByDeviceType()
    {
        // A type-1 device reads its address on selector 12 with 32 bytes, the
        // selector that other devices read as the remote-access byte.
        QVERIFY(reset(twoCameras(R"(,"controls":[{"unit":7,"selector":12,"length":32},
                                                 {"unit":12,"selector":26,"length":64}])"),
                      Road::BackEnd));
        IfCamera cam;
        const QByteArray ip = QByteArray("192.168.5.163").leftJustified(32, '\0');
        store(uvc(0), 7, 12, ip);
        store(uvc(0), 7, 13, QByteArray("10.0.0.9").leftJustified(32, '\0'));
        store(uvc(0), 12, 26, QByteArray(64, char(0x42)));
        char out[32];
        // With the buffer full of x, comparing all 32 bytes shows that the zero padding is copied
        // too.
        std::memset(out, 'x', sizeof(out));
        worldZir(0)->deviceType = 1;
        QCOMPARE(cam.getIpAddress(out, 0), 0);
        QCOMPARE(QByteArray(out, 32), ip);
        char block[64] = {};
        QCOMPARE(cam.getMacAddress(block, 0), 0);
        QCOMPARE(QByteArray(block, 64), QByteArray(64, char(0x42)));
        worldZir(0)->deviceType = 0;
        QCOMPARE(cam.getIpAddress(out, 0), 0);
        // The buffer still held the longer first address. QByteArray(out) stops at the first zero,
        // so this passes only if the read put one after the 8 characters; without it the rest of
        // the longer text would follow.
        QCOMPARE(QByteArray(out), QByteArray("10.0.0.9"));
        // For type 0 the block is refused before any request goes out, and the caller's buffer
        // keeps its contents. The log is cleared first because the address reads filled it.
        uvc(0)->clearRequests();
        std::memset(block, 'y', sizeof(block));
        QCOMPARE(cam.getMacAddress(block, 0), -1);
        QVERIFY(uvc(0)->requests().isEmpty());
        QCOMPARE(block[0], 'y');
    }

    void refusalsAndFailures()
    {
        IfCamera cam;
        uvc(0)->clearRequests();
        QCOMPARE(cam.setAutoFrame(-1), -1);
        int v = 77;
        QCOMPARE(cam.getMiracast(&v), -1);
        QCOMPARE(cam.setMiracast(1), -1);
        QVERIFY(uvc(0)->requests().isEmpty());
        QCOMPARE(v, 77);
        // A failed read leaves the output alone; a failed write answers -1.
        uvc(0)->injectFailure({5, 14, -1, -1});
        // Unit 5, selector 14 is the noise filter. The failure has -1 in the place where the
        // transfer mode test names SET_CUR, 0x01, and here the read and the write both fail.
        QCOMPARE(cam.getNoiseFilter(&v), -1);
        QCOMPARE(v, 77);
        QCOMPARE(cam.setNoiseFilter(1), -1);
        uvc(1)->injectFailure({5, 11, -1, -1});
        // isVideoUsed has no error code, so a failed read looks the same as a video that is not in
        // use.
        QCOMPARE(cam.isVideoUsed(1), 0);
        // Without a camera object every setting fails and isVideoUsed answers 0.
        QVERIFY(reset("[]", Road::BackEnd));
        // cam was made while two cameras existed and is not renewed, so its calls have to notice
        // that they are gone.
        QCOMPARE(cam.getFlip(&v, 1), -1);
        QCOMPARE(cam.setFlip(1), -1);
        QCOMPARE(cam.getWallPowerSleepTime(&v), -1);
        QCOMPARE(cam.isVideoUsed(3), 0);
        QCOMPARE(v, 77);
    }

    void transferModeChangeRestartsTheCamera()
    {
        IfCamera cam;
        QSignalSpy rebooting(&cam, &IfCamera::setRebooting);
        hid(1)->clearSentReports();
        QCOMPARE(cam.setUsbTransferModeAndReboot(QStringLiteral("2"), 1), 0);
        // Counted without running the event loop: the signal has to be emitted before the call
        // returns.
        QCOMPARE(rebooting.count(), 1);
        QCOMPARE(rebooting.at(0).at(0).toBool(), true);
        // The mode goes to the default camera, the restart report to the
        // indexed camera's video HID.
        QCOMPARE(uvc(0)->controlBytes(7, 2), QByteArray(1, char(2)));
        QCOMPARE(worldZir(1)->reopens(), QList<int>({0}));
        const QList<SimHidFacet::SentReport> sent = hid(1)->sentReports();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().interfaceIndex, 0);
        QCOMPARE(sent.first().bytes.toHex(), QByteArray("080700000000000000000000"));
        // The end of the restart is announced later, so the event loop has to run; wait gives up
        // after 6 seconds.
        QVERIFY(rebooting.wait(6000));
        QCOMPARE(rebooting.last().at(0).toBool(), false);

        // A failed write still tells the pages that a restart is under way.
        uvc(0)->injectFailure({7, 2, 0x01, -1});
        // A new spy starts at zero, while the first one still holds the earlier signals. The
        // injected failure names 0x01, SET_CUR, so the mode write is what fails.
        QSignalSpy again(&cam, &IfCamera::setRebooting);
        QCOMPARE(cam.setUsbTransferModeAndReboot(QStringLiteral("1"), 1), -1);
        QCOMPARE(again.count(), 1);
        QCOMPARE(again.first().at(0).toBool(), true);
    }
};

ORBICON_TEST_MAIN(TestExtensionSettings)
#include "tst_extensionsettings.moc"
