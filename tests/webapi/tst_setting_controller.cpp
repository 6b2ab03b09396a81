// The "/setting" actions over loopback, with a recording executor behind the
// bridge: what each request sends (code, text, wait), what each canned reply
// becomes (JSON, headers, log line), the busy guard and the refusals.

#include "TestMain.h"

#include "AgentTestSupport.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "SettingController.h"
#include "ZirAgent.h"
#include "system/Paths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

#include "ControllerTestSupport.h"

namespace {

// Made the current camera in init(), so a request without UVCID is expected to carry it as the
// first field: "getip" sends "108|CUR0000000001|1|3000", while "getip&UVCID=46000001" sends
// "108|46000001|1|3000". It has 13 characters, the same length as the id that the SetCameraName
// row accepts.
const QString kCurrent = QStringLiteral("CUR0000000001");

} // namespace

// Each test sends a real HTTP request to one shared server, and the controller turns it into
// commands on the ZirAgent singleton. The observer notes them in sent, the executor side looks up
// an answer in replies, and the answer comes back as the HTTP body. A test therefore fills replies
// first, calls get(), then compares the response, takeSent() and the log. Server, agent and
// connections live for the whole run; init() resets what a test may have changed.
class TestSettingController : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> log; // made once the test framework has its own handler
    // The agent reads its time from here, and it moves on only when get() advances it, so a
    // timeout can be tested without waiting for it in real time.
    FakeClock clock;
    ZirAgent *agent = nullptr;
    std::unique_ptr<FakeExecutor> executor;
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    UsageReceiver usage;
    SentCommands sent;
    // Keyed by command code; a code without an entry is left unanswered. It is wired up once in
    // initTestCase() while still empty, so tests change its contents and never the connections.
    QMap<int, QString> replies;
    bool moveClock = false;
    // get() looks at the last entry to learn which command may still have a waiter.
    // ConnectToVantor adds its code by hand, because its signal does not bring one.
    QList<int> delivered; // codes handed to the executor side, in order

    // Taking also empties the record, so a second call in the same test sees just what was sent in
    // between. A test that sends again after its check must take again or compare both lots.
    QStringList takeSent() { return sent.take(); }

    // One request; with moveClock the bridge's clock runs on while a command
    // that the executor has taken waits for its reply.
    RawResponse get(const QByteArray &target)
    {
        // The callback runs while the request is being served. Each call that finds an unanswered
        // waiter adds 200 to the clock, so a command with a timeout of 3000 runs out after about
        // 15 calls and one with 6000 after about 30.
        return requestWhileServing(server->serverPort(), getRequest(target, server->serverPort()), [&] {
            // Only a command the executor side has taken and left unanswered
            // lets time pass.
            if (moveClock && !delivered.isEmpty() && agent->waiterCount(delivered.last()) > 0)
                clock.advance(200);
        });
    }

private slots:
    // Runs once, before the first test. The bundle has to exist before the server, which is given
    // the bundle's etc folder when it is built.
    void initTestCase()
    {
        log = std::make_unique<LogCapture>();
        agent = ZirAgent::instance();
        agent->setClock(clock.source());
        sent.observe(agent);
        // Records what reaches the executor; answers only the codes the test
        // gave a reply, inside the call as the executor does.
        executor = std::make_unique<FakeExecutor>(agent);
        answerInsideTheCall(agent, this, replies, [this](int cmd) { delivered << cmd; });
        connect(agent, &ZirAgent::ConnectToVantor, this, [this](const QString &) {
            delivered << ZirAgent::CMD_CONNECT_VANTOR;
            if (replies.contains(ZirAgent::CMD_CONNECT_VANTOR))
                agent->receiveCmdFromManager(ZirAgent::CMD_CONNECT_VANTOR, replies.value(ZirAgent::CMD_CONNECT_VANTOR));
        });
        WebController::setUsageReceiver(&usage);
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
    }

    void cleanupTestCase()
    {
        // The agent and the static usage receiver outlive this object, so the pointers to its
        // members are taken back before those members are destroyed.
        agent->setCommandObserver(nullptr);
        WebController::setUsageReceiver(nullptr);
        server.reset();
    }

    void init()
    {
        // The agent is set up first and the recorders are emptied afterwards, so anything these
        // setters might send or log is not counted against the test that follows. Clearing replies
        // keeps one data row's canned answer from reaching the next.
        setAppBusy(agent, false);
        agent->setCurrentUvcId(kCurrent);
        replies.clear();
        moveClock = false;
        takeSent();
        executor->received.clear();
        delivered.clear();
        usage.events.clear();
        LogCapture::clear();
    }

    // Each row is one request and everything it should cause. An empty text leaves two bars side
    // by side, as in "6||1|3000". An interval of 0 marks a command that is not waited for, which
    // is why many such rows answer OK with no canned reply. An empty command list means the
    // request was settled without the executor.
    void actions_data()
    {
        QTest::addColumn<QByteArray>("query");     // after "/setting?action="
        QTest::addColumn<QVariantMap>("canned");   // code -> the executor's reply
        QTest::addColumn<QStringList>("commands"); // code|text|interval|timeout sent
        QTest::addColumn<QByteArray>("json");      // the answer without Key
        QTest::addColumn<bool>("logged");

        // Rows are expected in the log unless they pass false, as the level, white balance and
        // voice position rows do. The canned map has text keys because QVariantMap allows no
        // others; actions() turns them into numbers.
        const auto row = [](const char *name, const QByteArray &query, const QVariantMap &canned,
                            const QStringList &commands, const QByteArray &json, bool logged = true) {
            QTest::newRow(name) << query << canned << commands << json << logged;
        };
        const QByteArray ok = R"({"Reason":"OK","Result":true})";
        const QByteArray refused = R"({"Reason":"ERROR_PARAMETERS","Result":false})";

        row("setsetting", "setsetting&parameter=Brightness,7", {{"101", "SUCCESS"}},
            {"101|CUR0000000001,Brightness,7|0|3000"}, ok);
        row("setsetting without a value", "setsetting&parameter=Brightness", {}, {}, refused);
        // The comma separates the fields of a command text, so one inside a value would shift
        // every field after it. The request is refused before anything is sent. The same rule is
        // tested below for setcmd, setip and kscmode.
        row("setsetting with two separators", "setsetting&parameter=Brightness,7,8", {}, {}, refused);
        // The reset is given far more time than the other camera commands: a timeout of 20000 with
        // an interval of 100, against the usual 3000.
        row("resetdefault without camera", "resetdefault&reserveip=1&reservepw=0", {{"103", "SUCCESS"}},
            {"103|CUR0000000001,1,0|100|20000"}, ok);
        row("resetdefault of a camera", "resetdefault&reserveip=0&reservepw=1&UVCID=46000001",
            {{"103", "SUCCESS"}}, {"103|46000001,0,1|100|20000"}, ok);
        // The command type is sent in upper case, so "uvcx1" becomes "UVCX1". The camera goes to
        // the front of the text although it comes last in the query.
        row("setcmd, four fields", "setcmd&cmdtype=uvcx1&selector=13&value=3&UVCID=46000001", {},
            {"104|46000001,UVCX1,13,3|0|3000"}, ok);
        row("setcmd, string value", "setcmd&cmdtype=HIDO&selector=sys_name&value=abc&valuetype=string", {},
            {"104|CUR0000000001,HIDO,sys_name,abc,string|0|3000"}, ok);
        // Just the exact word "string" adds a fifth field. "String" is ignored and the text stays
        // at four fields, "CUR0000000001,UVC,1,2".
        row("setcmd, other value type", "setcmd&cmdtype=UVC&selector=1&value=2&valuetype=String", {},
            {"104|CUR0000000001,UVC,1,2|0|3000"}, ok);
        row("setcmd, value holding the separator", "setcmd&cmdtype=UVC&selector=1&value=2,3", {}, {}, refused);
        row("getcmd", "getcmd&cmdtype=uvc&selector=2&UVCID=46000001", {{"105", "42"}},
            {"105|46000001,UVC,2|1|3000"}, R"({"Reason":"OK","Result":true,"Value":42})");
        row("getcmd, no result", "getcmd&cmdtype=UVC&selector=2", {{"105", "ERROR_WITH_NORESULT"}},
            {"105|CUR0000000001,UVC,2|1|3000"}, R"({"Reason":"ERROR_WITH_NORESULT","Result":false})");
        // "NONE" is compared as it was typed, before the change to upper case. Typed in capitals
        // it is answered at once and nothing is sent; the next row types "none", which passes the
        // comparison and goes out as "NONE".
        row("getcmd NONE", "getcmd&cmdtype=NONE&selector=2", {}, {},
            R"({"Reason":"ERROR_WITH_NORESULT","Result":false})");
        row("getcmd none, sent", "getcmd&cmdtype=none&selector=2", {{"105", "1"}},
            {"105|CUR0000000001,NONE,2|1|3000"}, R"({"Reason":"OK","Result":true,"Value":1})");
        // getcmd turns the reply "42" into the JSON number 42, while this action leaves "0" as the
        // string "0". Pages read the two differently, so the types must not be merged.
        row("getoptionstrcmd keeps a number as text", "getoptionstrcmd&cmdtype=hido&selector=net_mode", {{"106", "0"}},
            {"106|CUR0000000001,HIDO,net_mode|1|3000"}, R"({"Reason":"OK","Result":true,"Value":"0"})");
        row("setip dhcp", "setip&mode=1&ip=1.2.3.4", {{"107", "SUCCESS"}},
            {"107|CUR0000000001,1|10|3000", "200||0|3000"}, ok);
        row("setip static", "setip&mode=0&ip=10.0.0.9&subnet=255.0.0.0&gateway=10.0.0.1&dns=10.0.0.2",
            {{"107", "SUCCESS"}}, {"107|CUR0000000001,0,10.0.0.9,255.0.0.0,10.0.0.1,10.0.0.2|10|3000", "200||0|3000"},
            ok);
        row("setip refused by the camera", "setip&mode=0&ip=10.0.0.9", {{"107", "FAIL"}},
            {"107|CUR0000000001,0,10.0.0.9,,,|10|3000"}, R"({"Reason":"Fail","Result":false})");
        row("setip other mode", "setip&mode=2", {}, {}, R"({"Reason":"Fail","Result":false})");
        row("setip address holding the separator", "setip&mode=0&ip=10.0.0.9,1", {}, {}, refused);
        // The reply has to split into six fields: camera, mode, address, subnet, gateway and DNS.
        // The comma at its end counts, because it makes an empty sixth field and so an empty DNS.
        // The next row has five fields and is answered with Fail.
        row("getip", "getip&UVCID=46000001", {{"108", "46000001,0,10.0.0.9,255.0.0.0,10.0.0.1,"}},
            {"108|46000001|1|3000"},
            R"({"Reason":"OK","Result":true,"Mode":0,"IP":"10.0.0.9","Subnet":"255.0.0.0","Gateway":"10.0.0.1","DNS":""})");
        row("getip, five fields", "getip", {{"108", "CUR0000000001,0,1,2,3"}}, {"108|CUR0000000001|1|3000"},
            R"({"Reason":"Fail","Result":false})");
        row("gethotkey", "gethotkey", {{"6", "1"}}, {"6||1|3000"}, R"({"Reason":"OK","Result":true,"Enable":1})");
        row("setallowusagedata", "setallowusagedata&agree=1", {}, {"15|1|0|3000"}, ok);
        row("getallowusagedata", "getallowusagedata", {{"16", "0"}}, {"16||1|3000"},
            R"({"Reason":"OK","Result":true,"Agree":0})");
        // Id and name are joined with nothing between them, so the id's length is what tells them
        // apart. The 13 characters here are accepted and the 8 of "46000001" in the next row are
        // refused. No comma splits this text, so the name may contain one.
        row("SetCameraName keeps commas and blanks", "SetCameraName&UVCID=ABCDEFGHIJKLM&CameraName=Room%201,%20left",
            {}, {"800|ABCDEFGHIJKLMRoom 1, left|0|3000"}, ok);
        row("SetCameraName with a short id", "SetCameraName&UVCID=46000001&CameraName=x", {}, {}, refused);
        row("SetPTZLink passes the whole link", "SetPTZLink&LinkInfomation=%7B%22ID%22:%221%22,%22LinkType%22:%222%22%7D",
            {}, {R"(801|{"ID":"1","LinkType":"2"}|0|3000)"}, ok);
        row("UpdatePTZLink", "UpdatePTZLink&UpdateID=3&UpdateCameraID=46000001&UpdateField=LinkName&UpdateValue=Door", {},
            {"802|3,46000001,LinkName,Door|0|3000"}, ok);
        // A page that was shown the mask may send it back unchanged. It gets OK but no command
        // goes out, so the stars never replace the real password. The next row shows that any
        // other text, here "newpw", is sent on.
        row("UpdatePTZLink keeps a masked password", "UpdatePTZLink&UpdateID=3&UpdateCameraID=46000001"
            "&UpdateField=CameraPassword&UpdateValue=********", {}, {}, ok);
        row("UpdatePTZLink of a password", "UpdatePTZLink&UpdateID=3&UpdateCameraID=46000001"
            "&UpdateField=CameraPassword&UpdateValue=newpw", {}, {"802|3,46000001,CameraPassword,newpw|0|3000"}, ok);
        row("ReloadPTZLink", "ReloadPTZLink&UVCID=46000001", {{"804", "SUCCESS"}}, {"804|46000001|1|3000"}, ok);
        row("ResetPTZLink without camera", "ResetPTZLink", {{"805", "SUCCESS"}}, {"805||1|3000"}, ok);
        row("GetPTZPosition", "GetPTZPosition&UVCID=46000001", {{"301", "46000001,10,20,30"}}, {"301|46000001|1|3000"},
            R"({"Reason":"OK","Result":true,"PTZPosition":"46000001,10,20,30"})");
        row("SetPTZRatio", "SetPTZRatio&UVCID=46000001&Pan=1&Tilt=2&ZoomRatio=30&Framing=0", {},
            {"303|46000001,1,2,30,0|0|3000"}, ok);
        row("GetMicrophoneStatus", "GetMicrophoneStatus&UVCID=4&PresetLinkNumber=0&MicrophoneIP=10.0.0.7&LinkType=1"
            "&MicrophoneModel=M", {{"806", "1 0 0 0 0 0 0 0 0"}}, {"806|4,0,10.0.0.7,1,M|1|3000"},
            R"({"Reason":"OK","Result":true,"MicrophoneStatus":"1 0 0 0 0 0 0 0 0"})");
        row("GetMicrophoneChannelInfo", "GetMicrophoneChannelInfo&UVCID=4&PresetLinkNumber=1&MicrophoneIP=m&LinkType=2",
            {{"807", "1 2"}}, {"807|4,1,m,2|1|3000"}, R"({"Reason":"OK","Result":true,"MicrophoneChannelInfo":"1 2"})");
        row("GetMicrophoneVoicePosition is not logged", "GetMicrophoneVoicePosition", {{"808", " 1 2 3"}},
            {"808||1|3000"}, R"({"Reason":"OK","Result":true,"MicrophoneVoicePosition":" 1 2 3"})", false);
        row("SetCameraCalibrating", "SetCameraCalibrating&Calibrating=true", {{"810", "SUCCESS"}},
            {"810|true|1|3000"}, ok);
        // The camera is the last field here, while most camera commands put it first. The order is
        // part of the command and must not be made uniform.
        row("SetDiffTalkerThreshold sends the camera last", "SetDiffTalkerThreshold&X=1&Y=2&Z=3&OrigPan=4&UVCID=46000001",
            {{"811", "SUCCESS"}}, {"811|1,2,3,4,46000001|1|3000"}, ok);
        // The vertices are full of commas and still go through, unlike the mode in the kscmode row
        // below. They are the last part of the text, so what follows the type belongs to them as a
        // whole.
        row("kscoutline keeps the vertices", "kscoutline&type=1&vertices=660,390;1260,390;1260,690;660,690;",
            {{"814", "OK"}}, {"814|CUR0000000001,1,660,390;1260,390;1260,690;660,690;|1|3000"}, ok);
        row("kscoutline without vertices", "kscoutline&type=1", {{"814", "FAIL"}}, {"814|CUR0000000001,1,|1|3000"},
            R"({"Reason":"FAIL","Result":false})");
        row("kscmode", "kscmode&mode=2", {{"813", "SUCCESS"}}, {"813|CUR0000000001,2|1|3000"}, ok);
        row("kscmode with a separator", "kscmode&mode=2,3", {}, {}, refused);
        // Start and stop share code 816 and differ in their text. Start may take 10000 instead of
        // 3000, and its reply is not a plain success word but a figure, returned as text in
        // NeededMemory.
        row("kscstartautoscan", "kscstartautoscan", {{"816", "512"}}, {"816|Start|1|10000"},
            R"({"Reason":"OK","Result":true,"NeededMemory":"512"})");
        row("kscstopautoscan", "kscstopautoscan", {{"816", "OK"}}, {"816|Stop|1|3000"}, ok);
        row("kscautoscanstatus", "kscautoscanstatus&WhiteboardDetection=a,b", {{"817", "ScanKSCVerticesSucceeded"}},
            {"817|a,b|1|3000"}, R"({"Reason":"OK","Result":true,"status":"ScanKSCVerticesSucceeded"})");
        row("sglayout", "sglayout&layout=3", {{"818", "FAIL"}}, {"818|CUR0000000001,3|1|3000"},
            R"({"Reason":"FAIL","Result":false})");
        // A mode that is not known is no error: the answer is OK with an empty Value, and the
        // executor is not asked.
        row("kscsupport unknown mode", "kscsupport&mode=other", {}, {}, R"({"Reason":"OK","Result":true,"Value":""})");
        // Any reply but "OK" is handed to the page as Value and the request still counts as
        // successful. What follows an "OK" is tested in kscSupportReadsTheCheckOnTheGuiThread().
        row("kscsupport not supported", "kscsupport&mode=full", {{"815", "KSCVGANotSupport"}}, {"815||1|10000"},
            R"({"Reason":"OK","Result":true,"Value":"KSCVGANotSupport"})");
        row("kscsupport package", "kscsupport&mode=aipackageexistence", {}, {},
            R"({"Reason":"OK","Result":true,"Value":"AIPackageNotExist"})");
        row("setspeakersources", "setspeakersources&enable=1&speakersourcename=Desk", {{"18", "SUCCESS"}},
            {"18|1,Desk|1|3000"}, ok);
        row("setspeakersources refused", "setspeakersources&enable=1&speakersourcename=Desk", {{"18", "FAIL"}},
            {"18|1,Desk|1|3000"}, R"({"Reason":"FAIL","Result":false})");
        row("setweblanguage", "setweblanguage&language=JP", {{"819", "SUCCESS"}}, {"819|JP|1|3000"}, ok);
        // The level stays a string, "7", whereas the white balance actions below return numbers.
        row("getmiclevel", "getmiclevel&UVCID=46000001", {{"619", "7"}}, {"619|46000001|1|3000"},
            R"({"Reason":"OK","Result":true,"Level":"7"})", false);
        row("setmiclevel", "setmiclevel&UVCID=46000001&level=5", {}, {"620|46000001,5|0|3000"}, ok, false);
        // A reply that cannot be read as a number becomes 0, and Result stays true.
        row("getwhitebalancergain not a number", "getwhitebalancergain&UVCID=4", {{"621", "abc"}}, {"621|4|1|3000"},
            R"({"Reason":"OK","Result":true,"Value":0})", false);
        row("getwhitebalancebgain", "getwhitebalancebgain&UVCID=4", {{"622", "310"}}, {"622|4|1|3000"},
            R"({"Reason":"OK","Result":true,"Value":310})", false);
        row("setwhitebalancergainbgain", "setwhitebalancergainbgain&UVCID=4&RGain=1&BGain=2", {{"623", "SUCCESS"}},
            {"623|4,1,2|0|3000"}, R"({"Reason":"OK","Result":true,"Value":0})", false);
        row("KespaisUE1", "KespaisUE1&UVCID=4", {{"624", "1"}}, {"624|4|1|3000"},
            R"({"Reason":"OK","Result":true,"Value":1})", false);
        row("ConnectToVantor refused", "ConnectToVantor&RequestDeviceList=%7B%22IP%22:%2210.0.0.3%22%7D",
            {{"900", "VNT4CodeError"}}, {R"(900|{"IP":"10.0.0.3"}|1|3000)"},
            R"({"Reason":"VNT4CodeError","Result":false})");
    }
    void actions()
    {
        QFETCH(QByteArray, query);
        QFETCH(QVariantMap, canned);
        QFETCH(QStringList, commands);
        QFETCH(QByteArray, json);
        QFETCH(bool, logged);
        // init() has just emptied the map, so it holds this row's replies and no others.
        for (auto it = canned.begin(); it != canned.end(); ++it)
            replies.insert(it.key().toInt(), it.value().toString());

        const RawResponse r = get("/setting?action=" + query);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        // Key is taken out before the comparison and only its presence is checked afterwards, so
        // no row has to state its value.
        QCOMPARE(withoutKey(r.body), QJsonDocument::fromJson(json).object());
        QVERIFY(QJsonDocument::fromJson(r.body).object().contains("Key"));
        QCOMPARE(takeSent(), commands);
        // The whole line has to match, body included. Comparing with the flag works both ways: a
        // row marked false fails as soon as its answer shows up in the log.
        QCOMPARE(LogCapture::lines().contains("[agent] " + QString::fromUtf8(r.body)), logged);
    }

    void theSettingsPageIsLatin1Html()
    {
        // The degree sign is two bytes in UTF-8 and must leave as the single byte 0xb0, to agree
        // with the charset in the header. In the expected literal the escape ends at "<"; a
        // following hex digit would be read as part of it.
        replies.insert(ZirAgent::CMD_GEN_SETTING_HTML, QString::fromUtf8("<div id='setting_page'>120°</div>"));
        const RawResponse r = get("/setting?action=getallsetting");
        QCOMPARE(r.header("Content-Type"), QByteArray("text/html; charset=ISO-8859-1"));
        QCOMPARE(r.body, QByteArray("<div id='setting_page'>120\xb0</div>"));
        QCOMPARE(takeSent(), QStringList{"100|CUR0000000001,EN|10|3000"});
        // The page is not logged.
        QVERIFY(LogCapture::matching("[agent] <div").isEmpty());
    }

    void anAwaitedCommandWithoutReplyAnswersTimeout_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("command");
        QTest::newRow("settings page") << QByteArray("getallsetting") << "100|CUR0000000001,EN|10|3000";
        QTest::newRow("camera command") << QByteArray("getcmd&cmdtype=UVC&selector=2") << "105|CUR0000000001,UVC,2|1|3000";
        QTest::newRow("network") << QByteArray("getip") << "108|CUR0000000001|1|3000";
        QTest::newRow("hot key") << QByteArray("gethotkey") << "6||1|3000";
        QTest::newRow("PTZ position") << QByteArray("GetPTZPosition&UVCID=4") << "301|4|1|3000";
        QTest::newRow("white balance") << QByteArray("getwhitebalancergain&UVCID=4") << "621|4|1|3000";
        QTest::newRow("speaker sources") << QByteArray("getspeakersources") << "17||1|6000";
        // The list holds command 107 alone, so after a timeout the follow-up command 200 of setip
        // is not sent either.
        QTest::newRow("set network") << QByteArray("setip&mode=1") << "107|CUR0000000001,1|10|3000";
    }
    void anAwaitedCommandWithoutReplyAnswersTimeout()
    {
        QFETCH(QByteArray, query);
        QFETCH(QString, command);
        // No reply is set in this test, so the wait can end only through the clock. Without this
        // the fake time would stand still.
        moveClock = true;
        const RawResponse r = get("/setting?action=" + query);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(withoutKey(r.body), QJsonObject({{"Reason", "TIMEOUT"}, {"Result", false}}));
        QCOMPARE(takeSent(), QStringList{command});
    }

    void connectToVantorStoresThePairingOnlyWhenAccepted_data()
    {
        // Null and empty differ here: the null string means that replies gets no entry for 900 at
        // all, and the answer then is "ConnectFailed", not the "TIMEOUT" of other awaited
        // commands.
        QTest::addColumn<QString>("reply"); // null: no answer
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("result");
        QTest::newRow("accepted") << "SendRequestCompleted" << "SendRequestCompleted" << true;
        QTest::newRow("refused") << "VNT4CodeError" << "VNT4CodeError" << false;
        QTest::newRow("no answer") << QString() << "ConnectFailed" << false;
    }
    void connectToVantorStoresThePairingOnlyWhenAccepted()
    {
        QFETCH(QString, reply);
        QFETCH(QString, reason);
        QFETCH(bool, result);
        if (!reply.isNull())
            replies.insert(900, reply);
        moveClock = true;
        // The spy has to exist before the request, because the signal is sent while the request is
        // being served.
        QSignalSpy pairing(agent, &ZirAgent::writeVNTPairInfo);
        const RawResponse r = get("/setting?action=ConnectToVantor&RequestDeviceList=%7B%22IP%22:%2210.0.0.3%22,"
                                  "%22Port%22:8443%7D");
        QCOMPARE(withoutKey(r.body), QJsonObject({{"Reason", reason}, {"Result", result}}));
        QCOMPARE(pairing.size(), result ? 1 : 0);
        // The address and port come from the RequestDeviceList of the request, not from the reply.
        // The port is an unquoted JSON number and arrives as the integer 8443.
        if (result)
            QCOMPARE(pairing.at(0), QVariantList({"10.0.0.3", 8443}));
    }

    void theLinkListNeverCarriesAPassword()
    {
        // Two links cover both cases: a set password is replaced by the mask, and an empty one
        // stays empty, so the page can still see that none is set.
        replies.insert(ZirAgent::CMD_GET_PTZLINK,
                       R"({"3":{"ID":"3","CameraAccount":"admin","CameraPassword":"secret","LinkName":"Door"},)"
                       R"("4":{"ID":"4","CameraPassword":""}})");
        const RawResponse r = get("/setting?action=GetPTZLink&UVCID=46000001");
        const QJsonObject reply = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(reply.value("Result").toBool(), true);
        // LinkList is a string that itself holds JSON, so it has to be parsed a second time.
        const QJsonObject links = QJsonDocument::fromJson(reply.value("LinkList").toString().toUtf8()).object();
        QCOMPARE(links.value("3").toObject(), QJsonObject({{"ID", "3"}, {"CameraAccount", "admin"},
                                                           {"CameraPassword", SettingController::passwordMask()},
                                                           {"LinkName", "Door"}}));
        QCOMPARE(links.value("4").toObject().value("CameraPassword").toString(), QString());
        // The raw body and the log are searched as well, which would also find the password in a
        // field that the comparisons above do not look at.
        QVERIFY(!r.body.contains("secret"));
        QCOMPARE(takeSent(), QStringList{"803|46000001|1|3000"});
        QVERIFY(!LogCapture::lines().join('\n').contains("secret"));
    }

    void speakerSourcesAnswerAnObjectOfTheirOwn()
    {
        // The first name is the selected speaker and the rest are the sources. "Desk,Desk,Room"
        // therefore gives Desk as selected and the list Desk, Room; the repeated name is not a
        // duplicate to remove.
        replies.insert(ZirAgent::CMD_GET_SPEAKER_SOURCES, "Desk,Desk,Room");
        const RawResponse r = get("/setting?action=getspeakersources");
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        // The body is compared whole, without withoutKey(), so Key, Reason and Result must all be
        // absent from this answer.
        QCOMPARE(QJsonDocument::fromJson(r.body).object(),
                 QJsonObject({{"SelectedSpeaker", "Desk"}, {"SpeakerSources", QJsonArray({"Desk", "Room"})}}));
        QVERIFY(LogCapture::lines().contains("[agent] " + QString::fromUtf8(r.body)));
    }

    void theCalibrationPictureOrNotFound_data()
    {
        QTest::addColumn<bool>("fieldForm"); // the reply carries the path as its second field
        QTest::addColumn<bool>("exists");
        QTest::newRow("path") << false << true;
        QTest::newRow("id and path") << true << true;
        QTest::newRow("missing file") << false << false;
    }
    void theCalibrationPictureOrNotFound()
    {
        QFETCH(bool, fieldForm);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.path() + "/live.jpg";
        if (exists)
            BundleFixture::write(path, "\xff\xd8live\xff\xd9");
        // The executor may reply with the bare path or with "46000001," in front of it. Both forms
        // must lead to the same file and the same path in the log.
        replies.insert(ZirAgent::CMD_GET_CALIBRATION_RESULT, fieldForm ? "46000001," + path : path);
        const RawResponse r = get("/setting?action=GetCalibrationResult&SN=46000001&X=1&Y=2&Z=3&OrigPan=4&UpsideDown=0");
        QCOMPARE(takeSent(), QStringList{"809|46000001,1,2,3,4,0|1|3000"});
        QVERIFY(LogCapture::lines().contains("[agent]GetCalibration image path: \"" + path + "\""));
        if (exists) {
            QCOMPARE(r.status, 200);
            QCOMPARE(r.header("Content-Type"), QByteArray("image/jpeg"));
            QCOMPARE(r.header("Cache-Control"), QByteArray("no-store"));
            QCOMPARE(r.body, QByteArray("\xff\xd8live\xff\xd9"));
            // The executor's next picture in the same place is served as it
            // stands then, never the bytes of the last answer. (The picture
            // itself is the hub's: tst_setting_road takes one.)
            BundleFixture::write(path, "\xff\xd8next\xff\xd9");
            // Both pictures are 8 bytes long, so an answer kept from before could not be told from
            // the new one by its size; the bytes themselves have to be compared.
            QCOMPARE(get("/setting?action=GetCalibrationResult&SN=46000001&X=1&Y=2&Z=3&OrigPan=4&UpsideDown=0").body,
                     QByteArray("\xff\xd8next\xff\xd9"));
            takeSent();
        } else {
            QCOMPARE(r.status, 404);
            QCOMPARE(r.reason, QByteArray("File not found!"));
            QCOMPARE(r.header("Content-Type"), QByteArray("text/html; charset=ISO-8859-1"));
            QCOMPARE(r.body, QByteArray("404 File not found"));
        }
    }

    void usageEventsOfTheHotKeyAndThePage()
    {
        get("/setting?action=sethotkey&enable=1");
        // The event may arrive after the HTTP answer, so the count is polled while the event loop
        // runs instead of being checked once.
        QTRY_COMPARE(usage.events.size(), 1);
        QCOMPARE(usage.events.at(0),
                 QVariantList({0x11000002, QByteArray("sethotkey"), QByteArray("1"), -1, -1, -1, -1, -1}));
        QCOMPARE(takeSent(), QStringList{"5|1|0|3000"});

        const RawResponse r =
            get("/setting?action=googleanalyticsevent&eventcategory=camera&eventaction=zoom&eventlabel=in");
        QCOMPARE(withoutKey(r.body), QJsonObject({{"Reason", "OK"}, {"Result", true}}));
        QTRY_COMPARE(usage.events.size(), 2);
        // The category, action and label come from the query, while the camera id is filled in
        // from the agent's current camera. The event goes to the usage receiver alone, so no
        // command is sent.
        QCOMPARE(usage.events.at(1),
                 QVariantList({0x11000002, "camera", "zoom", QString(), kCurrent, QString(), "in", -1}));
        QVERIFY(takeSent().isEmpty());
    }

    void kscSupportReadsTheCheckOnTheGuiThread_data()
    {
        // The check's word and the folder together decide the value. "LatestAIPack" gives "OK"
        // with the folder present and "KSCUpdateCheck LatestAIPack" without it. A version such as
        // "2.1.0" gets the same prefix even though the folder is there, and the two failure words
        // are passed on unchanged.
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("value");
        QTest::newRow("latest, package present") << true << "LatestAIPack" << "OK";
        QTest::newRow("latest, package missing") << false << "LatestAIPack" << "KSCUpdateCheck LatestAIPack";
        QTest::newRow("no package") << true << "OrbiconNoMatchedAIPack" << "OrbiconNoMatchedAIPack";
        QTest::newRow("check failed") << false << "GET_NEW_VERSION_FAIL" << "GET_NEW_VERSION_FAIL";
        QTest::newRow("newer package") << true << "2.1.0" << "KSCUpdateCheck 2.1.0";
    }
    void kscSupportReadsTheCheckOnTheGuiThread()
    {
        QFETCH(bool, folder);
        QFETCH(QString, check);
        QFETCH(QString, value);
        const QString packageDir = Paths::executableDir() + "/OrbiconAIPackage";
        if (folder)
            QVERIFY(QDir().mkpath(packageDir));
        QThread *checkThread = nullptr;
        // A direct connection runs the lambda in the thread that sends the signal, so
        // currentThread() names the sender. The result is also set before the signal returns,
        // ready for the controller to read. If the check is never asked for, checkThread stays
        // null and the last comparison fails.
        const auto link = connect(agent, &ZirAgent::checkKSCUpdate, this, [&] {
            checkThread = QThread::currentThread();
            agent->setKscPackage(check, QString(), check);
        }, Qt::DirectConnection);
        // The check is reached only when the executor has first said that the feature is
        // supported.
        replies.insert(ZirAgent::CMD_KSC_SUPPORT, "OK");
        const RawResponse r = get("/setting?action=kscsupport&mode=full");
        // The lambda holds references to local variables and the agent lives on, so the link must
        // go before this function ends. It and the folder are removed ahead of the comparisons
        // because a failed QCOMPARE returns at once.
        disconnect(link);
        QDir(packageDir).removeRecursively();
        QCOMPARE(withoutKey(r.body), QJsonObject({{"Reason", "OK"}, {"Result", true}, {"Value", value}}));
        QCOMPARE(checkThread, QThread::currentThread());
    }

    void exactlyEightActionsRefuseWhileBusy()
    {
        setAppBusy(agent, true);
        QByteArrayList guarded;
        QByteArrayList droppedButAnswered;
        // Each name is requested without parameters. An action that answers UPDATING with no
        // dropped command in the log refused by itself and goes into guarded. One whose command
        // was dropped but that gave another answer goes into the second list. One that was dropped
        // and answered UPDATING is in neither.
        for (const QByteArray &name : SettingController::actionNames()) {
            LogCapture::clear();
            const RawResponse r = get("/setting?action=" + name);
            const bool busyReply = withoutKey(r.body) == QJsonObject({{"Reason", "UPDATING"}, {"Result", false}});
            const bool dropped = !LogCapture::matching("[agent]Orbicon is busy, drop command").isEmpty();
            if (busyReply && !dropped)
                guarded << name;
            if (dropped && !busyReply)
                droppedButAnswered << name;
        }
        // Reset before the comparisons, so that a failure below does not leave the shared agent
        // busy.
        setAppBusy(agent, false);
        // A dropped command is never reported as done; these two keep
        // answers of their own for it.
        QCOMPARE(droppedButAnswered.join(' '), QByteArray("ConnectToVantor GetCalibrationResult"));
        // The order counts too: it is the order in which actionNames() lists them.
        QCOMPARE(guarded, (QByteArrayList{"getallsetting", "setsetting", "resetdefault", "setcmd", "getcmd",
                                          "getoptionstrcmd", "setip", "getip"}));
        // Whichever way an action was refused, nothing may have reached the executor while the
        // agent was busy.
        QVERIFY(executor->received.isEmpty());
    }

    void anUnknownOrMiscasedActionGetsAnEmptyAnswer_data()
    {
        // Names are matched with their case, so "GetAllSetting" is as unknown as "nothing". Such a
        // request still gets status 200, but with an empty body and no command.
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("case") << QByteArray("GetAllSetting");
        QTest::newRow("case of a late action") << QByteArray("kespaisue1&UVCID=4");
        QTest::newRow("unknown") << QByteArray("nothing");
    }
    void anUnknownOrMiscasedActionGetsAnEmptyAnswer()
    {
        QFETCH(QByteArray, query);
        const RawResponse r = get("/setting?action=" + query);
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.isEmpty());
        QVERIFY(takeSent().isEmpty());
    }

    void aForeignPageIsRefusedBeforeAnyAction()
    {
        // Uses exchange() directly because get() has no way to add a header. The query is a
        // complete setcmd that would send command 104 from the hub's own page, so the empty
        // command list shows that the foreign Origin stopped it.
        const quint16 port = server->serverPort();
        const RawResponse r = exchange(port, getRequest("/setting?action=setcmd&cmdtype=UVC&selector=1&value=1", port,
                                                        "Origin: http://example.com\r\n"));
        QCOMPARE(QJsonDocument::fromJson(r.body).object().value("Result").toBool(), false);
        QVERIFY(takeSent().isEmpty());
    }
};

ORBICON_TEST_MAIN(TestSettingController)
#include "tst_setting_controller.moc"
