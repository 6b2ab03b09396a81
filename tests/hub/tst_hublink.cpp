#include "TestMain.h"

#include "DBTool.h"
#include "ExtensionUnitMap.h"
#include "IfRemoteStream.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "UsageCollector.h"
#include "PTZLink.h"
#include "UiCamera.h"
#include "zoltQUIC.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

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

// A remote channel whose opens answer as scripted (0 opens, anything else
// fails; an empty script opens). A started stream that is set to drop ends
// at once, as a camera that goes away does.
class ScriptedRemoteStream : public IfRemoteStream
{
public:
    explicit ScriptedRemoteStream(int slot) : IfRemoteStream(nullptr, slot, 0), slot(slot) {}
    ~ScriptedRemoteStream() override { wait(); }

    int openStream(const QString &url) override
    {
        opened << url;
        return results.isEmpty() ? 0 : results.takeFirst();
    }
    void closeStream() override
    {
        ++closes;
        wait();
    }

    QList<int> results;
    QStringList opened;
    int closes = 0;
    std::atomic<int> starts {0};
    std::atomic<bool> drops {false};

protected:
    void run() override
    {
        ++starts;
        if (drops)
            emit notifyEOF(slot);
    }

private:
    const int slot;
};

// The hub's reopen retries, held until the test runs them.
struct SteppedRetries
{
    QList<int> delays;
    QList<std::function<void()>> pending;

    std::function<void(int, std::function<void()>)> scheduler()
    {
        return [this](int ms, std::function<void()> retry) {
            delays << ms;
            pending << std::move(retry);
        };
    }
    // Runs the retries as their timers would, newest arming included;
    // false when they never stop.
    bool runAll()
    {
        for (int i = 0; i < 100 && !pending.isEmpty(); ++i)
            pending.takeFirst()();
        return pending.isEmpty();
    }
};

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

    // A remote stream that ended is reopened at its own address; a failing
    // reopen is retried every 10 s, at most 30 times; a good one starts the
    // stream again and ends the series.
    void endedRemoteStreamIsReopened_data()
    {
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<int>("opens");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("budget");
        QList<int> never;
        for (int i = 0; i < 40; ++i)
            never << -1;
        QTest::newRow("reopens at once") << QList<int>{} << 1 << 1 << -1;
        QTest::newRow("third try opens") << QList<int>{-110, -1} << 3 << 1 << -1;
        QTest::newRow("last retry opens") << never.mid(0, 30) << 31 << 1 << -1;
        QTest::newRow("never opens: 30 retries") << never << 31 << 0 << 0;
    }

    void endedRemoteStreamIsReopened()
    {
        QFETCH(QList<int>, results);
        QFETCH(int, opens);
        QFETCH(int, starts);
        QFETCH(int, budget);
        SteppedRetries retries;
        hub->setReconnectScheduler(retries.scheduler());
        auto *stream = new ScriptedRemoteStream(2);
        stream->results = results;
        const QString url = QStringLiteral("rtsp://127.0.0.1:8554/live_st1");
        hub->setRemoteChannel(2, stream, url);
        hub->onProcessEOF(2);
        QVERIFY(retries.runAll());
        stream->wait();
        QCOMPARE(stream->opened, QStringList(QVector<QString>(opens, url).toList()));
        QCOMPARE(stream->closes, opens);
        QCOMPARE(stream->starts.load(), starts);
        QCOMPARE(retries.delays, QList<int>(QVector<int>(opens - 1, 10000).toList()));
        QCOMPARE(hub->reconnectBudget(2), budget);
        hub->setRemoteChannel(2, nullptr, QString());
    }

    // After a recovery the stream's next drop gets a full series again
    // (a spent budget would give up at its first failure).
    void recoveredStreamThatDropsIsRetriedAgain()
    {
        SteppedRetries retries;
        hub->setReconnectScheduler(retries.scheduler());
        auto *stream = new ScriptedRemoteStream(5);
        stream->results = {-1, -1, -1, 0};
        for (int i = 0; i < 40; ++i)
            stream->results << -1;
        // Once started it ends at once, on its own thread.
        stream->drops = true;
        hub->setRemoteChannel(5, stream, QStringLiteral("rtsp://127.0.0.1:8554/live_st1"));
        hub->onProcessEOF(5);
        QVERIFY(retries.runAll());
        QCOMPARE(stream->opened.size(), 4);
        // The drop comes back to the hub, and every reopen now fails.
        QTRY_COMPARE_WITH_TIMEOUT(stream->opened.size(), 5, 20000);
        QCOMPARE(stream->starts.load(), 1);
        QVERIFY(retries.runAll());
        QCOMPARE(stream->opened.size(), 4 + 31);
        QCOMPARE(retries.delays.size(), 3 + 30);
        QCOMPARE(stream->starts.load(), 1);
        QCOMPARE(hub->reconnectBudget(5), 0);
        hub->setRemoteChannel(5, nullptr, QString());
    }

    // No stream in the slot: nothing is opened or retried, also for a retry
    // armed before its stream was removed.
    void endWithoutStreamDoesNothing_data()
    {
        QTest::addColumn<int>("slot");
        QTest::newRow("empty slot") << 3;
        QTest::newRow("below the slots") << -1;
        QTest::newRow("above the slots") << 8;
    }

    void endWithoutStreamDoesNothing()
    {
        QFETCH(int, slot);
        SteppedRetries retries;
        hub->setReconnectScheduler(retries.scheduler());
        hub->onProcessEOF(slot);
        QVERIFY(retries.pending.isEmpty());
    }

    void retryForARemovedStreamDoesNothing()
    {
        SteppedRetries retries;
        hub->setReconnectScheduler(retries.scheduler());
        auto *stream = new ScriptedRemoteStream(1);
        stream->results = {-1, -1};
        hub->setRemoteChannel(1, stream, QStringLiteral("rtsp://127.0.0.1:8554/live_st1"));
        hub->onProcessEOF(1);
        QCOMPARE(retries.pending.size(), 1);
        hub->setRemoteChannel(1, nullptr, QString());
        QVERIFY(retries.runAll());
        QCOMPARE(retries.delays.size(), 1);
        QVERIFY(!hub->remoteChannel(1));
    }

    // An ended stream also switches the speakerphone's virtual speaker off,
    // whether it reopens or not; an empty slot leaves it alone.
    void endedStreamStopsTheVirtualSpeaker_data()
    {
        QTest::addColumn<bool>("withStream");
        QTest::addColumn<QList<int>>("results");
        QTest::newRow("reopens") << true << QList<int>{};
        QTest::newRow("reopen fails") << true << QList<int>{-1};
        QTest::newRow("no stream") << false << QList<int>{};
    }

    void endedStreamStopsTheVirtualSpeaker()
    {
        QFETCH(bool, withStream);
        QFETCH(QList<int>, results);
        SteppedRetries retries;
        hub->setReconnectScheduler(retries.scheduler());
        if (withStream) {
            auto *stream = new ScriptedRemoteStream(4);
            stream->results = results;
            hub->setRemoteChannel(4, stream, QStringLiteral("rtsp://127.0.0.1:8554/live_st1"));
        }
        zoltQUIC *quic = hub->quicBridge();
        QVERIFY(quic);
        quic->setWebUIVDRunning(true);
        quic->setClientSenderStatus(true);
        hub->onProcessEOF(4);
        QCOMPARE(quic->senderStopped(), withStream);
        QCOMPARE(quic->webUIVDRunning(), !withStream);
        quic->setWebUIVDRunning(false);
        quic->setClientSenderStatus(false);
        hub->setRemoteChannel(4, nullptr, QString());
    }

    // Number-key control reads as on until the user chose; a choice is
    // stored and read back.
    void numericKeyControlDefaultsToOn_data()
    {
        QTest::addColumn<QList<int>>("choices");
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("stored");
        QTest::newRow("no settings file") << QList<int>{} << 1 << QString();
        QTest::newRow("switched off") << QList<int>{0} << 0 << "0";
        QTest::newRow("off, then on") << QList<int>{0, 1} << 1 << "1";
    }

    void numericKeyControlDefaultsToOn()
    {
        QFETCH(QList<int>, choices);
        QFETCH(int, read);
        QFETCH(QString, stored);
        const QString file = IniSettings::filePath(IniKeys::SettingInfo::File);
        QFile::remove(file);
        QVERIFY(!QFile::exists(file));
        for (int choice : choices)
            hub->setNumericKeyControl(choice);
        QCOMPARE(hub->getNumericKeyControl(), read);
        QCOMPARE(QSettings(file, QSettings::IniFormat).value("SETTING/numericKeyControl").toString(), stored);
    }

    // The talker's ratio goes to the camera; when the camera refuses it,
    // the camera moves to pan and tilt at its own zoom and gets the zoom
    // ratio as an option.
    void refusedRatioFallsBackToAnAbsoluteMove_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("ratio taken") << false;
        QTest::newRow("ratio refused") << true;
    }

    void refusedRatioFallsBackToAnAbsoluteMove()
    {
        QFETCH(bool, refused);
        const QString id = QStringLiteral("47000002");
        const int index = kSerials.indexOf(id);
        SimDevicePtr device = deviceWithSerial(id);
        SimUvcFacet *uvc = device->facet<SimUvcFacet>();
        QVERIFY(uvc && device->facet<SimHidFacet>());
        auto vendor = std::make_shared<SimVendorHid>();
        device->facet<SimHidFacet>()->setResponder(
            [vendor](int iface, const QByteArray &report) { return vendor->answer(iface, report); });
        const int unit = ExtensionUnitMap::unitForWrite(8, hub->devices().at(index).name);
        int ratioWrites = 0;
        uvc->setControlHook(unit, 5, [&ratioWrites, refused](bool set, QByteArray &) {
            ratioWrites += set ? 1 : 0;
            return !(set && refused);
        });
        QVERIFY(uvc->setValue("pan", 0));
        QVERIFY(uvc->setValue("tilt", 0));
        QVERIFY(uvc->setValue("zoom", 7));
        emit hub->linkEngine()->PTZLinkTriggerGoPTZ(30, 5, 40, id, id, 0, true, 1, false);
        uvc->setControlHook(unit, 5, nullptr);
        device->facet<SimHidFacet>()->setResponder(nullptr);
        QCOMPARE(ratioWrites, 1);
        QCOMPARE(uvc->value("pan"), refused ? 30 : 0);
        QCOMPARE(uvc->value("tilt"), refused ? 5 : 0);
        QCOMPARE(uvc->value("zoom"), 7);
        QCOMPARE(vendor->option("ptz_z_ratio").toVariant().toString(), refused ? QString("40") : QString());
    }

    // The settle check keeps watching a camera that still frames or moves
    // and stops once it stands still.
    void settleCheckWaitsForAStillCamera_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("checking");
        QTest::newRow("framing") << 1 << true;
        QTest::newRow("moving") << 2 << true;
        QTest::newRow("not moving") << 3 << false;
    }

    void settleCheckWaitsForAStillCamera()
    {
        QFETCH(int, state);
        QFETCH(bool, checking);
        const QString id = QStringLiteral("47000002");
        SimUvcFacet *uvc = deviceWithSerial(id)->facet<SimUvcFacet>();
        const int unit = ExtensionUnitMap::unitForRead(8, hub->devices().at(kSerials.indexOf(id)).name);
        uvc->setReadHook(unit, 6, 1, [state](bool, QByteArray &data) {
            data[0] = char(state);
            return true;
        });
        emit hub->linkEngine()->PTZLinkTriggerGoPTZ(30, 5, 40, id, id, 0, true, 1, true);
        QVERIFY(hub->ptzCheckTimer()->isActive());
        hub->onGoPTZCheck();
        uvc->setReadHook(unit, 6, 1, nullptr);
        QCOMPARE(hub->ptzCheckTimer()->isActive(), checking);
        hub->ptzCheckTimer()->stop();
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
