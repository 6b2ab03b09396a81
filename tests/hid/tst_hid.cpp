/*
 * Checks the simulated HID back end, from a JSON world description to the report bytes a client
 * receives. One SimWorld is shared by the whole program, so init reloads it and builds a new
 * SimHidManager on it before each test. The report tests take a handle from the manager, open and
 * schedule it, attach a callback and only then cause input, which arrives on run loop passes. The
 * option and picture tests ask the device's SimHidFacet for its answer directly.
 */
#include "TestMain.h"

#include "hid/sim/SimHidManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

namespace {

// Three devices for three cases: the camera has no hid object and still appears as one interface,
// the speakerphone describes two interfaces with scripted replies and no echo, and the webcam has
// neither hid nor uvc and is not listed. The speakerphone's second interface overrides the product
// id, 0x0202 in place of 0x0201.
const QByteArray kWorld = R"({ "devices": [
  { "vendorId": "0x34a1", "productId": "0x0102", "serialNumber": "CAM1", "modelName": "OPT47",
    "name": "Zolt OPT47", "locationId": "0x14100000", "uvc": { "profile": "maker" } },
  { "vendorId": "0x34a1", "productId": "0x0201", "serialNumber": "SPK1", "modelName": "HALO80",
    "locationId": "0x14200000",
    "hid": { "interfaces": [ { "product": "Zolt K27" }, { "productId": "0x0202", "product": "Zolt K27 Audio" } ],
             "replies": [ { "request": "08 11 2c", "reply": [ "09 11 2c 01", "09 11 2c 02" ] },
                          { "request": "08 12", "interface": 1, "reply": "09 12 aa" } ],
             "echo": false } },
  { "vendorId": "0x046d", "productId": "0x0825", "serialNumber": "OTHER", "modelName": "Webcam",
    "locationId": "0x14300000" }
] })";

QByteArray bytes(const char *hex) { return QByteArray::fromHex(hex); }

struct Received
{
    QList<QByteArray> reports;
    void attach(const HidDevicePtr &d)
    {
        // The callback keeps a pointer to this object, which must therefore stay in place while
        // reports can still be delivered. Each report is copied, so the list does not depend on
        // the buffer afterwards.
        d->registerInputReportCallback([this](const unsigned char *r, int n) {
            reports << QByteArray(reinterpret_cast<const char *>(r), n);
        }, 4096);
    }
};

} // namespace

class TestHid : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimHidManager> m_manager;

private slots:
    void init()
    {
        QString error;
        // The world outlives each test, so reloading it undoes what the previous one changed, such
        // as a detached device.
        QVERIFY2(SimWorld::instance()->resetFromJson(kWorld, &error), qPrintable(error));
        m_manager.reset(new SimHidManager(SimWorld::instance()));
        m_manager->setDeviceMatching(0x34a1);
        m_manager->open();
    }
    void cleanup() { m_manager.reset(); }

    void matchingAndIdentity()
    {
        const QList<HidDevicePtr> devices = m_manager->copyDevices();
        QCOMPARE(devices.size(), 3); // camera (default interface) + two speakerphone interfaces
        const HidDevicePtr cam = devices[0];
        QCOMPARE(cam->property(HidKey::Product).toString(), QStringLiteral("Zolt OPT47"));
        QCOMPARE(cam->property(HidKey::ProductID).toUInt(), 0x0102u);
        QCOMPARE(cam->property(HidKey::SerialNumber).toString(), QStringLiteral("CAM1"));
        QCOMPARE(cam->property(HidKey::LocationID).toUInt(), 0x14100000u);
        QCOMPARE(devices[1]->property(HidKey::Product).toString(), QStringLiteral("Zolt K27"));
        QCOMPARE(devices[2]->property(HidKey::ProductID).toUInt(), 0x0202u);
        // The second interface's location is the device's plus the interface index: 0x14200000 +
        // 1.
        QCOMPARE(devices[2]->property(HidKey::LocationID).toUInt(), 0x14200001u);

        SimHidManager all(SimWorld::instance());
        // -1 lifts the vendor filter. The count staying at 3 shows that the filter is not what
        // keeps the webcam out.
        all.setDeviceMatching(-1);
        all.open();
        QCOMPARE(all.copyDevices().size(), 3); // the other vendor has no HID interface described
    }

    void scriptedRepliesAndEcho_data()
    {
        QTest::addColumn<int>("iface");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<QByteArray>>("replies");
        // A rule matches on the start of the request: 08 11 2c also answers 08 11 2c 05 00. Its
        // two replies are two separate reports.
        QTest::newRow("rule with two replies") << 0 << bytes("08112c0500") << QList<QByteArray>{bytes("09112c01"), bytes("09112c02")};
        // The 08 12 rule is tied to interface 1, so on interface 0 nothing matches, and with echo
        // off nothing comes back.
        QTest::newRow("rule of interface 1 only, on 0") << 0 << bytes("0812aa") << QList<QByteArray>{};
        QTest::newRow("rule of interface 1") << 1 << bytes("0812aa") << QList<QByteArray>{bytes("0912aa")};
        QTest::newRow("no rule, no echo") << 1 << bytes("0811ff") << QList<QByteArray>{};
    }
    void scriptedRepliesAndEcho()
    {
        QFETCH(int, iface);
        QFETCH(QByteArray, request);
        QFETCH(QList<QByteArray>, replies);
        auto handle = m_manager->handleFor(SimWorld::instance()->devices()[1]->uniqueId(), iface);
        QVERIFY(handle);
        QCOMPARE(handle->open(), HidReturn::Success);
        handle->scheduleWithRunLoop();
        Received got;
        got.attach(handle);
        QCOMPARE(handle->setReport(0, reinterpret_cast<const uchar *>(request.constData()), request.size()),
                 HidReturn::Success);
        // The replies are queued by the time setReport returns, but none is delivered before a run
        // loop pass.
        QCOMPARE(handle->pendingReports(), replies.size());
        // One report per pass of the run loop.
        for (int i = 0; i < replies.size(); ++i) {
            handle->runLoopRunOnce();
            QCOMPARE(got.reports.size(), i + 1);
        }
        QCOMPARE(got.reports, replies);
        auto *facet = SimWorld::instance()->devices()[1]->facet<SimHidFacet>();
        QCOMPARE(facet->sentReports().last().bytes, request);
        QCOMPARE(facet->sentReports().last().interfaceIndex, iface);
    }

    // A device given no options echoes, but knows no JSON option to read.
    void echoIsTheDefaultResponder_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // An option name without optData is a read. The camera's description holds no options, so
        // a read under tag f1 or f2 gets the error text.
        const QByteArray read = "{\"optName\":\"edge_set1_ip\"}";
        const QByteArray error = "{\"result\":\"ERROR\"}";
        QTest::newRow("report") << bytes("0811220304") << bytes("0911220304");
        QTest::newRow("text option read") << QByteArray("\x08\xf2" + read) << QByteArray("\x09\xf2" + error);
        QTest::newRow("number option read") << QByteArray("\x08\xf1" + read) << QByteArray("\x09\xf1" + error);
        // A brace is no hex digit, so it ends the f0 escape and the JSON can follow in the same
        // literal. The write is echoed with only its first byte changed, 08 to 09.
        QTest::newRow("option write") << QByteArray("\x08\xf0{\"optName\":\"a\",\"optData\":1}")
                                      << QByteArray("\x09\xf0{\"optName\":\"a\",\"optData\":1}");
        // The tag alone does not make a read: aa is no JSON naming an option, so the plain echo
        // answers.
        QTest::newRow("tag of a read, no option") << bytes("08f2aa") << bytes("09f2aa");
    }
    void echoIsTheDefaultResponder()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        auto handle = m_manager->handleFor(SimWorld::instance()->devices()[0]->uniqueId());
        handle->open();
        handle->scheduleWithRunLoop();
        Received got;
        got.attach(handle);
        handle->setReport(0, reinterpret_cast<const uchar *>(request.constData()), request.size());
        QTRY_COMPARE(got.reports.size(), 1); // handled by the event loop as well
        // The protocol's replies are 512 bytes, zero-filled.
        QByteArray padded = reply;
        // Only the error text is padded; an echo keeps the length of its request. The error reply
        // is 2 + 18 = 20 bytes, so 492 zeros are added.
        if (reply.contains("ERROR"))
            padded.append(QByteArray(512 - reply.size(), '\0'));
        QCOMPARE(got.reports.first(), padded);
    }

    void pushedReportsReachOnlyTheScheduledThread()
    {
        SimDevicePtr cam = SimWorld::instance()->devices()[0];
        auto handle = m_manager->handleFor(cam->uniqueId());
        handle->open();
        handle->scheduleWithRunLoop();
        Received got;
        got.attach(handle);
        cam->facet<SimHidFacet>()->pushInputReport(0, bytes("07010203"));
        QThread other;
        bool ran = false;
        QObject ctx;
        // ctx lives on the other thread, so the lambda runs there. The blocking connection holds
        // this thread until the lambda is done, which is why it can capture locals by reference
        // and ran can be read without a lock.
        ctx.moveToThread(&other);
        other.start();
        QMetaObject::invokeMethod(&ctx, [&] { handle->runLoopRunOnce(); ran = true; }, Qt::BlockingQueuedConnection);
        // The thread ends before the first check, because a failing QVERIFY returns at once and
        // destroying a running QThread aborts the program.
        other.quit();
        other.wait();
        QVERIFY(ran);
        QCOMPARE(handle->pendingReports(), 1);
        QVERIFY(got.reports.isEmpty());
        handle->runLoopRunOnce();
        QCOMPARE(got.reports, QList<QByteArray>{bytes("07010203")});
    }

    void removalAndFailures()
    {
        SimDevicePtr spk = SimWorld::instance()->devices()[1];
        auto handle = m_manager->handleFor(spk->uniqueId());
        QByteArray req = bytes("08112c");
        QCOMPARE(handle->setReport(0, reinterpret_cast<const uchar *>(req.constData()), req.size()), HidReturn::NotOpen);
        spk->facet<SimHidFacet>()->setOpenFails(true);
        QCOMPARE(handle->open(), HidReturn::ExclusiveAccess);
        spk->facet<SimHidFacet>()->setOpenFails(false);
        QCOMPARE(handle->open(), HidReturn::Success);

        // The signals count interfaces, not devices: detaching the speakerphone gives two and
        // leaves only the camera's. spk keeps the device so that it can be attached again below.
        QSignalSpy removed(m_manager.get(), &HidManagerBackend::deviceRemoved);
        SimWorld::instance()->detach(spk->uniqueId());
        QCOMPARE(removed.size(), 2);
        QCOMPARE(m_manager->copyDevices().size(), 1);
        // The handle was open when the device went, so the result is NoDevice and not NotOpen as
        // at the start.
        QCOMPARE(handle->setReport(0, reinterpret_cast<const uchar *>(req.constData()), req.size()), HidReturn::NoDevice);

        QSignalSpy matched(m_manager.get(), &HidManagerBackend::deviceMatched);
        SimWorld::instance()->attach(spk);
        QCOMPARE(matched.size(), 2);
    }

    void jsonOptionsAnswerAndShowInTheState()
    {
        const QByteArray world = R"({ "devices": [ { "vendorId": "0x34a1", "productId": "0x0102",
            "serialNumber": "CAM2", "locationId": "0x14100000", "uvc": { "profile": "maker" },
            "hid": { "options": { "sys_keystone_en": 0, "sys_keystone_position": "" } } } ] })";
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(world, &error), qPrintable(error));
        const SimDevicePtr cam = SimWorld::instance()->devices().value(0);
        QVERIFY(cam);
        const auto stateOptions = [&] {
            for (const QJsonValue &d : SimWorld::instance()->stateJson().value("devices").toArray())
                if (d.toObject().value("serialNumber") == "CAM2")
                    return d.toObject().value("hid").toObject().value("options").toObject();
            return QJsonObject();
        };
        QCOMPARE(stateOptions(), (QJsonObject{{"sys_keystone_en", 0}, {"sys_keystone_position", ""}}));

        SimHidFacet *facet = cam->facet<SimHidFacet>();
        // Report id, tag, JSON text.
        const auto send = [&](int tag, const QByteArray &text) {
            // Calls the facet without manager, handle or run loop. The message is the id byte, the
            // tag byte and the text, so tag 240 gives 08 f0 and then the JSON, as in the option
            // write of the echo rows.
            return facet->answer(0, 8, QByteArray(1, char(8)) + char(tag) + text);
        };
        const QList<QByteArray> written = send(240, R"({"optName":"sys_keystone_en","optData":1})");
        QCOMPARE(written.size(), 1);
        QVERIFY(written.first().contains(R"("result":"OK")"));
        QCOMPARE(stateOptions().value("sys_keystone_en"), QJsonValue(1));
        QVERIFY(send(241, R"({"optName":"sys_keystone_en"})").value(0).contains(R"({"optData":1})"));
        // An unknown option is the device's error, and changes nothing.
        QVERIFY(send(241, R"({"optName":"nothing"})").value(0).contains(R"("result":"ERROR")"));
        QCOMPARE(stateOptions().size(), 2);
    }

    // The world's preset pictures are what the camera sends of those presets.
    void presetPicturesOfTheWorldAreSent()
    {
        // 602 bytes in all, too many for one reply: 512 bytes less the 8 in front of the picture
        // data leave at most 504.
        QByteArray picture("\xff\xd8", 2);
        for (int i = 0; i < 600; ++i) // two packets
            picture += char(i % 251);
        const QJsonObject hid{{"options", QJsonObject()},
                              {"presetPictures", QJsonObject{{"4", QString::fromLatin1(picture.toBase64())}}}};
        const QJsonObject camera{{"vendorId", "0x34a1"}, {"productId", "0x0114"}, {"serialNumber", "CAM3"},
                                 {"locationId", "0x14100000"}, {"uvc", QJsonObject{{"profile", "maker"}}}, {"hid", hid}};
        const QByteArray world = QJsonDocument(QJsonObject{{"devices", QJsonArray{camera}}}).toJson();
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(world, &error), qPrintable(error));
        SimHidFacet *facet = SimWorld::instance()->devices().value(0)->facet<SimHidFacet>();
        const auto packet = [&](const QByteArray &data) {
            return facet->answer(0, 8, QByteArray(1, char(8)) + char(20) + data).value(0);
        };
        // Joins two bytes, low byte first. The quint8 casts stop a byte such as 0xEE from being
        // sign-extended where char is signed: EE EE gives 0xEE | 0xEE00 = 0xEEEE.
        const auto number = [](const QByteArray &r, int at) { return quint8(r[at]) | quint8(r[at + 1]) << 8; };
        QByteArray got;
        // The length is spelled out because the data starts with a zero byte, where a plain
        // literal would end. 04 is the preset. The next request is just 01 and does not repeat it,
        // so the facet has to remember which picture is being sent.
        QByteArray reply = packet(QByteArray("\x00\x04", 2));
        QCOMPARE(number(reply, 4), 2); // packets
        got += reply.mid(8, number(reply, 6));
        reply = packet(QByteArray(1, char(1)));
        QCOMPARE(number(reply, 2), 2);
        got += reply.mid(8, number(reply, 6));
        QCOMPARE(got, picture);
        // Another preset has no picture.
        QCOMPARE(number(packet(QByteArray("\x00\x05", 2)), 2), 0xEEEE);
    }

    void invalidDescriptionsAreRefused_data()
    {
        // Each row is the value put after the hid key. All are well-formed JSON, so the refusal
        // has to come from checking the content and not from parsing.
        QTest::addColumn<QByteArray>("hid");
        QTest::newRow("reply not hex") << QByteArray(R"({ "replies": [ { "request": "08", "reply": "zz" } ] })");
        QTest::newRow("no request") << QByteArray(R"({ "replies": [ { "reply": "09" } ] })");
        QTest::newRow("bad product id") << QByteArray(R"({ "interfaces": [ { "productId": "0xZZ" } ] })");
        QTest::newRow("not an object") << QByteArray(R"("yes")");
        QTest::newRow("options not an object") << QByteArray(R"({ "options": [1] })");
        QTest::newRow("preset picture not base64") << QByteArray(R"({ "options": {}, "presetPictures": { "1": "" } })");
        QTest::newRow("preset picture of no preset") << QByteArray(R"({ "options": {}, "presetPictures": { "x": "AAAA" } })");
    }
    void invalidDescriptionsAreRefused()
    {
        QFETCH(QByteArray, hid);
        const QByteArray world = R"({ "devices": [ { "vendorId": "0x34a1", "productId": 1, "hid": )" + hid + " } ] }";
        QString error;
        QVERIFY(!SimWorld::instance()->resetFromJson(world, &error));
        // The message must name the hid part, so a refusal over something else in the world does
        // not pass.
        QVERIFY(error.contains(QLatin1String("hid")));
    }
};

ORBICON_TEST_MAIN(TestHid)
#include "tst_hid.moc"
