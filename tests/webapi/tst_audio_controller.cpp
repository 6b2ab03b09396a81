// The "/audio" actions over loopback, with a recording executor behind the
// bridge: the command each action sends, with its wait, and how the reply
// text turns into the JSON answer.

#include "TestMain.h"

#include "AgentTestSupport.h"
#include "WebApiFixture.h"

#include "AudioController.h"
#include "HttpServer.h"
#include "ZirAgent.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "ControllerTestSupport.h"

namespace {

// init() makes this the current camera, so the expected command texts below start with it.
const QString kCurrent = QStringLiteral("CUR0000000001");

} // namespace

// The server and the bridge live on the test's thread, so requests must go through get(), which
// keeps that thread's events running. The bridge is the shared instance, so state set on it
// carries over from one test to the next.
class TestAudioController : public QObject
{
    Q_OBJECT

    ZirAgent *agent = nullptr;
    std::unique_ptr<FakeExecutor> executor;
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    // The bridge's observer holds a pointer to this object until cleanupTestCase() removes it.
    SentCommands sent;

    // In actions() the fetched column `sent` hides the member of the same name; this method still
    // reaches the member.
    QStringList takeSent() { return sent.take(); }

    RawResponse get(const QByteArray &target)
    {
        return requestWhileServing(server->serverPort(), getRequest(target, server->serverPort()));
    }

private slots:
    // No recording table is passed, so "/audio" is answered by the real controller. The null first
    // argument means that the server gets no PtzThread.
    void initTestCase()
    {
        agent = ZirAgent::instance();
        sent.observe(agent);
        executor = std::make_unique<FakeExecutor>(agent);
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
    }

    void cleanupTestCase()
    {
        // The observer must go before this object does, since it writes into `sent`.
        agent->setCommandObserver(nullptr);
        server.reset();
    }

    // Qt Test runs this before each data row. Taking the commands last also drops whatever setting
    // the camera may have sent, so a row sees its own commands only.
    void init()
    {
        agent->setCurrentUvcId(kCurrent);
        takeSent();
    }

    // In `sent`, "501|CUR0000000001,35|0|3000" is code 501, the text "CUR0000000001,35", interval
    // 0 and timeout 3000. The set commands expect interval 0 and the reads interval 1. An empty
    // `sent` means that the request may send nothing.
    void actions_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("reply"); // the executor's answer to a read
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QJsonObject>("answer");
        const QJsonObject ok{{"Reason", "OK"}, {"Result", true}};
        const QJsonObject none{{"Reason", "ERROR_WITH_NORESULT"}, {"Result", false}};
        const auto with = [](const char *key, const QJsonValue &v) {
            return QJsonObject{{"Reason", "OK"}, {"Result", true}, {key, v}};
        };
        QTest::newRow("setspeakerval") << QByteArray("action=setspeakerval&val=35") << ""
                                       << "501|CUR0000000001,35|0|3000" << ok;
        // A missing value is not an error: the text keeps its comma with nothing after it.
        QTest::newRow("setspeakerval without val") << QByteArray("action=setspeakerval") << ""
                                                   << "501|CUR0000000001,|0|3000" << ok;
        // "%2C" decodes to a comma, which also separates the fields of the command text. The value
        // is refused before anything is sent.
        QTest::newRow("setspeakerval with a comma") << QByteArray("action=setspeakerval&val=1%2C2") << "" << ""
                                                    << QJsonObject{{"Reason", "ERROR_PARAMETERS"}, {"Result", false}};
        // "%252" decodes once to "%2". Decoding it twice, or using it as a format string, would
        // change the text.
        QTest::newRow("setspeakerval keeps a %2") << QByteArray("action=setspeakerval&val=%252") << ""
                                                  << "501|CUR0000000001,%2|0|3000" << ok;
        QTest::newRow("getspeakerval") << QByteArray("action=getspeakerval") << "CUR0000000001,35"
                                       << "500|CUR0000000001|1|3000" << with("Value", 35);
        // The value is the second field, so 7 is taken and 9 is ignored.
        QTest::newRow("getspeakerval third field") << QByteArray("action=getspeakerval") << "CUR0000000001,7,9"
                                                   << "500|CUR0000000001|1|3000" << with("Value", 7);
        // A second field that is no number still counts as a result, with the value 0. Only a
        // missing field, as in the next two rows, gives ERROR_WITH_NORESULT.
        QTest::newRow("getspeakerval not a number") << QByteArray("action=getspeakerval") << "CUR0000000001,x"
                                                    << "500|CUR0000000001|1|3000" << with("Value", 0);
        QTest::newRow("getspeakerval one field") << QByteArray("action=getspeakerval") << "CUR0000000001"
                                                 << "500|CUR0000000001|1|3000" << none;
        QTest::newRow("getspeakerval empty") << QByteArray("action=getspeakerval") << ""
                                             << "500|CUR0000000001|1|3000" << none;
        QTest::newRow("setspeakermute") << QByteArray("action=setspeakermute&mutestat=1") << ""
                                        << "503|CUR0000000001,1|0|3000" << ok;
        QTest::newRow("getspeakermute 0") << QByteArray("action=getspeakermute") << "CUR0000000001,0"
                                          << "502|CUR0000000001|1|3000" << with("MuteStat", false);
        QTest::newRow("getspeakermute 1") << QByteArray("action=getspeakermute") << "CUR0000000001,1"
                                          << "502|CUR0000000001|1|3000" << with("MuteStat", true);
        // 5 reads as muted too, so the controller must not compare with 1 alone.
        QTest::newRow("getspeakermute 5") << QByteArray("action=getspeakermute") << "CUR0000000001,5"
                                          << "502|CUR0000000001|1|3000" << with("MuteStat", true);
        // Text that is no number counts as 0, so even "on" gives false.
        QTest::newRow("getspeakermute not a number") << QByteArray("action=getspeakermute") << "CUR0000000001,on"
                                                     << "502|CUR0000000001|1|3000" << with("MuteStat", false);
        QTest::newRow("setmicmute") << QByteArray("action=setmicmute&mutestat=0") << ""
                                    << "505|CUR0000000001,0|0|3000" << ok;
        QTest::newRow("getmicmute") << QByteArray("action=getmicmute") << "CUR0000000001,1"
                                    << "504|CUR0000000001|1|3000" << with("MuteStat", true);
        // This reply has no camera field in front: the whole text is the path. The next row's
        // "FAIL" becomes the reason instead.
        QTest::newRow("getspeakerdump") << QByteArray("action=getspeakerdump") << "/home/u/Documents/d.dat"
                                        << "512|CUR0000000001|1|3000" << with("Path", "/home/u/Documents/d.dat");
        QTest::newRow("getspeakerdump refused") << QByteArray("action=getspeakerdump") << "FAIL"
                                                << "512|CUR0000000001|1|3000"
                                                << QJsonObject{{"Reason", "FAIL"}, {"Result", false}};
        // The command still carries the current camera, not "OTHER".
        QTest::newRow("the camera parameter is not read") << QByteArray("action=getspeakerval&UVCID=OTHER")
                                                          << "CUR0000000001,3" << "500|CUR0000000001|1|3000"
                                                          << with("Value", 3);
    }

    void actions()
    {
        QFETCH(QByteArray, query);
        QFETCH(QString, reply);
        QFETCH(QString, sent);
        QFETCH(QJsonObject, answer);
        // The four read codes get the row's reply, so a row needs no column for its code. The set
        // commands get none here, and their rows expect an answer that does not depend on one.
        for (int code : {500, 502, 504, 512})
            executor->answer(code, reply);
        const RawResponse r = get("/audio?" + query);
        QCOMPARE(r.status, 200);
        QCOMPARE(withoutKey(r.body), answer);
        // Compares the whole list, so an extra command fails as well. The empty case needs its own
        // branch, because a list holding one empty string is not an empty list.
        QCOMPARE(takeSent(), sent.isEmpty() ? QStringList() : QStringList{sent});
    }

    void whileBusyReadsSayNoResultAndSetsSayOk()
    {
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("BUSY"));
        // With a reply at hand, the missing result below can only come from the busy state.
        executor->answer(500, QStringLiteral("CUR0000000001,35"));
        executor->received.clear();
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(withoutKey(get("/audio?action=getspeakerval").body),
                 (QJsonObject{{"Reason", "ERROR_WITH_NORESULT"}, {"Result", false}}));
        QCOMPARE(withoutKey(get("/audio?action=setspeakerval&val=3").body), (QJsonObject{{"Reason", "OK"}, {"Result", true}}));
        // READY comes before the check, so a command that was merely held back while busy would
        // have its chance to show up in `received`. It also leaves the shared bridge ready for
        // later tests.
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
        // Neither command reached the executor.
        QCoreApplication::processEvents();
        QCOMPARE(executor->received, (QList<QPair<int, QString>>{}));
    }
};

ORBICON_TEST_MAIN(TestAudioController)
#include "tst_audio_controller.moc"
