/*
 * Puts a ZirAgent into different login states and checks whom it serves, whom it refuses and with
 * what text. Two things decide access: the login holder, a remote address that has given the
 * session key, and the page session, a slot that one session id occupies at a time. Taking the
 * slot ends a remote login, and time without polls opens the slot to another id. The requests are
 * small fakes, the clock moves only when a test advances it, and the log is captured, so replies
 * and log lines can be compared character for character. The later tests cover the JSON replies,
 * the listing of local addresses and the current camera id.
 */
#include "TestMain.h"

#include "AgentTestSupport.h"
#include "ZirAgent.h"

#include <QHostAddress>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

// Lets lists of interface entries travel through the test table. It has to come before their first
// use as a column and stand outside the namespaces.
Q_DECLARE_METATYPE(ZirAgent::InterfaceEntry)

namespace {

// Request and response of the shape the HTTP server kit gives controllers.
struct FakeRequest
{
    QHostAddress peer;
    // Keys must be stored in lower case, because getHeader lowers the name it looks up; an entry
    // under "Host" would not be found.
    QMap<QByteArray, QByteArray> headers;
    QHostAddress getPeerAddress() const { return peer; }
    // A header that was not set reads as an empty array, so absent and empty look the same to the
    // agent.
    QByteArray getHeader(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// The HTTP server kit's request also tells the port it came in on.
struct FakeRequestWithPort : FakeRequest
{
    // Has to be set by the test. checkSession accepts request types with and without this getter,
    // and the port rules are tested with this one.
    quint16 localPort = 0;
    quint16 getLocalPort() const { return localPort; }
};

struct FakeResponse
{
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    // Counts the calls, so a test can tell that nothing was written at all, which an empty body
    // alone would not prove.
    int writes = 0;
    void setHeader(const QByteArray &name, const QByteArray &value) { headers[name] = value; }
    void write(const QByteArray &data, bool lastPart = false)
    {
        Q_UNUSED(lastPart)
        body += data;
        ++writes;
    }
};

// Written as plain IPv4, the form in which the agent reports the holder even when the login came
// from a v4-mapped address.
const char *const kRemote = "192.168.1.20";

// The exact body of a refusal: keys in alphabetical order, four spaces of indent and a final
// newline. The Key is the clock time set in init, so this only fits as long as a test has not
// advanced the clock.
QString refusal(const QString &reason)
{
    return QStringLiteral("{\n    \"Key\": \"20240131_235959\",\n    \"Reason\": \"%1\",\n"
                          "    \"Result\": false\n}\n").arg(reason);
}

} // namespace

// Each test function and each table row gets its own agent and log capture from init, so no login,
// slot or log line carries over.
class TestWebAccess : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> log;
    // Declared after the log, and reset before it in cleanup, so the capture is there for the
    // agent's whole life.
    std::unique_ptr<ZirAgent> agent;
    // Survives from test to test, which is why init sets it again.
    FakeClock clock;

    // Puts the bridge into a login state the way the page and a remote
    // browser would.
    void enterState(int state, const QString &holder)
    {
        // Has to come first, since login fails as long as no key is set.
        agent->setSessionKey("uuid-key");
        if (state == 2 || state == 1)
            QVERIFY(agent->login("uuid-key", holder));
        // State 1 is reached through state 2, so that there is a holder to kick. With state 0 both
        // steps are skipped and only the key is set.
        if (state == 1)
            QVERIFY(agent->checkCurrentSession("page-session")); // the page takes over from the holder
        QCOMPARE(agent->getLoginState(), state);
    }

private slots:
    void init()
    {
        log = std::make_unique<LogCapture>();
        // This moment appears as 20240131_235959 in the expected replies and as 01-31 23:59:59 in
        // the log.
        clock.set(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59)));
        agent = std::make_unique<ZirAgent>();
        agent->setClock(clock.source());
    }
    void cleanup()
    {
        // The agent goes first, so anything it logs while being destroyed still meets a live
        // capture.
        agent.reset();
        log.reset();
    }

    void checkSessionTable_data()
    {
        // 0 means nobody is logged in, 1 that the page holds the session, 2 that a remote address
        // does.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("reason"); // empty: served
        QTest::addColumn<QString>("holderAfter");

        QTest::newRow("local, nobody logged in") << 0 << "127.0.0.1" << "" << "" << "" << "";
        QTest::newRow("local v6 loopback") << 0 << "::1" << "" << "" << "" << "";
        QTest::newRow("local v4-mapped") << 0 << "::ffff:127.0.0.1" << "" << "" << "" << "";
        // The mapped form of the holder's address counts as the holder.
        QTest::newRow("remote holder, v4-mapped") << 2 << "::ffff:192.168.1.20" << "" << "" << "" << kRemote;
        QTest::newRow("local, page took over") << 1 << "127.0.0.1" << "" << "" << "" << "";
        // A remote login shuts out the local page until it takes the session back through
        // checkCurrentSession.
        QTest::newRow("local, remote logged in") << 2 << "127.0.0.1" << "" << "" << "KICKED" << kRemote;
        QTest::newRow("remote, nobody logged in") << 0 << kRemote << "" << "" << "NOT_LOGIN" << "";
        // KICKED is told only to the address that lost its login to the page; the next row asks
        // from another address in the same state and gets NOT_LOGIN.
        QTest::newRow("remote, kicked") << 1 << kRemote << "" << "" << "KICKED" << "";
        QTest::newRow("remote, kicked another") << 1 << "192.168.1.21" << "" << "" << "NOT_LOGIN" << "";
        QTest::newRow("remote, the holder") << 2 << kRemote << "" << "" << "" << kRemote;
        QTest::newRow("remote, not the holder") << 2 << "192.168.1.21" << "" << "" << "NOT_LOGIN" << kRemote;
        QTest::newRow("local, page's own host and origin")
            << 0 << "127.0.0.1" << "localhost:36680" << "http://localhost:36680" << "" << "";
        QTest::newRow("local, address host") << 0 << "127.0.0.1" << "127.0.0.1:36680" << "" << "" << "";
        // Coming from loopback is not enough: a Host header, if present, must name this machine as
        // well.
        QTest::newRow("local, rebound host name")
            << 0 << "127.0.0.1" << "attacker.example:36680" << "" << "NOT_LOGIN" << "";
        // The Host is fine here, but the Origin names another site, and that alone is enough to
        // refuse.
        QTest::newRow("local, foreign origin")
            << 0 << "127.0.0.1" << "127.0.0.1:36680" << "http://attacker.example" << "NOT_LOGIN" << "";
        // The holder's address does not outweigh a foreign Origin. The login itself stays, as
        // holderAfter shows.
        QTest::newRow("remote holder, foreign origin")
            << 2 << kRemote << "192.168.1.5:36680" << "http://attacker.example" << "NOT_LOGIN" << kRemote;
        QTest::newRow("remote holder, own origin")
            << 2 << kRemote << "192.168.1.5:36680" << "http://192.168.1.5:36680" << "" << kRemote;
    }
    void checkSessionTable()
    {
        QFETCH(int, state);
        QFETCH(QString, peer);
        QFETCH(QString, host);
        QFETCH(QString, origin);
        QFETCH(QString, reason);
        QFETCH(QString, holderAfter);

        enterState(state, kRemote);
        // Logging in has written lines of its own; they must go, because the refusal is compared
        // with the complete log.
        LogCapture::clear();
        FakeRequest request;
        request.peer = QHostAddress(peer);
        if (!host.isEmpty())
            request.headers["host"] = host.toLatin1();
        if (!origin.isEmpty())
            request.headers["origin"] = origin.toLatin1();
        FakeResponse response;

        // A refusal is written into the response by checkSession itself; when it returns true the
        // response must be untouched, so the caller can fill it.
        const bool served = agent->checkSession(request, response);
        QCOMPARE(served, reason.isEmpty());
        // Checking a request must change neither the state nor the holder, whatever the outcome.
        QCOMPARE(agent->getLoginState(), state);
        QCOMPARE(agent->getLoginHolder(), holderAfter);
        if (served) {
            QCOMPARE(response.writes, 0);
            QVERIFY(response.headers.isEmpty());
        } else {
            QCOMPARE(response.headers.value("Content-Type"), QByteArray("application/json"));
            QCOMPARE(QString::fromLocal8Bit(response.body), refusal(reason));
            // The whole JSON text is logged as one entry, its line breaks included.
            QCOMPARE(LogCapture::lines(), QStringList{"[agent]" + refusal(reason)});
        }
    }

    // The page holding its session with nobody logged in from elsewhere: a
    // remote browser is not logged in, it was never kicked; a login ends
    // that for the holder the page takes over from next.
    static QString reasonOf(const QByteArray &body)
    {
        // Reads just the reason, for tests that advance the clock and so cannot compare the whole
        // text. A body that is not JSON gives an empty string.
        return QJsonDocument::fromJson(body).object().value("Reason").toString();
    }
    void onlyTheHolderThePageTookOverFromIsKicked()
    {
        agent->setSessionKey("uuid-key");
        // Takes the free slot with no login before it, which leads to state 1 without anyone
        // having been kicked.
        QVERIFY(agent->checkCurrentSession("page-session"));
        QCOMPARE(agent->getLoginState(), 1);
        FakeRequest request;
        request.peer = QHostAddress(kRemote);
        FakeResponse response;
        QVERIFY(!agent->checkSession(request, response));
        QCOMPARE(reasonOf(response.body), QStringLiteral("NOT_LOGIN"));

        QVERIFY(agent->login("uuid-key", kRemote));
        clock.advance(11000);
        QVERIFY(agent->checkCurrentSession("page-session"));
        FakeResponse kicked;
        QVERIFY(!agent->checkSession(request, kicked));
        QCOMPARE(reasonOf(kicked.body), QStringLiteral("KICKED"));
        // Logging in again and being taken over from again by the page.
        QVERIFY(agent->login("uuid-key", "192.168.1.21"));
        QVERIFY(agent->checkCurrentSession("page-session"));
        FakeResponse notAnyMore;
        QVERIFY(!agent->checkSession(request, notAnyMore));
        QCOMPARE(reasonOf(notAnyMore.body), QStringLiteral("NOT_LOGIN"));
    }

    // Where the request tells its port, a local page must have used it; a
    // remote holder's browser must send a Host that parses and the Origin of
    // that Host.
    void hostAndOriginWithThePort_data()
    {
        QTest::addColumn<bool>("remoteHolder");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("served");
        QTest::newRow("the page") << false << "localhost:36680" << "http://localhost:36680" << true;
        QTest::newRow("v6 page") << false << "[::1]:36680" << "http://[::1]:36680" << true;
        // Host names are compared without regard to case or a trailing dot, so this Host and
        // Origin count as the same place.
        QTest::newRow("trailing dot, capitals") << false << "LocalHost.:36680" << "http://localhost:36680" << true;
        // Both headers may be missing; the peer address then decides alone.
        QTest::newRow("no headers") << false << "" << "" << true;
        // The request came in on 36680, so a Host with another port does not match.
        QTest::newRow("other port") << false << "localhost:8080" << "" << false;
        QTest::newRow("origin of another port") << false << "localhost:36680" << "http://localhost:8080" << false;
        // Loopback as an address, yet not accepted as a Host: the names that pass in this table
        // are localhost and [::1].
        QTest::newRow("other loopback address") << false << "127.0.0.2:36680" << "" << false;
        QTest::newRow("v6 without brackets") << false << "::1" << "" << false;
        // The Origin must match in scheme too, not just in host and port.
        QTest::newRow("https origin") << false << "localhost:36680" << "https://localhost:36680" << false;
        // An Origin consists of scheme, host and port; anything after that makes it invalid.
        QTest::newRow("origin with a path") << false << "localhost:36680" << "http://localhost:36680/x" << false;
        // With an Origin there must be a Host to compare it with, even if the Origin itself would
        // be right.
        QTest::newRow("origin without a host") << false << "" << "http://localhost:36680" << false;
        QTest::newRow("opaque origin") << false << "localhost:36680" << "null" << false;
        // The scheme is compared without regard to case.
        QTest::newRow("holder, own origin spelt otherwise")
            << true << "192.168.1.5:36680" << "HTTP://192.168.1.5:36680" << true;
        // Two colons leave no clear port, so the holder is refused although its address is right.
        QTest::newRow("holder, malformed host") << true << "192.168.1.5:36680:1" << "" << false;
        QTest::newRow("holder, origin of another port")
            << true << "192.168.1.5:36680" << "http://192.168.1.5:1" << false;
    }
    void hostAndOriginWithThePort()
    {
        QFETCH(bool, remoteHolder);
        QFETCH(QString, host);
        QFETCH(QString, origin);
        QFETCH(bool, served);
        // Local rows need no login and run in state 0, without a session key.
        if (remoteHolder)
            enterState(2, kRemote);
        FakeRequestWithPort request;
        request.peer = remoteHolder ? QHostAddress(kRemote) : QHostAddress(QHostAddress::LocalHost);
        request.localPort = 36680;
        if (!host.isEmpty())
            request.headers["host"] = host.toLatin1();
        if (!origin.isEmpty())
            request.headers["origin"] = origin.toLatin1();
        FakeResponse response;
        QCOMPARE(agent->checkSession(request, response), served);
        // The header rules give NOT_LOGIN for local pages and holders alike; the body does not
        // tell which header was at fault.
        QCOMPARE(QString::fromLocal8Bit(response.body), served ? QString() : refusal("NOT_LOGIN"));
    }

    // One running sequence: each step starts from the state the previous one left, so the order of
    // the blocks matters.
    void loginRules()
    {
        // Without a key nobody logs in, not even with the empty key.
        QVERIFY(!agent->login("", kRemote));
        QCOMPARE(agent->getLoginState(), 0);
        agent->setSessionKey("uuid-key");
        // The mapped address is stored in its plain IPv4 form, and later comparisons with the
        // holder rely on that.
        QVERIFY(agent->login("uuid-key", "::ffff:192.168.1.20"));
        QCOMPARE(agent->getLoginHolder(), QString(kRemote));
        // With the key emptied, the holder's attempt with an empty key fails and the login is gone
        // afterwards.
        agent->setSessionKey("");
        QVERIFY(!agent->login("", kRemote));
        QCOMPARE(agent->getLoginState(), 0);
        QCOMPARE(agent->getLoginHolder(), QString());

        QVERIFY(!agent->login("", kRemote));
        QCOMPARE(agent->getLoginState(), 0);

        agent->setSessionKey("uuid-key");
        LogCapture::clear();
        QVERIFY(agent->login("uuid-key", kRemote));
        QCOMPARE(agent->getLoginState(), 2);
        QCOMPARE(agent->getLoginHolder(), QString(kRemote));
        QCOMPARE(LogCapture::lines(), QStringList{"[agent]IP 192.168.1.20 login is ok!"});

        // A wrong key from someone else changes nothing.
        LogCapture::clear();
        QVERIFY(!agent->login("guess", "192.168.1.99"));
        QCOMPARE(agent->getLoginState(), 2);
        QCOMPARE(agent->getLoginHolder(), QString(kRemote));
        QCOMPARE(LogCapture::lines(), QStringList{"[agent]IP 192.168.1.99 login is failed!"});

        // A wrong key from the holder logs the holder out.
        LogCapture::clear();
        // Two entries are expected in this order: the logout, then the failed login.
        QVERIFY(!agent->login("", kRemote));
        QCOMPARE(agent->getLoginState(), 0);
        QCOMPARE(agent->getLoginHolder(), QString());
        QCOMPARE(LogCapture::lines(), (QStringList{"[agent]IP 192.168.1.20 logout!",
                                                   "[agent]IP 192.168.1.20 login is failed!"}));
    }

    // The session may be taken over only after more than ten seconds; exactly ten still protects
    // its owner.
    void pageSessionTakeover_data()
    {
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<bool>("takesOver");
        QTest::newRow("5 s") << 5 << false;
        QTest::newRow("10 s") << 10 << false;
        QTest::newRow("11 s") << 11 << true;
    }
    void pageSessionTakeover()
    {
        QFETCH(int, secondsLater);
        QFETCH(bool, takesOver);
        enterState(2, kRemote);
        LogCapture::clear();
        // The page takes the slot at once although a remote login exists, which clears the holder
        // and moves the state from 2 to 1.
        QVERIFY(agent->checkCurrentSession("owner"));
        QCOMPARE(agent->getLoginState(), 1);
        QCOMPARE(agent->getLoginHolder(), QString());
        QVERIFY(LogCapture::lines().contains("[agent]ZoltPTZ is kicked!"));
        QVERIFY(LogCapture::lines().contains(
            "[agent]current session: connected time:01-31 23:59:59 current time:01-31 23:59:59"));

        clock.advance(secondsLater * 1000);
        QCOMPARE(agent->checkCurrentSession("second"), takesOver);
        // The session id lets a page act: the log shows it was there, not what it is.
        QVERIFY(LogCapture::matching("[agent]current session:****").size() >= 1);
        for (const QString &line : LogCapture::lines())
            QVERIFY2(!line.contains("owner"), qPrintable(line));
        // The owner asking again always keeps (or takes back) its session.
        QCOMPARE(agent->checkCurrentSession("owner"), !takesOver);
        if (takesOver) {
            // After a takeover the first owner is the outsider and has to wait its turn: eleven
            // seconds without a poll from "second" let it back in.
            clock.advance(11000);
            QVERIFY(agent->checkCurrentSession("owner"));
        }
    }

    // The slot is open to loopback peers and to the logged-in holder. Any other address is
    // refused, whether somebody is logged in or not.
    void pageSessionSlotByPeer_data()
    {
        QTest::addColumn<int>("state");       // login state before the call
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("taken");
        QTest::newRow("loopback v4") << 0 << "127.0.0.1" << true;
        QTest::newRow("loopback v6") << 0 << "::1" << true;
        QTest::newRow("stranger, nobody logged in") << 0 << "192.168.1.99" << false;
        QTest::newRow("stranger, remote logged in") << 2 << "192.168.1.99" << false;
        QTest::newRow("logged-in holder") << 2 << kRemote << true;
    }

    void pageSessionSlotByPeer()
    {
        QFETCH(int, state);
        QFETCH(QString, peer);
        QFETCH(bool, taken);
        if (state == 2)
            enterState(2, kRemote);
        QCOMPARE(agent->checkCurrentSession("caller", QHostAddress(peer)), taken);
        // A refused caller leaves the slot free for the page, however often it asks.
        if (!taken) {
            // Three more attempts spread over 15 seconds, longer than the takeover limit, so
            // waiting does not help a refused caller either.
            for (int i = 0; i < 3; ++i) {
                clock.advance(5000);
                QVERIFY(!agent->checkCurrentSession("caller", QHostAddress(peer)));
            }
            QVERIFY(agent->checkCurrentSession("page", QHostAddress::LocalHost));
        } else {
            // The slot was taken a moment ago, so even the local page has to wait.
            QVERIFY(!agent->checkCurrentSession("page", QHostAddress::LocalHost));
        }
    }

    void pollsKeepTheSession()
    {
        QVERIFY(agent->checkCurrentSession("owner"));
        // Thirty-six seconds pass after the owner's only request, but each poll restarts the
        // count. At the last check just nine seconds have gone by without one, so "second" is
        // refused.
        for (int i = 0; i < 3; ++i) {
            clock.advance(9000);
            agent->refreshWebRequestTime();
        }
        clock.advance(9000);
        QVERIFY(!agent->checkCurrentSession("second"));
    }

    // A local process that only asks for its session every 8 s, without the
    // polls of a real page, loses the slot to the page within ten seconds
    // and never gets it back while the page polls.
    void pollingPageTakesOverFromOneThatOnlyReasserts()
    {
        QVERIFY(agent->checkCurrentSession("intruder", QHostAddress::LocalHost));
        bool pageOwns = false;
        int pageTurns = 0;
        int pageWon = 0;
        int intruderWon = 0;
        int firstWin = -1;
        // Simulates one minute in steps of a second. In a second where both ask, such as 8 or 16,
        // the intruder goes first. Its successes count only once the page has won, since before
        // that it rightly holds the slot.
        for (int second = 1; second <= 60; ++second) {
            clock.advance(1000);
            if (second % 8 == 0 && agent->checkCurrentSession("intruder", QHostAddress::LocalHost) && firstWin > 0)
                ++intruderWon;
            if (second % 2 == 0) {
                ++pageTurns;
                pageOwns = agent->checkCurrentSession("page", QHostAddress::LocalHost);
                pageWon += pageOwns ? 1 : 0;
                if (pageOwns && firstWin < 0)
                    firstWin = second;
            }
            // Once the page owns the slot it polls each second, so the ten seconds needed for a
            // takeover never build up again.
            if (pageOwns)
                agent->refreshWebRequestTime(); // its device-change poll
        }
        QVERIFY2(firstWin > 0 && firstWin <= 12, QByteArray::number(firstWin).constData());
        // The page must win each turn from its first win on. With a first win at second 12, for
        // example, it lost 12 / 2 - 1 = 5 of its 30 turns and won 25.
        QCOMPARE(pageWon, pageTurns - (firstWin / 2 - 1));
        QCOMPARE(intruderWon, 0);
        QVERIFY(LogCapture::lines().contains("[agent]page session taken over from one that no longer polls"));
    }

    // A caller that asks far more often than any page is refused without a
    // turn or a log line until its window ends; others keep theirs.
    void sessionChecksAreRateLimitedPerPeer()
    {
        const QHostAddress flooder(QStringLiteral("127.0.0.2"));
        LogCapture::clear();
        int granted = 0;
        // All 200 calls fall on the same clock moment and so into one window. The first 20 are
        // granted, the first as a new owner and the rest as the same id asking again.
        for (int i = 0; i < 200; ++i)
            granted += agent->checkCurrentSession("flood", flooder) ? 1 : 0;
        QCOMPARE(granted, 20);
        int lines = 0;
        // Only checks that were given a turn write this line, so the count must equal the 20
        // grants; the refused calls must not fill the log.
        for (const QString &line : LogCapture::lines())
            lines += line.startsWith("[agent]current session:") ? 1 : 0;
        QCOMPARE(lines, 20);
        QVERIFY(LogCapture::lines().contains("[agent]IP 127.0.0.2 checks its session too often"));
        // Another peer is counted apart: the flooder's last grant is more
        // than ten seconds old and it never polled, so the page takes over.
        clock.advance(11000);
        QVERIFY(agent->checkCurrentSession("page", QHostAddress::LocalHost));
        // A new window gives the flooder its turns again, now refused by the slot.
        QVERIFY(!agent->checkCurrentSession("flood", flooder));
    }

    void resultJsonGoldenText()
    {
        // The first two arguments are the reason and the result, then names and values follow in
        // pairs. The pair with the empty name is dropped, so 99 does not appear.
        const QString text = agent->makeResultJson("KICKED", false, "", QJsonValue(99), "Count", 2);
        QCOMPARE(text, QString("{\n"
                               "    \"Count\": 2,\n"
                               "    \"Key\": \"20240131_235959\",\n"
                               "    \"Reason\": \"KICKED\",\n"
                               "    \"Result\": false\n"
                               "}\n"));
    }

    void resultJsonKeyIsTheLocalTimeWithoutAClock()
    {
        // Without a clock the agent falls back to the system's local time.
        agent->setClock(nullptr);
        const QString format = QStringLiteral("yyyyMMdd_HHmmss");
        const QString before = QDateTime::currentDateTime().toString(format);
        const QJsonObject json = QJsonDocument::fromJson(agent->makeResultJson("OK", true).toUtf8()).object();
        const QString after = QDateTime::currentDateTime().toString(format);
        const QString key = json.value("Key").toString();
        QCOMPARE(key.size(), format.size());
        // The second may change during the call, so the key is bracketed by two readings.
        // Comparing text works because the format runs from year to second with fixed widths.
        QVERIFY2(before <= key && key <= after, qPrintable(before + " / " + key + " / " + after));
    }

    void resultJsonKeepsValueTypes()
    {
        QJsonObject inner{{"b", 1}};
        // Numbers, arrays, objects and booleans must stay what they are and not turn into strings.
        // "Name" is given twice and the later value, "y", wins.
        const QString text = agent->makeResultJson("", true, "List", QJsonArray{"a", 2}, "Obj", inner,
                                                   "Flag", true, "Name", "x", "Name", "y");
        QCOMPARE(text, QString("{\n"
                               "    \"Flag\": true,\n"
                               "    \"Key\": \"20240131_235959\",\n"
                               "    \"List\": [\n"
                               "        \"a\",\n"
                               "        2\n"
                               "    ],\n"
                               "    \"Name\": \"y\",\n"
                               "    \"Obj\": {\n"
                               "        \"b\": 1\n"
                               "    },\n"
                               "    \"Reason\": \"\",\n"
                               "    \"Result\": true\n"
                               "}\n"));
    }

    // An empty reply means not busy. The status comes from the manager: BUSY turns the reply into
    // a refusal with UPDATING, and READY takes it back.
    void busyReply()
    {
        QCOMPARE(agent->getBusyReply(), QString());
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "BUSY");
        QCOMPARE(agent->getBusyReply(), refusal("UPDATING"));
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "READY");
        QCOMPARE(agent->getBusyReply(), QString());
    }

    void localAddressListing_data()
    {
        using Entry = ZirAgent::InterfaceEntry;
        QTest::addColumn<QList<Entry>>("interfaces");
        QTest::addColumn<QString>("listing");
        const QString mac = "52:54:00:12:34:56";
        // Builds an entry from plain values, so the rows can describe machines that the test host
        // does not resemble.
        auto entry = [](bool up, bool loopback, const QString &hw, const QStringList &addresses) {
            Entry e;
            e.up = up;
            e.loopback = loopback;
            e.hardwareAddress = hw;
            for (const QString &a : addresses)
                e.addresses << QHostAddress(a);
            return e;
        };
        QTest::newRow("none") << QList<Entry>{} << "";
        // Addresses are joined with a comma and a space in the order of their interfaces.
        QTest::newRow("two addresses, two interfaces")
            << QList<Entry>{entry(true, false, mac, {"192.168.1.5"}), entry(true, false, mac, {"10.0.0.7"})}
            << "192.168.1.5, 10.0.0.7";
        // The first three interfaces are left out whole: a loopback one, one that is down and one
        // with an all-zero hardware address. On the last one the IPv6, link-local and loopback
        // addresses are dropped, which leaves 172.16.0.2.
        QTest::newRow("filters")
            << QList<Entry>{entry(true, true, "00:00:00:00:00:00", {"127.0.0.1"}),
                            entry(false, false, mac, {"192.168.9.9"}),
                            entry(true, false, "00:00:00:00:00:00", {"10.9.9.9"}),
                            entry(true, false, mac, {"fe80::1", "169.254.3.4", "127.0.0.1", "172.16.0.2"})}
            << "172.16.0.2";
        QTest::newRow("only link-local") << QList<Entry>{entry(true, false, mac, {"169.254.10.20"})} << "";
    }
    // The listing is worked out from the given entries alone, so the result does not depend on the
    // machine running the test.
    void localAddressListing()
    {
        QFETCH(QList<ZirAgent::InterfaceEntry>, interfaces);
        QFETCH(QString, listing);
        QCOMPARE(ZirAgent::localIpInfoFrom(interfaces), listing);
    }

    void localAddressesOfThisMachine()
    {
        // The real interfaces are unknown, so only the rules for each listed item are checked. An
        // empty listing is accepted, as a machine may have no suitable address.
        const QString listing = agent->getLocalIpInfo();
        if (listing.isEmpty())
            return;
        for (const QString &item : listing.split(", ")) {
            const QHostAddress address(item);
            QVERIFY2(address.protocol() == QAbstractSocket::IPv4Protocol, qPrintable(item));
            QVERIFY2(!address.isLoopback(), qPrintable(item));
            QVERIFY2(!item.startsWith("169.254."), qPrintable(item));
        }
    }

    void currentCamera()
    {
        QCOMPARE(agent->getCurrentUvcId(), QString());
        LogCapture::clear();
        agent->setCurrentUvcId("ZX1234");
        QCOMPARE(agent->getCurrentUvcId(), QString("ZX1234"));
        // The change must be logged exactly once, with the new id in full; reading the id back
        // must not add a line.
        QCOMPARE(LogCapture::lines(), QStringList{"[agent]current UvcId (changed by API set):ZX1234"});
    }
};

// As the class is defined in this .cpp, its generated meta-object code has to be included below
// for the test to link.
ORBICON_TEST_MAIN(TestWebAccess)
#include "tst_web_access.moc"
