// The audio-test starts of "/diag" over loopback, with a recording executor
// behind the bridge: each reply of the executor, and none in time, gives its
// own answer.

#include "TestMain.h"

#include "AgentTestSupport.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "ZirAgent.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "ControllerTestSupport.h"

// Time on the bridge stands still unless get() moves it, so the rows without a reply end without a
// real wait. The other rows are answered from `replies` while the command is being handed over.
class TestDiagController : public QObject
{
    Q_OBJECT

    FakeClock clock;
    ZirAgent *agent = nullptr;
    std::unique_ptr<FakeExecutor> executor;
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    // answerInsideTheCall() keeps a reference to this map, so a change made before a request takes
    // effect at once, and the map must live as long as the connection.
    QMap<int, QString> replies;

    // A start without a reply waits out its time on the bridge's clock.
    RawResponse get(const QByteArray &target)
    {
        // The clock moves by 200 on each turn, but only while one of the two starts has a waiter.
        // Time therefore cannot run before the wait has begun: a wait of 3000, for example, would
        // end after 15 such turns.
        return requestWhileServing(server->serverPort(), getRequest(target, server->serverPort()), [&] {
            if (agent->waiterCount(ZirAgent::CMD_REC_AUDIO_START) > 0
                || agent->waiterCount(ZirAgent::CMD_PLAY_AUDIO_START) > 0)
                clock.advance(200);
        });
    }

private slots:
    void initTestCase()
    {
        agent = ZirAgent::instance();
        // Set before any request, so that the waits are measured on the fake clock.
        agent->setClock(clock.source());
        executor = std::make_unique<FakeExecutor>(agent);
        answerInsideTheCall(agent, this, replies);
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
        // A busy application changes the bridge's answers, so the state is fixed before the first
        // request.
        setAppBusy(agent, false);
        agent->setCurrentUvcId(QStringLiteral("CUR0000000001"));
    }

    void cleanupTestCase() { server.reset(); }

    // "OK" alone gives a true result. "NODEVICE" and "NOFILE" come back as "NO_DEVICE" and
    // "NO_FILE", while "FAIL" and "BUSY" pass through unchanged.
    void audioTestStarts_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("reply"); // null: the executor does not answer
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("result");
        const int rec = ZirAgent::CMD_REC_AUDIO_START;
        const int play = ZirAgent::CMD_PLAY_AUDIO_START;
        QTest::newRow("record started") << QByteArray("startrecaudio") << rec << "OK" << "OK" << true;
        QTest::newRow("record failed") << QByteArray("startrecaudio") << rec << "FAIL" << "FAIL" << false;
        QTest::newRow("record busy") << QByteArray("startrecaudio") << rec << "BUSY" << "BUSY" << false;
        QTest::newRow("record without a device") << QByteArray("startrecaudio") << rec << "NODEVICE" << "NO_DEVICE"
                                                 << false;
        // QString() is null, unlike an empty string, and audioTestStarts() tests for exactly that.
        QTest::newRow("record, no reply in time") << QByteArray("startrecaudio") << rec << QString()
                                                  << "ERROR_WITH_NORESULT" << false;
        QTest::newRow("play started") << QByteArray("startplayaudio") << play << "OK" << "OK" << true;
        QTest::newRow("play failed") << QByteArray("startplayaudio") << play << "FAIL" << "FAIL" << false;
        QTest::newRow("play without a file") << QByteArray("startplayaudio") << play << "NOFILE" << "NO_FILE" << false;
        QTest::newRow("play, no reply in time") << QByteArray("startplayaudio") << play << QString()
                                                << "ERROR_WITH_NORESULT" << false;
    }
    void audioTestStarts()
    {
        QFETCH(QByteArray, action);
        QFETCH(int, cmd);
        QFETCH(QString, reply);
        QFETCH(QString, reason);
        QFETCH(bool, result);
        // A reply left from the row before would answer a row that expects none.
        replies.clear();
        // The reply is stored under the expected code only. A start that sent the other command
        // would find no reply and end in ERROR_WITH_NORESULT, so the row checks the command as
        // well.
        if (!reply.isNull())
            replies.insert(cmd, reply);
        const RawResponse r = get("/diag?action=" + action);
        QCOMPARE(r.status, 200);
        QCOMPARE(withoutKey(r.body), (QJsonObject{{QStringLiteral("Reason"), reason}, {QStringLiteral("Result"), result}}));
    }
};

ORBICON_TEST_MAIN(TestDiagController)
#include "tst_diag_controller.moc"
