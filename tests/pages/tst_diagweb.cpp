// The "/diag" road end to end on loopback: a real HTTP client, the server
// with its controllers, the bridge, the executor's worker, the hub with its
// diagnostics and settings pages on this (GUI) thread, the simulated RL46
// and OPT47, and the real zip.

#include "TestMain.h"

#include "SimRoadSupport.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "UVCZirRegistry.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiDiagnosticForm.h"
#include "ZirAgent.h"

#include "hid/sim/SimHidFacet.h"
#include "hotkeys/HotKeyBackend.h"
#include "hotkeys/sim/SimHotKeyBackend.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QTemporaryFile>

#include <memory>

namespace {

const QByteArray kRl46 = "46000001";
const QByteArray kOpt47 = "47000002";

// Writes the bytes to a temporary file, since unzip needs a path, and returns the member names
// sorted, so their order in the archive does not matter. If unzip gives no output the list is
// empty and the caller's comparison fails.
QStringList zipMembers(const QByteArray &bytes)
{
    QTemporaryFile file(QDir::tempPath() + "/diagweb-XXXXXX.zip");
    if (!file.open())
        return {"<no file>"};
    file.write(bytes);
    // Without this, bytes could still sit in the file object's buffer when the other process opens
    // the file.
    file.flush();
    QProcess unzip;
    unzip.start("/usr/bin/unzip", {"-Z1", file.fileName()});
    unzip.waitForFinished(30000);
    QStringList names = QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The sort goes by character code, so capitals come before small letters: PeopleCounting.txt
    // stands ahead of live.jpg in the expected list.
    names.sort();
    return names;
}

// A body that is not a JSON object gives an empty object, whose values read as an empty string or
// false, so a wrong answer fails the comparisons instead of crashing.
QJsonObject json(const RawResponse &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

// All tests share one hub, one server and the agent singleton, set up once. The selected camera
// stays selected between tests, so a test that depends on it selects its own first. Requests go in
// over HTTP, and the effect is read from the reply, from the commands the agent's observer
// recorded, and from the traffic the simulated devices logged.
class TestDiagWeb : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    // Guards commands, because the observer can be called on another thread than the one running
    // the tests.
    QMutex commandsLock;
    QList<int> commands;

    RawResponse get(const QByteArray &target)
    {
        return exchange(server->serverPort(), getRequest(target, server->serverPort()));
    }

    // Copies and clears under one lock, so a command arriving in between is not lost. Tests call
    // it once to drop what the setup caused and again to read what the request caused.
    QList<int> takeCommands()
    {
        QMutexLocker lock(&commandsLock);
        QList<int> out = commands;
        commands.clear();
        return out;
    }

    // Sums the UVC requests and HID reports of all simulated devices, so an unchanged total means
    // that no camera was spoken to. Each device must have both facets.
    int deviceRequests()
    {
        int n = 0;
        for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
            n += d->facet<SimUvcFacet>()->requests().size();
            n += d->facet<SimHidFacet>()->sentReports().size();
        }
        return n;
    }

    // Selects through the web interface and waits, since the agent's current camera may change
    // only after the reply. The request can itself leave commands behind, so tests that compare
    // commands empty the list after this call.
    void select(const QByteArray &serial)
    {
        get("/list?action=set&uvcid=" + serial);
        QTRY_COMPARE(ZirAgent::instance()->getCurrentUvcId(), QString::fromLatin1(serial));
    }

private slots:
    void initTestCase()
    {
        HotKeyBackend::install([]() -> HotKeyBackend * { return new SimHotKeyBackend; });
        // Registered before the world is built, so that its devices can have the HID facet that
        // deviceRequests reads.
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(SimWorld::instance()->resetFromJson(worldJson()));
        hub = std::make_unique<UiCamera>(nullptr, true);
        QVERIFY(hub->diagnosticPage());
        hub->diagnosticPage()->setPreviewSettleMs(100);
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
        ZirAgent::instance()->loadInitialInfo();
        // The list is waited for because it need not be filled when loadInitialInfo returns; both
        // cameras must be known before one is selected.
        QTRY_COMPARE(ZirAgent::instance()->cameraList().size(), 2);
        // The lambda holds this object, so cleanupTestCase takes it out again before the object
        // goes.
        ZirAgent::instance()->setCommandObserver([this](int cmd, const QString &, int, int) {
            QMutexLocker lock(&commandsLock);
            commands << cmd;
        });
        select(kRl46);
    }

    void cleanupTestCase()
    {
        ZirAgent::instance()->setCommandObserver(nullptr);
        // The server goes before the hub, so no request can come in for pages that are already
        // gone.
        server.reset();
        hub.reset();
    }

    void getlogAnswersTheBundle()
    {
        select(kRl46);
        takeCommands();
        const RawResponse r = get("/diag?action=getlog");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/zip"));
        QVERIFY(r.body.startsWith("PK"));
        QCOMPARE(zipMembers(r.body), QStringList({"PeopleCounting.txt", "live.jpg", "result.txt", "settings.txt"}));
        // The whole bundle costs exactly one command; a second one would fail the comparison.
        QCOMPARE(takeCommands(), QList<int>({ZirAgent::CMD_GET_APP_LOG}));
    }

    void getdiagcountOfAnOpt47()
    {
        select(kOpt47);
        const RawResponse r = get("/diag?action=getdiagcount");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
        QCOMPARE(json(r).value("DiagnosticCount").toString(), QStringLiteral("0,0"));
        QCOMPARE(json(r).value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(json(r).value("Result").toBool(), true);
    }

    // An RL46 counts the speakerphones on its audio unit (one bit each):
    // the count says how many are attached, as its picture does.
    void getdiagcountOfAnRl46WithTwoSpeakerphones()
    {
        SimUvcFacet *uvc = nullptr;
        // Picks the RL46 by its serial number, so the order of devices in the world does not
        // matter.
        for (const SimDevicePtr &d : SimWorld::instance()->devices())
            if (d->serialNumber() == QLatin1String(kRl46))
                uvc = d->facet<SimUvcFacet>();
        QVERIFY(uvc);
        // Bits 2 and 5 of the unit word: both speakerphones are there.
        uvc->setReadHook(5, 11, 2, [](bool, QByteArray &data) {
            // The low byte comes first: 0x24 is 4 + 32, bits 2 and 5, and the next byte adds none.
            // Two set bits give the 2 in the expected count.
            data[0] = char(0x24);
            data[1] = 0;
            return true;
        });
        select(kRl46);
        const RawResponse r = get("/diag?action=getdiagcount");
        // Taken out before the comparisons, because a failed one returns at once and would leave
        // the hook in place for later tests.
        uvc->setReadHook(5, 11, 2, nullptr);
        QCOMPARE(json(r).value("DiagnosticCount").toString(), QStringLiteral("2,0"));
        QCOMPARE(json(r).value("Result").toBool(), true);
    }

    void getdiagimage()
    {
        select(kOpt47);
        RawResponse r = get("/diag?action=getdiagimage");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("image/svg+xml"));
        QVERIFY(r.body.contains("<svg"));
        // A camera the hub does not know: no picture.
        ZirAgent::instance()->setCurrentUvcId("99999999");
        r = get("/diag?action=getdiagimage");
        QCOMPARE(r.status, 404);
        QCOMPARE(r.reason, QByteArray("File not found!"));
        QCOMPARE(r.header("Content-Type"), QByteArray("text/html; charset=ISO-8859-1"));
        QCOMPARE(r.body, QByteArray("404 File not found"));
        // Puts a known camera back, so the made-up serial does not stay selected for the tests
        // that follow.
        select(kOpt47);
    }

    void getbtstateOfACameraWithoutBluetooth()
    {
        select(kOpt47);
        takeCommands();
        const int before = deviceRequests();
        const RawResponse r = get("/diag?action=getbtstate");
        QCOMPARE(json(r).value("State").toString(), QStringLiteral("NoSupport"));
        QCOMPARE(json(r).value("Result").toBool(), true);
        QCOMPARE(takeCommands(), QList<int>({ZirAgent::CMD_GET_BT_SUPPORT}));
        // The answer comes from one command to the agent and without any traffic to a camera.
        QCOMPARE(deviceRequests(), before);
    }

    // Only the exact texts 0 and 1 get through. The other rows expect an empty command list, so a
    // bad value must be refused before any command is sent, not merely answered with an error.
    void setbtstateTakesOnlyZeroOrOne_data()
    {
        QTest::addColumn<QByteArray>("linked");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("true") << QByteArray("true") << "ERROR_PARAMETERS" << QList<int>();
        QTest::newRow("empty") << QByteArray("") << "ERROR_PARAMETERS" << QList<int>();
        QTest::newRow("2") << QByteArray("2") << "ERROR_PARAMETERS" << QList<int>();
        QTest::newRow("1") << QByteArray("1") << "OK" << QList<int>({ZirAgent::CMD_SET_BT_LINK_STATE});
        QTest::newRow("0") << QByteArray("0") << "OK" << QList<int>({ZirAgent::CMD_SET_BT_LINK_STATE});
    }

    void setbtstateTakesOnlyZeroOrOne()
    {
        QFETCH(QByteArray, linked);
        QFETCH(QString, reason);
        QFETCH(QList<int>, sent);
        select(kOpt47);
        takeCommands();
        const RawResponse r = get("/diag?action=setbtstate&linked=" + linked);
        QCOMPARE(json(r).value("Reason").toString(), reason);
        QCOMPARE(takeCommands(), sent);
    }

    // A guarded action must return the agent's busy reply and send no command. The unguarded row
    // expects a normal OK even while busy.
    void audioTestWaitsForTheBusyApplication_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<bool>("guarded");
        QTest::newRow("stoprecaudio") << QByteArray("stoprecaudio") << true;
        QTest::newRow("stopplayaudio") << QByteArray("stopplayaudio") << true;
        // Answered by the controller; the bridge itself holds every command back while busy.
        QTest::newRow("pairbtdev") << QByteArray("pairbtdev") << false;
    }

    void audioTestWaitsForTheBusyApplication()
    {
        QFETCH(QByteArray, action);
        QFETCH(bool, guarded);
        select(kOpt47);
        hub->executor()->onUpdateFWing(true);
        // The busy state reaches the agent some time after the executor is told, so both switching
        // it on and switching it off are waited for.
        QTRY_VERIFY(ZirAgent::instance()->isBusy());
        takeCommands();
        const RawResponse r = get("/diag?action=" + action);
        const QList<int> sent = takeCommands();
        // Read while the agent is still busy, as the reply to compare with belongs to that state.
        const QJsonObject busy = QJsonDocument::fromJson(ZirAgent::instance()->getBusyReply().toUtf8()).object();
        // Busy is ended before any result is checked; a failed check would otherwise leave the
        // agent busy for the remaining tests.
        hub->executor()->onUpdateFWing(false);
        QTRY_VERIFY(!ZirAgent::instance()->isBusy());
        if (guarded) {
            // An empty busy reply would have no Reason, and the next comparison could then match
            // two missing values.
            QVERIFY(!busy.isEmpty());
            QCOMPARE(json(r).value("Reason"), busy.value("Reason"));
            QCOMPARE(json(r).value("Result").toBool(), false);
            QCOMPARE(sent, QList<int>());
        } else {
            QCOMPARE(json(r).value("Reason").toString(), QStringLiteral("OK"));
            QCOMPARE(json(r).value("Result").toBool(), true);
        }
    }

    // Action names are compared with their case: GetLog is not getlog. The request still ends with
    // status 200, but with an empty body and no command sent.
    void anActionInAnotherCaseGetsNoAnswer()
    {
        takeCommands();
        const RawResponse r = get("/diag?action=GetLog");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray());
        QCOMPARE(takeCommands(), QList<int>());
    }
};

ORBICON_TEST_MAIN_GUI(TestDiagWeb)
#include "tst_diagweb.moc"
