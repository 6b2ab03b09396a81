// The "/update" actions over loopback, with a recording executor behind the
// bridge: what each request sends, what it answers, the busy guard, where an
// uploaded firmware file lands and the exit guard of an accepted upload.

#include "TestMain.h"

#include "AgentTestSupport.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "KespaZirFWUpdater.h"
#include "UpdateController.h"
#include "ZirAgent.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

#include "ControllerTestSupport.h"

namespace {

// Made the current camera id before each test by init, so the expected commands and usage events
// can be spelled out with it.
const QString kCurrent = QStringLiteral("CUR0000000001");

// Command numbers as decimal text, the first of the fields parted by '|' in the recorded commands
// the tests compare with.
QString code(int c) { return QString::number(c); }

} // namespace

// Each test sends a real HTTP request to one server that lives for the whole run, then looks at
// what it left behind: the reply, the commands recorded on their way to the executor, the usage
// events, the firmware folder and the log. The agent, the server and the updater library outlive a
// single test, so init puts back what the next one relies on; the state of the updater library is
// not among it.
class TestUpdateController : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> log;
    // The agent reads its time from here, and only send() moves it on.
    FakeClock clock;
    ZirAgent *agent = nullptr;
    std::unique_ptr<FakeExecutor> executor;
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    UsageReceiver usage;
    SentCommands sent;
    // Replies by command number. The map is handed over once in initTestCase and edited per test
    // afterwards: init fills in the proportion, and a row that wants the camera silent takes it
    // out.
    QMap<int, QString> replies;

    QStringList takeSent() { return sent.take(); }
    // Empties the record as takeSent() does, but keeps only the text before the first '|', so
    // "12|a|0|3000" becomes "12".
    QStringList codesSent()
    {
        QStringList out;
        for (const QString &s : takeSent())
            out << s.section(QLatin1Char('|'), 0, 0);
        return out;
    }

    // The exit guard's command gets no reply, nor does an unanswered
    // proportion: the bridge's clock runs on while they wait, so their
    // waits end as they would.
    RawResponse send(const QByteArray &request)
    {
        // Time moves only while one of these two commands has a waiter; during a wait for anything
        // else the clock stands still.
        return requestWhileServing(server->serverPort(), request, [&] {
            if (agent->waiterCount(ZirAgent::CMD_SET_EXIT_DISABLE) > 0
                || agent->waiterCount(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION) > 0)
                clock.advance(200);
        });
    }
    RawResponse get(const QByteArray &target) { return send(getRequest(target, server->serverPort())); }
    // Posts the form of a manual update, with the action as a form field and not in the URL. A
    // null name leaves the "filename" field out altogether, while an empty name that is not null
    // would still send the field.
    RawResponse upload(const QByteArray &fileName, const QByteArray &bytes)
    {
        QList<QPair<QByteArray, QByteArray>> fields{{"action", "fwmanualupdate"}};
        if (!fileName.isNull())
            fields << qMakePair(QByteArray("filename"), fileName);
        return send(multipartPost("/update", server->serverPort(), fields, bytes));
    }

    static QString folder() { return ZirAgent::firmwareFileFolder(); }
    // Hidden files are listed too, so a refused name such as ".x.dat" would show up here if it had
    // been written after all. Subfolders are not listed.
    static QStringList folderFiles()
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

private slots:
    // The order counts: the log capture comes first to see the messages of all that follows, and
    // the clock, observer and replies are in place before the server can take a request. If the
    // server does not listen, Qt Test runs none of the tests.
    void initTestCase()
    {
        log = std::make_unique<LogCapture>();
        // The library's objects belong to this thread, as the application's do.
        KespaZirFWUpdater::getInstance();
        agent = ZirAgent::instance();
        agent->setClock(clock.source());
        sent.observe(agent);
        executor = std::make_unique<FakeExecutor>(agent);
        answerInsideTheCall(agent, this, replies);
        WebController::setUsageReceiver(&usage);
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
    }

    // The agent is not owned here, and the receiver is a plain pointer to a member of this object.
    // Both links are cut before the members go, and the server is closed while the bundle it was
    // given still exists.
    void cleanupTestCase()
    {
        agent->setCommandObserver(nullptr);
        WebController::setUsageReceiver(nullptr);
        server.reset();
    }

    // Runs before every test function and again before each data row.
    void init()
    {
        setAppBusy(agent, false);
        agent->setCurrentUvcId(kCurrent);
        replies.clear();
        // The usual case is a camera that answers. Without this reply an upload is saved but its
        // update does not start.
        replies.insert(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION, QStringLiteral("20,40,40"));
        // Comes after the busy flag and the camera id are set, so a command caused by either is
        // not counted against the test.
        takeSent();
        usage.events.clear();
        LogCapture::clear();
        // Files saved by an earlier row would spoil the exact folder listings, so the folder is
        // removed and made anew.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
    }

    // An empty command list means the action must send nothing, and an empty label means no usage
    // event may be reported.
    void actions_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QByteArray>("json"); // without Key
        QTest::addColumn<QString>("usageLabel");

        const QByteArray ok = R"({"Reason":"OK","Result":true})";
        // The update asks for the proportion first, so this text stands before the run command in
        // the expected list, which is compared in order.
        const QString proportion = code(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION) + "|" + kCurrent + "|1|5000";
        QTest::newRow("checkupdate") << QByteArray("checkupdate") << QStringList() << ok << QString();
        // The run command ends in a bare comma after the camera id, "CUR0000000001,", because no
        // file is named. An uploaded file puts its path behind that comma.
        QTest::newRow("fwautoupdate")
            << QByteArray("fwautoupdate")
            << QStringList{proportion, code(ZirAgent::CMD_RUN_ZIR_UPDATE) + "|" + kCurrent + ",|0|3000"} << ok
            << QStringLiteral("Firmware Update: Auto");
        // Here the reason is "FAIL" in capitals, while a refused upload answers "Fail". The
        // comparison is exact, so the two must not be mixed up.
        QTest::newRow("swstartupdate without a package")
            << QByteArray("swstartupdate") << QStringList() << QByteArray(R"({"Reason":"FAIL","Result":false})")
            << QString();
        // The KSC commands carry no parameter, not even the camera id, which leaves the two bars
        // side by side.
        QTest::newRow("kscstartupdate") << QByteArray("kscstartupdate")
                                        << QStringList{code(ZirAgent::CMD_RUN_KSC_UPDATE) + "||0|3000"} << ok
                                        << QString();
        QTest::newRow("ksccancelupdate") << QByteArray("ksccancelupdate")
                                         << QStringList{code(ZirAgent::CMD_CANCEL_KSC_UPDATE) + "||0|3000"} << ok
                                         << QString();
    }
    void actions()
    {
        QFETCH(QByteArray, query);
        QFETCH(QStringList, commands);
        QFETCH(QByteArray, json);
        QFETCH(QString, usageLabel);
        // Must exist before the request goes out, because the signal is emitted while the request
        // is being handled.
        QSignalSpy check(agent, &ZirAgent::checkUpdate);

        const RawResponse r = get("/update?action=" + query);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        // The key is taken out of the reply since the rows do not give one. Comparing parsed
        // objects makes the order of the members irrelevant.
        QCOMPARE(withoutKey(r.body), QJsonDocument::fromJson(json).object());
        QCOMPARE(takeSent(), commands);
        QCOMPARE(check.count(), query == "checkupdate" ? 1 : 0);
        // The event may arrive after the reply, so the test gives it up to ten seconds instead of
        // looking once.
        QTRY_COMPARE_WITH_TIMEOUT(usage.events.size(), usageLabel.isEmpty() ? 0 : 1, 10000);
        if (!usageLabel.isEmpty()) {
            const QVariantList e = usage.events.first();
            // Positions 3 and 5 of the event are left unchecked.
            QCOMPARE(e.at(0).toInt(), 0x11000002);
            QCOMPARE(e.at(1).toString(), QStringLiteral("system"));
            QCOMPARE(e.at(2).toString(), QStringLiteral("Firmware Update"));
            QCOMPARE(e.at(4).toString(), kCurrent);
            QCOMPARE(e.at(6).toString(), usageLabel);
            QCOMPARE(e.at(7).toInt(), -1);
        }
    }

    void statusActionsAnswerTheBridgesJson_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QStringList>("members");
        QTest::newRow("getstatus") << QByteArray("getstatus") << QStringList{"Key", "Status", "Progress"};
        QTest::newRow("getswstatus") << QByteArray("getswstatus") << QStringList{"Key", "Status", "Progress"};
        QTest::newRow("getkscstatus") << QByteArray("getkscstatus") << QStringList{"Key", "Status", "Progress"};
        QTest::newRow("getstatustest") << QByteArray("getstatustest") << QStringList{"Key", "Status", "Progress"};
        QTest::newRow("setCameraInfo") << QByteArray("setCameraInfo") << QStringList{"success"};
    }
    // Only the names of the members are compared; their values depend on the state of the library
    // and are looked at in the next test.
    void statusActionsAnswerTheBridgesJson()
    {
        QFETCH(QByteArray, query);
        QFETCH(QStringList, members);
        const RawResponse r = get("/update?action=" + query);
        QCOMPARE(r.status, 200);
        // Both lists are sorted, so a row may name its members in any order: "Key", "Status",
        // "Progress" is compared as "Key", "Progress", "Status".
        QStringList keys = QJsonDocument::fromJson(r.body).object().keys();
        keys.sort();
        members.sort();
        QCOMPARE(keys, members);
        QVERIFY(takeSent().isEmpty());
    }

    // One sequence in which each step needs the one before: idle, started, then refused because it
    // is started. It has to begin before anything else starts the library's update, and init does
    // not bring the library back to idle afterwards.
    void theLibraryActionsAnswerItsRealResults()
    {
        // Makes a new request for each value. A member that is not in the reply reads as an empty
        // text or as false.
        auto field = [this](const QByteArray &action, const char *name) {
            return QJsonDocument::fromJson(get("/update?action=" + action).body).object().value(name);
        };
        QCOMPARE(field("getstatustest", "Status").toString(), QStringLiteral("Idle"));
        QCOMPARE(field("setCameraInfo", "success").toBool(), true);
        // Both messages speak of the same device: PID 2064 in decimal is 0x0810, 8 * 256 + 16. The
        // log was cleared in init, so they come from the requests of this test.
        QVERIFY(!LogCapture::matching("[agent]The device with PID 2064 is a Kespa device.").isEmpty());
        QVERIFY(!LogCapture::matching("[agent]Firmware Type for PID 0x0810 is").isEmpty());

        const QJsonObject started = QJsonDocument::fromJson(get("/update?action=fwupdatetest").body).object();
        QCOMPARE(started.value("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(started.value("Result").toBool(), true);
        QCOMPARE(field("getstatustest", "Status").toString(), QStringLiteral("Updating"));

        // The library is taken now: both refuse, and say so.
        const QJsonObject again = QJsonDocument::fromJson(get("/update?action=fwupdatetest").body).object();
        QCOMPARE(again.value("Reason").toString(), QStringLiteral("UPDATING"));
        QCOMPARE(again.value("Result").toBool(), false);
        // The same request succeeded above; only the running update makes the difference.
        QCOMPARE(field("setCameraInfo", "success").toBool(), false);
    }

    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // Covers each known status from -2 to 3 and one value past either end; -3 and 4 must both
        // fall back to "Unknown".
        const std::pair<int, const char *> rows[] = {{-3, "Unknown"}, {-2, "WriteFailed"}, {-1, "Fail"}, {0, "Idle"},
                                                     {1, "Updating"}, {2, "RebootWaiting"}, {3, "Success"}, {4, "Unknown"}};
        for (const auto &row : rows)
            QTest::newRow(row.second) << row.first << QString::fromLatin1(row.second);
    }
    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(UpdateController::statusText(status), text);
    }

    void withoutAKnownActionTheAnswerIsEmpty_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("no action") << QByteArray("/update");
        QTest::newRow("unknown") << QByteArray("/update?action=format");
        // Action names are matched with their case, so "GetStatus" is not "getstatus".
        QTest::newRow("case differs") << QByteArray("/update?action=GetStatus");
    }
    void withoutAKnownActionTheAnswerIsEmpty()
    {
        QFETCH(QByteArray, target);
        const RawResponse r = get(target);
        QCOMPARE(r.status, 200);
        // An unknown action is no HTTP error: the status stays 200, but not even a JSON object is
        // sent.
        QVERIFY(r.body.isEmpty());
        QVERIFY(takeSent().isEmpty());
    }

    void whileBusyNothingStarts_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("usageEvents");
        QTest::newRow("fwautoupdate still counts the click") << QByteArray("fwautoupdate") << 1;
        QTest::newRow("fwmanualupdate") << QByteArray("fwmanualupdate") << 0;
    }
    // The refusal must come before any effect: no command, not even the proportion or the exit
    // guard, and no file in the folder.
    void whileBusyNothingStarts()
    {
        QFETCH(QByteArray, action);
        QFETCH(int, usageEvents);
        setAppBusy(agent, true);
        // Drops whatever raising the busy flag may have sent, so the empty list below speaks of
        // the request alone.
        takeSent();
        // The manual update needs a form with a file, the automatic one is a plain GET.
        const RawResponse r = action == "fwmanualupdate" ? upload("fw.dat", "DATA") : get("/update?action=" + action);
        QCOMPARE(withoutKey(r.body), QJsonDocument::fromJson(R"({"Reason":"UPDATING","Result":false})").object());
        QCOMPARE(codesSent(), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(usage.events.size(), usageEvents, 10000);
        QVERIFY(folderFiles().isEmpty());
    }

    void uploadedFiles_data()
    {
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("saved"); // empty: nothing written, no update
        const QByteArray data("\x01\x02firmware\x00body", 15);
        QTest::newRow("plain .dat") << QByteArray("1.0.1042.1.video.dat") << data << "1.0.1042.1.video.dat";
        // The extension is accepted whatever its case, and the file keeps the spelling it was
        // given.
        QTest::newRow("archive .7z") << QByteArray("pkg.7Z") << data << "pkg.7Z";
        // Everything up to the last separator is cut off, for slashes and backslashes alike, so
        // the file lands in the firmware folder itself.
        QTest::newRow("folders in front") << QByteArray("../../x.dat") << data << "x.dat";
        QTest::newRow("backslash folders") << QByteArray("..\\..\\y.dat") << data << "y.dat";
        QTest::newRow("application file") << QByteArray("tevo_app_info.ini") << data << QString();
        // The extension would do, but a name that starts with a dot is refused.
        QTest::newRow("hidden") << QByteArray(".x.dat") << data << QString();
        // Nothing is left after the last slash, which counts as having no name.
        QTest::newRow("folder only") << QByteArray("sub/") << data << QString();
        QTest::newRow("no name") << QByteArray() << data << QString();
        QTest::newRow("no file part") << QByteArray("fw.dat") << QByteArray() << QString();
        // Large enough that the row checks the joining of the pieces: the saved file must equal
        // all 200000 bytes.
        const QByteArray large(200000, 'z');
        QTest::newRow("several blocks") << QByteArray("big.dat") << large << "big.dat";
    }
    void uploadedFiles()
    {
        QFETCH(QByteArray, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, saved);
        // Kept where the update would otherwise be refused, so a wrong write shows.
        const RawResponse r = upload(fileName, bytes);
        QCOMPARE(r.status, 200);
        const QStringList commands = takeSent();
        // Other commands are tolerated on a refusal, but not the run command. The bar after the
        // number keeps a longer number with the same first digits from matching, as "12" would
        // match "120".
        if (saved.isEmpty()) {
            QCOMPARE(withoutKey(r.body), QJsonDocument::fromJson(R"({"Reason":"Fail","Result":false})").object());
            QVERIFY(folderFiles().isEmpty());
            for (const QString &c : commands)
                QVERIFY2(!c.startsWith(code(ZirAgent::CMD_RUN_ZIR_UPDATE) + "|"), qPrintable(c));
            return;
        }
        QCOMPARE(withoutKey(r.body), QJsonDocument::fromJson(R"({"Reason":"OK","Result":true})").object());
        // The listing must hold exactly this one name, so a stray second file fails the test as
        // well.
        QCOMPARE(folderFiles(), QStringList{saved});
        QFile file(folder() + "/" + saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        // The command names the file by its resolved path, with links followed. The call gives an
        // empty text for a missing file, so it has to come after the upload.
        const QString path = QFileInfo(file).canonicalFilePath();
        QVERIFY(commands.contains(code(ZirAgent::CMD_RUN_ZIR_UPDATE) + "|" + kCurrent + "," + path + "|0|3000"));
        // One exit guard for the accepted upload, before its update.
        QCOMPARE(commands.count(code(ZirAgent::CMD_SET_EXIT_DISABLE) + "||1|3000"), 1);
        // indexOf gives -1 for a command that is not there, which would pass this comparison. The
        // two checks above make sure both are in the list.
        QVERIFY(commands.indexOf(code(ZirAgent::CMD_SET_EXIT_DISABLE) + "||1|3000")
                < commands.indexOf(code(ZirAgent::CMD_RUN_ZIR_UPDATE) + "|" + kCurrent + "," + path + "|0|3000"));
    }

    // A refused upload, or one whose update does not start, answers a
    // failure; the exit guard an accepted upload raised goes down again.
    void refusedUploadsLowerTheExitGuard_data()
    {
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("proportion"); // the camera answers its update proportion
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("guarded"); // the upload raised the exit guard
        // An empty array that is not null sends a file part without bytes, while the null array of
        // the next row sends no part at all. Only the first gets the longer reason.
        QTest::newRow("empty file part") << QByteArray("fw.dat") << QByteArray("") << true
                                         << "Fail:the uploaded file is empty" << QStringList() << false;
        QTest::newRow("no file part") << QByteArray("fw.dat") << QByteArray() << true << "Fail" << QStringList()
                                      << false;
        QTest::newRow("not a firmware name") << QByteArray("a.sh") << QByteArray("DATA") << true << "Fail"
                                             << QStringList() << false;
        // The one row that gets past the name and content checks: the file is written and stays in
        // the folder though the answer is a failure, and the guard goes up and down once.
        QTest::newRow("the update does not start") << QByteArray("fw.dat") << QByteArray("DATA") << false << "Fail"
                                                   << QStringList{"fw.dat"} << true;
    }
    void refusedUploadsLowerTheExitGuard()
    {
        QFETCH(QByteArray, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, proportion);
        QFETCH(QString, reason);
        QFETCH(QStringList, files);
        QFETCH(bool, guarded);
        // With no reply the wait for the proportion runs out as send() moves the clock on, and the
        // update is given up.
        if (!proportion)
            replies.remove(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION);
        const RawResponse r = upload(fileName, bytes);
        QCOMPARE(r.status, 200);
        QCOMPARE(withoutKey(r.body),
                 (QJsonObject{{QStringLiteral("Reason"), reason}, {QStringLiteral("Result"), false}}));
        QCOMPARE(folderFiles(), files);
        const QStringList commands = takeSent();
        // Raising sends an empty parameter and waits for an answer; lowering sends "0" and does
        // not wait, hence the different endings.
        const QString raised = code(ZirAgent::CMD_SET_EXIT_DISABLE) + "||1|3000";
        const QString lowered = code(ZirAgent::CMD_SET_EXIT_DISABLE) + "|0|0|0";
        // What was raised goes down again; nothing else is touched.
        QCOMPARE(commands.count(raised), guarded ? 1 : 0);
        QCOMPARE(commands.count(lowered), guarded ? 1 : 0);
        // Equality is allowed for the rows without a guard, where both positions are -1. With a
        // guard the texts differ, so the raising one must really come first.
        QVERIFY(commands.indexOf(raised) <= commands.indexOf(lowered));
        for (const QString &c : commands)
            QVERIFY2(!c.startsWith(code(ZirAgent::CMD_RUN_ZIR_UPDATE) + "|"), qPrintable(c));
    }

    // An accepted upload keeps its guard: the update's result lowers it.
    void anAcceptedUploadKeepsTheExitGuard()
    {
        // The comma in the name is on purpose: the command also uses one between the camera id and
        // the path.
        const RawResponse r = upload("a,b.dat", "DATA");
        QCOMPARE(withoutKey(r.body), QJsonDocument::fromJson(R"({"Reason":"OK","Result":true})").object());
        const QStringList commands = takeSent();
        QVERIFY(!commands.contains(code(ZirAgent::CMD_SET_EXIT_DISABLE) + "|0|0|0"));
        // The whole path goes to the executor, its comma included.
        const QString path = QFileInfo(folder() + "/a,b.dat").canonicalFilePath();
        QVERIFY2(commands.contains(code(ZirAgent::CMD_RUN_ZIR_UPDATE) + "|" + kCurrent + "," + path + "|0|3000"),
                 qPrintable(commands.join('\n')));
    }

    // The rules seen through the server in uploadedFiles, asked of the function directly. An empty
    // result means the name is refused.
    void uploadNameRules_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("name");
        QTest::newRow("dat") << "a.dat" << "a.dat";
        QTest::newRow("dots in front") << "../../a.dat" << "a.dat";
        QTest::newRow("other extension") << "a.bin" << "";
        // Only the last extension counts, so a ".dat" in the middle does not help.
        QTest::newRow("ends after the extension") << "a.dat.sh" << "";
        QTest::newRow("only the extension hidden") << ".dat" << "";
        QTest::newRow("empty") << "" << "";
    }
    void uploadNameRules()
    {
        QFETCH(QString, given);
        QFETCH(QString, name);
        QCOMPARE(UpdateController::uploadFileName(given), name);
    }
};

// The test class is declared in a .cpp file, so its .moc has to be included after it.
ORBICON_TEST_MAIN(TestUpdateController)
#include "tst_update_controller.moc"
