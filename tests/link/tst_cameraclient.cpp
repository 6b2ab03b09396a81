/*
 * Runs the network-camera client against a simulated camera on loopback and checks what each side
 * saw: request bytes, WebSocket messages, the client's token and its count of handled answers.
 * Each test sets the camera's answers first, then starts a request and waits on those counters,
 * because requests and answers pass through the event loop. loggedIn() brings a client to the
 * logged-in state, and settle() gives unwanted follow-up requests time to appear before a test
 * counts them. Two tests put a flooding peer in place of one of the camera's ports to check the
 * limit on incoming data. A message handler collects the log text for the whole run, so that the
 * last test can search it for secrets.
 */
#include "TestMain.h"

#include "CameraConnectionManager.h"
#include "FloodPeer.h"
#include "LogRules.h"
#include "SimNetworkCamera.h"
#include "WebDebugLog.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QTest>

// The network-camera client against a simulated camera on loopback: the
// bytes of each request, the token's road to the WebSocket, the re-login.

namespace {

// Milliseconds. The QTRY macros return as soon as the condition holds, so a passing test doesn't
// spend this time.
constexpr int kWait = 20000;
// The text is a"b\c: both characters must be escaped inside a JSON string, which
// loginRequestBytes() checks.
const QString kPassword = QStringLiteral("a\"b\\c");
// The client asks for "//login_name" and so on; Qt's HTTP stack merges the
// doubled slash, so the camera sees one.
const QByteArray kLogin = "/login_name";
const QByteArray kPreset = "/camera_preset";
// Both the name read after a login and settle()'s marker go to this path, so counts of its
// requests include both.
const QByteArray kOption = "/get_option";

// Guards g_log, since Qt calls a message handler on whichever thread logs. It isn't recursive: a
// thread that holds it must not log or run the event loop.
QMutex g_logLock;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

// Keeps the text of each message, debug ones included, but passes only the others on to the
// earlier handler. The lock is released before that call, so the earlier handler runs without it.
void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&g_logLock);
        g_log << message;
    }
    if (type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

SimNetworkCamera::Answer tokenAnswer(const QByteArray &token)
{
    // The token sits inside "data": for T the body is {"code":0, "data":{"token":"T"}}.
    return {200, "{\"code\":0, \"data\":{\"token\":\"" + token + "\"}}"};
}

// Starts a new peak for VmHWM at the current resident size.
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

class TestCameraClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimNetworkCamera> camera;
    // Declared after the camera, so it is also destroyed first if cleanup() hasn't already done
    // it.
    std::unique_ptr<CameraConnectionManager> client;

    // Needs a listening camera, because its ports are read here. A second call builds the new
    // client before the old one is destroyed.
    void makeClient(const QString &password = kPassword)
    {
        client = std::make_unique<CameraConnectionManager>(QStringLiteral("127.0.0.1"), QStringLiteral("admin"),
                                                           password, nullptr, camera->httpPort(),
                                                           camera->webSocketPort());
    }

    // Logs in with token T and waits for the socket's token and the name read.
    void loggedIn(const QByteArray &systemName)
    {
        // The answers must be in place before LoginCamera(), as the name read follows the login
        // without another call from the test.
        camera->setAnswer(kLogin, tokenAnswer("T"));
        camera->setAnswer(kOption, {200, "{\"data\":\"" + systemName + "\"}"});
        makeClient();
        client->LoginCamera();
        QTRY_COMPARE_WITH_TIMEOUT(camera->requestsTo(kOption).size(), 1, kWait);
        // Two answers: the login's and the name's. That the camera has the request isn't enough,
        // since the client knows the name only after handling the answer. A failed check here
        // leaves this helper, not the calling test.
        QTRY_COMPARE_WITH_TIMEOUT(client->repliesHandledForTest(), 2, kWait);
        QCOMPARE(client->systemNameForTest(), QString::fromUtf8(systemName));
    }

    // Sends a marker request and waits until its answer was handled, so any
    // request an earlier answer started has been sent by then.
    void settle()
    {
        // Both counters are read before the marker is sent, so that its own request and answer
        // show as an increase.
        const int handled = client->repliesHandledForTest();
        const int options = camera->requestsTo(kOption).size();
        client->GetOptionString(QStringLiteral("marker"));
        QTRY_COMPARE_WITH_TIMEOUT(camera->requestsTo(kOption).size(), options + 1, kWait);
        // Any answer raises this count, not just the marker's. One still on its way from before
        // can therefore end the wait early.
        QTRY_VERIFY_WITH_TIMEOUT(client->repliesHandledForTest() > handled, kWait);
    }

private slots:
    void initTestCase()
    {
        g_previous = qInstallMessageHandler(keepLog);
        // Lets debug lines of the orbicon categories reach keepLog(). A later setFilterRules()
        // call replaces these rules.
        QLoggingCategory::setFilterRules(QStringLiteral("orbicon.*.debug=true"));
    }

    void init()
    {
        // A new camera for each test and each data row, so request lists and connection counts
        // start from zero.
        camera = std::make_unique<SimNetworkCamera>();
        QVERIFY(camera->listen());
    }

    void cleanup()
    {
        // The client goes first, while the camera it is connected to still exists.
        client.reset();
        camera.reset();
    }

    // A client adds its TLS rule to the program's logging rules: the web
    // trace lines stay off as the settings left them.
    void loggingRulesKept()
    {
        QVERIFY(!WebDebugLog::enabledInSettings());
        WebDebugLog::apply();
        QLoggingCategory trace("orbicon.http.trace");
        QLoggingCategory ssl("qt.network.ssl");
        QVERIFY(!trace.isDebugEnabled());
        QVERIFY(ssl.isWarningEnabled());
        makeClient();
        QVERIFY(!ssl.isWarningEnabled());
        QVERIFY(!trace.isDebugEnabled());
        // The whole text is compared: the trace rule from apply() must survive, with the client's
        // TLS rule after it.
        QCOMPARE(LogRules::current(), QString("orbicon.http.trace.debug=false\nqt.network.ssl.warning=false"));
        makeClient();
        // A second client must find the rule already there and not add it again.
        QCOMPARE(LogRules::current().count("qt.network.ssl"), 1);
    }

    void loginRequestBytes()
    {
        makeClient();
        client->LoginCamera();
        QTRY_COMPARE_WITH_TIMEOUT(camera->requests().size(), 1, kWait);
        const SimNetworkCamera::Request r = camera->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, kLogin);
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(!r.headers.contains("authorization"));
        // The body is JSON although the content type names a form. The password a"b\c arrives as
        // a\"b\\c.
        QCOMPARE(r.body, QByteArray("{\"name\":\"admin\", \"password\":\"a\\\"b\\\\c\"}"));
    }

    void tokenGoesOverWebSocketThenNameIsRead()
    {
        loggedIn("RL46");
        QCOMPARE(camera->webSocketConnections(), 1);
        QCOMPARE(camera->webSocketPath(), QByteArray("/ws"));
        QTRY_COMPARE_WITH_TIMEOUT(camera->webSocketMessages(), QStringList{"token:T"}, kWait);
        const SimNetworkCamera::Request r = camera->requestsTo(kOption).first();
        QCOMPARE(r.headers.value("authorization"), QByteArray("bearer T"));
        QCOMPARE(r.body, QByteArray("{\"method\":\"GetString\", \"option\":\"sys_name\"}"));
    }

    void presetMethodFollowsSystemName_data()
    {
        QTest::addColumn<QByteArray>("systemName");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("plain") << QByteArray("RL46") << QByteArray("SetPreset");
        QTest::newRow("TX") << QByteArray("RL-TX2") << QByteArray("SetDPreset");
        // The match on TX is case-sensitive, so a lower-case name keeps the plain method.
        QTest::newRow("tx lower case") << QByteArray("rl-tx2") << QByteArray("SetPreset");
    }

    void presetMethodFollowsSystemName()
    {
        QFETCH(QByteArray, systemName);
        QFETCH(QByteArray, method);
        camera->setAnswer(kPreset, {200, "{}"});
        // The name has to be known before SetPreset(), because it decides the method that is sent.
        loggedIn(systemName);
        client->SetPreset(3);
        QTRY_COMPARE_WITH_TIMEOUT(camera->requestsTo(kPreset).size(), 1, kWait);
        const SimNetworkCamera::Request r = camera->requestsTo(kPreset).first();
        QCOMPARE(r.headers.value("authorization"), QByteArray("bearer T"));
        QCOMPARE(r.body, "{\"method\":\"" + method + "\", \"operate\":0, \"id\":3}");
    }

    void presetBeforeLoginHasEmptyBearer()
    {
        camera->setAnswer(kPreset, {200, "{}"});
        makeClient();
        client->SetPreset(-2);
        QTRY_COMPARE_WITH_TIMEOUT(camera->requests().size(), 1, kWait);
        // Without a token the header is still sent, with nothing after the scheme word. The
        // negative id below goes out unchanged.
        QCOMPARE(camera->requests().first().headers.value("authorization"), QByteArray("bearer"));
        QCOMPARE(camera->requests().first().body, QByteArray("{\"method\":\"SetPreset\", \"operate\":0, \"id\":-2}"));
    }

    void refusalsAndLogins_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("logins");
        // A preset refused with 401 or 500 leads to one new login. 403 and 404 don't, and neither
        // does a 401 to an option read.
        QTest::newRow("preset 401") << kPreset << 401 << 1;
        QTest::newRow("preset 500") << kPreset << 500 << 1;
        QTest::newRow("preset 403") << kPreset << 403 << 0;
        QTest::newRow("preset 404") << kPreset << 404 << 0;
        QTest::newRow("option 401") << kOption << 401 << 0;
    }

    void refusalsAndLogins()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(int, logins);
        loggedIn("RL46");
        const int before = camera->requestsTo(kLogin).size();
        // Queued only after loggedIn(), whose name read uses the same path as the option row and
        // could otherwise take the refusal.
        camera->queueAnswer(path, {status, "{}"});
        if (path == kPreset)
            client->SetPreset(1);
        else
            client->GetOptionString(QStringLiteral("sys_name"));
        // The refusal is the third answer, after the login's and the name's. A new login may
        // already have added a fourth, hence "at least".
        QTRY_VERIFY_WITH_TIMEOUT(client->repliesHandledForTest() >= 3, kWait);
        settle();
        // A new login's answer can satisfy the first round's count, so a second marker is sent
        // before the logins are counted.
        settle();
        QCOMPARE(camera->requestsTo(kLogin).size() - before, logins);
        // The refused preset isn't sent again after the new login.
        QCOMPARE(camera->requestsTo(kPreset).size(), path == kPreset ? 1 : 0);
    }

    void loginRefusedSendsNothingMore()
    {
        camera->setAnswer(kLogin, {401, "{}"});
        makeClient();
        client->LoginCamera();
        QTRY_COMPARE_WITH_TIMEOUT(client->repliesHandledForTest(), 1, kWait);
        settle();
        // A refused login must not start another, which would repeat for as long as the camera
        // refuses.
        QCOMPARE(camera->requestsTo(kLogin).size(), 1);
        QCOMPARE(camera->webSocketConnections(), 0);
        QVERIFY(client->accessTokenForTest().isEmpty());
    }

    void tokenOnlyFromLoginAnswers_data()
    {
        QTest::addColumn<QByteArray>("loginBody");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("sockets");
        QTest::newRow("token") << QByteArray("{\"data\":{\"token\":\"T\"}}") << "T" << 1;
        // A JSON answer that has the word token, but no string at data.token, still opens the
        // socket and sends "token:" with nothing after it. Without the word, or when the body
        // isn't JSON, no socket opens.
        QTest::newRow("word but no token member") << QByteArray("{\"token\":\"T\"}") << "" << 1;
        QTest::newRow("not a string") << QByteArray("{\"data\":{\"token\":5}}") << "" << 1;
        QTest::newRow("no token word") << QByteArray("{\"data\":{}}") << "" << 0;
        QTest::newRow("not JSON") << QByteArray("token") << "" << 0;
    }

    void tokenOnlyFromLoginAnswers()
    {
        QFETCH(QByteArray, loginBody);
        QFETCH(QString, token);
        QFETCH(int, sockets);
        camera->setAnswer(kLogin, {200, loginBody});
        camera->setAnswer(kOption, {200, "{\"data\":\"token:X\"}"});
        makeClient();
        client->LoginCamera();
        QTRY_COMPARE_WITH_TIMEOUT(client->repliesHandledForTest(), 1, kWait);
        if (sockets) {
            QTRY_COMPARE_WITH_TIMEOUT(camera->webSocketMessages(), QStringList{"token:" + token}, kWait);
            QTRY_COMPARE_WITH_TIMEOUT(client->repliesHandledForTest(), 2, kWait);
        }
        // An option's value holding the word leaves the token alone.
        settle();
        QCOMPARE(client->accessTokenForTest(), token);
        // settle()'s marker gets the same answer, so the name holds this text even in the rows
        // where no name read is awaited.
        QCOMPARE(client->systemNameForTest(), QString("token:X"));
        QCOMPARE(camera->webSocketConnections(), sockets);
    }

    void secondLoginKeepsOpenSocket()
    {
        loggedIn("RL46");
        QTRY_COMPARE_WITH_TIMEOUT(camera->webSocketMessages().size(), 1, kWait);
        camera->setAnswer(kLogin, tokenAnswer("U"));
        client->LoginCamera();
        QTRY_COMPARE_WITH_TIMEOUT(client->repliesHandledForTest(), 3, kWait);
        settle();
        QCOMPARE(client->accessTokenForTest(), QString("U"));
        QCOMPARE(camera->webSocketConnections(), 1);
        // The new token isn't sent over the open socket; only later HTTP requests carry it.
        QCOMPARE(camera->webSocketMessages(), QStringList{"token:T"});
        camera->setAnswer(kPreset, {200, "{}"});
        client->SetPreset(2);
        QTRY_COMPARE_WITH_TIMEOUT(camera->requestsTo(kPreset).size(), 1, kWait);
        QCOMPARE(camera->requestsTo(kPreset).first().headers.value("authorization"), QByteArray("bearer U"));
    }

    void droppedSocketOpensAgainOnNextLogin()
    {
        loggedIn("RL46");
        camera->dropWebSockets();
        // The client must have noticed the drop before the next login, since a login keeps a
        // socket that is still open.
        QTRY_COMPARE_WITH_TIMEOUT(client->webSocketState(), QAbstractSocket::UnconnectedState, kWait);
        settle();
        // No reconnection happens without a login.
        QCOMPARE(camera->webSocketConnections(), 1);
        client->LoginCamera();
        QTRY_COMPARE_WITH_TIMEOUT(camera->webSocketConnections(), 2, kWait);
    }

    // A login answer that would hand out a token, padded with JSON spaces to
    // the size of the row: beyond the cap it is dropped with its connection.
    void httpReplyOverCapDropped_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("declared"); // the length, or how the body ends
        QTest::addColumn<QString>("token");
        const qint64 cap = CameraConnectionManager::kMaxIncomingMessage;
        const qint64 chunked = FloodPeer::kChunked;
        const qint64 toTheEnd = FloodPeer::kToTheEnd;
        QTest::newRow("under the cap, declared") << cap / 2 << cap / 2 << "T";
        QTest::newRow("under the cap, chunked") << cap / 2 << chunked << "T";
        QTest::newRow("over the cap, declared") << 32 * cap << 32 * cap << "";
        QTest::newRow("over the cap, chunked") << 32 * cap << chunked << "";
        QTest::newRow("under the cap, to the end") << cap / 2 << toTheEnd << "T";
        QTest::newRow("over the cap, to the end") << 32 * cap << toTheEnd << "";
    }

    void httpReplyOverCapDropped()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, declared);
        QFETCH(QString, token);
        FloodPeer peer(FloodPeer::Mode::HttpBody, size);
        // The outer brace is left open for bodyEnd to close. With spaces between, the full body is
        // valid JSON at any size, so a missing token comes from the cap and not from parsing.
        peer.bodyStart = "{\"code\":0, \"data\":{\"token\":\"T\"}";
        peer.filler = ' ';
        peer.bodyEnd = "}";
        peer.declaredLength = declared;
        // Built by hand because makeClient() takes both ports from the camera; here HTTP goes to
        // the flooding peer.
        client = std::make_unique<CameraConnectionManager>(QStringLiteral("127.0.0.1"), QStringLiteral("admin"),
                                                           kPassword, nullptr, peer.port(), camera->webSocketPort());
        client->LoginCamera();
        QTRY_COMPARE_WITH_TIMEOUT(client->repliesHandledForTest(), 1, kWait);
        QCOMPARE(client->accessTokenForTest(), token);
        if (token.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(peer.hungUp, kWait);
            // The client hung up before the peer had sent the whole body, so the answer wasn't
            // first read to its end and then discarded.
            QVERIFY2(peer.sent < size, qPrintable(QString::number(peer.sent)));
        }
    }

    // The camera's WebSocket sends one text message in fragments that never
    // finish: the link closes with "too much data" near the cap, and the
    // process's peak memory stays far below what the flood would take.
    void webSocketFloodClosesLink()
    {
        const qint64 total = 64 * CameraConnectionManager::kMaxIncomingMessage;
        FloodPeer peer(FloodPeer::Mode::WebSocketFragments, total);
        camera->setAnswer(kLogin, tokenAnswer("T"));
        camera->setAnswer(kOption, {200, "{\"data\":\"RL46\"}"});
        // The login comes from the camera as usual, and only the WebSocket port is the flooding
        // peer's.
        client = std::make_unique<CameraConnectionManager>(QStringLiteral("127.0.0.1"), QStringLiteral("admin"),
                                                           kPassword, nullptr, camera->httpPort(), peer.port());
        // Reset after the client is built, so that its construction doesn't count towards the
        // growth.
        resetPeakResident();
        const qint64 before = peakResidentKiB();
        QVERIFY(before > 0);
        client->LoginCamera();
        QTRY_VERIFY_WITH_TIMEOUT(peer.hungUp, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(client->webSocketState(), QAbstractSocket::UnconnectedState, kWait);
        QCOMPARE(int(client->webSocketCloseCode()), int(QWebSocketProtocol::CloseCodeTooMuchData));
        QVERIFY2(peer.sent < total, qPrintable(QString::number(peer.sent)));
        const qint64 grown = peakResidentKiB() - before;
        // The counts are in KiB, so the limit is 32 MiB.
        QVERIFY2(grown < 32 * 1024, qPrintable(QString::number(grown) + " KiB"));
    }

    void secretsNeverLogged()
    {
        {
            // Locked in a block of its own: keepLog() takes the same mutex, and the client's first
            // message would block if it were still held.
            QMutexLocker locker(&g_logLock);
            g_log.clear();
        }
        camera->setAnswer(kLogin, tokenAnswer("SECRETTOKEN"));
        camera->setAnswer(kOption, {200, "{\"data\":\"RL46\"}"});
        // The 401 forces a second login, so the password and token pass through that path too.
        camera->queueAnswer(kPreset, {401, "{}"});
        makeClient(QStringLiteral("pw-XYZZY"));
        client->LoginCamera();
        QTRY_COMPARE_WITH_TIMEOUT(client->repliesHandledForTest(), 2, kWait);
        client->SetPreset(4);
        QTRY_COMPARE_WITH_TIMEOUT(camera->requestsTo(kLogin).size(), 2, kWait);
        // Login, name, refused preset and second login. All waiting ends here, before the lock
        // below is taken.
        QTRY_COMPARE_WITH_TIMEOUT(client->repliesHandledForTest(), 4, kWait);
        QMutexLocker locker(&g_logLock);
        // These two lines must be present, which shows that the log was collected and the search
        // below has something to look through.
        QVERIFY(g_log.join('\n').contains("SetPreset: 4"));
        QVERIFY(g_log.join('\n').contains("HTTP Error =  401"));
        for (const QString &line : g_log)
            QVERIFY2(!line.contains("XYZZY") && !line.contains("SECRETTOKEN"), qPrintable(line));
    }
};

ORBICON_TEST_MAIN(TestCameraClient)
#include "tst_cameraclient.moc"
