#include "TestMain.h"

#include "LogCapture.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "PtzThread.h"
#include "RequestMapper.h"
#include "WebController.h"
#include "ZirAgent.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace {

// A controller written on the common frame, with one action per behaviour.
class ProbeController : public WebController
{
public:
    using WebController::commandText;
    using WebController::fillPlaceholders;

    // When admit() returns false the reply has already been written, so nothing may follow it. An
    // action that matches no branch writes nothing and ends as status 200 with an empty body. The
    // comparison is exact, so "Params" is not "params".
    void service(HttpRequest &request, HttpResponse &response) override
    {
        if (!admit(request, response))
            return;
        const QByteArray name = action(request);
        if (name == "busy") {
            // On true the refusal has been written already; going on would add a second answer to
            // the same response.
            if (refuseWhenBusy(response))
                return;
            writeJson(response, agent()->makeResultJson("OK", true));
        } else if (name == "params") {
            // Joins the parsed values with bars so that one string shows them all. cameraId()
            // falls back to the current camera when the request names none, and with false it
            // stays empty: "n=-3" gives "|-3|CURRENT|".
            writeJson(response, parameter(request, "text") + "|" + QString::number(numberParameter(request, "n")) + "|"
                                    + cameraId(request) + "|" + cameraId(request, false));
        } else if (name == "cmd") {
            QString text;
            // The command text separates its fields by commas, so a value that holds one is
            // refused here, before runCommand() can send anything.
            if (!commandText("%1,%2", {cameraId(request), parameter(request, "value")}, &text)) {
                writeJson(response, agent()->makeResultJson("ERROR_PARAMETERS", false));
                return;
            }
            const QString reply = runCommand(ZirAgent::CMD_GET_ZIR_PTZ_VALUE, text, 1, 3000);
            writeJson(response, agent()->makeResultJson("OK", true, "Status", reply));
        } else if (name == "usage") {
            // Called before the reply is written, so once the client has its answer the event has
            // been handed over.
            reportUsage(0x11000002, "system", "Camera Control", parameter(request, "UVCID"), 3);
            writeJson(response, agent()->makeResultJson("OK", true), false);
        } else if (name == "jpeg") {
            // The bytes 0xff are not valid UTF-8, so a detour through text would change them and
            // show up in pictureAnswer().
            writeBytes(response, "image/jpeg", "\xff\xd8JPEG\xff\xd9");
        }
    }
};

// Records the usage events it receives and the thread they arrive on.
class UsageReceiver : public QObject
{
    Q_OBJECT
public:
    // Entries at the same index in both lists belong to one event. There is no lock: the events
    // come through the queue of the receiver's own thread, which is also the thread that reads
    // them.
    QList<QVariantList> events;
    QList<QThread *> threads;
public slots:
    void receiveCommand(int code, QVariant d1, QVariant d2, QVariant d3, QVariant d4, QVariant d5, QVariant d6,
                        QVariant d7)
    {
        events << QVariantList({code, d1, d2, d3, d4, d5, d6, d7});
        threads << QThread::currentThread();
    }
};

} // namespace

class TestWebController : public QObject
{
    Q_OBJECT

    std::unique_ptr<BundleFixture> bundle;
    // Declared before the server, which uses it through a plain pointer, and therefore destroyed
    // after it.
    std::unique_ptr<PtzThread> ptzThread;
    std::unique_ptr<HttpServer> server;
    QList<QPair<int, QString>> sent;
    // Command to reply text. A command without an entry is recorded in sent but gets no reply.
    QMap<int, QString> answers;

    RawResponse get(const QByteArray &target)
    {
        return exchange(server->serverPort(), getRequest(target, server->serverPort()));
    }

private slots:
    void initTestCase()
    {
        ZirAgent *agent = ZirAgent::instance();
        // The executor's side: records each command, answers from a table.
        connect(agent, &ZirAgent::sendCmdToManager, this, [this, agent](int cmd, QString text) {
            sent << qMakePair(cmd, text);
            if (answers.contains(cmd))
                agent->receiveCmdFromManager(cmd, answers.value(cmd));
        });
        ptzThread = std::make_unique<PtzThread>();
        bundle = std::make_unique<BundleFixture>();
        ControllerTable table;
        table.list = [] { return std::make_unique<ProbeController>(); };
        server = std::make_unique<HttpServer>(ptzThread.get(), QStringList {bundle->etc}, table);
        QVERIFY(server->isListening());
    }

    // Qt Test calls this before every test function and every data row, so each starts with
    // nothing sent and with the same current camera.
    void init()
    {
        sent.clear();
        answers.clear();
        ZirAgent::instance()->setCurrentUvcId("CURRENT");
    }

    // sent and answers are declared after the server and would be destroyed before it, so the
    // server is stopped here, while the lambda that uses them can still run.
    void cleanupTestCase() { server.reset(); }

    void unknownOrMiscasedActionGetsEmptyAnswer_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("other case") << QByteArray("/list?action=Params");
        QTest::newRow("unknown") << QByteArray("/list?action=nothing");
        QTest::newRow("no action") << QByteArray("/list");
    }

    void unknownOrMiscasedActionGetsEmptyAnswer()
    {
        QFETCH(QByteArray, target);
        const RawResponse response = get(target);
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray());
        QCOMPARE(response.header("Content-Length"), QByteArray("0"));
    }

    void parameters_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("answer");
        QTest::newRow("plain") << QByteArray("text=abc&n=42&UVCID=CAM1") << "abc|42|CAM1|CAM1";
        // The text ends at the decoded zero byte and the rest of the value is lost. The number
        // after it is still read, so only that one value is cut.
        QTest::newRow("up to the zero byte") << QByteArray("text=a%00b&n=7") << "a|7|CURRENT|";
        // The literal is split because "c" is a hex digit: written in one piece, the escape would
        // run on into "che".
        QTest::newRow("utf-8") << QByteArray("text=K%C3%BCche") << QString::fromUtf8("K\xc3\xbc" "che|0|CURRENT|");
        // The whole text has to be a number. The leading 12 is not used, and the result is 0.
        QTest::newRow("not a number") << QByteArray("n=12abc") << "|0|CURRENT|";
        QTest::newRow("negative") << QByteArray("n=-3") << "|-3|CURRENT|";
    }

    void parameters()
    {
        QFETCH(QByteArray, query);
        QFETCH(QString, answer);
        const RawResponse response = get("/list?action=params&" + query);
        QCOMPARE(QString::fromUtf8(response.body), answer);
        QCOMPARE(response.header("Content-Type"), QByteArray("application/json"));
        // The whole answer in one part with its length, not chunked.
        QCOMPARE(response.header("Transfer-Encoding"), QByteArray());
        QCOMPARE(response.header("Content-Length"), QByteArray::number(response.body.size()));
    }

    void placeholdersAreFilledInOnePass()
    {
        // The first value itself contains "%2". Chained QString::arg() calls would fill that too
        // and give "yx,y,yx"; a single pass leaves inserted text alone.
        QCOMPARE(ProbeController::fillPlaceholders("%1,%2,%1", {"%2x", "y"}), QString("%2x,y,%2x"));
        // A placeholder without a value stays in the text as it is.
        QCOMPARE(ProbeController::fillPlaceholders("%1,%3", {"a"}), QString("a,%3"));
        QCOMPARE(ProbeController::fillPlaceholders("%1,65535,65535,%2", {"CAM", "40"}), QString("CAM,65535,65535,40"));
        QString text = "kept";
        // "1,2" would reach the receiver as two fields. The call fails and leaves the output
        // string as it was.
        QVERIFY(!ProbeController::commandText("%1,%2", {"CAM", "1,2"}, &text));
        QCOMPARE(text, QString("kept"));
    }

    void commandRoundTrip()
    {
        answers.insert(ZirAgent::CMD_GET_ZIR_PTZ_VALUE, "10,20,30");
        // Has to exist before the request, since the line it looks for is written while the
        // request is served.
        LogCapture log;
        const RawResponse response = get("/list?action=cmd&UVCID=CAM1&value=7");
        QCOMPARE(sent, (QList<QPair<int, QString>>({{ZirAgent::CMD_GET_ZIR_PTZ_VALUE, "CAM1,7"}})));
        const QJsonObject json = QJsonDocument::fromJson(response.body).object();
        QCOMPARE(json.value("Reason").toString(), QString("OK"));
        QCOMPARE(json.value("Status").toString(), QString("10,20,30"));
        QVERIFY(log.lines().contains("[agent]" + QString::fromUtf8(response.body)));
    }

    void commaInAValueSendsNothing()
    {
        // %2C is decoded to a comma before the value is checked, so escaping the comma does not
        // get it through.
        const RawResponse response = get("/list?action=cmd&value=1%2C2");
        QCOMPARE(QJsonDocument::fromJson(response.body).object().value("Reason").toString(), QString("ERROR_PARAMETERS"));
        QVERIFY(sent.isEmpty());
    }

    void busyGuard()
    {
        ZirAgent *agent = ZirAgent::instance();
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "BUSY");
        const QString busy = agent->getBusyReply();
        const RawResponse refused = get("/list?action=busy");
        // Back to READY before the first check, because a failing check leaves the function and
        // the agent would stay busy for the tests after it.
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "READY");
        QVERIFY(!busy.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(refused.body).object().value("Reason").toString(), QString("UPDATING"));
        // The default is true, so a reply without a Result field fails as well.
        QCOMPARE(QJsonDocument::fromJson(refused.body).object().value("Result").toBool(true), false);
        QCOMPARE(refused.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(QJsonDocument::fromJson(get("/list?action=busy").body).object().value("Reason").toString(),
                 QString("OK"));
    }

    void refusedSessionSendsNothing()
    {
        ZirAgent *agent = ZirAgent::instance();
        agent->setSessionKey("secret-key");
        QVERIFY(agent->login("secret-key", "192.0.2.50")); // another machine holds the page
        const RawResponse response = get("/list?action=cmd&value=1");
        // Done before the checks for the same reason as in busyGuard(): the agent outlives this
        // test. The last check shows that this machine is admitted again.
        QVERIFY(!agent->login("wrong", "192.0.2.50")); // hands the page back
        QCOMPARE(QJsonDocument::fromJson(response.body).object().value("Reason").toString(), QString("KICKED"));
        QCOMPARE(response.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(sent.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(get("/list?action=busy").body).object().value("Reason").toString(),
                 QString("OK"));
    }

    void usageEventsAreQueuedOncePerEmission()
    {
        UsageReceiver receiver;
        WebController::setUsageReceiver(&receiver);
        get("/list?action=usage&UVCID=CAM1");
        get("/list?action=usage&UVCID=CAM2");
        // Both events were queued before their replies arrived, so taking the receiver away now
        // must not lose them. They are delivered once QTRY_COMPARE runs the event loop.
        WebController::setUsageReceiver(nullptr);
        QTRY_COMPARE(receiver.events.size(), 2);
        // The four arguments after the code fill d1 to d4, and the three that are left arrive as
        // invalid QVariants.
        QCOMPARE(receiver.events.at(0),
                 QVariantList({0x11000002, "system", "Camera Control", "CAM1", 3, QVariant(), QVariant(), QVariant()}));
        QCOMPARE(receiver.events.at(1).at(3).toString(), QString("CAM2"));
        QCOMPARE(receiver.threads, QList<QThread *>({QThread::currentThread(), QThread::currentThread()}));
        // QTRY_COMPARE stops as soon as it sees two events. The extra wait gives a duplicate the
        // time to arrive.
        QTest::qWait(50);
        QCOMPARE(receiver.events.size(), 2);
    }

    void usageGateKeepsIgnoredEventsFromBeingQueued()
    {
        // Static, so that the gate can use both without capturing them. The flag is atomic because
        // the gate may be asked on a thread other than the one that sets it.
        static std::atomic<bool> collecting {false};
        static QObject *asked = nullptr;
        UsageReceiver receiver;
        WebController::setUsageReceiver(&receiver, [](QObject *r) {
            asked = r;
            return collecting.load();
        });
        get("/list?action=usage&UVCID=OFF1");
        collecting = true;
        get("/list?action=usage&UVCID=ON2");
        WebController::setUsageReceiver(nullptr);
        // Events arrive in order, so OFF1 would be first in the list if the gate had only delayed
        // it.
        QTRY_COMPARE(receiver.events.size(), 1);
        QCOMPARE(receiver.events.at(0).at(3).toString(), QString("ON2"));
        QCOMPARE(asked, static_cast<QObject *>(&receiver));
        // Cleared with its receiver: the next one has no gate.
        UsageReceiver next;
        // Shut again on purpose: if the old gate were still in place, ANY3 would not arrive.
        collecting = false;
        WebController::setUsageReceiver(&next);
        get("/list?action=usage&UVCID=ANY3");
        WebController::setUsageReceiver(nullptr);
        QTRY_COMPARE(next.events.size(), 1);
        QCOMPARE(next.events.at(0).at(3).toString(), QString("ANY3"));
    }

    void pictureAnswer()
    {
        const RawResponse response = get("/list?action=jpeg");
        QCOMPARE(response.header("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(response.body, QByteArray("\xff\xd8JPEG\xff\xd9"));
    }
};

ORBICON_TEST_MAIN(TestWebController)
#include "tst_web_controller.moc"
