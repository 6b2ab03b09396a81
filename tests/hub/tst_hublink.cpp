#include "TestMain.h"

#include "DBTool.h"
#include "ExtensionUnitMap.h"
#include "UsageCollector.h"
#include "PTZLink.h"
#include "UiCamera.h"

#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

// The hub's link slots on the simulated world of hub-world.json (RL46,
// OPT47 Pro, RL46): what each move sends to which camera.

namespace {

const QStringList kSerials = {"46000001", "47000002", "46000003"};

// SET_CUR requests of every attached device, by serial number.
QMap<QString, int> setsPerCamera()
{
    QMap<QString, int> out;
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        int n = 0;
        if (SimUvcFacet *uvc = d->facet<SimUvcFacet>())
            for (const SimUvcFacet::LoggedRequest &r : uvc->requests())
                n += r.bRequest == SimUvcFacet::SetCur ? 1 : 0;
        out[d->serialNumber()] = n;
    }
    return out;
}

SimDevicePtr deviceWithSerial(const QString &serial)
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices())
        if (d->serialNumber() == serial)
            return d;
    return nullptr;
}

} // namespace

class TestHubLink : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;

private slots:
    void initTestCase()
    {
        QDir().mkpath(QFileInfo(DBTool::databasePath()).absolutePath());
        hub = std::make_unique<UiCamera>(nullptr, true);
        QCOMPARE(hub->devices().size(), 3);
        QVERIFY(hub->linkEngine());
        hub->linkEngine()->lockTicker()->stop();
    }

    void cleanupTestCase() { hub.reset(); }

    void presetGoesToTheNamedCamera_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<int>("notifies");
        QTest::newRow("preset 0 names the camera") << 0 << "46000003" << 1;
        QTest::newRow("preset 2") << 2 << "46000003" << 0;
        QTest::newRow("other camera") << 1 << "47000002" << 0;
    }

    void presetGoesToTheNamedCamera()
    {
        QFETCH(int, preset);
        QFETCH(QString, camera);
        QFETCH(int, notifies);
        QSignalSpy notify(hub.get(), &UiCamera::setPTZNotify);
        const QMap<QString, int> before = setsPerCamera();
        emit hub->linkEngine()->PTZLinkTriggerGoPreset(preset, camera);
        const QMap<QString, int> after = setsPerCamera();
        QCOMPARE(notify.count(), notifies);
        if (notifies)
            QCOMPARE(notify.first(), (QVariantList{-1.0f, -1.0f, -1.0f}));
        for (const QString &serial : kSerials)
            QCOMPARE(after.value(serial) > before.value(serial), serial == camera);
    }

    void talkerMove_data()
    {
        QTest::addColumn<bool>("targetChanged");
        QTest::addColumn<bool>("cameraChanged");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<bool>("checking");
        QTest::newRow("both changed: move and watch") << true << true << true << true;
        QTest::newRow("target only: move") << true << false << true << false;
        QTest::newRow("camera only: nothing") << false << true << false << false;
    }

    void talkerMove()
    {
        QFETCH(bool, targetChanged);
        QFETCH(bool, cameraChanged);
        QFETCH(bool, moves);
        QFETCH(bool, checking);
        hub->ptzCheckTimer()->start();
        QSignalSpy notify(hub.get(), &UiCamera::setPTZNotify);
        const QMap<QString, int> before = setsPerCamera();
        emit hub->linkEngine()->PTZLinkTriggerGoPTZ(30, 5, 40, "47000002", "47000002", 0, targetChanged, 1,
                                                    cameraChanged);
        const QMap<QString, int> after = setsPerCamera();
        QCOMPARE(notify.first(), (QVariantList{30.0f, 5.0f, 40.0f}));
        for (const QString &serial : kSerials)
            QCOMPARE(after.value(serial) > before.value(serial), moves && serial == "47000002");
        QCOMPARE(hub->ptzCheckTimer()->isActive(), checking);
        hub->ptzCheckTimer()->stop();
    }

    void unknownCameraEndsQuietly()
    {
        const QMap<QString, int> before = setsPerCamera();
        emit hub->linkEngine()->PTZLinkTriggerGoPTZ(30, 5, 40, "99999999", "99999999", 0, true, 1, true);
        QCOMPARE(setsPerCamera(), before);
        QVERIFY(!hub->ptzCheckTimer()->isActive());
    }

    // At start each camera's tracking mode, framing speed, flip and mirror
    // become usage events under that camera's serial; a read that fails
    // reports nothing.
    void cameraSettingsReported()
    {
        // Per camera: auto frame, speed, flip, mirror; -1 fails the read.
        const QMap<QString, QList<int>> values = {
            {"46000001", {16, 3, 1, -1}}, {"47000002", {4, -1, 0, 1}}, {"46000003", {-1, 1, 0, 0}}};
        struct Address { int kind, selector; };
        const Address addresses[] = {{6, 9}, {6, 15}, {1, 15}, {1, 16}};
        for (const UVCZirDeviceInfo &record : hub->devices()) {
            SimUvcFacet *uvc = deviceWithSerial(record.serialNumber)->facet<SimUvcFacet>();
            QVERIFY(uvc);
            for (int k = 0; k < 4; ++k) {
                const int v = values.value(record.serialNumber).value(k);
                uvc->setReadHook(ExtensionUnitMap::unitForRead(addresses[k].kind, record.name),
                                 addresses[k].selector, 1, [v](bool, QByteArray &data) {
                                     if (v < 0)
                                         return false;
                                     data[0] = char(v);
                                     return true;
                                 });
            }
        }
        UsageCollector collector;
        QVERIFY(collector.start());
        QSignalSpy sent(hub.get(), &UiCamera::sendCommand);
        hub->reportCameraSettings();
        for (const UVCZirDeviceInfo &record : hub->devices())
            for (int k = 0; k < 4; ++k)
                deviceWithSerial(record.serialNumber)
                    ->facet<SimUvcFacet>()
                    ->setReadHook(ExtensionUnitMap::unitForRead(addresses[k].kind, record.name),
                                  addresses[k].selector, 1, nullptr);
        QStringList order;
        for (const QList<QVariant> &c : sent)
            order << c.at(1).toString() + " " + c.at(2).toString() + " " + c.at(3).toString();
        QCOMPARE(order, (QStringList{"Tracking Mode 46000001 16", "Framing Speed 46000001 3", "Image Flip 46000001 1",
                                     "Tracking Mode 47000002 4", "Image Flip 47000002 0", "Image Mirror 47000002 1",
                                     "Framing Speed 46000003 1", "Image Flip 46000003 0",
                                     "Image Mirror 46000003 0"}));
        QTRY_COMPARE_WITH_TIMEOUT(collector.events().size(), 9, 20000);
        QStringList arrived;
        for (const QJsonObject &e : collector.events())
            arrived << e.value("name").toString() + "|" + e.value("EA").toString() + "|" + e.value("EL").toString();
        arrived.sort();
        QCOMPARE(arrived, (QStringList{"Framing Speed|High|DeviceID=46000003", "Framing Speed|Slow|DeviceID=46000001",
                                       "Image Flip|Off|DeviceID=46000003", "Image Flip|Off|DeviceID=47000002",
                                       "Image Flip|On|DeviceID=46000001", "Image Mirror|Off|DeviceID=46000003",
                                       "Image Mirror|On|DeviceID=47000002",
                                       "Tracking Mode|Audio Tracking|DeviceID=47000002",
                                       "Tracking Mode|Smart Compostion|DeviceID=46000001"}));
    }

    void storeChangesReachTheEngine()
    {
        DBTool *store = DBTool::instance();
        store->DBInsertLink("L1", "46000001", "Ceiling", "Shure", "USB", "", "", "", "127.0.0.253", 0, 2,
                            {3, 0, 0, 0, 0, 0, 0, 0}, 1);
        store->DBInsertLink("L2", "00000000", "Elsewhere", "Shure", "USB", "", "", "", "127.0.0.253", 0, 2,
                            {3, 0, 0, 0, 0, 0, 0, 0}, 1);
        QStringList ids;
        for (const Link &l : hub->linkEngine()->links())
            ids << l.ID + " " + l.LinkName;
        QCOMPARE(ids, QStringList{"L1 Ceiling"});
        store->DBUpdateLinkOneField("L1", "46000001", "LinkName", "Renamed");
        QCOMPARE(hub->linkEngine()->links().value(0).LinkName, QString("Renamed"));
        store->DBResetLink("46000001");
        // An empty list closes the microphones but keeps the links.
        QVERIFY(hub->linkEngine()->microphones().isEmpty());
    }
};

ORBICON_TEST_MAIN_GUI(TestHubLink)
#include "tst_hublink.moc"
