/*
 * Drives the simulated camera world through its public calls: loading devices from JSON, arrival
 * and removal, UVC requests, timed motion, presets, injected failures and the state file. All
 * tests share the one SimWorld::instance(), so init() puts the default world back before each test
 * function and data row. Control requests go through get() and set(); their effect is read back by
 * further requests, from the facet's value() or from the written JSON. Motion is stepped by
 * advanceTime(), apart from one test that lets the real clock run.
 */
#include "TestMain.h"

#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

// A facet type of another stand-in, to show that new facet kinds plug in
// without the world knowing them.
class CounterFacet : public SimFacet
{
public:
    explicit CounterFacet(int start) : m_value(start) {}
    // The same word as the registration and the device key in newFacetTypesPlugIn(), which also
    // looks for the state under it.
    QString key() const override { return QStringLiteral("counter"); }
    QJsonValue state() const override { return m_value; }
    // The value changes before the notification, so a state file written in response holds the new
    // number.
    void bump()
    {
        ++m_value;
        notifyChanged();
    }

private:
    int m_value;
};

// A file that cannot be opened, or holds no JSON object, gives an empty object. The caller then
// fails on its comparisons and needs no error path of its own.
QJsonObject readJsonFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Sends a class request towards the host (0xA1). UVC carries the selector in the high byte of
// wValue and the unit in the high byte of wIndex, so unit 5, selector 27 becomes 0x0500 and
// 0x1B00. The low byte of wIndex, the interface number, stays 0. Look at ok before using the
// returned bytes.
QByteArray get(SimUvcFacet *uvc, int unit, int selector, quint8 request, int length, bool *ok)
{
    QByteArray data;
    *ok = uvc->handleRequest(0xA1, request, quint16(selector << 8), quint16(unit << 8), quint16(length), data);
    return data;
}

// The counterpart of get(): 0x21 is a class request towards the device and 0x01 is SET_CUR. The
// length field follows the bytes given, so a test sends a wrong length simply by passing too few
// or too many.
bool set(SimUvcFacet *uvc, int unit, int selector, const QByteArray &bytes)
{
    // handleRequest() fills this same argument in get(), so it needs a buffer that can be written
    // to, not the caller's const bytes.
    QByteArray data = bytes;
    return uvc->handleRequest(0x21, 0x01, quint16(selector << 8), quint16(unit << 8), quint16(bytes.size()), data);
}

// Lays a number out as UVC does, lowest byte first. The cast to unsigned comes before the shift,
// so negative numbers give their two's complement bytes: -30 is 0xFFFFFFE2 and becomes e2 ff ff
// ff.
QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(v) >> (8 * i)) & 0xFF);
    return b;
}

} // namespace

class TestSimWorld : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The path is cleared before the reset, so that loading the default devices does not write
        // into the file of the test before.
        SimWorld::instance()->setStateFile(QString());
        SimWorld::instance()->resetToDefault();
    }

    void defaultWorldHoldsOnePtzCamera()
    {
        const QList<SimDevicePtr> devices = SimWorld::instance()->devices();
        // The camera, then the program's own virtual camera.
        QCOMPARE(devices.size(), 2);
        QVERIFY(devices.at(1)->config().value("ownVirtualCamera").toBool());
        QCOMPARE(devices.at(1)->uniqueId(), QStringLiteral("Zolt Device"));
        QCOMPARE(devices.at(1)->name(), QStringLiteral("Zolt USB VZir"));
        // Not every device can be controlled: facet() gives null for a kind the device lacks, so
        // callers have to test the result.
        QVERIFY(!devices.at(1)->facet<SimUvcFacet>());
        const SimDevicePtr cam = devices.first();
        QCOMPARE(cam->vendorId(), quint16(0x34a1));
        QCOMPARE(cam->productId(), quint16(0x0102));
        QCOMPARE(cam->modelName(), QStringLiteral("OPT47"));
        QCOMPARE(cam->uniqueId(), QStringLiteral("0x1410000034a10102"));
        QVERIFY(cam->isAttached());
        SimUvcFacet *uvc = cam->facet<SimUvcFacet>();
        QVERIFY(uvc);
        QVERIFY(uvc->hasControl(1, 13));  // absolute pan/tilt
        QVERIFY(uvc->hasControl(5, 27));  // continuous pan/tilt on base 1 + 4
    }

    void devicesFileIsRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("count");
        // Two entries but a count of 1, since the second has attached set to false and devices()
        // lists attached ones. Ids may be hex strings or plain numbers: 4660 is 0x1234.
        QTest::newRow("object with list") << QByteArray(R"({"devices":[{"vendorId":"0x1234","productId":17,
            "serialNumber":"A1","modelName":"X"},{"vendorId":4660,"productId":"0x12","attached":false}]})")
                                          << true << 1;
        QTest::newRow("bare list") << QByteArray(R"([{"vendorId":1},{"vendorId":2}])") << true << 2;
        // An empty list is a valid world, unlike the missing list two rows down.
        QTest::newRow("empty world") << QByteArray(R"({"devices":[]})") << true << 0;
        // The count of 0 matters for the failing rows too: init() has just loaded two devices, and
        // a failed load must not leave them in place.
        QTest::newRow("not json") << QByteArray("{devices") << false << 0;
        QTest::newRow("no list") << QByteArray(R"({"cams":[]})") << false << 0;
        QTest::newRow("bad uvc profile") << QByteArray(R"([{"uvc":{"profile":"nope"}}])") << false << 0;
        // The control maps two bytes onto a value called "ghost", which this description does not
        // define, so the load is refused.
        QTest::newRow("uvc field of unknown value")
            << QByteArray(R"([{"uvc":{"controls":[{"unit":1,"selector":2,"length":2,
                 "fields":[{"value":"ghost","offset":0,"size":2}]}]}}])") << false << 0;
    }
    void devicesFileIsRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(int, count);
        QString error;
        QCOMPARE(SimWorld::instance()->resetFromJson(json, &error), valid);
        // The error text is filled exactly when the load fails; a success must leave it empty.
        QCOMPARE(valid, error.isEmpty());
        QCOMPARE(SimWorld::instance()->devices().size(), count);
    }

    void identityFromTheFile()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(R"([{"vendorId":"0x1234","productId":"0x0abc",
            "serialNumber":"SN9","modelName":"M","name":"Zolt M","locationId":"0x14300000"},
            {"vendorId":1,"productId":2,"uniqueId":"given-id"}])"));
        const QList<SimDevicePtr> d = SimWorld::instance()->devices();
        // Without a uniqueId in the file, one is built from location, vendor and product:
        // 0x14300000, 1234 and 0abc in a row. The second device shows that a given id is used as
        // it stands.
        QCOMPARE(d.at(0)->uniqueId(), QStringLiteral("0x1430000012340abc"));
        QCOMPARE(d.at(0)->name(), QStringLiteral("Zolt M"));
        QCOMPARE(d.at(0)->serialNumber(), QStringLiteral("SN9"));
        QCOMPARE(d.at(1)->uniqueId(), QStringLiteral("given-id"));
        QCOMPARE(d.at(1)->name(), QString());
        // This entry names no location, yet the device still gets one that is not zero.
        QVERIFY(d.at(1)->locationId() != 0);
    }

    void arrivalAndRemovalAreSignalled()
    {
        SimWorld *world = SimWorld::instance();
        QSignalSpy attached(world, &SimWorld::deviceAttached);
        QSignalSpy detached(world, &SimWorld::deviceDetached);
        const int before = world->devices().size();
        // createDevice() only builds the device. It joins the world, and is signalled, when
        // attach() is called.
        SimDevicePtr d = world->createDevice(QJsonObject{{"vendorId", 5}, {"productId", 6}, {"uniqueId", "dev-b"}});
        QVERIFY(!d->isAttached());
        world->attach(d);
        // Attaching a device that is already there does nothing, so the signal count below stays
        // at 1.
        world->attach(d);
        QCOMPARE(attached.count(), 1);
        QCOMPARE(attached.first().first().value<SimDevicePtr>(), d);
        QCOMPARE(world->devices().size(), before + 1);
        QCOMPARE(world->deviceByUniqueId("dev-b"), d);

        // detach() tells whether it found the device. The second call finds none and sends no
        // further signal.
        QVERIFY(world->detach("dev-b"));
        QVERIFY(!world->detach("dev-b"));
        QCOMPARE(detached.count(), 1);
        // The test's own pointer still reaches the device after its removal from the world.
        QVERIFY(!d->isAttached());
        QVERIFY(!world->deviceByUniqueId("dev-b"));
    }

    void newFacetTypesPlugIn()
    {
        SimWorld *world = SimWorld::instance();
        // The load accepts a key that no facet type has claimed. The device keeps its
        // configuration, which is what lets the registration below still build the facet.
        QVERIFY(world->resetFromJson(R"([{"uniqueId":"c1","counter":3},{"uniqueId":"c2"}])"));
        // Registered after the devices were loaded: the device with the key gets it now.
        world->registerFacetType("counter", [](const QJsonValue &cfg, SimDevice &) {
            return std::unique_ptr<SimFacet>(new CounterFacet(cfg.toInt()));
        });
        QVERIFY(world->deviceByUniqueId("c1")->facet<CounterFacet>());
        QVERIFY(!world->deviceByUniqueId("c2")->facet<CounterFacet>());
        QVERIFY(!world->deviceByUniqueId("c1")->facet<SimUvcFacet>());
        // ... and later devices when they are created.
        SimDevicePtr c3 = world->createDevice(QJsonObject{{"uniqueId", "c3"}, {"counter", 7}});
        QVERIFY(c3->facet<CounterFacet>());

        const QString path = TestEnv::home() + "/facet-state.json";
        world->setStateFile(path);
        world->deviceByUniqueId("c1")->facet<CounterFacet>()->bump();
        const QJsonArray devices = readJsonFile(path).value("devices").toArray();
        // c3 was created but not attached, so the file lists c1 and c2 alone. The counter of c1
        // started at 3 and was bumped once, hence 4.
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(0).toObject().value("counter").toInt(), 4);
        QVERIFY(!devices.at(1).toObject().contains("counter"));
    }

    void stateFileFollowsTheDevices()
    {
        SimWorld *world = SimWorld::instance();
        const QString path = TestEnv::home() + "/state.json";
        QFile::remove(path);
        // The file was removed just before, so reading it right after this call shows that setting
        // a path writes the state at once, without waiting for a change.
        world->setStateFile(path);
        QJsonObject state = readJsonFile(path);
        QJsonObject cam = state.value("devices").toArray().at(0).toObject();
        QCOMPARE(cam.value("uniqueId").toString(), QStringLiteral("0x1410000034a10102"));
        QCOMPARE(cam.value("vendorId").toString(), QStringLiteral("0x34a1"));
        QCOMPARE(cam.value("serialNumber").toString(), QStringLiteral("4701000001"));
        QCOMPARE(cam.value("uvc").toObject().value("position").toObject().value("zoom").toInt(), 0);

        SimUvcFacet *uvc = world->devices().first()->facet<SimUvcFacet>();
        // Unit 1, selector 11 is the zoom control. The new setting must appear in the file both as
        // the position and among the values.
        QVERIFY(set(uvc, 1, 11, le32(40)));
        state = readJsonFile(path);
        cam = state.value("devices").toArray().at(0).toObject();
        QCOMPARE(cam.value("uvc").toObject().value("position").toObject().value("zoom").toInt(), 40);
        QCOMPARE(cam.value("uvc").toObject().value("values").toObject().value("zoom").toInt(), 40);

        // Nothing changed: the file is not written again. A GET changes nothing.
        QVERIFY(QFile::remove(path));
        bool ok = false;
        get(uvc, 1, 11, 0x81, 4, &ok);
        QVERIFY(ok);
        // The request succeeds, but zoom is already 40, so it does not count as a change.
        QVERIFY(set(uvc, 1, 11, le32(40)));
        // With the file removed beforehand, its mere existence would show a write; no time stamps
        // need comparing.
        QVERIFY(!QFile::exists(path));

        // Removal takes the device out of the file.
        world->detach(world->devices().first()->uniqueId());
        const QJsonArray left = readJsonFile(path).value("devices").toArray();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.at(0).toObject().value("uniqueId").toString(), QStringLiteral("Zolt Device"));
    }

    void uvcRequestsAnswerLikeTheCamera_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("answer");
        // The combined control is 60 bytes long: four for pan, four for tilt and 52 zero bytes to
        // fill it up.
        const QByteArray panTiltMin = le32(-169) + le32(-30) + QByteArray(52, '\0');
        const QByteArray panTiltMax = le32(169) + le32(90) + QByteArray(52, '\0');
        // The request column holds the UVC codes: 0x81 GET_CUR, 0x82 GET_MIN, 0x83 GET_MAX, 0x84
        // GET_RES, 0x85 GET_LEN, 0x86 GET_INFO and 0x87 GET_DEF. Answers are little-endian, so
        // 8000 is 128 and ff00 is 255.
        QTest::newRow("brightness cur") << 2 << 2 << 0x81 << 2 << true << QByteArray::fromHex("8000");
        QTest::newRow("brightness min") << 2 << 2 << 0x82 << 2 << true << QByteArray::fromHex("0000");
        QTest::newRow("brightness max") << 2 << 2 << 0x83 << 2 << true << QByteArray::fromHex("ff00");
        QTest::newRow("brightness def") << 2 << 2 << 0x87 << 2 << true << QByteArray::fromHex("8000");
        QTest::newRow("brightness res") << 2 << 2 << 0x84 << 2 << true << QByteArray::fromHex("0100");
        QTest::newRow("brightness len") << 2 << 2 << 0x85 << 2 << true << QByteArray::fromHex("0200");
        // GET_INFO answers with a single byte of flags, whatever the control's length. Bits 0 and
        // 1 say that it can be read and set.
        QTest::newRow("brightness info") << 2 << 2 << 0x86 << 1 << true << QByteArray::fromHex("03");
        QTest::newRow("pan/tilt min") << 1 << 13 << 0x82 << 60 << true << panTiltMin;
        QTest::newRow("pan/tilt max") << 1 << 13 << 0x83 << 60 << true << panTiltMax;
        // Selector 14 carries pan alone in four bytes, with the same limit as the combined control
        // above.
        QTest::newRow("pan range") << 1 << 14 << 0x83 << 4 << true << le32(169);
        // The length has to match the control exactly: four bytes are refused for a control of
        // two.
        QTest::newRow("wrong length") << 2 << 2 << 0x81 << 4 << false << QByteArray();
        QTest::newRow("unknown selector") << 2 << 99 << 0x81 << 2 << false << QByteArray();
        QTest::newRow("unknown unit") << 7 << 2 << 0x81 << 2 << false << QByteArray();
        QTest::newRow("unknown request") << 2 << 2 << 0x88 << 2 << false << QByteArray();
        // The value 2 sits in the first byte; the other 59 are zero.
        QTest::newRow("tracking sensitivity") << 9 << 7 << 0x81 << 60 << true
                                              << QByteArray(1, char(2)) + QByteArray(59, '\0');
    }
    void uvcRequestsAnswerLikeTheCamera()
    {
        QFETCH(int, unit);
        QFETCH(int, selector);
        QFETCH(int, request);
        QFETCH(int, length);
        QFETCH(bool, ok);
        QFETCH(QByteArray, answer);
        SimUvcFacet *uvc = SimWorld::instance()->devices().first()->facet<SimUvcFacet>();
        // With an empty log, the size of 1 below shows that refused requests are recorded as well,
        // marked by their ok flag.
        uvc->clearRequests();
        bool done = false;
        const QByteArray data = get(uvc, unit, selector, quint8(request), length, &done);
        QCOMPARE(done, ok);
        // A refused request is judged by its result alone; the empty answer in those rows is not
        // compared.
        if (ok)
            QCOMPARE(data.toHex(), answer.toHex());
        const QList<SimUvcFacet::LoggedRequest> log = uvc->requests();
        QCOMPARE(log.size(), 1);
        QCOMPARE(int(log.first().bRequest), request);
        QCOMPARE(log.first().unit(), unit);
        QCOMPARE(log.first().selector(), selector);
        QCOMPARE(log.first().ok, ok);
    }

    void setsStayWithinRange()
    {
        SimUvcFacet *uvc = SimWorld::instance()->devices().first()->facet<SimUvcFacet>();
        QVERIFY(set(uvc, 1, 13, le32(100) + le32(-20) + QByteArray(52, '\0')));
        QCOMPARE(uvc->value("pan"), 100);
        QCOMPARE(uvc->value("tilt"), -20);
        bool ok = false;
        QCOMPARE(get(uvc, 1, 15, 0x81, 4, &ok), le32(-20));  // the same tilt on its own selector
        // Out of range or of the wrong length: refused, nothing changes.
        QVERIFY(!set(uvc, 1, 13, le32(170) + le32(0) + QByteArray(52, '\0')));
        // Eight bytes hold both numbers, yet the control wants all 60.
        QVERIFY(!set(uvc, 1, 13, le32(0) + le32(0)));
        // The low byte comes first, so 00 01 is 0x0100, one above the maximum of 255.
        QVERIFY(!set(uvc, 2, 2, QByteArray::fromHex("0001")));  // brightness 256
        // 170 is one above the limit of 169. It is refused outright, not clamped, so pan is still
        // 100.
        QCOMPARE(uvc->value("pan"), 100);
        QCOMPARE(uvc->value("brightness"), 128);
    }

    void continuousMotionMovesWithinRange()
    {
        SimWorld *world = SimWorld::instance();
        SimUvcFacet *uvc = world->devices().first()->facet<SimUvcFacet>();
        // The first byte gives the direction of pan and the third that of tilt, each signed: 01 is
        // up the scale, ff is -1 and 00 stands still.
        QVERIFY(set(uvc, 5, 27, QByteArray::fromHex("01010001")));  // pan right
        QCOMPARE(uvc->motion("pan"), 1);
        // The figures fit a step of 100 ms that moves pan by 2. Two steps give 4 and leave 50 ms
        // over; the next 50 ms complete a third step and give 6.
        world->advanceTime(250);  // two whole steps, the rest carried
        QCOMPARE(uvc->value("pan"), 4);
        world->advanceTime(50);
        QCOMPARE(uvc->value("pan"), 6);
        // Far more time than the range needs. Motion halts at the limit of 169, whereas a direct
        // set beyond it is refused.
        world->advanceTime(100000);
        QCOMPARE(uvc->value("pan"), 169);
        QVERIFY(set(uvc, 5, 27, QByteArray::fromHex("0001ff01")));  // pan stops, tilt down
        world->advanceTime(100000);
        QCOMPARE(uvc->value("pan"), 169);
        QCOMPARE(uvc->value("tilt"), -30);
        // Both directions are 00, which ends the move before zoom is tried on its own selector.
        QVERIFY(set(uvc, 5, 27, QByteArray::fromHex("00010001")));
        // The zoom request has three bytes, with the direction in the first. Zoom goes by 1 a
        // step, so 500 ms give 5.
        QVERIFY(set(uvc, 5, 28, QByteArray::fromHex("010001")));  // zoom in
        world->advanceTime(500);
        QCOMPARE(uvc->value("zoom"), 5);
        QVERIFY(set(uvc, 5, 28, QByteArray::fromHex("000001")));
        // Time passes with zoom stopped, to show that the stop holds and that tilt has not moved
        // either.
        world->advanceTime(500);
        QCOMPARE(uvc->value("zoom"), 5);
        QCOMPARE(uvc->value("tilt"), -30);
    }

    void realTimeClockMovesTheCamera()
    {
        // The application's clock: a timer advances the world on its own.
        SimWorld *world = SimWorld::instance();
        SimUvcFacet *uvc = world->devices().first()->facet<SimUvcFacet>();
        world->setManualClock(false);
        QVERIFY(set(uvc, 5, 27, QByteArray::fromHex("01010001")));
        // A real timer gives no exact position, so the test waits for a lower bound, with a
        // timeout long enough for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(uvc->value("pan") >= 4, 10000);
        QVERIFY(set(uvc, 5, 27, QByteArray::fromHex("00010001")));
        // Manual time is restored here because init() does not do it itself, and the other motion
        // test counts exact steps.
        world->setManualClock(true);
        const qint64 stopped = uvc->value("pan");
        // A further second of simulated time shows that the stop request ended the motion, not
        // just the switch of clocks.
        world->advanceTime(1000);
        QCOMPARE(uvc->value("pan"), stopped);
    }

    void presetsStoreRecallAndClear()
    {
        SimUvcFacet *uvc = SimWorld::instance()->devices().first()->facet<SimUvcFacet>();
        QVERIFY(set(uvc, 1, 13, le32(50) + le32(10) + QByteArray(52, '\0')));
        QVERIFY(set(uvc, 1, 11, le32(20)));
        // The first byte chooses the action: 00 stores, 01 recalls and 02 clears. The preset
        // number follows, low byte first: 2c 01 is 0x012C, or 300.
        QVERIFY(set(uvc, 5, 18, QByteArray::fromHex("002c01")));  // store 300
        // Moves pan and tilt away, so that the recall has something to bring back.
        QVERIFY(set(uvc, 1, 13, le32(-5) + le32(0) + QByteArray(52, '\0')));
        QVERIFY(set(uvc, 5, 18, QByteArray::fromHex("012c01")));  // recall 300
        QCOMPARE(uvc->value("pan"), 50);
        QCOMPARE(uvc->value("tilt"), 10);
        QCOMPARE(uvc->value("zoom"), 20);
        QVERIFY(uvc->presets().contains(300));
        QVERIFY(set(uvc, 5, 18, QByteArray::fromHex("022c01")));  // clear 300
        QVERIFY(!uvc->presets().contains(300));
        // Zoom leaves the stored 20, so a preset that survived the clearing would show as a jump
        // back to it.
        QVERIFY(set(uvc, 1, 11, le32(0)));
        QVERIFY(set(uvc, 5, 18, QByteArray::fromHex("012c01")));  // recall of a cleared preset: no move
        QCOMPARE(uvc->value("zoom"), 0);
    }

    void failuresAreInjected()
    {
        SimUvcFacet *uvc = SimWorld::instance()->devices().first()->facet<SimUvcFacet>();
        // Names unit, selector, request and how often to fail: the next two SET_CUR requests for
        // zoom. The GET between them neither fails nor uses up the count.
        uvc->injectFailure({1, 11, 0x01, 2});
        QVERIFY(!set(uvc, 1, 11, le32(3)));
        bool ok = false;
        get(uvc, 1, 11, 0x81, 4, &ok);
        QVERIFY(ok);  // only SET_CUR was to fail
        QVERIFY(!set(uvc, 1, 11, le32(3)));
        QVERIFY(set(uvc, 1, 11, le32(3)));  // the two failures are used up
        // An entry that names nothing also hits requests it does not mention, here a GET_CUR for
        // brightness, until clearFailures() is called.
        uvc->injectFailure({});
        get(uvc, 2, 2, 0x81, 2, &ok);
        QVERIFY(!ok);
        uvc->clearFailures();
        get(uvc, 2, 2, 0x81, 2, &ok);
        QVERIFY(ok);
    }

    void profilesDifferWhereTheCamerasDo()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(R"([
            {"uniqueId":"g","uvc":{"profile":"generic"}},
            {"uniqueId":"p","uvc":{"profile":"pro3","values":{"pan":{"min":-1000,"max":1000}}}}])"));
        SimUvcFacet *generic = SimWorld::instance()->deviceByUniqueId("g")->facet<SimUvcFacet>();
        SimUvcFacet *pro3 = SimWorld::instance()->deviceByUniqueId("p")->facet<SimUvcFacet>();
        bool ok = false;
        // As 16 bits, -127 is 0xFF81, sent low byte first. This profile has its image controls on
        // unit 3, where the default camera has them on unit 2.
        QCOMPARE(get(generic, 3, 2, 0x82, 2, &ok).toHex(), QByteArray("81ff"));  // -127
        QVERIFY(generic->hasControl(9, 1));
        QVERIFY(!generic->hasControl(5, 27));
        QVERIFY(pro3->hasControl(4, 2));
        QVERIFY(!pro3->hasControl(1, 13));
        // The values entry in the file replaces the profile's own range, and the pan selector
        // answers with the new minimum.
        QCOMPARE(get(pro3, 1, 14, 0x82, 4, &ok), le32(-1000));
        QVERIFY(ok);
    }

    // The unit table as a USB presentation of the camera reads it: every
    // control's address and length, and which unit holds the image controls.
    void controlTableAndProcessingUnit()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(R"([
            {"uniqueId":"m","uvc":{"profile":"maker"}},
            {"uniqueId":"g","uvc":{"profile":"generic"}},
            {"uniqueId":"p","uvc":{"profile":"pro3"}},
            {"uniqueId":"o","uvc":{"profile":"pro3","processingUnit":7}},
            {"uniqueId":"t","uvc":{"controls":[{"unit":9,"selector":5,"length":16},
                                               {"unit":3,"selector":2,"length":2,"cur":"0100"}]}}])"));
        // The expected unit for each device. "o" moves the pro3 unit from 4 to 7 by its
        // processingUnit key; "t" names neither profile nor unit and gets 2, although its own
        // controls sit on 3 and 9.
        const QList<QPair<QString, int>> units = {{"m", 2}, {"g", 3}, {"p", 4}, {"o", 7}, {"t", 2}};
        for (const auto &u : units)
            QCOMPARE(SimWorld::instance()->deviceByUniqueId(u.first)->facet<SimUvcFacet>()->processingUnit(), u.second);
        const QList<SimUvcFacet::ControlInfo> table =
            SimWorld::instance()->deviceByUniqueId("t")->facet<SimUvcFacet>()->controlTable();
        QCOMPARE(table.size(), 2);
        // The file lists unit 9 first, but the table comes back with unit 3 ahead of it.
        QCOMPARE(table.at(0).unit, 3);
        QCOMPARE(table.at(0).selector, 2);
        QCOMPARE(table.at(0).length, 2);
        QCOMPARE(table.at(1).unit, 9);
        QCOMPARE(table.at(1).length, 16);
        SimUvcFacet *maker = SimWorld::instance()->deviceByUniqueId("m")->facet<SimUvcFacet>();
        const QList<SimUvcFacet::ControlInfo> makerTable = maker->controlTable();
        bool panTilt = false;
        for (const SimUvcFacet::ControlInfo &c : makerTable) {
            // The table and hasControl() must agree: whatever is listed can also be addressed.
            QVERIFY(maker->hasControl(c.unit, c.selector));
            panTilt |= c.unit == 1 && c.selector == 13 && c.length == 60;
        }
        QVERIFY(panTilt);
    }

    // Every extension unit of a profile has a GUID of its own, the same for
    // the same unit kind whatever the base; a devices file may replace one.
    void extensionUnitGuids()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(R"([
            {"uniqueId":"b1","uvc":{"profile":"maker"}},
            {"uniqueId":"b0","uvc":{"profile":"maker","xuBase":0}},
            {"uniqueId":"x","uvc":{"profile":"maker",
                "units":[{"unit":5,"guid":"{01234567-89ab-cdef-0123-456789abcdef}"}]}}])"));
        SimUvcFacet *b1 = SimWorld::instance()->deviceByUniqueId("b1")->facet<SimUvcFacet>();
        SimUvcFacet *b0 = SimWorld::instance()->deviceByUniqueId("b0")->facet<SimUvcFacet>();
        SimUvcFacet *x = SimWorld::instance()->deviceByUniqueId("x")->facet<SimUvcFacet>();
        // Each extension unit its own GUID.
        QMap<int, QUuid> guids;
        // Unit 1 and the processing unit are left out, as they are not extension units. Controls
        // sharing a unit write the same map entry again, so each unit counts once.
        for (const SimUvcFacet::ControlInfo &c : b1->controlTable())
            if (c.unit != 1 && c.unit != b1->processingUnit())
                guids.insert(c.unit, b1->unitGuid(c.unit));
        QVERIFY(guids.size() >= 3);
        QVERIFY(!guids.values().contains(QUuid()));
        // A set drops duplicates, so equal sizes mean that no two units share a GUID.
        QCOMPARE(QSet<QUuid>(guids.cbegin(), guids.cend()).size(), guids.size());
        // Motion (base + 4) and tracking (base + 8) keep theirs on another base.
        QCOMPARE(b0->unitGuid(4), b1->unitGuid(5));
        QCOMPARE(b0->unitGuid(8), b1->unitGuid(9));
        QVERIFY(b1->unitGuid(1).isNull());
        QCOMPARE(x->unitGuid(5), QUuid("{01234567-89ab-cdef-0123-456789abcdef}"));
        // Replacing the GUID of unit 5 leaves the other units with those of the profile.
        QCOMPARE(x->unitGuid(9), b1->unitGuid(9));

        QString error;
        // Text that is no GUID makes fromJson() return nothing and fill in the error; it is not
        // taken as a null GUID.
        QVERIFY(!SimUvcFacet::fromJson(QJsonObject{{"units", QJsonArray{QJsonObject{{"unit", 5}, {"guid", "nope"}}}}},
                                       &error));
        QVERIFY(!error.isEmpty());
    }
};

ORBICON_TEST_MAIN(TestSimWorld)
#include "tst_simworld.moc"
