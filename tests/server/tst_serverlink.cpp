// The management-server link against a test server on loopback: the URL
// forms, the login and handshake frames, disconnection and keep-alive, the
// raw pairing answers, and the dispatch of the server's commands with the
// answers and executor commands each one gives.
#include "TestMain.h"

#include "AgentTestSupport.h"
#include "FloodPeer.h"
#include "LogCapture.h"
#include "MessageHandler.h"
#include "ServerPairing.h"
#include "TestVantorServer.h"
#include "WebSocketClient.h"
#include "ZirAgent.h"
#include "ipc_frame.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrlQuery>

#include <memory>

namespace {

const QString kPcId = QStringLiteral("0b7d3c6e-1111-4a2b-9c3d-5e6f7a8b9c0d");

// Writes the object as Qt's indented JSON: four spaces per level, members sorted by name. The
// Login is compared with this text character for character, so a change of format here breaks that
// case even when the JSON means the same.
QString indented(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

// Puts name and parameters into one string, so that a failed list comparison prints commands a
// reader can follow. commandText(CMD_SET_PRESET, "A1,3") gives the command's name followed by
// ";A1,3".
QString commandText(int cmd, const QString &parameters)
{
    return ZirAgent::commandName(cmd) + QLatin1Char(';') + parameters;
}

// Every member of the expected object is in the actual one, with that value.
bool holds(const QJsonObject &actual, const QJsonObject &expected, QString *why)
{
    // The walk goes over the expected members only, so extra members of the actual object pass.
    // Only the top level is lenient: a nested object such as Data is compared as a whole and must
    // be listed in full.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // A member that is absent reads as Undefined, which differs from every JSON value, null
        // included, so a missing member is reported just as a wrong one is.
        if (actual.value(it.key()) != it.value()) {
            *why = it.key() + QStringLiteral(": ") + indented(actual);
            return false;
        }
    }
    return true;
}

} // namespace

// The bridge is a singleton and lives through all cases, while server and link are made anew for
// each. Whatever a case changes in the bridge (camera list, setting folder, busy state, clock,
// running video) must therefore be put back before the case ends, or it leaks into the next one.
class TestServerLink : public QObject
{
    Q_OBJECT

    ZirAgent *bridge = nullptr;
    // Stands in for the process that carries out the bridge's commands. One object serves the
    // whole run: init() empties its list of received commands, but an answer set by one case stays
    // set for the cases after it.
    std::unique_ptr<FakeExecutor> executor;
    // The bridge's time source. Cases advance it by hand, in milliseconds, so exact stamps can be
    // expected: after advance(1500) a message carries 1500 plus the lag.
    FakeClock clock;
    // Declared before the link, so that without cleanup() too the link would be destroyed first,
    // members being destroyed in reverse order.
    std::unique_ptr<TestVantorServer> server;
    std::unique_ptr<WebSocketClient> link;

    // Keeps the order in which the commands arrived, so a comparison with a list checks the order
    // as well as the content, and an empty list means that nothing reached the executor since the
    // last clear.
    QStringList executorCommands() const
    {
        QStringList out;
        for (const auto &c : executor->received)
            out << commandText(c.first, c.second);
        return out;
    }

    // Connects the link; in mode 2 also waits for its Login frame.
    void connectLink(int mode = 2, const QString &handshake = QString(), bool appPath = true)
    {
        // Mode and handshake go in before the connection starts, because the URL path and the
        // frames sent on connection depend on them.
        link->setMode(mode);
        link->setHandshake(handshake);
        // A case may connect twice to the same server. Counting from here keeps the Login of the
        // earlier connection from being taken for the new one.
        const int before = server->frames.size();
        link->connectServer(server->host(), server->port(), appPath);
        // Both ends are waited for, since the client can see the connection as open before the
        // server has recorded its peer. A failure here returns from this helper only; the case is
        // marked failed but its next statements still run.
        QTRY_VERIFY(link->state() == QAbstractSocket::ConnectedState && server->hasPeer());
        // The Login goes out on connection: a case must not count it as its answer.
        if (mode >= 2) {
            // qMin keeps the start of the search inside the list whatever its present length is.
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(server->frames.cbegin() + qMin(before, server->frames.size()),
                                                 server->frames.cend(),
                                                 [](const TestVantorServer::Frame &f) {
                                                     return f.json().value("Cmd") == QLatin1String("Login");
                                                 }),
                                     20000);
        }
    }

    // What the link sent for one request: the frames before the answer to a
    // closing unknown command (so a request that gets no answer shows as
    // none, without waiting for a time).
    QList<TestVantorServer::Frame> exchange(const QString &request)
    {
        // Works by order: both messages travel over one connection, and the link answers the
        // unknown command "EndOfCase" with a frame that repeats that name. For a request with one
        // answer the new frames are the answer and the closing one, and one is returned. A result
        // pushed later, such as that of a firmware update, is not part of the list.
        const int before = server->frames.size();
        server->sendText(request);
        server->sendJson(QJsonObject{{"Sequence", 999}, {"Cmd", "EndOfCase"}});
        QList<TestVantorServer::Frame> out;
        // The wait runs this thread's event loop, on which the link and the server do their work;
        // a blocking wait would keep both from moving.
        const bool ended = QTest::qWaitFor(
            [&]() {
                for (int i = before; i < server->frames.size(); ++i) {
                    if (server->frames.at(i).json().value("Cmd") == QLatin1String("EndOfCase"))
                        return true;
                }
                return false;
            },
            20000);
        if (!ended)
            return out;
        // Starts again from the same index and stops at the closing answer, so frames that arrive
        // behind it are left out. Binary frames in between would be returned too.
        for (int i = before; i < server->frames.size(); ++i) {
            if (server->frames.at(i).json().value("Cmd") == QLatin1String("EndOfCase"))
                break;
            out << server->frames.at(i);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        // Everything set here holds for the whole run. The fake clock goes in before any link
        // exists, and the answers are the defaults on which the rows of dispatch_data() rely.
        bridge = ZirAgent::instance();
        bridge->setClock(clock.source());
        executor = std::make_unique<FakeExecutor>(bridge);
        // Only camera A1 is known; the executor replies nothing for others.
        executor->answer(ZirAgent::CMD_GET_MIC_MUTE, [](const QString &p) {
            return p == QLatin1String("A1") ? QStringLiteral("A1,1") : QString();
        });
        executor->answer(ZirAgent::CMD_SET_SPEAKER_SOURCES, QStringLiteral("SUCCESS"));
        // The first field is the selected speaker, empty here, and the others are the sources. The
        // space before "left" is there to show that names are not trimmed: the "speaker sources"
        // row expects " left".
        executor->answer(ZirAgent::CMD_GET_SPEAKER_SOURCES, QStringLiteral(",Desk Speaker,Room, left"));
        executor->answer(ZirAgent::CMD_SET_SETTING, QStringLiteral("SUCCESS"));
        // The test server is the one paired on the page.
        ServerPairing::shared().record(QStringLiteral("127.0.0.1"), QString(), 0);
    }

    // Gives each case an empty command list, an application that is ready, and an unconnected link
    // with a server of its own.
    void init()
    {
        executor->received.clear();
        // A case that stopped early while the application was "BUSY" would otherwise make the
        // bridge refuse the changes of all later cases.
        bridge->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
        server = std::make_unique<TestVantorServer>();
        QVERIFY(server->server.isListening());
        link = std::make_unique<WebSocketClient>(nullptr, nullptr);
        // Must come before the connection, as the Login that goes out on connecting already
        // carries the id.
        link->setPcId(kPcId);
    }

    // The link goes first, while its server still exists. Destroying it also drops the signal
    // connections the case made from the bridge to it, so the next link does not share them with a
    // dead one.
    void cleanup()
    {
        link.reset();
        server.reset();
    }

    // ---------------------------------------------------------------- link

    // A server that sends one text message in fragments that never finish,
    // well past the cap: the link closes with "too much data" soon after the
    // cap, and the process's peak memory stays far below the flood's size.
    void unfinishedMessageOverTheCapClosesTheLink()
    {
        // Sixteen times the cap leaves a wide margin between a link that stops at the cap and one
        // that collects the whole message.
        const qint64 total = 16 * WebSocketClient::kMaxIncomingMessage;
        FloodPeer peer(FloodPeer::Mode::WebSocketFragments, total);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Where this file cannot be opened the reset is skipped and the old peak stays; the growth
        // is then counted from that higher value.
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5"); // VmHWM starts again from here
        // Closing flushes the write. The peak has to be reset before it is read on the next line,
        // otherwise it could still hold the value of an earlier case.
        clear.close();
        const qint64 before = peakResidentKiB();
        QVERIFY(before > 0);
        link->setMode(2);
        // connectLink() is of no use here: it waits for a peer and a Login on the test server,
        // while this connection goes to the flooding peer.
        link->connectServer(QStringLiteral("127.0.0.1"), peer.port(), true);
        QTRY_VERIFY_WITH_TIMEOUT(peer.hungUp, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(link->state(), QAbstractSocket::UnconnectedState, 20000);
        QCOMPARE(int(link->closeCode()), int(QWebSocketProtocol::CloseCodeTooMuchData));
        // The peer must have been cut off in the middle of its flood; a link that closed only
        // after taking everything would show sent equal to total.
        QVERIFY2(peer.sent < total, qPrintable(QString::number(peer.sent)));
        const qint64 grown = peakResidentKiB() - before;
        // The bound is 32 MiB, as the readings are in KiB (32 * 1024).
        QVERIFY2(grown < 32 * 1024, qPrintable(QString::number(grown) + " KiB"));
    }

    // In mode 2 the path depends on the appPath argument and there is no query. In mode 1 the path
    // is fixed, and the machine's name and the access code travel in the query; the code 4321 is
    // the one urlForms() sets.
    void urlForms_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("appPath");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::newRow("mode 2, application") << 2 << true << "/App2Socket" << "";
        QTest::newRow("mode 2, pairing") << 2 << false << "/AccidentSocket" << "";
        QTest::newRow("mode 1") << 1 << true << "/AgentSocket"
                                << "LoginName=" + QHostInfo::localHostName() + "&AccessCode=4321";
        QTest::newRow("mode 1 ignores the path choice") << 1 << false << "/AgentSocket"
                                                        << "LoginName=" + QHostInfo::localHostName() + "&AccessCode=4321";
    }
    void urlForms()
    {
        QFETCH(int, mode);
        QFETCH(bool, appPath);
        QFETCH(QString, path);
        QFETCH(QString, query);
        // Set in both modes on purpose: the mode 2 rows expect an empty query, so they also show
        // that the code does not get into the URL there.
        link->setAccessCode("4321");
        connectLink(mode, QString(), appPath);
        QCOMPARE(server->urls.size(), 1);
        QCOMPARE(server->urls.at(0).path(), path);
        QCOMPARE(server->urls.at(0).query(), query);
        QCOMPARE(link->hostName(), server->host());
        QCOMPARE(link->portNumber(), server->port());
        // Mode 1 sends no login.
        if (mode == 1) {
            // "{}" has no Cmd, so the link answers it as an unknown command with an empty name.
            // Since that empty name is also the first command the server ever got, no Login went
            // ahead of it.
            QCOMPARE(exchange("{}").size(), 1); // only the unknown-command answer of "{}"
            QCOMPARE(server->commands().first(), QString());
        }
    }

    void aConnectedLinkStaysOnItsServerButTakesTheNewAddress()
    {
        // connectServer() on an open link stores the new host and port at once but opens nothing:
        // the server still has one URL and the state stays connected. The new address is one where
        // nothing needs to listen, since no attempt is made.
        connectLink();
        link->connectServer("127.0.0.2", 1, true);
        QCOMPARE(link->hostName(), QStringLiteral("127.0.0.2"));
        QCOMPARE(link->portNumber(), 1);
        QCOMPARE(link->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(server->urls.size(), 1);
    }

    void loginIsIndentedSortedAndWithoutClock()
    {
        // The case sets no access code, so the expected AccessCode is the one a fresh link sends.
        // The whole text is compared, which also proves that no member such as Clock has been
        // added.
        connectLink();
        QVERIFY(server->waitTextFrames(1));
        const QJsonObject expected{
            {"Sequence", 0},
            {"Cmd", "Login"},
            {"CmdType", "Set"},
            {"Data", QJsonObject{{"AccessCode", "OTA2Nw=="}, {"PcId", kPcId}, {"PcName", QHostInfo::localHostName()}}},
            {"DataType", "Json"},
            {"Sender", "Orbicon2"}};
        QCOMPARE(server->textFrames().at(0).text, indented(expected));
        // Spells out the layout by hand. The line above builds its expectation with the same Qt
        // writer, so this one pins the four-space indent and the sorted order independently.
        QVERIFY(server->textFrames().at(0).text.startsWith("{\n    \"Cmd\": \"Login\",\n"));
        QVERIFY(link->isAlive());
    }

    void pairedServerCheckSendsLoginThenTheCheck()
    {
        // This handshake is a fixed word and no JSON. The link recognises it and sends, after the
        // Login, the check with the PC id as its Data instead of a pairing request.
        connectLink(2, "CheckConnectToVNT", false);
        QVERIFY(server->waitTextFrames(2));
        // The answer to "{}" has an empty Cmd and must be the third command, which shows that the
        // handshake sent just two frames and nothing behind them.
        exchange("{}");
        QCOMPARE(server->commands().mid(0, 3), (QStringList{"Login", "CheckForConnectToVNT", ""}));
        const QJsonObject check = server->textFrames().at(1).json();
        QCOMPARE(check.value("Data"), QJsonValue(kPcId));
        QCOMPARE(check.value("DataType"), QJsonValue("Json"));
        QVERIFY(!check.contains("Clock"));
    }

    void pairingRequestFillsMissingListEntries()
    {
        // Count says 2 but the list has one entry, so the link has to make up the second. The
        // address members IP and Port are for finding the server and must not appear in what is
        // sent.
        const QJsonObject handshake{
            {"IP", "10.0.0.9"}, {"Port", 7000}, {"Count", 2}, {"VNTID", "vnt-7"},
            {"List", QJsonArray{QJsonObject{{"Ip", "10.0.0.5"}, {"Port", 80}, {"UvcId", "A1"}, {"DevType", "RL46"},
                                            {"SwVer", "2.0.1043.46"}, {"FwVer", "1.0.2"}, {"Account", ""},
                                            {"Password", ""}}}}};
        connectLink(2, indented(handshake), false);
        QVERIFY(server->waitTextFrames(2));
        const QJsonObject data = server->textFrames().at(1).json().value("Data").toObject();
        QCOMPARE(server->commands().at(1), QStringLiteral("ConnectToVNT"));
        QCOMPARE(data.value("Count").toInt(), 2);
        QCOMPARE(data.value("VNTID").toString(), QStringLiteral("vnt-7"));
        QVERIFY(!data.contains("IP") && !data.contains("Port"));
        const QJsonArray list = data.value("List").toArray();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toObject().value("UvcId").toString(), QStringLiteral("A1"));
        // The PC id was not in the handshake's entry; the link adds it to given entries as well as
        // to made-up ones.
        QCOMPARE(list.at(0).toObject().value("PcId").toString(), kPcId);
        // A made-up entry has each member of a real one, with empty text and port 0, plus this
        // PC's id and name, so the server finds the same shape throughout the list.
        const QJsonObject filler{{"Ip", ""},     {"Port", 0},      {"UvcId", ""},    {"DevType", ""},
                                 {"SwVer", ""},  {"FwVer", ""},    {"Account", ""},  {"Password", ""},
                                 {"PcId", kPcId}, {"PcName", QHostInfo::localHostName()}};
        QCOMPARE(list.at(1).toObject(), filler);
    }

    void aHandshakeThatIsNoJsonSendsAnEmptyPairingRequest()
    {
        // Text that does not parse is treated like an empty object: the request is still sent,
        // with Count 0, an empty list and an empty VNTID, rather than being dropped.
        connectLink(2, "not json", false);
        QVERIFY(server->waitTextFrames(2));
        QCOMPARE(server->textFrames().at(1).json().value("Data").toObject(),
                 (QJsonObject{{"Count", 0}, {"List", QJsonArray()}, {"VNTID", ""}}));
    }

    void disconnectEmitsTwiceAndClosesNormally()
    {
        // One call to disconnectServer() gives the signal twice, while each of the two log lines
        // appears once. Whoever connects to webSocketDisconnected must cope with the repeat. 1000
        // is the WebSocket code for a normal closure.
        connectLink();
        // Has to exist before the disconnection, or the first of the two lines would be missed.
        LogCapture log;
        QSignalSpy disconnected(link.get(), &WebSocketClient::webSocketDisconnected);
        link->disconnectServer();
        QTRY_COMPARE(disconnected.count(), 2);
        QTRY_COMPARE(server->closeCodes, (QList<int>{1000}));
        QCOMPARE(log.count("[agent]WebSocket disconnected"), 1);
        QCOMPARE(log.count("[agent]WebSocket disconneting..."), 1);
    }

    void keepAliveCountsAndCarriesTheClock()
    {
        connectLink();
        link->sendKeepAlive();
        link->sendKeepAlive();
        QVERIFY(server->waitTextFrames(3));
        // Frame 0 is the Login, so the keep-alives are frames 1 and 2. Their Sequence counts from
        // 0 on its own: the first has 0 although the Login had 0 as well.
        for (int i = 0; i < 2; ++i) {
            const QJsonObject k = server->textFrames().at(1 + i).json();
            QCOMPARE(k.value("Cmd").toString(), QStringLiteral("KeepAlive"));
            QCOMPARE(k.value("Sequence").toInt(), i);
            QCOMPARE(k.value("CmdType").toString(), QStringLiteral("Ack"));
            // isNull() is false for a missing member, so Data must be present and null.
            QVERIFY(k.value("Data").isNull());
            QCOMPARE(k.value("DataType").toString(), QStringLiteral("None"));
            QVERIFY(k.contains("Clock"));
        }
        QVERIFY(link->isAlive());
    }

    void aKeepAliveThatCannotBeSentClearsAlive()
    {
        connectLink();
        QVERIFY(link->isAlive());
        // Takes the server away under the open link. Resetting it again in cleanup() does nothing,
        // the pointer being empty by then.
        server.reset();
        // Only once the link knows that it is down is the keep-alive certain to fail; sent earlier
        // it could still be accepted by the socket.
        QTRY_COMPARE(link->state(), QAbstractSocket::UnconnectedState);
        link->sendKeepAlive();
        QVERIFY(!link->isAlive());
    }

    // Both texts reach the waiting command word for word; it is the caller's task to tell
    // acceptance from a wrong code.
    void pairingAcceptedAnswersTheWaitingCommand_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("accepted") << "SendRequestCompleted";
        QTest::newRow("wrong code") << "VNT4CodeError";
    }
    void pairingAcceptedAnswersTheWaitingCommand()
    {
        QFETCH(QString, frame);
        // Closes the circle the application has: the bridge's command asks for a connection by
        // signal, the link opens and sends the pairing request, and the server's raw text goes
        // back through sendCmdToAgent to the command that waits for it.
        connect(link.get(), &WebSocketClient::sendCmdToAgent, bridge, &ZirAgent::receiveCmdFromManager);
        connect(bridge, &ZirAgent::ConnectToVantor, link.get(), [this](const QString &) { connectLink(2, "{}", false); });
        WorkerCall call;
        // The command waits for the server's reply, so it is started apart from this thread, which
        // must stay free to run the link and the server.
        call.start(bridge, ZirAgent::CMD_CONNECT_VANTOR, R"({"IP":"127.0.0.1"})", 1, 30000);
        QTRY_VERIFY(server->hasPeer());
        // Login and pairing request. Only after both does the server answer, as it would in a real
        // pairing.
        QVERIFY(server->waitTextFrames(2));
        QSignalSpy disconnected(link.get(), &WebSocketClient::webSocketDisconnected);
        server->sendText(frame);
        QVERIFY(call.finish());
        QCOMPARE(call.result, frame);
        QTRY_COMPARE(server->disconnections, 1);
        QVERIFY(disconnected.count() >= 1);
        // The lambda opens the link whenever the bridge asks for it, so it is taken off as soon as
        // the command has its answer.
        disconnect(bridge, &ZirAgent::ConnectToVantor, link.get(), nullptr);
    }

    // The code is what stands between the first "!" and the second, or the end: "!1234!x" gives
    // "1234" and "!77" gives "77". An empty code is still passed on; only a text without any "!"
    // gives no signal.
    void connectByPairTakesTheCodeBetweenTheFirstTwoMarks_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("code and more") << "OrbiconConnectToVNTByPair!1234!x" << "1234" << true;
        QTest::newRow("code only") << "OrbiconConnectToVNTByPair!77" << "77" << true;
        QTest::newRow("empty code") << "OrbiconConnectToVNTByPair!" << "" << true;
        QTest::newRow("no mark") << "OrbiconConnectToVNTByPair" << "" << false;
        QTest::newRow("do not connect") << "OrbiconDoNotConnectToVNT" << "" << false;
    }
    void connectByPairTakesTheCodeBetweenTheFirstTwoMarks()
    {
        QFETCH(QString, frame);
        QFETCH(QString, code);
        QFETCH(bool, emitted);
        // Connects as the pairing check does, since these raw texts are the server's replies to
        // it.
        connectLink(2, "CheckConnectToVNT", false);
        QSignalSpy connectAsked(link.get(), &WebSocketClient::connectWebSocket);
        server->sendText(frame);
        // In all rows the link closes after the reply. Waiting for that first makes the count
        // below final, also where no signal is expected.
        QTRY_COMPARE(server->disconnections, 1);
        QCOMPARE(connectAsked.count(), emitted ? 1 : 0);
        if (emitted) {
            const QList<QVariant> args = connectAsked.at(0);
            // The signal repeats the address the link was connected to, then the code and the
            // mode, so the receiver can open the next connection without asking the link.
            QCOMPARE(args.at(0).toString(), server->host());
            QCOMPARE(args.at(1).toInt(), server->port());
            QCOMPARE(args.at(2).toString(), code);
            QCOMPARE(args.at(3).toInt(), 2);
        }
    }

    // ---------------------------------------------------------------- dispatch

    void dispatch_data()
    {
        // Each row is one request with the answers and executor commands it must give; an empty
        // list stands for silence. The rows depend on the executor answers set in initTestCase()
        // and on there being no cameras in the bridge's list.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QJsonArray>("answers"); // members each answer must hold, in order
        QTest::addColumn<QStringList>("commands");

        // The full answer to a command the link does not know: it repeats Sequence and Cmd, so the
        // server can tell which request was meant.
        const auto unknown = [](int seq, const QString &cmd) {
            return QJsonObject{{"Sequence", seq}, {"Cmd", cmd}, {"CmdType", "Res"}, {"Data", "UnknownCMD"},
                               {"DataType", "String"}, {"Sender", "Orbicon2"}};
        };
        // Command names are matched with their case: "sessionid" is not "SessionId".
        QTest::newRow("name in another case") << R"({"Sequence":4,"Cmd":"sessionid","Data":"s"})"
                                              << QJsonArray{unknown(4, "sessionid")} << QStringList();
        // Text that is no JSON object is handled as an object without members, hence Sequence 0
        // and an empty name. The array in the next row is valid JSON but gives the same.
        QTest::newRow("not json") << "hello there" << QJsonArray{unknown(0, "")} << QStringList();
        QTest::newRow("json array") << "[1,2]" << QJsonArray{unknown(0, "")} << QStringList();
        // Only a whole JSON number counts as a Sequence. 7.5 is not rounded and the text "7" is
        // not converted; both are answered with 0.
        QTest::newRow("fractional sequence") << R"({"Sequence":7.5,"Cmd":"Nope"})" << QJsonArray{unknown(0, "Nope")}
                                             << QStringList();
        QTest::newRow("sequence as text") << R"({"Sequence":"7","Cmd":"Nope"})" << QJsonArray{unknown(0, "Nope")}
                                          << QStringList();
        QTest::newRow("session id") << R"({"Sequence":3,"Cmd":"SessionId","CmdType":"Get","Data":"abc"})"
                                    << QJsonArray{QJsonObject{{"Sequence", 3}, {"CmdType", "Echo"}, {"Data", "abc"},
                                                              {"DataType", "String"}}}
                                    << QStringList();
        // Only text is echoed. The number 12 comes back as an empty string and not as "12".
        QTest::newRow("session id as number") << R"({"Sequence":3,"Cmd":"SessionId","Data":12})"
                                              << QJsonArray{QJsonObject{{"CmdType", "Echo"}, {"Data", ""}}}
                                              << QStringList();
        QTest::newRow("clock set") << R"({"Sequence":5,"Cmd":"Clock","CmdType":"Set"})"
                                   << QJsonArray{QJsonObject{{"Sequence", 5}, {"CmdType", "Res"}, {"Data", 0},
                                                             {"DataType", "Number"}}}
                                   << QStringList();
        // Only the exact CmdType "Set" asks for an answer. Any other type is read as a report of
        // the time lag, as the lower-case "set" in the next row shows.
        QTest::newRow("clock lag, no answer") << R"({"Cmd":"Clock","CmdType":"Res","Data":41})" << QJsonArray()
                                              << QStringList();
        QTest::newRow("clock lower-case set is a lag") << R"({"Cmd":"Clock","CmdType":"set","Data":8})" << QJsonArray()
                                                       << QStringList();
        // A page command with another type than "Get" is dropped without even an unknown-command
        // answer. pagesAndOptionsFollowTheSettingTables() has the "Get" forms.
        QTest::newRow("audio page set: silence") << R"({"Cmd":"AudioPage","CmdType":"Set"})" << QJsonArray()
                                                 << QStringList();
        QTest::newRow("system page set: silence") << R"({"Cmd":"SystemPage","CmdType":"Res","Data":"A1"})"
                                                  << QJsonArray() << QStringList();
        QTest::newRow("unknown setting page type: silence")
            << R"({"Cmd":"SettingPage","CmdType":"Set","Data":{"Type":"Other","UvcId":"A1"}})" << QJsonArray()
            << QStringList();
        // A camera the bridge does not know still gets an answer with every member present, all
        // limits and values 0 and the type "Digital", so the server need not handle a missing one.
        QTest::newRow("ptz info of an unlisted camera")
            << R"({"Sequence":8,"Cmd":"PtzInfo","CmdType":"Set","Data":"ZZ"})"
            << QJsonArray{QJsonObject{{"Sequence", 8}, {"CmdType", "Ret"},
                                      {"Data", QJsonObject{{"UvcId", "ZZ"}, {"PanMax", 0}, {"PanMin", 0},
                                                           {"PanValue", 0}, {"TiltMax", 0}, {"TiltMin", 0},
                                                           {"TiltValue", 0}, {"ZoomMax", 0}, {"ZoomMin", 0},
                                                           {"ZoomValue", 0}, {"PtzType", "Digital"}}}}}
            << QStringList();
        QTest::newRow("camera list, none attached")
            << R"({"Sequence":2,"Cmd":"UvcList","CmdType":"Set"})"
            << QJsonArray{QJsonObject{{"Sequence", 2}, {"CmdType", "Ret"},
                                      {"Data", QJsonObject{{"Count", 0}, {"List", QJsonArray()}}}}}
            << QStringList();
        // Data that is not text means the application itself, shown by a null UvcId. An empty
        // string, in the next row, is taken as a camera id that is not found and gives "Unknown".
        QTest::newRow("device object without data: the application")
            << R"({"Sequence":6,"Cmd":"UvcObj","Data":5})"
            << QJsonArray{QJsonObject{{"CmdType", "Ret"},
                                      {"Data", QJsonObject{{"UvcId", QJsonValue::Null}, {"DevName", "Orbicon2"},
                                                           {"DevType", "App"}, {"Version", ""},
                                                           {"Status", "Updating"}, {"FwStat", "Updating"},
                                                           {"Progress", 100}}}}}
            << QStringList();
        QTest::newRow("device object, empty list")
            << R"({"Sequence":6,"Cmd":"UvcObj","Data":""})"
            << QJsonArray{QJsonObject{{"Data", QJsonObject{{"UvcId", ""}, {"DevName", "Unknown"},
                                                           {"DevType", "Unknown"}, {"Version", ""},
                                                           {"FwStat", "Ready"}, {"Status", "Ready"},
                                                           {"Progress", 100}}}}}
            << QStringList();
        // The name would lead to a file outside the language folder. It gets the same kind of
        // answer as any language, with an empty object in it.
        QTest::newRow("language out of its folder")
            << R"({"Sequence":9,"Cmd":"Language","Data":"../x"})"
            << QJsonArray{QJsonObject{{"Sequence", 9}, {"CmdType", "Ret"}, {"Data", QJsonObject()},
                                      {"DataType", "Json"}}}
            << QStringList();
        // The answer is the request's own Data with a Result added, which is why Name comes back
        // although the executor command has no use for it.
        QTest::newRow("preset store")
            << R"({"Sequence":11,"Cmd":"Preset","Data":{"UvcId":"A1","Method":"Set","PresetId":3,"Name":"x"}})"
            << QJsonArray{QJsonObject{{"Sequence", 11}, {"CmdType", "Res"},
                                      {"Data", QJsonObject{{"UvcId", "A1"}, {"Method", "Set"}, {"PresetId", 3},
                                                           {"Name", "x"}, {"Result", "Ok"}}}}}
            << QStringList{commandText(ZirAgent::CMD_SET_PRESET, "A1,3")};
        // Only the exact method "Set" stores; "set" moves to the preset. The Result sent along by
        // the request is overwritten, "no" becoming "Ok".
        QTest::newRow("preset, method in another case goes")
            << R"({"Cmd":"Preset","Data":{"UvcId":"A1","Method":"set","PresetId":2,"Result":"no"}})"
            << QJsonArray{QJsonObject{{"Data", QJsonObject{{"UvcId", "A1"}, {"Method", "set"}, {"PresetId", 2},
                                                           {"Result", "Ok"}}}}}
            << QStringList{commandText(ZirAgent::CMD_GO_PRESET, "A1,2")};
        // Executor parameters are joined by commas. "A1,9" with preset 2 would read as camera A1,
        // preset 9, so an id with a comma is refused before any command is made.
        QTest::newRow("preset, camera id with the separator")
            << R"({"Cmd":"Preset","Data":{"UvcId":"A1,9","Method":"Set","PresetId":2}})"
            << QJsonArray{QJsonObject{{"Data", QJsonObject{{"UvcId", "A1,9"}, {"Method", "Set"}, {"PresetId", 2},
                                                           {"Result", "Fail"}}}}}
            << QStringList();
        // StartFraming takes precedence: PanLeft is repeated in the answer, but no move command
        // goes out for it.
        QTest::newRow("smart framing")
            << R"({"Sequence":12,"Cmd":"PtzMove","Data":{"UvcId":"A1","StartFraming":1,"PanLeft":1}})"
            << QJsonArray{QJsonObject{{"CmdType", "Res"},
                                      {"Data", QJsonObject{{"UvcId", "A1"}, {"StartFraming", 1}, {"PanLeft", 1},
                                                           {"Result", "Ok"}}}}}
            << QStringList{commandText(ZirAgent::CMD_SET_USB_COMMAND, "A1,UVCX6,6,1")};
        // The executor's "A1,1" becomes MicMute true. The other members are not queried, as the
        // single command shows, and carry fixed values.
        QTest::newRow("microphone query")
            << R"({"Sequence":13,"Cmd":"AudioSetting","CmdType":"Get","Data":"A1"})"
            << QJsonArray{QJsonObject{{"CmdType", "Ret"},
                                      {"Data", QJsonObject{{"Result", "Ok"}, {"UvcId", "A1"}, {"MicMute", true},
                                                           {"MicVolume", 0}, {"SpeakerMute", false},
                                                           {"SpeakerVolume", 0}}}}}
            << QStringList{commandText(ZirAgent::CMD_GET_MIC_MUTE, "A1")};
        // Any CmdType but "Get" changes the setting. Only the mute reaches the executor, as "1"
        // for true; SpeakerVolume is merely repeated in the answer.
        QTest::newRow("microphone mute, any other type")
            << R"({"Sequence":14,"Cmd":"AudioSetting","CmdType":"Foo","Data":{"UvcId":"A1","MicMute":true,"SpeakerVolume":30}})"
            << QJsonArray{QJsonObject{{"CmdType", "Res"},
                                      {"Data", QJsonObject{{"UvcId", "A1"}, {"MicMute", true}, {"SpeakerVolume", 30},
                                                           {"Result", "Ok"}}}}}
            << QStringList{commandText(ZirAgent::CMD_SET_MIC_MUTE, "A1,1")};
        QTest::newRow("speaker sources")
            << R"({"Sequence":15,"Cmd":"Option","CmdType":"Get","Data":{"Option":"GetSpeakerSourceOption"}})"
            << QJsonArray{QJsonObject{{"Cmd", "Option"}, {"CmdType", "Res"}, {"DataType", "String"},
                                      {"Data", QJsonObject{{"SelectedSpeaker", ""},
                                                           {"SpeakerSources", QJsonArray{"Desk Speaker", "Room", " left"}}}}}}
            << QStringList{commandText(ZirAgent::CMD_GET_SPEAKER_SOURCES, "")};
        // The value is split at "&speakersourcename=" into the switch and the name: "1" and "Desk"
        // become the parameters "1,Desk". The answer goes out under another name than the request,
        // "SetSpeakerSource" in place of "Option".
        QTest::newRow("speaker source set")
            << R"({"Sequence":16,"Cmd":"Option","CmdType":"Set","Data":{"SetSpeakerSourceOption":"1&speakersourcename=Desk"}})"
            << QJsonArray{QJsonObject{{"Sequence", 16}, {"Cmd", "SetSpeakerSource"}, {"Data", "SUCCESS"}}}
            << QStringList{commandText(ZirAgent::CMD_SET_SPEAKER_SOURCES, "1,Desk")};
        // A switch that does not parse as a number counts as 0; the command is sent all the same.
        QTest::newRow("speaker source, enable not a number")
            << R"({"Cmd":"Option","CmdType":"Set","Data":{"SetSpeakerSourceOption":"x&speakersourcename=Desk"}})"
            << QJsonArray{QJsonObject{{"Cmd", "SetSpeakerSource"}, {"Data", "SUCCESS"}}}
            << QStringList{commandText(ZirAgent::CMD_SET_SPEAKER_SOURCES, "0,Desk")};
        // Without a name, or with a name that holds the separator as in the next row, nothing is
        // sent to the executor and the answer is "FAIL".
        QTest::newRow("speaker source without a name")
            << R"({"Cmd":"Option","CmdType":"Set","Data":{"SetSpeakerSourceOption":"1"}})"
            << QJsonArray{QJsonObject{{"Cmd", "SetSpeakerSource"}, {"Data", "FAIL"}}} << QStringList();
        QTest::newRow("speaker source name with the separator")
            << R"({"Cmd":"Option","CmdType":"Set","Data":{"SetSpeakerSourceOption":"1&speakersourcename=a,b"}})"
            << QJsonArray{QJsonObject{{"Cmd", "SetSpeakerSource"}, {"Data", "FAIL"}}} << QStringList();
        // The page names its controls after the setting with a prefix; "slider_Zoom" is sent as
        // "Zoom". The answer comes by way of the bridge's setSettingResult signal and is named
        // "OptionList".
        QTest::newRow("setting change, single")
            << R"({"Sequence":17,"Cmd":"SettingPage","CmdType":"Set","Data":{"Type":"Single","UvcId":"A1","Modify":["slider_Zoom"],"slider_Zoom":"5"}})"
            << QJsonArray{QJsonObject{{"Sequence", 17}, {"Cmd", "OptionList"}, {"CmdType", "Res"}}}
            << QStringList{commandText(ZirAgent::CMD_SET_SETTING, "A1,Zoom,5")};
        // The value "a,b" would add a parameter to the command, so none is sent, but the server
        // still gets its answer.
        QTest::newRow("setting change, value with the separator")
            << R"({"Sequence":18,"Cmd":"SettingPage","CmdType":"Set","Data":{"Type":"Single","UvcId":"A1","Modify":["Name"],"Name":"a,b"}})"
            << QJsonArray{QJsonObject{{"Sequence", 18}, {"Cmd", "OptionList"}}} << QStringList();
        // Slider and text box belong to one setting: after the prefixes are taken off,
        // "slider_Gain" and "text_Gain" are one "Gain", listed once. All pairs travel in a single
        // command, and no answer is due right away.
        QTest::newRow("setting import")
            << R"({"Cmd":"SettingPage","CmdType":"Set","Data":{"Type":"Import","UvcId":"A1","Modify":["slider_Gain","text_Gain","Mode"],"slider_Gain":"4","text_Gain":"4","Mode":"2"}})"
            << QJsonArray() << QStringList{commandText(ZirAgent::CMD_IMPORT_SETTINGS, "A1,Gain,4,Mode,2")};
        // The scheme is in capitals to show that the refusal does not depend on its case. The
        // answer does not repeat the refused name: Version is empty.
        QTest::newRow("firmware naming a local file")
            << R"({"Sequence":19,"Cmd":"FwVer","Data":{"UvcId":"A1","Method":"Manual","Version":"FILE:/etc/passwd"}})"
            << QJsonArray{QJsonObject{{"Sequence", 19}, {"CmdType", "Res"},
                                      {"Data", QJsonObject{{"UvcId", "A1"}, {"Version", ""}, {"Interval", 600},
                                                           {"Result", "Fail"}}}}}
            << QStringList();
        // Firmware comes from the paired server's own address only: a
        // version that names another host, climbs out of the server's
        // folders or carries a query is refused.
        for (const char *elsewhere : {"http://10.0.0.9/fw.bin", "//10.0.0.9/fw.bin", "@10.0.0.9/fw.bin",
                                      "10.0.0.9:80/../fw.bin", "../fw.bin", "fw.bin?u=http://10.0.0.9",
                                      "%2e%2e/fw.bin", "fw\\..\\x", "/fw.bin"}) {
            // The text is passed as an argument to "%s" and to "%1", so the percent signs in
            // "%2e%2e" are not read as format marks. Backslashes are doubled because the text ends
            // up inside a JSON string, where a single one would start an escape.
            QTest::addRow("firmware from elsewhere: %s", elsewhere)
                << QString(R"({"Sequence":21,"Cmd":"FwVer","Data":{"UvcId":"A1","Method":"Manual","Version":"%1"}})")
                       .arg(QString(elsewhere).replace("\\", "\\\\"))
                << QJsonArray{QJsonObject{{"Sequence", 21}, {"CmdType", "Res"},
                                          {"Data", QJsonObject{{"UvcId", "A1"}, {"Version", ""}, {"Interval", 600},
                                                               {"Result", "Fail"}}}}}
                << QStringList();
        }
        QTest::newRow("software version")
            << R"({"Sequence":20,"Cmd":"SwVer","CmdType":"Get"})"
            << QJsonArray{QJsonObject{{"Sequence", 20}, {"Cmd", "SwVer"}, {"CmdType", "Ret"}, {"DataType", "Json"},
                                      {"Data", QJsonObject{{"Version", ""}, {"OtaVersion", ""}, {"Os", "Mac"}}}}}
            << QStringList();
    }
    void dispatch()
    {
        QFETCH(QString, request);
        QFETCH(QJsonArray, answers);
        QFETCH(QStringList, commands);
        // Setting results come back as the bridge's signal, as in the application.
        connect(bridge, &ZirAgent::setSettingResult, link.get(), &WebSocketClient::onSetSettingResult);
        connectLink();
        QVERIFY(server->waitTextFrames(1));
        const QList<TestVantorServer::Frame> sent = exchange(request);
        // Checked before the loop indexes into the list. For rows without answers this comparison
        // is the whole check for silence.
        QCOMPARE(sent.size(), answers.size());
        for (int i = 0; i < answers.size(); ++i) {
            QString why;
            const QJsonObject answer = sent.at(i).json();
            QVERIFY2(holds(answer, answers.at(i).toObject(), &why), qPrintable(why));
            QCOMPARE(answer.value("Sender").toString(), QStringLiteral("Orbicon2"));
            // Only the session and clock answers go without a Clock.
            const QString cmd = answer.value("Cmd").toString();
            // Compares two truth values, so it fails both when a Clock is missing and when one
            // appears on a session or clock answer.
            QCOMPARE(answer.contains("Clock"), cmd != QLatin1String("SessionId") && cmd != QLatin1String("Clock"));
        }
        // Exact in content, number and order: a row without commands also proves that a refused
        // request left the executor untouched.
        QCOMPARE(executorCommands(), commands);
    }

    // The executor answers nothing for a camera it does not have: the query
    // waits out its time and answers "Fail".
    void microphoneQueryWithoutReplyAnswersFail()
    {
        connectLink();
        // Each reading of the clock moves it 5 ms on. The bridge's wait reads it again and again,
        // so the time limit is reached without the test having to sit it out.
        bridge->setClock([this]() {
            clock.advance(5);
            return clock.now();
        });
        const QList<TestVantorServer::Frame> sent =
            exchange(R"({"Sequence":13,"Cmd":"AudioSetting","CmdType":"Get","Data":"B2"})");
        // Put back before the checks, because a failed check returns at once and would leave the
        // running clock to the cases that follow.
        bridge->setClock(clock.source());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).json().value("Data").toObject(),
                 (QJsonObject{{"Result", "Fail"}, {"UvcId", "B2"}, {"MicMute", false}, {"MicVolume", 0},
                              {"SpeakerMute", false}, {"SpeakerVolume", 0}}));
        // The question did go out; "Fail" comes from the missing reply and not from refusing the
        // camera id.
        QCOMPARE(executorCommands(), QStringList{commandText(ZirAgent::CMD_GET_MIC_MUTE, "B2")});
    }

    // The link keeps half of the reported number, cut towards zero: 41 gives 20, -41 gives -20 and
    // 3001 gives 1500. Anything that is not a whole number gives 0.
    void clockStampsLaterMessages_data()
    {
        QTest::addColumn<QJsonValue>("lagData");
        QTest::addColumn<int>("lag");
        QTest::newRow("41") << QJsonValue(41) << 20;
        QTest::newRow("-41") << QJsonValue(-41) << -20;
        QTest::newRow("3001") << QJsonValue(3001) << 1500;
        QTest::newRow("text") << QJsonValue("abc") << 0;
        QTest::newRow("fraction") << QJsonValue(12.5) << 0;
    }
    void clockStampsLaterMessages()
    {
        QFETCH(QJsonValue, lagData);
        QFETCH(int, lag);
        connectLink();
        // Before any Clock command the stamp is the lag alone: 0.
        QCOMPARE(exchange(R"({"Cmd":"Nope"})").at(0).json().value("Clock").toDouble(), 0.0);
        // Clock with "Set" starts the count. The stamp of a later message is the time since then
        // plus the lag, so with 1500 ms passed and a report of 41 it is 1520.
        exchange(R"({"Cmd":"Clock","CmdType":"Set"})");
        clock.advance(1500);
        exchange(indented(QJsonObject{{"Cmd", "Clock"}, {"CmdType", "Res"}, {"Data", lagData}}));
        QCOMPARE(link->timeLagMs(), lag);
        const QList<TestVantorServer::Frame> answer = exchange(R"({"Cmd":"Nope"})");
        QCOMPARE(answer.at(0).json().value("Clock").toDouble(), double(1500 + lag));
        // A disconnection forgets the lag.
        link->disconnectServer();
        // The lag belongs to one connection; kept over a disconnection it would shift the stamps
        // sent to the next server.
        QTRY_COMPARE(link->timeLagMs(), 0);
    }

    void breakUpAnswersThenCloses()
    {
        // The link answers, waits a moment and then closes by itself. The server being connected
        // right after the answer arrives shows that the close is delayed, which gives the answer
        // time to get out.
        connectLink();
        QSignalSpy disconnected(link.get(), &WebSocketClient::webSocketDisconnected);
        server->sendJson(QJsonObject{{"Sequence", 21}, {"Cmd", "BreakUp"}, {"CmdType", "Set"}});
        QVERIFY(server->waitTextFrames(2));
        const QJsonObject answer = server->textFrames().at(1).json();
        QCOMPARE(answer.value("Data").toString(), QStringLiteral("Ok"));
        QCOMPARE(answer.value("Sequence").toInt(), 21);
        QVERIFY(server->hasPeer()); // the answer goes out first
        QTRY_COMPARE_WITH_TIMEOUT(server->disconnections, 1, 15000);
        QCOMPARE(server->closeCodes, (QList<int>{1000}));
        QTRY_VERIFY(disconnected.count() >= 1);
        // Login and BreakUp answer only: nothing more is sent while the close is pending.
        QCOMPARE(server->textFrames().size(), 2);
    }

    void languageFileIsAnswered()
    {
        QTemporaryDir root;
        QDir().mkpath(root.path() + "/DeviceLanguage");
        QFile f(root.path() + "/DeviceLanguage/EN.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"Brightness":"Brightness","Zoom":"Zoom"})");
        // Closing writes the buffered text to disk; the bridge opens the file by its path and
        // would otherwise find it empty.
        f.close();
        bridge->setSettingTableFolder(root.path());
        connectLink();
        const QList<TestVantorServer::Frame> sent = exchange(R"({"Sequence":4,"Cmd":"Language","Data":"EN"})");
        // The folder is deleted when the case ends, while the bridge lives on, so its path is
        // taken back before any check can return.
        bridge->setSettingTableFolder(QString());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).json().value("Data").toObject(),
                 (QJsonObject{{"Brightness", "Brightness"}, {"Zoom", "Zoom"}}));
    }

    // The second column is the name the answer carries, which is not always that of the request: a
    // setting change is answered as "OptionList".
    void busyChangesAnswerFailAtOnce_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("cmd");
        QTest::newRow("setting change") << R"({"Cmd":"SettingPage","CmdType":"Set","Data":{"Type":"Single","UvcId":"A1","Modify":["Zoom"],"Zoom":"1"}})"
                                        << "OptionList";
        QTest::newRow("preset") << R"({"Cmd":"Preset","Data":{"UvcId":"A1","Method":"Go","PresetId":1}})" << "Preset";
        QTest::newRow("microphone mute") << R"({"Cmd":"AudioSetting","Data":{"UvcId":"A1","MicMute":false}})"
                                         << "AudioSetting";
        QTest::newRow("options") << R"({"Cmd":"OptionList","Data":{"UvcId":"A1","Method":"Custom"}})" << "OptionList";
    }
    void busyChangesAnswerFailAtOnce()
    {
        QFETCH(QString, request);
        QFETCH(QString, cmd);
        connectLink();
        // Set only after the connection is up, so that the refusal concerns the request and not
        // the Login.
        bridge->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("BUSY"));
        const QList<TestVantorServer::Frame> sent = exchange(request);
        // Taken back ahead of the checks, for the same reason as elsewhere: a failed one returns
        // from the case.
        bridge->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).json().value("Cmd").toString(), cmd);
        QCOMPARE(sent.at(0).json().value("Data").toObject().value("Result").toString(), QStringLiteral("Fail"));
        QVERIFY(executor->received.isEmpty());
    }

    // A docroot of our own: a page template and setting tables for model RL46.
    void pagesAndOptionsFollowTheSettingTables()
    {
        QTemporaryDir root;
        // Each file is closed, and so written out, when the lambda returns. The bridge is pointed
        // at the folder only after all files are there.
        const auto write = [&](const QString &name, const QByteArray &text) {
            QFile f(root.path() + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write("Setting.html", "<p>page</p><script>var SettingList;</script>");
        // The entries cover the forms a table may have: support as a number, as a boolean, missing
        // for this model and as text; command types in mixed case; selectors as number and as
        // text.
        write("SettingsList.json", R"({"setting_table":[
            {"Item":"Zoom","SupportDevice":{"RL46":255},"Cmd":[{"CmdType":"uvc","CrtlSelector":10},
                {"CmdType":"xu","CrtlSelector":"11"},{"CmdType":"Uvcx1","CrtlSelector":12}]},
            {"Item":"Alpha","SupportDevice":{"RL46":true},"Cmd":[{"CmdType":"UVC","CrtlSelector":3}]},
            {"Item":"Hidden","SupportDevice":{"OPT51":1},"Cmd":[{"CmdType":"UVC","CrtlSelector":4}]},
            {"Item":"Odd","SupportDevice":{"RL46":"1"},"Cmd":[{"CmdType":"UVC","CrtlSelector":5}]}]})");
        write("SystemList.json", R"({"setting_table":[
            {"Item":"Solo","SupportDevice":{"RL46":255},"Cmd":[{"CmdType":"UVC","CrtlSelector":7}]}]})");
        // A table that does not parse must not spoil the others: the requests below still find the
        // entries of the first two files.
        write("AudioList.json", "not json");
        bridge->setSettingTableFolder(root.path());
        // Puts camera A1 of model RL46 into the bridge's list. The model is what picks the "RL46"
        // members out of the tables, hence the check that follows.
        bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, "A1,RL46,sec,tag,1.0.2,READY,1,1,0,0,1,0,0,,");
        QCOMPARE(bridge->getDeviceType("A1"), QStringLiteral("RL46"));
        executor->answer(ZirAgent::CMD_GET_USB_COMMAND, QStringLiteral("42"));
        connectLink();

        const QList<TestVantorServer::Frame> page =
            exchange(R"({"Sequence":3,"Cmd":"SettingPage","CmdType":"Get","DataType":"String","Data":"A1"})");
        // The page gets a reduced table with one Support number per item: 255 stays 255, true
        // becomes 1, and a missing model or the text "1" becomes 0. Unsupported items are kept,
        // with the order of the file.
        const QJsonObject filtered{{"setting_table", QJsonArray{QJsonObject{{"Item", "Zoom"}, {"Support", 255}},
                                                                QJsonObject{{"Item", "Alpha"}, {"Support", 1}},
                                                                QJsonObject{{"Item", "Hidden"}, {"Support", 0}},
                                                                QJsonObject{{"Item", "Odd"}, {"Support", 0}}}}};
        QCOMPARE(page.size(), 1);
        // The table takes the place of the bare "var SettingList;" in the template; the rest of
        // the page is untouched.
        QCOMPARE(page.at(0).json().value("Data").toString(),
                 "<p>page</p><script>var SettingList = " + indented(filtered) + ";</script>");
        QCOMPARE(page.at(0).json().value("Cmd").toString(), QStringLiteral("SettingPage"));
        // A template that is missing still answers, with an empty page.
        const QList<TestVantorServer::Frame> audio =
            exchange(R"({"Sequence":4,"Cmd":"AudioPage","CmdType":"Get","Data":"A1"})");
        QCOMPARE(audio.at(0).json().value("Data").toString(), QString());
        // The audio page is answered under the name "SettingPage" too, so the server can tell the
        // pages apart only by the Sequence.
        QCOMPARE(audio.at(0).json().value("Cmd").toString(), QStringLiteral("SettingPage"));

        executor->received.clear();
        const QList<TestVantorServer::Frame> set =
            exchange(R"({"Sequence":5,"Cmd":"OptionList","CmdType":"Set","Data":{"UvcId":"A1","Zoom":"5","Alpha":"2","Solo":"7","Gone":"1"}})");
        // The commands follow the request's members in sorted order: Alpha, Solo, Zoom. Zoom gives
        // one command for each of its three table entries, with the type in capitals. Solo, found
        // only in SystemList.json, goes with an empty type and selector 0. Gone is in no table and
        // gives no command.
        QCOMPARE(executorCommands(),
                 (QStringList{commandText(ZirAgent::CMD_SET_USB_COMMAND, "A1,UVC,3,2"),
                              commandText(ZirAgent::CMD_SET_USB_COMMAND, "A1,,0,7"),
                              commandText(ZirAgent::CMD_SET_USB_COMMAND, "A1,UVC,10,5"),
                              commandText(ZirAgent::CMD_SET_USB_COMMAND, "A1,XU,11,5"),
                              commandText(ZirAgent::CMD_SET_USB_COMMAND, "A1,UVCX1,12,5")}));
        // The names cross over: "OptionList" is answered as "Option", and the custom "Option"
        // further down as "OptionList". Gone is repeated and the result is "Ok" although nothing
        // was sent for it.
        QCOMPARE(set.at(0).json().value("Cmd").toString(), QStringLiteral("Option"));
        QCOMPARE(set.at(0).json().value("Data").toObject(),
                 (QJsonObject{{"UvcId", "A1"}, {"Zoom", "5"}, {"Alpha", "2"}, {"Solo", "7"}, {"Gone", "1"},
                              {"Result", "Ok"}}));

        executor->received.clear();
        const QList<TestVantorServer::Frame> custom =
            exchange(R"({"Sequence":6,"Cmd":"Option","CmdType":"Set","Data":{"UvcId":"A1","Method":"Custom","Alpha":3}})");
        // A number is no value: the command goes with an empty one.
        QCOMPARE(executorCommands(), QStringList{commandText(ZirAgent::CMD_SET_USB_COMMAND, "A1,UVC,3,")});
        QCOMPARE(custom.at(0).json().value("Cmd").toString(), QStringLiteral("OptionList"));
        // The member is there and null; a missing one would read as Undefined and fail the
        // comparison.
        QCOMPARE(custom.at(0).json().value("Data").toObject().value("Option"), QJsonValue(QJsonValue::Null));

        executor->received.clear();
        const QList<TestVantorServer::Frame> read =
            exchange(R"({"Sequence":7,"Cmd":"Option","CmdType":"Get","Data":{"UvcId":"A1","Option":"Zoom"}})");
        // Reading uses only the first of Zoom's three entries, the UVC one, where setting used all
        // of them.
        QCOMPARE(executorCommands(), QStringList{commandText(ZirAgent::CMD_GET_USB_COMMAND, "A1,UVC,10")});
        QCOMPARE(read.at(0).json().value("Data").toObject(),
                 (QJsonObject{{"UvcId", "A1"}, {"Zoom", "42"}, {"Result", "Ok"}}));

        // Takes away the tables and the camera, so later cases again find a bridge without either.
        bridge->setSettingTableFolder(QString());
        bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, QString());
    }

    // Frames come from a thread of their own, as the bridge's relay delivers
    // them; the link decides and copies there and sends on its own thread.
    void videoGoesOutFiveFramesASecond_data()
    {
        QTest::addColumn<bool>("pageWatchesToo");
        QTest::addColumn<QList<int>>("sent"); // the frames that reach the server
        // The server asks for 5 frames a second. Alone it sets the rate itself and all 13 frames
        // pass. With a page watching at 30, one frame in 30 / 5 = 6 is passed on: 0, 6 and 12.
        QTest::newRow("server only, rate 5") << false << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        QTest::newRow("page too, rate 30") << true << QList<int>{0, 6, 12};
    }
    void videoGoesOutFiveFramesASecond()
    {
        QFETCH(bool, pageWatchesToo);
        QFETCH(QList<int>, sent);
        const QString camera = "A1,RL46,S23,RL,1.0.23.4,READY,1,1,0,0,1,1,0,10.0.0.5,00:11:22:33:44:55";
        executor->answer(ZirAgent::CMD_GET_ZIR_INFO, camera);
        executor->answer(ZirAgent::CMD_RUN_VIDEO_START, QStringLiteral("OK"));
        bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, camera);
        // A direct connection runs the slot on the thread that delivers the frame. The frame only
        // points to the sender's buffer, so the link has to copy it before the call returns; a
        // queued call would come too late.
        connect(bridge, &ZirAgent::receiveVideoToVnt, link.get(), &WebSocketClient::onReceiveVideo,
                Qt::DirectConnection);
        connect(bridge, &ZirAgent::videoErrorToVnt, link.get(), &WebSocketClient::onVideoError);
        // The page starts first and so fixes the rate at 30; the server's request then joins a
        // running video.
        if (pageWatchesToo)
            QCOMPARE(bridge->RunVideoStart("A1", false, 30, 640, 360, false, true), 0);
        connectLink();
        QVERIFY(server->waitTextFrames(1));
        // The commands of the page's own start must not be taken for those of the server's
        // request.
        executor->received.clear();
        server->sendJson(QJsonObject{{"Sequence", 9}, {"Cmd", "StartVideoTwoStream"}, {"Data", "A1"}});
        // Parameters beginning with "A1,1," belong to the second stream, the last to be started.
        // Frames sent before this point could arrive before the link expects them.
        QTRY_COMPARE(executor->received.count() >= 2 && executor->received.last().first == ZirAgent::CMD_RUN_VIDEO_START
                         && executor->received.last().second.startsWith("A1,1,"),
                     true);
        QCOMPARE(bridge->videoState().fps, pageWatchesToo ? 30 : 5);

        // Frames 0..11 of the first stream, then one of the second.
        QThread *relay = QThread::create([this]() {
            for (int i = 0; i <= 12; ++i) {
                QByteArray bytes = "frame-" + QByteArray::number(i);
                ipc_frame f;
                f.size = bytes.size();
                f.chid = i == 12 ? 1 : 0;
                f.zirSN = "A1";
                // The bytes live only until the end of this turn of the loop, as with the real
                // relay, so a link that kept the pointer would send wrong data.
                f.data = reinterpret_cast<unsigned char *>(bytes.data());
                bridge->receiveStreamFromManager(f);
            }
        });
        relay->start();
        // Waits with the event loop running, because the link sends on this thread; wait() alone
        // would block it. The wait() that follows returns at once and makes the deletion legal.
        QVERIFY(QTest::qWaitFor([&]() { return relay->isFinished(); }, 20000));
        relay->wait();
        delete relay;
        QTRY_COMPARE(server->binaryFrames().size(), sent.size());
        QList<QByteArray> expected;
        // Frames of the second stream get "Stream2" in front of their bytes, the only way the
        // server can tell the streams apart: the last one arrives as "Stream2frame-12".
        for (int i : sent)
            expected << (i == 12 ? QByteArray("Stream2") : QByteArray()) + "frame-" + QByteArray::number(i);
        QList<QByteArray> got;
        for (const TestVantorServer::Frame &f : server->binaryFrames())
            got << f.bytes;
        QCOMPARE(got, expected);
        // "Ok" goes out once, before the first frame, under the request's Sequence.
        int firstBinary = -1, okAt = -1, oks = 0;
        // One pass over text and binary frames together, as only the common list shows which came
        // first. The request was "StartVideoTwoStream", but the answer is named "StartVideo".
        for (int i = 0; i < server->frames.size(); ++i) {
            const TestVantorServer::Frame &f = server->frames.at(i);
            if (f.binary && firstBinary < 0)
                firstBinary = i;
            if (!f.binary && f.json().value("Cmd") == QLatin1String("StartVideo")) {
                QCOMPARE(f.json().value("Data").toString(), QStringLiteral("Ok"));
                QCOMPARE(f.json().value("Sequence").toInt(), 9);
                okAt = i;
                ++oks;
            }
        }
        QCOMPARE(oks, 1);
        QVERIFY(okAt >= 0 && okAt < firstBinary);

        // A frame of another camera ends the server's video with a notice.
        QThread *other = QThread::create([this]() {
            QByteArray bytes("x");
            ipc_frame f;
            f.size = 1;
            f.zirSN = "B2";
            f.data = reinterpret_cast<unsigned char *>(bytes.data());
            bridge->setCurrentUvcId("B2");
            bridge->receiveStreamFromManager(f);
        });
        other->start();
        QVERIFY(QTest::qWaitFor([&]() { return other->isFinished(); }, 20000));
        other->wait();
        delete other;
        // Nobody asked for this message; the link sends it by itself, as an "Ack", when the bridge
        // reports that the server's video is over.
        QTRY_COMPARE(server->commands().last(), QStringLiteral("StopVideo"));
        QCOMPARE(server->textFrames().last().json().value("CmdType").toString(), QStringLiteral("Ack"));
        QVERIFY(!bridge->videoState().openedByVnt);

        // Both streams are stopped, and the current camera and the list are emptied, because the
        // bridge would carry them into the next case.
        bridge->RunVideoStop("A1", 1, true, false);
        bridge->RunVideoStop("A1", 0, false, false);
        bridge->setCurrentUvcId(QString());
        bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, QString());
        // Cuts every connection from the bridge to this link, the direct one included, so that no
        // further frame can reach it.
        disconnect(bridge, nullptr, link.get(), nullptr);
    }

    // A server-driven update: no answer to the request; the result goes out
    // later under its Sequence, one wait at a time, "Fail" when no progress
    // comes within ten minutes.
    void firmwareResultIsPushedUnderTheRequestsSequence()
    {
        bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO,
                                      "A1,RL46,S23,RL,1.0.23.4,READY,1,1,0,0,1,1,0,10.0.0.5,00:11:22:33:44:55");
        executor->answer(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION, QStringLiteral("20,40,40"));
        connectLink();
        QVERIFY(server->waitTextFrames(1));
        // The request goes through although no answer comes. With the method "Auto" the given
        // version is not passed on: the command's second parameter stays empty.
        QVERIFY(exchange(R"({"Sequence":12,"Cmd":"FwVer","Data":{"UvcId":"A1","Method":"Auto","Version":"1.2"}})")
                    .isEmpty());
        QVERIFY(executorCommands().contains(commandText(ZirAgent::CMD_RUN_ZIR_UPDATE, "A1,")));
        // Collected afresh at each call, so it can be polled while the result is still on its way.
        const auto fwPushes = [this]() {
            QList<QJsonObject> out;
            for (const TestVantorServer::Frame &f : server->textFrames())
                if (f.json().value("Cmd") == QLatin1String("FwVer"))
                    out << f.json();
            return out;
        };
        // Starts the wait for the update's result. The call alone pushes nothing; the report that
        // follows ends the wait, and "LATEST" goes out as "Latest".
        link->onUpdateZirFwFinished();
        link->onUpdateZirFwFinished(); // waits already: no second push
        bridge->receiveCmdFromManager(ZirAgent::CMD_REPT_ZIR_UPDATE, QStringLiteral("LATEST"));
        QTRY_COMPARE(fwPushes().size(), 1);
        QCOMPARE(fwPushes().at(0).value("Sequence").toInt(), 12);
        QCOMPARE(fwPushes().at(0).value("Data").toObject(),
                 (QJsonObject{{"UvcId", "A1"}, {"Version", ""}, {"Interval", 600}, {"Result", "Latest"}}));

        QVERIFY(exchange(R"({"Sequence":13,"Cmd":"FwVer","Data":{"UvcId":"A1","Method":"Auto"}})").isEmpty());
        link->onUpdateZirFwFinished();
        // One second more than ten minutes, so the limit is passed without waiting for it. No
        // report was sent this time.
        clock.advance(601 * 1000);
        QTRY_COMPARE(fwPushes().size(), 2);
        // This would show 12 if the doubled call above had pushed its result twice.
        QCOMPARE(fwPushes().at(1).value("Sequence").toInt(), 13);
        QCOMPARE(fwPushes().at(1).value("Data").toObject().value("Result").toString(), QStringLiteral("Fail"));

        // Ends the state of a server-driven update in the bridge, which otherwise lasts beyond the
        // case and changes what is let through while busy.
        bridge->setServerFwUpdate(false);
        bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, QString());
    }

    // The camera's entry in UvcList and UvcObj after each end of an update:
    // the server reads the result from them.
    void cameraEntryAfterEachFirmwareResult_data()
    {
        // The two answers differ on purpose of the protocol: UvcList goes back to "Ready" and 100
        // after every end, good or bad, while UvcObj keeps the outcome, with a progress of 0 or a
        // negative number for the failures.
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QString>("listStatus");
        QTest::addColumn<int>("listProgress");
        QTest::addColumn<QString>("objStatus");
        QTest::addColumn<int>("objProgress");
        QTest::newRow("idle") << QStringList() << "Ready" << 100 << "Ready" << 100;
        // 50 % of the flashing phase, weighted 40 %.
        QTest::newRow("flashing") << QStringList{"UPDATING,50"} << "Updating" << 20 << "Updating" << 20;
        QTest::newRow("success") << QStringList{"UPDATING,50", "SUCCESS"} << "Ready" << 100 << "Ready" << 100;
        QTest::newRow("latest") << QStringList{"LATEST"} << "Ready" << 100 << "Latest" << 100;
        QTest::newRow("failed") << QStringList{"UPDATING,50", "FAILED"} << "Ready" << 100 << "Fail" << 0;
        QTest::newRow("wrong firmware") << QStringList{"UPDATING,50", "WRONG_FW"} << "Ready" << 100 << "Error.1" << 0;
        QTest::newRow("cannot downgrade") << QStringList{"UPDATING,50", "CANT_DOWNGRADE"} << "Ready" << 100 << "Fail"
                                          << 0;
        QTest::newRow("download failed") << QStringList{"DOWNLOADING,30", "DOWNLOAD_FAILED"} << "Ready" << 100
                                         << "Updating" << -5;
        QTest::newRow("write failed") << QStringList{"UPDATING,50", "WRITE_FAILED"} << "Ready" << 100 << "Updating"
                                      << -6;
    }
    void cameraEntryAfterEachFirmwareResult()
    {
        QFETCH(QStringList, reports);
        QFETCH(QString, listStatus);
        QFETCH(int, listProgress);
        QFETCH(QString, objStatus);
        QFETCH(int, objProgress);
        bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO,
                                      "A1,RL46,S23,RL,1.0.23.4,READY,1,1,0,0,1,1,0,10.0.0.5,00:11:22:33:44:55");
        // Runs however the case ends, also when one of the many checks returns early, so a
        // half-finished update never stays in the bridge.
        const auto forget = qScopeGuard([this] {
            bridge->setServerFwUpdate(false);
            bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, QString());
        });
        // The hub's answer: the camera id, then the download, upload and flashing weights.
        executor->answer(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION, QStringLiteral("A1,20,40,40"));
        // The reports only make sense for a running update, so it is started first; the "idle" row
        // has no reports and starts none.
        if (!reports.isEmpty())
            QVERIFY(bridge->runZirFwUpdate(QStringLiteral("A1"), QString(), 1));
        for (const QString &report : reports)
            bridge->receiveCmdFromManager(ZirAgent::CMD_REPT_ZIR_UPDATE, report);
        // Connected after the reports: the entries must come from what the bridge remembers, not
        // from signals the link happened to hear.
        connectLink();

        const QList<TestVantorServer::Frame> list = exchange(R"({"Sequence":31,"Cmd":"UvcList","CmdType":"Get"})");
        QCOMPARE(list.size(), 1);
        const QJsonArray entries = list.at(0).json().value("Data").toObject().value("List").toArray();
        QCOMPARE(entries.size(), 1);
        const QJsonObject entry = entries.at(0).toObject();
        QCOMPARE(entry.value("FwStat").toString(), listStatus);
        QCOMPARE(entry.value("Status").toString(), listStatus);
        QCOMPARE(entry.value("Progress").toInt(), listProgress);

        const QList<TestVantorServer::Frame> obj = exchange(R"({"Sequence":32,"Cmd":"UvcObj","Data":"A1"})");
        QCOMPARE(obj.size(), 1);
        const QJsonObject data = obj.at(0).json().value("Data").toObject();
        QCOMPARE(data.value("UvcId").toString(), QStringLiteral("A1"));
        QCOMPARE(data.value("FwStat").toString(), objStatus);
        QCOMPARE(data.value("Status").toString(), objStatus);
        QCOMPARE(data.value("Progress").toInt(), objProgress);
    }

    // While the application is busy with an update the server started, the
    // bridge lets the server's commands pass; an Import is still refused.
    void importWhileBusyWithTheServersUpdateAnswersFail()
    {
        connect(bridge, &ZirAgent::setSettingResult, link.get(), &WebSocketClient::onSetSettingResult);
        connectLink();
        // Both states are needed for the case: busy alone would be refused by the bridge in the
        // ordinary way, as busyChangesAnswerFailAtOnce() shows.
        bridge->setServerFwUpdate(true);
        bridge->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("BUSY"));
        const auto ready = qScopeGuard([this] {
            bridge->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
            bridge->setServerFwUpdate(false);
        });
        QVERIFY(bridge->isBusy() && bridge->isServerFwUpdate());
        const QList<TestVantorServer::Frame> sent = exchange(
            R"({"Cmd":"SettingPage","CmdType":"Set","Data":{"Type":"Import","UvcId":"A1","Modify":["Zoom"],"Zoom":"1"}})");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).json().value("Cmd").toString(), QStringLiteral("OptionList"));
        QCOMPARE(sent.at(0).json().value("Data").toObject().value("Result").toString(), QStringLiteral("Fail"));
        // A refusal is only complete if the import also did not reach the executor.
        QCOMPARE(executorCommands(), QStringList());
    }

    // The BreakUp's close is for the link that was asked: one opened again
    // before the close was due stays open.
    void breakUpSparesALinkOpenedAfterIt()
    {
        connectLink();
        server->sendJson(QJsonObject{{"Sequence", 22}, {"Cmd", "BreakUp"}, {"CmdType", "Set"}});
        QVERIFY(server->waitTextFrames(2));
        // Closes the link before the delayed close of the BreakUp is due, and the new connection
        // is opened at once, so that the old delay would run out while it is up.
        link->disconnectServer();
        QTRY_COMPARE_WITH_TIMEOUT(server->disconnections, 1, 15000);
        QTRY_VERIFY(link->state() == QAbstractSocket::UnconnectedState);
        connectLink();
        // Well past the close the BreakUp had due.
        QTest::qWait(2500);
        // Still the one disconnection made by the case itself; a close that hit the new link would
        // make it 2.
        QCOMPARE(server->disconnections, 1);
        QVERIFY(server->hasPeer());
        QCOMPARE(link->state(), QAbstractSocket::ConnectedState);
    }

    // Nothing the server sends before it answered the Login is obeyed:
    // no answer, no command to the cameras. The answer "OK" opens the link;
    // any other closes it.
    void nothingIsObeyedBeforeTheLoginAnswer()
    {
        LogCapture log;
        // Keeps the test server from answering the Login by itself, so the case decides when the
        // answer comes.
        server->answerLogin = false;
        connectLink();
        // Six frames of different kinds: queries, a setting change, a speaker query that would
        // reach the executor, and a raw pairing text that is no JSON and takes another way through
        // the link.
        for (const char *early :
             {R"({"Sequence":41,"Cmd":"UvcList","CmdType":"Get"})",
              R"({"Sequence":42,"Cmd":"SettingPage","CmdType":"Set","Data":{"Type":"Single","UvcId":"A1","Modify":["slider_Zoom"],"slider_Zoom":"5"}})",
              R"({"Sequence":43,"Cmd":"SwVer","CmdType":"Get"})",
              R"({"Sequence":44,"Cmd":"Option","CmdType":"Get","Data":{"Option":"GetSpeakerSourceOption"}})",
              R"({"Sequence":45,"Cmd":"Language","Data":"EN"})", "OrbiconConnectToVNTByPair!1234"})
            server->sendText(QString::fromLatin1(early));
        // The link reads on this thread, so the early frames are handled only when exchange() runs
        // the event loop; the spy is in place by then.
        QSignalSpy invitations(link.get(), &WebSocketClient::connectWebSocket);
        server->sendText(TestVantorServer::loginAnswer());
        // Sent after the Login's answer and therefore obeyed. Its answer being the only one shows
        // that the early frames were dropped and not kept for later.
        const QList<TestVantorServer::Frame> sent = exchange(R"({"Sequence":46,"Cmd":"SwVer","CmdType":"Get"})");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json().value("Sequence").toInt(), 46);
        // Looks through all text frames, since an answer to an early request could also have come
        // outside the exchange.
        for (const TestVantorServer::Frame &f : server->textFrames())
            QVERIFY2(f.json().value("Sequence").toInt() < 41 || f.json().value("Sequence").toInt() > 45, qPrintable(f.text));
        QCOMPARE(executorCommands(), QStringList());
        QCOMPARE(invitations.count(), 0);
        QVERIFY(link->isLoggedIn());
        QCOMPARE(LogCapture::count("[agent]frame before the server's Login answer, not obeyed"), 6);
    }

    void aRefusedLoginClosesTheLink()
    {
        LogCapture log;
        server->answerLogin = false;
        connectLink();
        QSignalSpy down(link.get(), &WebSocketClient::webSocketDisconnected);
        // Any text but "OK" is a refusal; the link logs it and closes without ever counting as
        // logged in.
        server->sendText(TestVantorServer::loginAnswer("AccessCodeError"));
        QTRY_VERIFY(down.count() >= 1);
        QVERIFY(!link->isLoggedIn());
        QVERIFY(LogCapture::contains("[agent]the server refused the Login: AccessCodeError"));
        QTRY_COMPARE(link->state(), QAbstractSocket::UnconnectedState);
    }

    // A file the paired server names is fetched from its own address; a
    // server no longer paired gets none flashed.
    void firmwareComesFromThePairedServerOnly()
    {
        bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO,
                                      "A1,RL46,S23,RL,1.0.23.4,READY,1,1,0,0,1,1,0,10.0.0.5,00:11:22:33:44:55");
        executor->answer(ZirAgent::CMD_GET_ZIR_UPDATE_PROPORTION, QStringLiteral("20,40,40"));
        // Another link connected last: the address is still this link's server.
        bridge->setVntAddress(QStringLiteral("10.0.0.9:80"));
        connectLink();
        // Set again after connecting, so that the bridge holds the other server's address at the
        // moment the request arrives.
        bridge->setVntAddress(QStringLiteral("10.0.0.9:80"));
        QVERIFY(exchange(R"({"Sequence":51,"Cmd":"FwVer","Data":{"UvcId":"A1","Method":"Manual","Version":"fw/RL46_1.2.bin"}})")
                    .isEmpty());
        QCOMPARE(executorCommands().filter(ZirAgent::commandName(ZirAgent::CMD_RUN_ZIR_UPDATE)),
                 QStringList{commandText(ZirAgent::CMD_RUN_ZIR_UPDATE,
                                         QString("A1,http://127.0.0.1:%1/fw/RL46_1.2.bin").arg(server->port()))});
        // Ends the first update, so that the refusal below can only come from the missing pairing.
        bridge->setServerFwUpdate(false);
        bridge->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
        executor->received.clear();

        ServerPairing::shared().unpair();
        const QList<TestVantorServer::Frame> sent =
            exchange(R"({"Sequence":52,"Cmd":"FwVer","Data":{"UvcId":"A1","Method":"Manual","Version":"fw/RL46_1.2.bin"}})");
        // The pairing was recorded once for the whole run, in initTestCase(), so it is restored
        // before any check can return.
        ServerPairing::shared().record(QStringLiteral("127.0.0.1"), QString(), 0);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json().value("Data").toObject().value("Result").toString(), QString("Fail"));
        QCOMPARE(executorCommands(), QStringList());
        bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, QString());
    }

    void noSecretReachesTheLogFile()
    {
        QDir().mkpath(logFolderPath());
        // Swaps in the application's own handler, which writes the log files, for the one of the
        // test framework.
        qInstallMessageHandler(messageHandler);
        link->setAccessCode("5813");
        // Mode 1 has the access code in its URL, the likeliest way for it to get into a log line
        // about the connection.
        connectLink(1);
        link->disconnectServer();
        QTRY_COMPARE(link->state(), QAbstractSocket::UnconnectedState);
        // The second connection brings the other secrets into play: the Login with the encoded
        // code and the PC id, then an unknown command with confidential members, then a pairing
        // text with a code.
        connectLink(2, "CheckConnectToVNT", false);
        QVERIFY(server->waitTextFrames(2));
        exchange(indented(QJsonObject{{"Cmd", "Nope"},
                                      {"Data", QJsonObject{{"VNTID", "vnt-secret-9"}, {"Password", "pw-77"}}}}));
        server->sendText("OrbiconConnectToVNTByPair!2468!x");
        QTRY_VERIFY(!server->hasPeer());
        // The text has to be in the files before they are read, and the handler is removed first
        // so that reading and checking add nothing to them.
        flushLog();
        qInstallMessageHandler(nullptr);
        QString all;
        for (const QString &name : QDir(logFolderPath()).entryList({"*.txt"}, QDir::Files)) {
            QFile file(logFolderPath() + "/" + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            all += QString::fromUtf8(file.readAll());
        }
        // Without these two checks an empty log would pass. They show that the connection and the
        // pairing text were logged, so the secrets are absent from lines that really exist.
        QVERIFY2(all.contains("WebSocket server:"), qPrintable(logFolderPath() + QDir(logFolderPath()).entryList().join(",") + all.left(2000)));
        QVERIFY(all.contains("OrbiconConnectToVNTByPair"));
        // The access code is looked for in plain and in Base64 form, because the Login sends it
        // encoded and a logged frame would show only that.
        for (const QString &secret : {QStringLiteral("5813"), QString::fromLatin1(QByteArray("5813").toBase64()),
                                      QStringLiteral("OTA2Nw=="), kPcId, QStringLiteral("2468"),
                                      QStringLiteral("vnt-secret-9"), QStringLiteral("pw-77")})
            QVERIFY2(!all.contains(secret), qPrintable(secret));
    }
};

// The class with Q_OBJECT is defined in a source file, so the generated .moc has to be included
// below it; without it the test does not link.
ORBICON_TEST_MAIN(TestServerLink)
#include "tst_serverlink.moc"
