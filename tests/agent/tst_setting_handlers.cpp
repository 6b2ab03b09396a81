// The executor's settings, USB-command, network and application-state
// handlers over a recording hub, and the bridge's settings table, firmware
// update start and update status.

#include "TestMain.h"

#include "AgentTestSupport.h"
#include "CommandHub.h"
#include "UiCMSManager.h"
#include "ZirAgent.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <memory>

namespace {

// The hub as the executor sees it: records each settings call, answers from
// the test's script.
class SettingsHub : public QObject, public StubCommandHub
{
public:
    // One list for all methods, so a test can check the order of calls as well as their arguments.
    QStringList calls;
    // What the bool methods return. A row sets it to false to see whether the handler turns a
    // refusal into FAIL or ignores it.
    bool result = true;
    QString text = QStringLiteral("TEXT");
    int hotKey = 0;

    void setNumericKeyControl(int value) override { calls << QString("setNumericKeyControl %1").arg(value); }
    int getNumericKeyControl() override
    {
        calls << "getNumericKeyControl";
        return hotKey;
    }
    // The separator is a bar and not a comma, so a comma inside an argument stays visible in the
    // record. The other methods here do the same.
    QString genSettingsHtml(const QString &id, const QString &language) override
    {
        calls << QString("genSettingsHtml %1|%2").arg(id, language);
        return text;
    }
    bool setSetting(const QString &id, const QString &name, const QString &value) override
    {
        calls << QString("setSetting %1|%2|%3").arg(id, name, value);
        return result;
    }
    bool importCameraSettings(const QString &id, const QString &settings) override
    {
        calls << QString("importCameraSettings %1|%2").arg(id, settings);
        return result;
    }
    // Has no result to return, so the handler cannot learn of a refusal: the row that sets the
    // hub's result to false still expects SUCCESS.
    void runFactoryDefault(const QString &id, int keepIp, int keepPassword) override
    {
        calls << QString("runFactoryDefault %1|%2|%3").arg(id).arg(keepIp).arg(keepPassword);
    }
    bool setCameraOption(const QString &id, const QString &channel, const QString &selector, const QString &value,
                         const QString &type) override
    {
        calls << QString("setCameraOption %1|%2|%3|%4|%5").arg(id, channel, selector, value, type);
        return result;
    }
    QString getCameraOption(const QString &id, const QString &channel, const QString &selector) override
    {
        calls << QString("getCameraOption %1|%2|%3").arg(id, channel, selector);
        return text;
    }
    // Takes no channel, although the command text has one; the handler has to drop that field.
    QString getOptionString(const QString &id, const QString &name) override
    {
        calls << QString("getOptionString %1|%2").arg(id, name);
        return text;
    }
    bool setNetworkSettings(const QString &id, const QString &mode, const QString &address, const QString &mask,
                            const QString &gateway, const QString &dns) override
    {
        calls << QString("setNetworkSettings %1|%2|%3|%4|%5|%6").arg(id, mode, address, mask, gateway, dns);
        return result;
    }
    QString getNetworkSettings(const QString &id) override
    {
        calls << QString("getNetworkSettings %1").arg(id);
        return text;
    }
};

using Answers = QList<QPair<int, QString>>;

// One camera of the camera-list answer (15 fields).
QString cameraText(const QString &id, const QString &model, int network = 0)
{
    // The first arg call fills the ID and model and leaves %3 for the number, which is the ninth
    // field. Two of these texts joined by a comma make a list of two cameras.
    return QStringLiteral("%1,%2,S23,RL,1.0.23.4,READY,1,1,%3,0,1,1,0,10.0.0.5,00:11:22:33:44:55")
        .arg(id, model)
        .arg(network);
}

} // namespace

class TestSettingHandlers : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsHub> hub;
    // Declared after the hub whose pointer it holds, so it is destroyed first. cleanup keeps the
    // same order.
    std::unique_ptr<UiCMSManager> manager;
    Answers answers;

    // Returns the answers emitted while onCmdProcedure runs, including those of other commands
    // handled inside a wait of that call.
    Answers run(int cmd, const QString &param)
    {
        answers.clear();
        manager->onCmdProcedure(cmd, param);
        return answers;
    }

private slots:
    // A new manager for each row, since some rows leave state behind, such as the firmware flag
    // set for code 100.
    void init()
    {
        hub = std::make_unique<SettingsHub>();
        manager = std::make_unique<UiCMSManager>(nullptr, hub.get());
        connect(manager.get(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), this,
                [this](int cmd, const QString &text) { answers.append({cmd, text}); });
    }
    void cleanup()
    {
        // The manager goes before the hub it was given as a plain pointer.
        manager.reset();
        hub.reset();
    }

    // Each row gives the command text, what the hub returns, the calls expected on the hub and the
    // answer. A null answer means that nothing is sent back, while "" means one answer with an
    // empty text.
    void handlers_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("param");
        QTest::addColumn<bool>("hubResult");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("answer"); // under the same code; null: none

        QTest::newRow("hot key on") << 5 << "1" << true << QStringList{"setNumericKeyControl 1"} << QString();
        QTest::newRow("hot key read") << 6 << "" << true << QStringList{"getNumericKeyControl"} << "0";
        // Answered with 0 without asking the hub.
        QTest::newRow("usage data, no collector") << 16 << "" << true << QStringList{} << "0";
        QTest::newRow("settings page during an update")
            << 100 << "46000001,JP" << true << QStringList{"genSettingsHtml 46000001|JP"} << "TEXT";
        // Without the language field the hub is not asked, yet an empty answer still goes out.
        QTest::newRow("settings page without language") << 100 << "46000001" << true << QStringList{} << "";
        QTest::newRow("setting") << 101 << "46000001,Brightness,7" << true
                                 << QStringList{"setSetting 46000001|Brightness|7"} << "SUCCESS";
        QTest::newRow("setting refused") << 101 << "46000001,Brightness,7" << false
                                         << QStringList{"setSetting 46000001|Brightness|7"} << "FAIL";
        // Too few fields: the handler answers FAIL itself, although the hub would have accepted.
        QTest::newRow("setting without value") << 101 << "46000001,Brightness" << true << QStringList{} << "FAIL";
        // Only the first comma splits the text. The rest, with its own commas, reaches the hub as
        // one string.
        QTest::newRow("import") << 102 << "46000001,Brightness,7,Contrast,3" << true
                                << QStringList{"importCameraSettings 46000001|Brightness,7,Contrast,3"} << "SUCCESS";
        QTest::newRow("import not all applied") << 102 << "46000001,Brightness,7,Nothing,3" << false
                                                << QStringList{"importCameraSettings 46000001|Brightness,7,Nothing,3"}
                                                << "FAIL";
        // An ID alone is no error here: the hub is called with an empty settings text and its
        // result decides the answer.
        QTest::newRow("import without settings") << 102 << "46000001" << true
                                                 << QStringList{"importCameraSettings 46000001|"} << "SUCCESS";
        // The hub's result is false here and the answer is still SUCCESS.
        QTest::newRow("factory default keeping") << 103 << "46000001,1,1" << false
                                                 << QStringList{"runFactoryDefault 46000001|1|1"} << "SUCCESS";
        // The two flags count only when both are present. With one missing, both are passed as 0,
        // even the one given as 1.
        QTest::newRow("factory default, two fields") << 103 << "46000001,1" << true
                                                     << QStringList{"runFactoryDefault 46000001|0|0"} << "SUCCESS";
        // The fifth field, the type, is optional and reaches the hub as an empty text.
        QTest::newRow("channel command, four fields") << 104 << "46000001,UVCX1,13,3" << true
                                                      << QStringList{"setCameraOption 46000001|UVCX1|13|3|"} << "SUCCESS";
        QTest::newRow("channel command, five fields") << 104 << "46000001,HIDO,sys_name,abc,string" << false
                                                      << QStringList{"setCameraOption 46000001|HIDO|sys_name|abc|string"}
                                                      << "FAIL";
        QTest::newRow("channel read") << 105 << "46000001,UVC,2" << true
                                      << QStringList{"getCameraOption 46000001|UVC|2"} << "TEXT";
        // A read that lacks its selector answers with an empty text, while the option text below
        // answers ERROR for a missing name.
        QTest::newRow("channel read without selector") << 105 << "46000001,UVC" << true << QStringList{} << "";
        // The middle field, HIDO, is read past: the hub gets the ID and the option name.
        QTest::newRow("option text") << 106 << "46000001,HIDO,net_ipv4" << true
                                     << QStringList{"getOptionString 46000001|net_ipv4"} << "TEXT";
        QTest::newRow("option text without name") << 106 << "46000001" << true << QStringList{} << "ERROR";
        // The address fields may be left out in this mode. They reach the hub as four empty texts,
        // which gives the bars at the end of the record.
        QTest::newRow("network dhcp") << 107 << "46000001,1" << true
                                      << QStringList{"setNetworkSettings 46000001|1||||"} << "SUCCESS";
        QTest::newRow("network static") << 107 << "46000001,0,10.0.0.9,255.0.0.0,10.0.0.1,10.0.0.2" << false
                                        << QStringList{"setNetworkSettings 46000001|0|10.0.0.9|255.0.0.0|10.0.0.1|10.0.0.2"}
                                        << "FAIL";
        QTest::newRow("network read") << 108 << "46000001" << true << QStringList{"getNetworkSettings 46000001"}
                                      << "TEXT";
    }
    void handlers()
    {
        QFETCH(int, cmd);
        QFETCH(QString, param);
        QFETCH(bool, hubResult);
        QFETCH(QStringList, calls);
        QFETCH(QString, answer);
        // Has to be set before the command runs, as the hub returns it during the call.
        hub->result = hubResult;
        // Code 100 builds at once while firmware is written: no window change, no wait.
        if (cmd == ZirAgent::CMD_GEN_SETTING_HTML)
            manager->onUpdateFWing(true);
        // Watches from before the command, so that the zero checked below covers the whole call.
        QSignalSpy closing(manager.get(), &UiCMSManager::closeOtherWindow);
        const Answers got = run(cmd, param);
        QCOMPARE(hub->calls, calls);
        QCOMPARE(closing.size(), 0);
        // Tells null from empty: "no answer expected" gives an empty list, "" gives a list of one
        // entry.
        const Answers expected = answer.isNull() ? Answers() : Answers{{cmd, answer}};
        QCOMPARE(got, expected);
    }

    void theSettingsPageWaitsForOtherWindowsToClose()
    {
        QSignalSpy closing(manager.get(), &UiCMSManager::closeOtherWindow);
        // A command queued before the page is built is handled during the wait.
        QMetaObject::invokeMethod(manager.get(), [this] { manager->onCmdProcedure(ZirAgent::CMD_GET_HOTKEY, QString()); },
                                  Qt::QueuedConnection);
        // The posted call can run only when events are processed, so its being handled before run
        // returns proves that the wait keeps the event loop going.
        const Answers got = run(ZirAgent::CMD_GEN_SETTING_HTML, "46000001,EN");
        QCOMPARE(closing.size(), 1);
        // The hot key is read before the page is built, and the answers below come in the same
        // order: 6, then 100.
        QCOMPARE(hub->calls, (QStringList{"getNumericKeyControl", "genSettingsHtml 46000001|EN"}));
        QCOMPARE(got, (Answers{{6, "0"}, {100, "TEXT"}}));
    }

    void aRequestDuringABundleRunGetsThatRunsBundle()
    {
        // The worker releases "entered" once it is inside the slot, and then blocks on "release"
        // until the test lets it finish. This holds the bundle run open for as long as the checks
        // need.
        QSemaphore entered;
        QSemaphore release;
        QList<QThread *> threads;
        QStringList folders;
        // The direct connection runs this in the thread that emits the signal. With the default
        // one it would be queued to the test's own thread, and the acquire below would block the
        // very thread that has to release it.
        connect(manager.get(), &UiCMSManager::saveLog, this, [&](const QString &folder, bool pictures) {
            threads << QThread::currentThread();
            folders << folder + (pictures ? "|pictures" : "");
            // Comes after the two appends, so the lists are filled before the test is told that
            // the run has begun.
            entered.release();
            release.acquire();
            // Makes the file whose path both requests are answered with; opening it for writing is
            // enough to create it.
            QFile zip(folder + "/info.zip");
            zip.open(QIODevice::WriteOnly);
        }, Qt::DirectConnection);

        // A separate list, because these answers arrive after onCmdProcedure has returned, which
        // run does not wait for.
        QList<QPair<int, QString>> got;
        connect(manager.get(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), this,
                [&](int cmd, const QString &text) { got.append({cmd, text}); });
        manager->onCmdProcedure(ZirAgent::CMD_GET_APP_LOG, QString());
        // Makes sure the first run is under way before the second request, with 20 seconds as the
        // limit.
        QVERIFY(entered.tryAcquire(1, 20000));
        // The GUI thread is free while the bundle is written.
        manager->onCmdProcedure(ZirAgent::CMD_GET_APP_LOG, QString());
        // Answered at once while the bundle is held open. That this is the only answer so far also
        // shows that neither log request was answered early.
        manager->onCmdProcedure(ZirAgent::CMD_GET_HOTKEY, QString());
        QCOMPARE(got, (Answers{{6, "0"}}));
        release.release();
        const QString zip = TestEnv::documents() + "/Zolt/Zolt_Tevo/info.zip";
        // Processes events while it waits, which lets answers from the finished run reach the
        // manager's thread. Three are due: the hot key and one for each log request.
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 3, 20000);
        QCOMPARE(got.mid(1), (Answers{{4, zip}, {4, zip}}));
        // One folder for two requests: the slot ran once, and the second request shared its
        // result.
        QCOMPARE(folders, QStringList{TestEnv::documents() + "/Zolt/Zolt_Tevo|pictures"});
        QVERIFY(threads.at(0) != QThread::currentThread());
        QVERIFY(QFile::exists(zip));
    }

    void settingsTableOnFixtureTables()
    {
        QTemporaryDir tables;
        // A failed QVERIFY in here leaves only the lambda, not the test function. The file is
        // closed, and so written out, when f goes out of scope.
        const auto write = [&](const char *name, const QByteArray &json) {
            QFile f(tables.path() + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(json);
        };
        // The number under SupportDevice picks the command by position, counted from 1: OPT47 with
        // 2 gets UVCX1 and 13. 255 and true pick the first one. A position past the end, as 3 with
        // a single command, drops the item, and so do the type NONE and a model that is not named.
        // Selectors may be numbers or texts.
        write("SettingsList.json", R"({"setting_table":[
            {"Item":"Brightness","SupportDevice":{"RL46":255,"OPT47":2},
             "Cmd":[{"CmdType":"uvc","CrtlSelector":2},{"CmdType":"UVCX1","CrtlSelector":"13"}]},
            {"Item":"Sharpness","SupportDevice":{"RL46":true},"Cmd":[{"CmdType":"UVC","CrtlSelector":8}]},
            {"Item":"Hidden","SupportDevice":{"RL46":1},"Cmd":[{"CmdType":"NONE","CrtlSelector":0}]},
            {"Item":"PastTheEnd","SupportDevice":{"RL46":3},"Cmd":[{"CmdType":"UVC","CrtlSelector":9}]},
            {"Item":"NotThisModel","SupportDevice":{"OPT47":1},"Cmd":[{"CmdType":"UVC","CrtlSelector":10}]}]})");
        // IpMode is there to test the second way of reading, by option text. Name is switched off
        // for this model by false and must not be asked for.
        write("SystemList.json", R"({"setting_table":[
            {"Item":"IpMode","SupportDevice":{"RL46":1},"Cmd":[{"CmdType":"HIDO","CrtlSelector":"net_mode"}]},
            {"Item":"Name","SupportDevice":{"RL46":false},"Cmd":[{"CmdType":"HIDO","CrtlSelector":"sys_name"}]}]})");
        // AudioList.json is missing: it only loses its items.

        ZirAgent agent;
        agent.setSettingTableFolder(tables.path());
        FakeExecutor executor(&agent);
        // Both cameras have to be known first, since the model found here selects the column of
        // the tables.
        agent.receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO,
                                    cameraText("46000001", "RL46") + "," + cameraText("47000002", "OPT47"));
        // Answers with ten times the selector, so each value shows which command was used:
        // "46000001,UVC,2" gives 20. For net_mode the answer is empty, which makes the bridge try
        // the option text next.
        executor.answer(ZirAgent::CMD_GET_USB_COMMAND, [](const QString &text) {
            return text.endsWith("net_mode") ? QString() : QString::number(text.section(',', 2).toInt() * 10);
        });
        executor.answer(ZirAgent::CMD_GET_OPTIONSTR_COMMAND, [](const QString &) { return QStringLiteral("ERROR"); });

        QJsonObject table = agent.getSettingListJson("46000001");
        // Four of the seven items are missing: Hidden, PastTheEnd, NotThisModel and Name. IpMode
        // stays in with an error text, since both of its reads failed.
        QCOMPARE(table, QJsonObject({{"UvcId", "46000001"}, {"Brightness", "20"}, {"Sharpness", "80"},
                                     {"IpMode", "ERROR_WITH_NORESULT"}, {"Result", "Ok"}}));
        // Items are asked for in table order, settings before system. The type written "uvc" in
        // the table is sent as "UVC", and net_mode is sent twice, as 105 and then as 106.
        QCOMPARE(executor.received, (QList<QPair<int, QString>>{{105, "46000001,UVC,2"},
                                                                {105, "46000001,UVC,8"},
                                                                {105, "46000001,HIDO,net_mode"},
                                                                {106, "46000001,HIDO,net_mode"}}));
        // The record keeps growing, so it is emptied before the first request for the second
        // camera is looked at.
        executor.received.clear();
        // The same item through the second command: selector 13 gives 130.
        QCOMPARE(agent.getSettingListJson("47000002").value("Brightness").toString(), QStringLiteral("130"));
        QCOMPARE(executor.received.first(), (QPair<int, QString>(105, "47000002,UVCX1,13")));
        // A camera of no known model has no items.
        QCOMPARE(agent.getSettingListJson("99"), QJsonObject({{"UvcId", "99"}, {"Result", "Ok"}}));
    }

    void factoryResetOfANetworkCameraWatchesItsAddress_data()
    {
        QTest::addColumn<int>("network");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QStringList>("sent");
        // The address is read with 108 before the reset goes out with 103. The order matters, as
        // the reset passes 0 as its last flag and the address known before it is what the test's
        // name says is watched.
        QTest::newRow("network camera") << 1 << "" << QStringList{"108 47000002", "103 47000002,1,0"};
        QTest::newRow("USB camera") << 0 << "" << QStringList{"103 47000002,1,0"};
        // A camera named in the call wins over the current one, here even though it is not in the
        // list.
        QTest::newRow("another camera named") << 0 << "46000001" << QStringList{"103 46000001,1,0"};
    }
    void factoryResetOfANetworkCameraWatchesItsAddress()
    {
        QFETCH(int, network);
        QFETCH(QString, camera);
        QFETCH(QStringList, sent);
        ZirAgent agent;
        FakeExecutor executor(&agent);
        agent.receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, cameraText("47000002", "OPT47", network));
        // Used when the call names no camera, as in the first two rows.
        agent.setCurrentUvcId("47000002");
        executor.answer(ZirAgent::CMD_GET_NETWORK, "47000002,0,10.0.0.7,,,");
        executor.answer(ZirAgent::CMD_RUN_FACTORY_DEFAULT, "SUCCESS");
        QSignalSpy watch(&agent, &ZirAgent::checkNetworkInfo);
        // Starts with a value other than the expected one, so the check below passes only if the
        // call writes the outcome.
        ZirAgent::CommandOutcome outcome = ZirAgent::CommandOutcome::TimedOut;
        agent.runFactoryDefault("1", "0", camera, &outcome);
        QStringList got;
        for (const auto &c : executor.received)
            got << QString("%1 %2").arg(c.first).arg(c.second);
        QCOMPARE(got, sent);
        // The row's network flag doubles as the expected count: one signal for the network camera,
        // none for the others.
        QCOMPARE(watch.size(), network);
        QCOMPARE(outcome, ZirAgent::CommandOutcome::Answered);
    }

    void firmwareUpdateAddresses_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("byServer");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("location"); // "<file>" for the uploaded file
        QTest::addColumn<int>("fromFile");
        // No source is no error: the location is sent empty.
        QTest::newRow("camera's own source") << "" << 0 << true << "" << 0;
        QTest::newRow("server path") << "fw/RL46.bin" << 1 << true << "http://10.0.0.3:8080/fw/RL46.bin" << 0;
        QTest::newRow("uploaded file") << "FILE:<file>" << 0 << true << "<file>" << 1;
        // The same file that is accepted in the row above is refused when the request is marked as
        // coming from the server.
        QTest::newRow("file named by the server") << "FILE:<file>" << 1 << false << "" << 0;
        QTest::newRow("file outside the folder") << "FILE:/etc/passwd" << 0 << false << "" << 0;
        // The path starts with the upload folder but leads out of it, so comparing the beginning
        // of the text would not be enough to refuse it.
        QTest::newRow("climbing out of the folder") << "FILE:<dir>/../../x.bin" << 0 << false << "" << 0;
    }
    void firmwareUpdateAddresses()
    {
        QFETCH(QString, source);
        QFETCH(int, byServer);
        QFETCH(bool, started);
        QFETCH(QString, location);
        QFETCH(int, fromFile);
        const QString dir = ZirAgent::firmwareFileFolder();
        QVERIFY(QDir().mkpath(dir));
        // canonicalFilePath returns an empty text for a folder that does not exist, so mkpath has
        // to come first. It also resolves symbolic links, which keeps the expected location equal
        // to the one the bridge sends.
        const QString file = QFileInfo(dir).canonicalFilePath() + "/upload.bin";
        // Opening for writing creates the files, and they stay empty: only their paths matter
        // here.
        QFile(file).open(QIODevice::WriteOnly);
        QFile(TestEnv::documents() + "/x.bin").open(QIODevice::WriteOnly);
        // The rows hold placeholders, filled in here once the folder has been made and its real
        // path is known.
        source.replace("<file>", file).replace("<dir>", dir);
        location.replace("<file>", file);

        ZirAgent agent;
        FakeExecutor executor(&agent);
        agent.receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, cameraText("46000001", "RL46"));
        agent.setVntAddress("10.0.0.3:8080");
        // After the ID come the shares of download, upload and update in the whole progress: 20, 0
        // and 80.
        executor.answer(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION, "46000001,20,0,80");
        QSignalSpy failed(&agent, &ZirAgent::updateZirFwFailed);
        QCOMPARE(agent.runZirFwUpdate("46000001", source, byServer), started);
        if (!started) {
            QVERIFY(executor.received.isEmpty());
            // A refusal is signalled only when the server asked for the update. For a local
            // request the false return value is the only sign.
            QCOMPARE(failed.size(), byServer);
            return;
        }
        // The shares are asked for with 205 before the update starts with 202, so the first
        // progress report can already be weighted.
        QCOMPARE(executor.received, (QList<QPair<int, QString>>{{205, "46000001"}, {202, "46000001," + location}}));
        QCOMPARE(agent.updateState().fwFromFile, fromFile);
        QCOMPARE(agent.updateState().serverFwUpdate, byServer == 1);
        const AgentCameraInfo info = agent.cameraList().first();
        // Progress starts at 0 and the three shares have been copied into the camera's entry.
        QCOMPARE((QList<int>{info.Progress, info.DownloadWeight, info.UploadWeight, info.UpdateWeight}),
                 (QList<int>{0, 20, 0, 80}));
    }

    void updateStatusFollowsTheReports()
    {
        ZirAgent agent;
        FakeExecutor executor(&agent);
        agent.receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, cameraText("46000001", "RL46"));
        executor.answer(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION, "46000001,20,40,40");
        // Drops Key before comparing, so the checks cover just the status and the progress.
        const auto status = [&agent] {
            QJsonObject o = QJsonDocument::fromJson(agent.makeZirUpdateStatusJson().toUtf8()).object();
            o.remove("Key");
            return o;
        };
        QVERIFY(agent.runZirFwUpdate("46000001", QString(), 0));
        agent.receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "BUSY");
        agent.receiveCmdFromManager(ZirAgent::CMD_REPT_ZIR_UPDATE, "DOWNLOADING,50");
        // Half of the download, which is 20 of the whole: 50 * 20 / 100 gives 10.
        QCOMPARE(status(), QJsonObject({{"Status", "Updating"}, {"Progress", 10}}));
        // A camera that needs no update ends the run, and the progress goes back from 10 to 0.
        agent.receiveCmdFromManager(ZirAgent::CMD_REPT_ZIR_UPDATE, "LATEST");
        QCOMPARE(status(), QJsonObject({{"Status", "Latest"}, {"Progress", 0}}));

        agent.receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "READY");
        // The keystone package: downloading, then installing.
        agent.setKscPackage("2.0", "http://host/ai.pkg", "2.0");
        QCOMPARE(agent.runKSCUpdate(), 0);
        QCOMPARE(executor.received.last(), (QPair<int, QString>(10, "http://host/ai.pkg")));
        // The download of this package is reported under the application's update code. It is not
        // weighted: 40 stays 40.
        agent.receiveCmdFromManager(ZirAgent::CMD_REPT_APP_UPDATE, "DOWNLOADING,40");
        QCOMPARE(QJsonDocument::fromJson(agent.makeKSCUpdateStatusJson().toUtf8()).object().value("Progress").toInt(), 40);
        // The installation reports under the package's own code and starts a new count, so the
        // progress is that of the current stage.
        agent.receiveCmdFromManager(ZirAgent::CMD_REPT_KSC_UPDATE, "UPDATING,70");
        const QJsonObject ksc = QJsonDocument::fromJson(agent.makeKSCUpdateStatusJson().toUtf8()).object();
        QCOMPARE(ksc.value("Status").toString(), QStringLiteral("Updating"));
        QCOMPARE(ksc.value("Progress").toInt(), 70);
        // No package known: nothing is sent.
        const int sent = executor.received.size();
        QCOMPARE(agent.runAppUpdate(), -1);
        QCOMPARE(executor.received.size(), sent);
        // The refused call must not leave the marker behind, or the next start would report an
        // update that never ran.
        QVERIFY(!QFile::exists(ZirAgent::updatedFlagPath()));
        // With one, the next start finds the marker and reports the update once.
        agent.setAppPackagePath("/tmp/Orbicon.pkg");
        QCOMPARE(agent.runAppUpdate(), 0);
        QCOMPARE(executor.received.last(), (QPair<int, QString>(9, "/tmp/Orbicon.pkg")));
        // The marker is written when the update is started, not when it is finished.
        QVERIFY(QFile::exists(ZirAgent::updatedFlagPath()));
        // Constructing an agent takes the marker away and remembers it. Reading the state then
        // gives 1 once and 0 after that, so the update is not reported twice.
        ZirAgent restarted;
        QVERIFY(!QFile::exists(ZirAgent::updatedFlagPath()));
        QCOMPARE(restarted.getWebAppState(), 1);
        QCOMPARE(restarted.getWebAppState(), 0);
    }
};

ORBICON_TEST_MAIN(TestSettingHandlers)
#include "tst_setting_handlers.moc"
