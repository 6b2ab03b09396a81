// The software-version command over the server link against a test server
// on loopback, with a loopback download host: the version message, the
// order's updater type, the busy, latest and accepted answers, the
// application's progress as the device-object command reports it, and a
// download that fails.
#include "TestMain.h"

#include "AgentTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestVantorServer.h"

#include "IniKeys.h"
#include "IniSettings.h"
#include "UpdateThread.h"
#include "Updater.h"
#include "WebSocketClient.h"
#include "ZirAgent.h"

#include <QSignalSpy>

#include <memory>

namespace {

// The path is used to serve the installer, to count its fetches and, with ".sig" added, for its
// signature.
const QByteArray kInstaller = "/pkg/OrbiconV2_Mac.zip";

} // namespace

// Each test gets a new server and link, while the bridge, the executor and the download host last
// for the whole run. An order is answered after the configuration check, and an accepted one then
// downloads on the update thread. Tests therefore read the answer for the decision and poll
// appStatus() for the outcome. State on the bridge is reset in init(); the host's request log is
// not, so most fetch counts are compared with an earlier reading.
class TestSwUpdate : public QObject
{
    Q_OBJECT

    ZirAgent *bridge = nullptr;
    std::unique_ptr<FakeExecutor> executor;
    LoopbackHttpServer host;
    std::unique_ptr<TestVantorServer> server;
    std::unique_ptr<WebSocketClient> link;
    // Raised before use, so the first request carries 101. No number comes twice in a run, so a
    // late answer cannot be taken for a newer one.
    int sequence = 100;

    // Sends one request and waits for the answer that carries its sequence.
    QJsonObject ask(const QString &cmd, const QString &cmdType, const QJsonValue &data = QJsonValue::Undefined)
    {
        // Other frames may arrive between request and answer, so both Sequence and Cmd must match.
        // Undefined data leaves the Data key out altogether. After 30 seconds without a match the
        // result is an empty object.
        const int seq = ++sequence;
        QJsonObject request{{"Sequence", seq}, {"Cmd", cmd}, {"CmdType", cmdType}, {"DataType", "Json"}};
        if (!data.isUndefined())
            request.insert("Data", data);
        const int before = server->frames.size();
        server->sendJson(request);
        QJsonObject answer;
        (void)QTest::qWaitFor(
            [&] {
                // Each poll scans again from the first frame that came after the request, so an
                // answer that arrives among other frames is still found.
                for (int i = before; i < server->frames.size(); ++i) {
                    const QJsonObject o = server->frames.at(i).json();
                    if (o.value("Sequence").toInt() == seq && o.value("Cmd").toString() == cmd) {
                        answer = o;
                        return true;
                    }
                }
                return false;
            },
            30000);
        return answer;
    }

    // Each call is a full round trip over the link, so polling it in a QTRY macro sends a new
    // request each time.
    QJsonObject appStatus() { return ask("UvcObj", "Get").value("Data").toObject(); }

    // Writes the three lines the updater reads. The second argument fills both %2 places, so the
    // package and the installer path are the same URL on this host.
    void serveConfig(const QString &name, const QString &version)
    {
        host.setFile("/Orbicon/check4Update/" + name,
                     QStringLiteral("MacVersion \"%1\"\nMacPkgPath \"%2\"\nMacInstallerPath \"%2\"\n")
                         .arg(version, host.url(QString::fromLatin1(kInstaller)).toString())
                         .toUtf8());
    }

    int fetchesOf(const QString &path) const { return host.requestsTo(path.toLatin1()).size(); }

private slots:
    void initTestCase()
    {
        // The host must be listening first, because its own URL is stored as the download host
        // just below.
        QVERIFY(host.listen());
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::DownloadHost, host.url("/").toString());
        // A stalled download gives up soon, but not before a loaded machine
        // has carried the next order's round trip; nothing waits before an
        // install.
        Updater::setTimings(6000, 0);
        bridge = ZirAgent::instance();
        executor = std::make_unique<FakeExecutor>(bridge);
        // The answers are prepared before loadInitialInfo() asks for them; the 2.0.0 comes back as
        // Version in the version message.
        executor->answer(ZirAgent::CMD_GET_APP_INFO, QStringLiteral("2.0.0"));
        executor->answer(ZirAgent::CMD_GET_VC_INSTALLED, QStringLiteral("7"));
        bridge->loadInitialInfo();
    }

    void init()
    {
        // The bridge is a singleton and keeps what the last test left, such as the BUSY state or
        // an update under way.
        bridge->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
        bridge->setAppUpdating(false);
        server = std::make_unique<TestVantorServer>();
        // No PTZ thread is passed, as these tests send no camera commands.
        link = std::make_unique<WebSocketClient>(nullptr, nullptr);
        link->setMode(2);
        link->connectServer(server->host(), server->port(), true);
        QTRY_VERIFY_WITH_TIMEOUT(server->hasPeer() && server->waitTextFrames(1), 20000);
    }

    void cleanup()
    {
        // The client goes first, while the server it is connected to still exists.
        link.reset();
        server.reset();
    }

    void theVersionMessage()
    {
        // With no newer version known, OtaVersion is present but empty. Setting one changes that
        // field at the next query, with no new connection.
        bridge->setLatestAppVersion(QString());
        QJsonObject answer = ask("SwVer", "Get");
        QCOMPARE(answer.value("CmdType").toString(), QString("Ret"));
        QCOMPARE(answer.value("DataType").toString(), QString("Json"));
        QCOMPARE(answer.value("Data").toObject(),
                 (QJsonObject{{"Version", "2.0.0"}, {"OtaVersion", ""}, {"Os", "Mac"}}));
        bridge->setLatestAppVersion("2.0.1");
        answer = ask("SwVer", "Get");
        QCOMPARE(answer.value("Data").toObject().value("OtaVersion").toString(), QString("2.0.1"));
    }

    // The order's text names the updater's type, which names the
    // configuration fetched; the answer repeats the text.
    void theOrderNamesTheConfiguration_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("type");
        QTest::newRow("Orbicon3") << QJsonValue("Orbicon3") << "Orbicon3" << "UpdateAI.cfg" << 3;
        QTest::newRow("Orbicon") << QJsonValue("Orbicon") << "Orbicon" << "updatev0.cfg" << 0;
        QTest::newRow("Orbicon2") << QJsonValue("Orbicon2") << "Orbicon2" << "updatev2.cfg" << 2;
        // Unknown text, missing data and data that is not a string all fall back to type 2. The
        // number 3 is not read as type 3: it gives type 2 and an empty Method, while unknown text
        // is still repeated in the answer.
        QTest::newRow("other text") << QJsonValue("Latest") << "Latest" << "updatev2.cfg" << 2;
        QTest::newRow("no data") << QJsonValue(QJsonValue::Undefined) << "" << "updatev2.cfg" << 2;
        QTest::newRow("a number") << QJsonValue(3) << "" << "updatev2.cfg" << 2;
    }
    void theOrderNamesTheConfiguration()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QString, method);
        QFETCH(QString, config);
        QFETCH(int, type);
        // The configuration is fetched before the answer is sent, so the count can be compared at
        // once, without polling. Served files are not taken off the host, so this test runs ahead
        // of those that serve updatev2.cfg.
        const int before = fetchesOf("/Orbicon/check4Update/" + config);
        const QJsonObject answer = ask("SwVer", "Set", data);
        QCOMPARE(fetchesOf("/Orbicon/check4Update/" + config), before + 1);
        QCOMPARE(link->appUpdateTypeValue(), type);
        QCOMPARE(answer.value("CmdType").toString(), QString("Res"));
        // Nothing is served there: the check fails.
        QCOMPARE(answer.value("Data").toObject(), (QJsonObject{{"UvcId", QJsonValue::Null}, {"Method", method},
                                                               {"Interval", 0}, {"Version", ""}, {"Result", "Fail"}}));
        // A check that ends without a download leaves the progress at 100, here and when the
        // version is the latest; a failed download leaves -1.
        QCOMPARE(link->appUpdateProgressValue(), 100);
    }

    void aBusyApplicationRefuses()
    {
        // A newer version is on offer, so only the BUSY state can be the reason for the refusal.
        serveConfig("updatev2.cfg", "9.0.0");
        bridge->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("BUSY"));
        const int before = host.requests().size();
        const QJsonObject answer = ask("SwVer", "Set", "Orbicon2");
        QCOMPARE(answer.value("Data").toObject().value("Result").toString(), QString("Fail"));
        QCOMPARE(answer.value("Data").toObject().value("Interval").toInt(), 0);
        // The total is unchanged, so not even the configuration was fetched: the state is checked
        // before anything goes to the host.
        QCOMPARE(host.requests().size(), before);
        QVERIFY(!link->appUpdateThread()->isRunning());
        QVERIFY(!bridge->isAppUpdating());
    }

    void theInstalledVersionIsTheLatest()
    {
        // The build tree's own version.
        serveConfig("updatev2.cfg", Updater(2).getInstalledVersion());
        QSignalSpy disabled(link.get(), &WebSocketClient::uiDisabled);
        const QJsonObject answer = ask("SwVer", "Set", "Orbicon2");
        QCOMPARE(answer.value("Data").toObject().value("Result").toString(), QString("Latest"));
        QCOMPARE(answer.value("Data").toObject().value("Interval").toInt(), 0);
        QCOMPARE(link->appUpdateProgressValue(), 100);
        QVERIFY(disabled.isEmpty());
        // An absolute count over the whole run. It holds because no test before this one gets an
        // order accepted.
        QCOMPARE(fetchesOf(QString::fromLatin1(kInstaller)), 0);
    }

    // An accepted order answers before the download begins; the progress
    // rises with it; a second order starts no second download; the stalled
    // download fails and the application is ready again.
    void anAcceptedOrderDownloads()
    {
        serveConfig("updatev2.cfg", "9.0.0");
        host.setFile(kInstaller, QByteArray(200000, 'p'));
        // Faults are used up one per request, in order. The first entry lets the configuration
        // through, so that the hold falls on the installer.
        host.queueFault(LoopbackHttpServer::Fault::None); // the configuration
        host.queueFault(LoopbackHttpServer::Fault::Hold); // the installer
        QSignalSpy disabled(link.get(), &WebSocketClient::uiDisabled);
        QSignalSpy reconnect(link.get(), &WebSocketClient::reconnectAfterUpdate);
        const int installerBefore = fetchesOf(QString::fromLatin1(kInstaller));

        QJsonObject answer = ask("SwVer", "Set", "Orbicon2");
        // An accepted order carries an Interval of 60, where the refused, failed and latest
        // answers carry 0.
        QCOMPARE(answer.value("Data").toObject(), (QJsonObject{{"UvcId", QJsonValue::Null}, {"Method", "Orbicon2"},
                                                               {"Interval", 60}, {"Version", ""}, {"Result", "Ok"}}));
        QCOMPARE(disabled.size(), 1);
        QCOMPARE(disabled.first().first().toBool(), true);
        QCOMPARE(reconnect.size(), 1);
        QVERIFY(bridge->isAppUpdating());
        QJsonObject status = appStatus();
        QCOMPARE(status.value("Status").toString(), QString("Updating"));
        // Still 0, because the host is holding back the installer.
        QCOMPARE(status.value("Progress").toInt(), 0);
        QCOMPARE(status.value("DevType").toString(), QString("App"));

        // Waits until the installer request has reached the host. Both queued faults are then used
        // up, and the second order arrives while the download is surely under way.
        QTRY_COMPARE_WITH_TIMEOUT(fetchesOf(QString::fromLatin1(kInstaller)), installerBefore + 1, 20000);
        answer = ask("SwVer", "Set", "Orbicon2");
        QCOMPARE(answer.value("Data").toObject().value("Result").toString(), QString("Ok"));
        QCOMPARE(link->appUpdateProgressValue(), 0);

        // The host sends 100000 of the 200000 bytes and then stalls, so the progress stops at 50.
        host.release(LoopbackHttpServer::Fault::Stall, 100000);
        QTRY_COMPARE_WITH_TIMEOUT(appStatus().value("Progress").toInt(), 50, 20000);
        QCOMPARE(appStatus().value("Status").toString(), QString("Updating"));

        // The stall ends when the updater's timeout of 6000 ms, set in initTestCase, runs out.
        QTRY_COMPARE_WITH_TIMEOUT(appStatus().value("Status").toString(), QString("Fail"), 30000);
        QCOMPARE(appStatus().value("Progress").toInt(), 0);
        // The link keeps -1 for a failed download, while the status message reports it as Progress
        // 0 with Status "Fail".
        QCOMPARE(link->appUpdateProgressValue(), -1);
        // Each accepted order disabled the window; the failure enables it.
        QTRY_COMPARE_WITH_TIMEOUT(disabled.size(), 3, 10000);
        QCOMPARE(disabled.at(1).first().toBool(), true);
        QCOMPARE(disabled.last().first().toBool(), false);
        QVERIFY(!bridge->isAppUpdating());
        QCOMPARE(fetchesOf(QString::fromLatin1(kInstaller)), installerBefore + 1);
        // cleanup() destroys the link next, so the update thread has to be finished by then.
        QVERIFY(link->appUpdateThread()->wait(10000));
    }

    void aMissingInstallerFails()
    {
        serveConfig("updatev2.cfg", "9.0.0");
        host.setFile(kInstaller, QByteArray());
        // The configuration is served normally and the installer request gets the not-found
        // answer. The order is still answered "Ok", since that answer does not wait for the
        // download; the failure shows only in the status.
        host.queueFault(LoopbackHttpServer::Fault::None);
        host.queueFault(LoopbackHttpServer::Fault::NotFound);
        const QJsonObject answer = ask("SwVer", "Set", "Orbicon2");
        QCOMPARE(answer.value("Data").toObject().value("Result").toString(), QString("Ok"));
        QTRY_COMPARE_WITH_TIMEOUT(appStatus().value("Status").toString(), QString("Fail"), 30000);
        QCOMPARE(appStatus().value("Progress").toInt(), 0);
        // Polled on its own, because the flag may be cleared a little after the status turns to
        // "Fail".
        QTRY_VERIFY_WITH_TIMEOUT(!bridge->isAppUpdating(), 10000);
        // A failed download must leave no package file behind.
        QVERIFY(!QFile::exists(UpdateThread::packagePath()));
    }

    // Downloaded and signed by nobody the installation knows: the package is
    // refused and the failure reported like a failed download.
    void anUnsignedInstallerIsRefused()
    {
        serveConfig("updatev2.cfg", "9.0.0");
        host.setFile(kInstaller, QByteArray(1000, 'p'));
        // Filler bytes, so a signature is there to fetch but does not verify. The test thus
        // reaches the signature check and not a missing file.
        host.setFile(kInstaller + ".sig", QByteArray(64, 's'));
        const QJsonObject answer = ask("SwVer", "Set", "Orbicon2");
        QCOMPARE(answer.value("Data").toObject().value("Result").toString(), QString("Ok"));
        QTRY_COMPARE_WITH_TIMEOUT(appStatus().value("Status").toString(), QString("Fail"), 30000);
        // Counted over the whole run: the earlier downloads fail before a signature is asked for,
        // so this is the only fetch.
        QCOMPARE(fetchesOf(QString::fromLatin1(kInstaller) + ".sig"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!bridge->isAppUpdating(), 10000);
    }
};

ORBICON_TEST_MAIN(TestSwUpdate)
#include "tst_swupdate.moc"
