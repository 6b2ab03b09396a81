// The "/video" actions over loopback, with a recording executor behind the
// bridge: the command each action sends and what it answers, the frame
// replies from the mailbox, the busy guard and the access check.

#include "TestMain.h"

#include "AgentTestSupport.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "RequestMapper.h"
#include "VideoController.h"
#include "ZirAgent.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "ControllerTestSupport.h"

namespace {

// The camera id init sets; the frames stored by the tests come from this camera too.
const QString kCurrent = QStringLiteral("CUR0000000001");

// The command number as text, as it opens each recorded command.
QString code(int c) { return QString::number(c); }

} // namespace

// Requests go over loopback to one server kept for the whole run, and the recorded commands show
// what reached the executor. Frames are put in by calling the server directly, as no camera is
// there. The mailbox and the login are not reset between tests, so the order of the test functions
// matters: the empty mailbox is looked at before any frame is stored, and the access check comes
// last.
class TestVideoController : public QObject
{
    Q_OBJECT

    FakeClock clock;
    ZirAgent *agent = nullptr;
    std::unique_ptr<FakeExecutor> executor;
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    SentCommands sent;

    QStringList takeSent() { return sent.take(); }

    RawResponse send(const QByteArray &request)
    {
        // Unanswered waits end as the bridge's clock moves on.
        return requestWhileServing(server->serverPort(), request, [&] {
            // The clock moves only for the two start commands that wait for an answer. START_SG is
            // given none, so without these steps its request would not come to an end.
            if (agent->waiterCount(ZirAgent::CMD_START_KSC) > 0 || agent->waiterCount(ZirAgent::CMD_START_SG) > 0)
                clock.advance(500);
        });
    }
    RawResponse get(const QByteArray &target) { return send(getRequest(target, server->serverPort())); }

    // Plays the arrival of a camera frame. With force at 1 the frame is taken in any case; with 0
    // only if one was asked for. The cast is there because the receiving function takes a plain
    // char pointer, while the test's frame is const.
    void store(const QByteArray &frame, int stream = 0, int force = 1)
    {
        server->onReceiveVideo(kCurrent, stream, const_cast<char *>(frame.constData()), frame.size(), force);
    }

private slots:
    void initTestCase()
    {
        agent = ZirAgent::instance();
        agent->setClock(clock.source());
        sent.observe(agent);
        executor = std::make_unique<FakeExecutor>(agent);
        // The only command given an answer. Its text must come back unchanged as the "Status" of
        // "startksc".
        executor->answer(ZirAgent::CMD_START_KSC, QStringLiteral("CUR0000000001,1,660,390;"));
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
    }

    void cleanupTestCase()
    {
        // The agent is not owned by this object, so its observer is removed before the record of
        // sent commands goes away.
        agent->setCommandObserver(nullptr);
        server.reset();
    }

    void init()
    {
        setAppBusy(agent, false);
        agent->setCurrentUvcId(kCurrent);
        // Last, so that nothing sent by the two calls above is counted for the test.
        takeSent();
    }

    void actions_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QByteArray>("json"); // without Key
        const QByteArray ok = R"({"Reason":"OK","Result":true})";
        // Ending of the commands sent without waiting for an answer; those that wait end in
        // "|1|3000".
        const QString noWait = QStringLiteral("|0|3000");
        // The layout becomes the number 3, the empty device2 is skipped, and the comma inside
        // "B,C" turns into a colon because commas part the fields: "3,A,B:C".
        QTest::newRow("startsd pip_tr, A, empty, B,C")
            << QByteArray("startsd&layout=pip_tr&device1=A&device2=&device3=B%2CC")
            << QStringList{code(ZirAgent::CMD_START_SD) + "|3,A,B:C" + noWait} << ok;
        // With no device at all the comma after the layout number stays.
        QTest::newRow("startsd dual alone") << QByteArray("startsd&layout=dual")
                                            << QStringList{code(ZirAgent::CMD_START_SD) + "|1," + noWait} << ok;
        // Layout names are matched with their case. An unknown one is not refused but sent as 0.
        QTest::newRow("startsd Dual is no layout") << QByteArray("startsd&layout=Dual&device1=X")
                                                   << QStringList{code(ZirAgent::CMD_START_SD) + "|0,X" + noWait}
                                                   << ok;
        // Missing numbers in between do not end the list: device4 is still read and follows
        // device1 directly.
        QTest::newRow("startsd stack_r") << QByteArray("startsd&layout=stack_r&device1=X&device4=Y")
                                         << QStringList{code(ZirAgent::CMD_START_SD) + "|9,X,Y" + noWait} << ok;
        QTest::newRow("stopsd") << QByteArray("stopsd") << QStringList{code(ZirAgent::CMD_STOP_SD) + "|" + noWait}
                                << ok;
        // A missing mode becomes 1 here, whereas "setsdm2mode" passes it on as an empty text.
        QTest::newRow("startsdm2 without mode") << QByteArray("startsdm2")
                                                << QStringList{code(ZirAgent::CMD_START_SDM2) + "|1" + noWait} << ok;
        QTest::newRow("startsdm2 mode 2") << QByteArray("startsdm2&mode=2")
                                          << QStringList{code(ZirAgent::CMD_START_SDM2) + "|2" + noWait} << ok;
        QTest::newRow("setsdm2mode without mode")
            << QByteArray("setsdm2mode") << QStringList{code(ZirAgent::CMD_SET_SDM2_MODE) + "|" + noWait} << ok;
        QTest::newRow("startvcstream") << QByteArray("startvcstream")
                                       << QStringList{code(ZirAgent::CMD_START_VC_VIDEO) + "|" + noWait} << ok;
        // The comma is left alone here, unlike in the device names of "startsd".
        QTest::newRow("startkscstream keeps the mode text")
            << QByteArray("startkscstream&mode=a,b")
            << QStringList{code(ZirAgent::CMD_START_KSC_VIDEO) + "|a,b" + noWait} << ok;
        QTest::newRow("stopkscstream") << QByteArray("stopkscstream")
                                       << QStringList{code(ZirAgent::CMD_STOP_KSC_VIDEO) + "|" + noWait} << ok;
        QTest::newRow("stopksc") << QByteArray("stopksc")
                                 << QStringList{code(ZirAgent::CMD_STOP_KSC) + "|" + kCurrent + noWait} << ok;
        QTest::newRow("startksc answers the executor's text")
            << QByteArray("startksc") << QStringList{code(ZirAgent::CMD_START_KSC) + "|" + kCurrent + "|1|3000"}
            << QByteArray(R"({"Reason":"OK","Result":true,"Status":"CUR0000000001,1,660,390;"})");
        // The wait runs out with nothing to show, yet the action reports OK with an empty status.
        QTest::newRow("startsg without an answer")
            << QByteArray("startsg") << QStringList{code(ZirAgent::CMD_START_SG) + "|" + kCurrent + "|1|3000"}
            << QByteArray(R"({"Reason":"OK","Result":true,"Status":""})");
        QTest::newRow("getvntstate") << QByteArray("getvntstate") << QStringList()
                                     << QByteArray(R"({"Reason":"OK","Result":true,"VntState":false})");
        // The stream is stopped first and started again only for a known level. For "ultra" the
        // stop of stream 0 is all that is sent, and the answer is still OK.
        QTest::newRow("setquality of an unknown level only stops")
            << QByteArray("setquality&level=ultra")
            << QStringList{code(ZirAgent::CMD_RUN_VIDEO_STOP) + "|" + kCurrent + ",0" + noWait} << ok;
        QTest::newRow("stop of stream 1") << QByteArray("stop&streamindex=1")
                                          << QStringList{code(ZirAgent::CMD_RUN_VIDEO_STOP) + "|" + kCurrent + ",1"
                                                         + noWait}
                                          << ok;
    }

    void actions()
    {
        QFETCH(QByteArray, query);
        QFETCH(QStringList, commands);
        QFETCH(QByteArray, json);
        const RawResponse r = get("/video?action=" + query);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(withoutKey(r.body), QJsonDocument::fromJson(json).object());
        // Compared as a whole list, so an extra command fails the row just as a missing one does.
        QCOMPARE(takeSent(), commands);
    }

    // Each request both serves the stored frame and asks for the next one. So "first" is taken
    // after the opening request, "second" after the next, and "third" finds no request open and is
    // lost.
    void framesComeFromTheMailbox()
    {
        // The mailbox takes a frame only when the page asked for one.
        const RawResponse none = get("/video");
        // With nothing stored yet the reply is still typed as an image; the "camera-status" header
        // is what tells the page there is no frame.
        QCOMPARE(none.header("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(none.header("camera-status"), QByteArray("FAIL"));
        QVERIFY(none.body.isEmpty());
        store("first", 0, 0);
        const RawResponse a = get("/video?action=show&streamindex=0");
        QCOMPARE(a.header("camera-status"), QByteArray("OK"));
        QCOMPARE(a.header("camera-id"), kCurrent.toLatin1());
        QCOMPARE(a.header("stream-index"), QByteArray("0"));
        QCOMPARE(a.header("Cache-Control"), QByteArray("no-store"));
        QCOMPARE(a.body, QByteArray("first"));
        store("second", 0, 0);
        store("third", 0, 0); // not asked for: dropped
        // An unknown action is served like "show", as is the bare "/video" above.
        QCOMPARE(get("/video?action=showx").body, QByteArray("second"));
        store("fourth", 0, 0);
        QCOMPARE(get("/video?action=show").body, QByteArray("fourth"));
        // No new frame in between: the same bytes again.
        QCOMPARE(get("/video?action=show").body, QByteArray("fourth"));
    }

    // The index is compared as text, not as a number: "01" and a blank before the 1 both fall back
    // to stream 0, as does the unknown index 2.
    void theStreamIndexIsExactlyOne_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("1") << QByteArray("1") << QByteArray("1");
        QTest::newRow("01") << QByteArray("01") << QByteArray("0");
        QTest::newRow("2") << QByteArray("2") << QByteArray("0");
        QTest::newRow("blank 1") << QByteArray("%201") << QByteArray("0");
    }

    void theStreamIndexIsExactlyOne()
    {
        QFETCH(QByteArray, index);
        QFETCH(QByteArray, stream);
        // Both frames are forced in, since an earlier row may have left the mailbox not asking for
        // one.
        store("zero", 0);
        store("one", 1);
        const RawResponse r = get("/video?action=show&streamindex=" + index);
        QCOMPARE(r.header("stream-index"), stream);
        QCOMPARE(r.body, stream == "1" ? QByteArray("one") : QByteArray("zero"));
    }

    void busyRefusesTheVideoActions_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("start") << QByteArray("start");
        QTest::newRow("stop") << QByteArray("stop");
        QTest::newRow("pause") << QByteArray("pause");
        QTest::newRow("resume") << QByteArray("resume");
        QTest::newRow("setquality") << QByteArray("setquality&level=high");
    }

    void busyRefusesTheVideoActions()
    {
        QFETCH(QByteArray, query);
        // Stored by force so that the frame is certainly not wanted before the request. Otherwise
        // the last check could not tell whether "start" had asked for one.
        store("kept", 0); // the mailbox is full: it wants no frame now
        setAppBusy(agent, true);
        const RawResponse r = get("/video?action=" + query);
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(o.value("Reason").toString(), QStringLiteral("UPDATING"));
        QCOMPARE(o.value("Result").toBool(), false);
        QVERIFY(takeSent().isEmpty());
        // "start" did not ask for the next frame.
        QVERIFY(!server->mapper()->isFrameWanted(0));
        // A failed check returns before this line; init lowers the flag in that case.
        setAppBusy(agent, false);
    }

    // The counterpart of the busy test: the stored frame clears the wish for another, and an
    // action that starts a stream must raise it again.
    void startAsksForTheNextFrame()
    {
        store("kept", 0);
        QVERIFY(!server->mapper()->isFrameWanted(0));
        get("/video?action=startvcstream");
        QVERIFY(server->mapper()->isFrameWanted(0));
    }

    void everyActionNeedsTheAccessCheck_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("stopsd") << QByteArray("stopsd");
        QTest::newRow("startsd") << QByteArray("startsd&layout=dual");
        QTest::newRow("show") << QByteArray("show");
    }

    // Last: a remote browser takes the page over, which lasts for the run.
    void everyActionNeedsTheAccessCheck()
    {
        // The login is not undone by init, so each further row logs in again with the same key and
        // address, which has to succeed as well.
        QFETCH(QByteArray, query);
        agent->setSessionKey(QStringLiteral("remote-key"));
        QVERIFY(agent->login(QStringLiteral("remote-key"), QStringLiteral("10.1.2.3")));
        const RawResponse r = get("/video?action=" + query);
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        // The requests still come from this machine, which lost the page to the login from the
        // other address.
        QCOMPARE(o.value("Reason").toString(), QStringLiteral("KICKED"));
        QCOMPARE(o.value("Result").toBool(), false);
        // This holds for "show" too, which would otherwise answer with an image.
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        // The refusal comes before the action, so not even a stop command gets out.
        QVERIFY(takeSent().isEmpty());
    }
};

// As the class with its Q_OBJECT stands in this .cpp file, the .moc is included below it.
ORBICON_TEST_MAIN(TestVideoController)
#include "tst_video_controller.moc"
