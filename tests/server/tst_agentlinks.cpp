// The agent side's two server links as the agent root wires them: the local
// pairing file, the pairing records, invitations, the check timer with its
// paired-server check and keep-alive, and the web page's pairing request.
#include "TestMain.h"

#include "Agent.h"
#include "AgentBundle.h"
#include "AgentTestSupport.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "ServerPairing.h"
#include "StallMeter.h"
#include "TestVantorServer.h"
#include "WebSocketClient.h"
#include "ZirAgent.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A bundle beside the local pairing file.
struct Bundle : AgentBundle
{
    // Lies in the bundle's temporary folder and goes away with it. Nothing exists there until
    // writePairFile is called.
    QString pairFile() const { return dir.path() + "/VantorPair.ini"; }
    // Writes the file an agent reads when it is made, so it has to be called before makeAgent. The
    // local settings object stores the values on leaving the function.
    void writePairFile(const QString &code, const QString &ip, int port) const
    {
        QSettings file(pairFile(), QSettings::IniFormat);
        // A null code leaves the key out altogether, while the text "NULL" is written like any
        // other code. The two cases without a code rely on this difference.
        if (!code.isNull())
            file.setValue("Orbicon/VantorPair4Code", code);
        file.setValue("Orbicon/VantorPairIP", ip);
        file.setValue("Orbicon/VantorPairPort", port);
    }
};

// The address in the pairing record, or an empty string when the file or the key is missing. Empty
// therefore means that no server was recorded.
QString recordIp()
{
    return QSettings(Agent::systemPairRecordPath(), QSettings::IniFormat).value("VNTPAIR/ip").toString();
}

} // namespace

// Each case prepares files and records, makes an agent and then drives it through its slots, the
// bridge or the test server. The server collects the addresses and text frames of all its
// connections in order, so indexes into them count across the pairing link and the main link. The
// bridge is a single object for the whole process: what one case leaves in it is still there in
// the next. Agent, server and bundle are new for each case, and the agent goes first at the end.
class TestAgentLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<Bundle> bundle;
    std::unique_ptr<TestVantorServer> server;
    std::unique_ptr<Agent> agent;
    std::unique_ptr<FakeExecutor> executor;

    // Not part of init, because the agent acts on the pairing file and the stored records while it
    // is being made. A case has to write them first.
    void makeAgent()
    {
        agent = std::make_unique<Agent>(nullptr, QStringList{bundle->etc}, bundle->pairFile());
    }

private slots:
    // Done once for all cases, since the bridge that the executor answers for is the same object
    // throughout.
    void initTestCase()
    {
        // The first queries of the bridge get their answers at once.
        executor = std::make_unique<FakeExecutor>(ZirAgent::instance());
        executor->answer(ZirAgent::CMD_GET_APP_INFO, QStringLiteral("2.0.1"));
        executor->answer(ZirAgent::CMD_GET_VC_INSTALLED, QStringLiteral("1"));
    }

    void init()
    {
        // The pairing record lies outside the bundle, so it would carry a server over from the
        // case before.
        QFile::remove(Agent::systemPairRecordPath());
        // Each case starts with the test server paired on the page, and no other.
        QFile::remove(ServerPairing::defaultPath());
        // The shared object keeps its state in memory, so removing its file has no effect until it
        // is loaded again. The test server is recorded after that, or the reload would drop it.
        ServerPairing::shared().reload();
        ServerPairing::shared().record(QStringLiteral("127.0.0.1"), QStringLiteral("Vantor2"), 0);
        bundle = std::make_unique<Bundle>();
        server = std::make_unique<TestVantorServer>();
        QVERIFY(server->server.isListening());
    }
    // Runs after a failed case too, so the agent may not exist yet. It is shut down while its
    // server and its bundle folder are still there.
    void cleanup()
    {
        if (agent)
            agent->shutdown();
        agent.reset();
        server.reset();
        bundle.reset();
    }

    // Two forms of having no code: the literal text "NULL" in the file, and no key at all.
    void aPairingFileWithoutCodeSendsNothing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("NULL") << "NULL";
        QTest::newRow("missing") << QString();
    }
    void aPairingFileWithoutCodeSendsNothing()
    {
        QFETCH(QString, code);
        bundle->writePairFile(code, server->host(), server->port());
        makeAgent();
        // Checked straight after construction: a link that had begun to connect would already have
        // left this state.
        QCOMPARE(agent->pairingLink()->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(recordIp().isEmpty());
    }

    void aPairingFileSendsItsRequestAndRecordsTheServer()
    {
        bundle->writePairFile("8841", server->host(), server->port());
        makeAgent();
        QVERIFY(server->waitTextFrames(2));
        QCOMPARE(server->urls.at(0).path(), QStringLiteral("/AccidentSocket"));
        // Only the first two commands are compared, so later frames do not disturb the case. The
        // login has to come before the request.
        QCOMPARE(server->commands().mid(0, 2), (QStringList{"Login", "ConnectToVNT"}));
        const QJsonObject data = server->textFrames().at(1).json().value("Data").toObject();
        // The whole object is compared, so an additional field fails as well. The code from the
        // file arrives as the text of VNTID.
        QCOMPARE(data, (QJsonObject{{"Count", 0}, {"List", QJsonArray()}, {"VNTID", "8841"}}));
        QCOMPARE(recordIp(), server->host());
        QCOMPARE(QSettings(Agent::systemPairRecordPath(), QSettings::IniFormat).value("VNTPAIR/port").toInt(),
                 server->port());
        // The mask covers the rights of the group and of others; none of them may be set on the
        // record.
        QCOMPARE(int(QFile::permissions(Agent::systemPairRecordPath()) & 0x0077), 0);
    }

    void theCheckTimerStartsOnceAtTheFirstCameraList()
    {
        makeAgent();
        QVERIFY(!agent->checkTimer());
        // Called directly in place of the bridge's first camera list. Before it there is no timer
        // at all, not just a stopped one.
        agent->onFirstInfoCompleted();
        QTimer *timer = agent->checkTimer();
        QVERIFY(timer && timer->isActive());
        // Ten seconds a tick. The tick counts in the other cases follow from this: 6 ticks are a
        // minute, and 4320 are twelve hours.
        QCOMPARE(timer->interval(), 10000);
        // A second list must neither replace the timer nor add another, so the pointer is
        // compared.
        agent->onFirstInfoCompleted();
        QCOMPARE(agent->checkTimer(), timer);
    }

    void theTwelveHourTickSkipsThePairedServerCheckWhileUnconnected()
    {
        makeAgent();
        agent->onWriteVNTPairInfo(server->host(), server->port());
        // One short of 4320, so that the next tick is the twelve-hour one: 4320 * 10 s = 43200 s.
        agent->setTickCount(4319);
        agent->onCheckTimer();
        QCOMPARE(agent->tickCount(), 4320);
        // The twelve-hour tick itself leaves the pairing link alone; the check goes out with the
        // tick after it.
        QCOMPARE(agent->pairingLink()->state(), QAbstractSocket::UnconnectedState);
        agent->onCheckTimer();
        QVERIFY(server->waitTextFrames(2));
        QCOMPARE(server->urls.at(0).path(), QStringLiteral("/AccidentSocket"));
        QCOMPARE(server->commands().mid(0, 2), (QStringList{"Login", "CheckForConnectToVNT"}));
        // Here Data is a plain string, the installation identifier, and not an object as in the
        // pairing request.
        QCOMPARE(server->textFrames().at(1).json().value("Data").toString(), agent->installationId());
    }

    // Version 2 has no query, because its access code travels in the login frame. Version 1 puts a
    // code in the query, and it is the default one, not the 5555 of the invitation.
    void invitationsChooseTheUrlAndAccessCode_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::newRow("version 2") << 2 << "/App2Socket" << "";
        QTest::newRow("version 1 keeps the default code")
            << 1 << "/AgentSocket" << "LoginName=" + QHostInfo::localHostName() + "&AccessCode=9067";
    }
    void invitationsChooseTheUrlAndAccessCode()
    {
        QFETCH(int, version);
        QFETCH(QString, path);
        QFETCH(QString, query);
        makeAgent();
        // An address is stored beforehand, so that the clearing checked at the end has something
        // to clear.
        IniSettings().setValue(IniKeys::VntInfo::File, IniKeys::VntInfo::Server, IniKeys::VntInfo::IpAddress, "10.1.1.1");
        agent->onConnectWebSocketByInvite(server->host(), server->port(), "5555", version);
        QTRY_VERIFY(agent->isConnected());
        QCOMPARE(server->urls.size(), 1);
        QCOMPARE(server->urls.at(0).path(), path);
        QCOMPARE(server->urls.at(0).query(), query);
        if (version == 2) {
            QVERIFY(server->waitTextFrames(1));
            // The code is sent as Base64 of its digits: 5555 becomes NTU1NQ==.
            QCOMPARE(server->textFrames().at(0).json().value("Data").toObject().value("AccessCode").toString(),
                     QString::fromLatin1(QByteArray("5555").toBase64()));
        }
        // The server record is cleared.
        QCOMPARE(IniSettings().value(IniKeys::VntInfo::File, IniKeys::VntInfo::Server, IniKeys::VntInfo::IpAddress).toString(),
                 QString());
        // A cleared record has an empty address and the port -1, not 0.
        QCOMPARE(IniSettings().value(IniKeys::VntInfo::File, IniKeys::VntInfo::Server, IniKeys::VntInfo::Port).toInt(), -1);
    }

    void anInvitationWhileConnectedClosesTheOldLinkFirst()
    {
        makeAgent();
        agent->onConnectWebSocketByInvite(server->host(), server->port(), "5555", 2);
        QTRY_VERIFY(agent->isConnected());
        // A second server, so that the old link's end and the new link's start can be seen
        // separately.
        TestVantorServer second;
        LogCapture log;
        agent->onConnectWebSocketByInvite(second.host(), second.port(), "5555", 2);
        QVERIFY(log.contains("[agent]current websocket is connected, stop it first!"));
        // The first server must lose its peer exactly once. isConnected alone would not tell which
        // of the two servers the agent is connected to, so the second one's peer is checked as
        // well.
        QTRY_COMPARE(server->disconnections, 1);
        QTRY_VERIFY(second.hasPeer());
        QTRY_VERIFY(agent->isConnected());
    }

    void keepAliveEveryMinuteWhileConnected()
    {
        makeAgent();
        agent->onConnectWebSocketByInvite(server->host(), server->port(), "5555", 2);
        QTRY_VERIFY(agent->isConnected());
        QVERIFY(server->waitTextFrames(1));
        // The next two ticks are 5 and 6, and the sixth completes a minute.
        agent->setTickCount(4);
        agent->onCheckTimer();
        agent->onCheckTimer();
        QVERIFY(server->waitTextFrames(2));
        // The full list is compared: two ticks across the minute bring one keep-alive, not two.
        QCOMPARE(server->commands(), (QStringList{"Login", "KeepAlive"}));
        // Sends succeed: the check leaves the link alone.
        agent->onCheckKeepAlive();
        QCOMPARE(agent->mainLink()->state(), QAbstractSocket::ConnectedState);
        // The twelve-hour tick pushes the version and the camera list to a
        // connected server.
        agent->setTickCount(4319);
        agent->onCheckTimer();
        // Two more frames after the login and the keep-alive, so the version is at index 2 and the
        // camera list at index 3.
        QVERIFY(server->waitTextFrames(4));
        QCOMPARE(server->textFrames().at(2).json().value("Cmd").toString(), QStringLiteral("SwVer"));
        // Both are marked as answers although the server asked for nothing, and the version
        // carries the sequence number 0.
        QCOMPARE(server->textFrames().at(2).json().value("CmdType").toString(), QStringLiteral("Ack"));
        QCOMPARE(server->textFrames().at(2).json().value("Sequence").toInt(), 0);
        QCOMPARE(server->textFrames().at(2).json().value("Data").toObject().value("Os").toString(), QStringLiteral("Mac"));
        QCOMPARE(server->textFrames().at(3).json().value("Cmd").toString(), QStringLiteral("UvcList"));
        QCOMPARE(server->textFrames().at(3).json().value("CmdType").toString(), QStringLiteral("Ack"));
    }

    void aFailedKeepAliveDisconnectsAtTheCheck()
    {
        makeAgent();
        agent->onConnectWebSocketByInvite(server->host(), server->port(), "5555", 2);
        QTRY_VERIFY(agent->isConnected());
        WebSocketClient *link = agent->mainLink();
        link->sendKeepAlive();
        // The link counts as alive once a keep-alive could be sent; this is the state that has to
        // change below.
        QVERIFY(link->isAlive());
        // The server goes: the next keep-alive cannot be sent.
        server.reset();
        // Waits until the link has noticed the loss. Before that, a keep-alive could still be
        // written to the socket and count as sent.
        QTRY_COMPARE(link->state(), QAbstractSocket::UnconnectedState);
        link->sendKeepAlive();
        QVERIFY(!link->isAlive());
        agent->onCheckKeepAlive(); // unconnected: nothing to do
        QCOMPARE(link->state(), QAbstractSocket::UnconnectedState);

        // A new attempt to a server that takes the connection but never
        // answers its handshake: the link is not alive, the check drops it.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        link->connectServer(QStringLiteral("127.0.0.1"), silent.serverPort(), true);
        // The connection can show up on either side first, so one of the two is enough to go on.
        QTRY_VERIFY(silent.hasPendingConnections() || link->state() == QAbstractSocket::ConnectedState);
        QVERIFY(link->state() != QAbstractSocket::UnconnectedState);
        QVERIFY(!link->isAlive());
        // Set up after the first loss, so it counts only the disconnection that the check causes.
        QSignalSpy dropped(link, &WebSocketClient::webSocketDisconnected);
        agent->onCheckKeepAlive();
        // Compared without waiting: the signal has to come during the check itself.
        QVERIFY(dropped.count() >= 1);
        QTRY_COMPARE(link->state(), QAbstractSocket::UnconnectedState);
    }

    void thePagesPairingRequestIsAnsweredByThePairingLink()
    {
        makeAgent();
        ZirAgent *bridge = ZirAgent::instance();
        const QString request = indentedRequest();
        WorkerCall call;
        // The call waits for the server's answer, so it runs on a worker thread. This thread has
        // to keep its event loop turning meanwhile, which the waits below do.
        call.start(bridge, ZirAgent::CMD_CONNECT_VANTOR, request, 1, 30000);
        QTRY_VERIFY(server->hasPeer());
        QVERIFY(server->waitTextFrames(2));
        QCOMPARE(server->commands().mid(0, 2), (QStringList{"Login", "ConnectToVNT"}));
        QCOMPARE(server->textFrames().at(1).json().value("Data").toObject().value("VNTID").toString(),
                 QStringLiteral("4455"));
        // The server's text ends the waiting call and is passed on unchanged as its result.
        server->sendText("SendRequestCompleted");
        QVERIFY(call.finish());
        QCOMPARE(call.result, QStringLiteral("SendRequestCompleted"));
        // The pairing link is closed again once the answer is in, so the server loses its peer.
        QTRY_COMPARE(server->disconnections, 1);
    }

    void aUdpInvitationConnectsTheMainLinkAndTheScannerFollowsIt()
    {
        QUdpSocket answers;
        QVERIFY(answers.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
        // Finds a free port by binding to one of the system's choosing and reading its number. It
        // is closed before the agent is made, or the scanner could not have the port.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        Scanner::Ports ports;
        ports.listen = probe.localPort();
        probe.close();
        ports.answer = answers.localPort();
        // A broadcast address within the loopback network, so nothing sent there leaves the
        // machine.
        ports.broadcast = QHostAddress(QStringLiteral("127.255.255.255"));
        // Made here and not by makeAgent, which has no way to pass the ports.
        agent = std::make_unique<Agent>(nullptr, QStringList{bundle->etc}, bundle->pairFile(), ports);
        QVERIFY(agent->scanner());

        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // Sends one question to the scanner and splits its answer into fields. Without an answer
        // in ten seconds the list is empty, so the comparison fails and the case does not hang.
        const auto ask = [&](const QByteArray &text) {
            peer.writeDatagram(text, QHostAddress(QHostAddress::LocalHost), ports.listen);
            if (!QTest::qWaitFor([&] { return answers.hasPendingDatagrams(); }, 10000))
                return QStringList();
            return QString::fromLatin1(answers.receiveDatagram().data()).split(';');
        };
        // The fourth field is the access code in Base64, 7788 as Nzc4OA==, followed by the test
        // server's port. The agent's own identifier follows, naming the installation that is
        // invited.
        const QByteArray invite = "Vantor2ToOrbicon2;Invite.2;5;" + QByteArray("7788").toBase64() + ";"
                                  + QByteArray::number(server->port()) + ";" + agent->installationId().toLatin1()
                                  + ";x";
        // The bridge's first camera list opens the scanner for invitations,
        // of the server paired on the page.
        ZirAgent::instance()->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, QString());
        // The answer still says Free, because it is sent before the main link is connected. Its
        // closing semicolon yields the empty last field.
        QCOMPARE(ask(invite), (QStringList{"Orbicon2ToVantor2", "InviteAck.2", "5", "Free", ""}));
        QTRY_VERIFY(agent->isConnected());
        QCOMPARE(server->urls.last().path(), QStringLiteral("/App2Socket"));
        // A scan answer has the state at index 5, where the invitation's answer has it at index 3.
        // It must follow the main link, so it is asked for again after the server is gone.
        QCOMPARE(ask("ZoltPTZToOrbicon2;Scan.2;1;2").value(5), QStringLiteral("Paired"));
        server.reset();
        QTRY_VERIFY(!agent->isConnected());
        QCOMPARE(ask("ZoltPTZToOrbicon2;Scan.2;1;2").value(5), QStringLiteral("Free"));
    }

    // The web page's scan requests start and stop the camera scanner, whose
    // reports reach the bridge's list of network devices at once.
    void theCameraScanFollowsThePageAndFillsTheBridgesList()
    {
        makeAgent();
        ZirAgent *bridge = ZirAgent::instance();
        IfIpDeviceScanner *scanner = agent->cameraScanner();
        QVERIFY(scanner);
        QVERIFY(!scanner->isListenOnly());
        QVERIFY(!scanner->isScanning());
        bridge->startIpDeviceScan();
        QTRY_VERIFY(scanner->isScanning());

        // The test emits the scanner's signals itself, so the case needs no camera on the network.
        emit scanner->deviceClear();
        emit scanner->deviceFound(IpDeviceInfo{"OPT51", "OPT", "192.0.2.31"});
        emit scanner->deviceFound(IpDeviceInfo{"HALO80", "HALO", "192.0.2.32"});
        // Read without turning the event loop: both reports must have reached the bridge when the
        // emissions return.
        QCOMPARE(bridge->ipDeviceList().size(), 2);
        QCOMPARE(bridge->ipDeviceList().at(1).IpAddress, QStringLiteral("192.0.2.32"));
        emit scanner->deviceClear();
        QCOMPARE(bridge->ipDeviceList().size(), 0);

        bridge->stopIpDeviceScan();
        QTRY_VERIFY(!scanner->isScanning());
    }

    void aConnectByPairAnswerConnectsTheMainLink()
    {
        makeAgent();
        agent->onWriteVNTPairInfo(server->host(), server->port());
        // Brings two frames on the pairing link, the login and the check. The server's answer to
        // them is what starts the main link.
        agent->checkPairedServer();
        QVERIFY(server->waitTextFrames(2));
        // The part after the exclamation mark is the access code for the main link.
        server->sendText("OrbiconConnectToVNTByPair!7788");
        QTRY_VERIFY(agent->isConnected());
        QCOMPARE(server->urls.last().path(), QStringLiteral("/App2Socket"));
        // The server's list goes on across connections, so the main link's login is the third
        // frame.
        QTRY_COMPARE(server->textFrames().size(), 3);
        QCOMPARE(server->textFrames().at(2).json().value("Data").toObject().value("AccessCode").toString(),
                 QString::fromLatin1(QByteArray("7788").toBase64()));
    }

    // A server the page accepted (the record) is the paired one; unpaired
    // on the page, it is asked nothing and invites nothing.
    void aPairingRecordPairsTheServerUntilThePageRemovesIt()
    {
        makeAgent();
        // Undoes the pairing made in init, so that the check below shows the record alone pairing
        // the server.
        ServerPairing::shared().unpair();
        agent->onWriteVNTPairInfo(server->host(), server->port());
        QVERIFY(ServerPairing::shared().isPairedHost(server->host()));
        ServerPairing::shared().unpair();
        agent->checkPairedServer();
        agent->onConnectWebSocketByInvite(server->host(), server->port(), "7788", 2);
        // Time for a connection that must not come; the states alone could be read too early. The
        // server must not have seen a single request either.
        QTest::qWait(200);
        QCOMPARE(agent->pairingLink()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(agent->mainLink()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(server->urls.size(), 0);
    }

    // An installation whose record predates the page's pairing keeps its
    // server; once the page removed a pairing, the record pairs nothing.
    void aRecordFromBeforeThePagesPairingKeepsItsServer()
    {
        // The record is written by hand, since onWriteVNTPairInfo would pair the server as well.
        QSettings record(Agent::systemPairRecordPath(), QSettings::IniFormat);
        record.setValue("VNTPAIR/ip", server->host());
        record.setValue("VNTPAIR/port", server->port());
        // Puts the values into the file before the agent is made and reads them.
        record.sync();
        // Without its file the pairing store starts as if the page had never paired anything.
        QFile::remove(ServerPairing::defaultPath());
        ServerPairing::shared().reload();
        makeAgent();
        QVERIFY(ServerPairing::shared().isPairedHost(server->host()));
        agent->checkPairedServer();
        QVERIFY(server->waitTextFrames(2));

        agent->shutdown();
        agent.reset();
        // The record file stays where it is. The unpairing is the only step between the two
        // agents, so it has to be what keeps the second one from taking the server over again.
        ServerPairing::shared().unpair();
        makeAgent();
        QVERIFY(!ServerPairing::shared().isPairedHost(server->host()));
    }

private:
    // toJson indents by default, so the request reaches the bridge as text of several lines.
    QString indentedRequest() const
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"IP", server->host()},
                                                           {"Port", server->port()},
                                                           {"Count", 0},
                                                           {"List", QJsonArray()},
                                                           {"VNTID", "4455"}})
                                     .toJson());
    }

private slots:
    // The application, firmware and AI-package checks run when the agent is
    // made, when the page asks and on the twelve-hour tick; their results
    // land in the bridge.
    void theUpdateChecksFillTheBridge()
    {
        LoopbackHttpServer host;
        QVERIFY(host.listen());
        const auto setHost = [](const QString &url) {
            IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                   IniKeys::SettingInfo::DownloadHost, url);
        };
        // Set before the agent is made, because its first checks go out at that moment.
        setHost(host.url("/").toString());
        // The setting outlasts the case, so the guard empties it again even when a comparison
        // fails and returns early.
        const auto unset = qScopeGuard([&setHost] { setHost(QString()); });
        host.setFile("/Orbicon/check4Update/updatev2.cfg", "MacVersion \"9.0.0\"\nMacPkgPath \"http://h/app.zip\"\n");
        host.setFile("/USBZir/check4Update/TevoUpdate.cfg", "[W6D2]\nVersion=1.2\n");
        host.setFile("/Kespa/check4Update/ZirUpdate.cfg", "[N21X]\nVersion=3.3\n");
        host.setFile("/Orbicon/check4Update/UpdateAI.cfg",
                     "App_Version \"0\"\nAIPackage \"1.5\"\nAIPath \"http://h/ai.7z\"\nAINumber \"4\"\n");
        // The paths requested since the given index, in order. Each step notes the number of
        // requests beforehand and then looks only at its own.
        const auto paths = [&host](int from) {
            QStringList out;
            const QList<LoopbackHttpServer::Request> all = host.requests();
            for (int i = from; i < all.size(); ++i)
                out << QString::fromLatin1(all.at(i).path);
            return out;
        };
        makeAgent();
        // The AI package check ends on the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(paths(0), (QStringList{"/Orbicon/check4Update/updatev2.cfg", "/USBZir/check4Update/TevoUpdate.cfg",
                                        "/Kespa/check4Update/ZirUpdate.cfg", "/Orbicon/check4Update/UpdateAI.cfg"}), 20000);
        ZirAgent *bridge = ZirAgent::instance();
        QTRY_COMPARE_WITH_TIMEOUT(bridge->getLatestKscVersion(), QStringLiteral("1.5"), 20000);
        QCOMPARE(bridge->getLatestAppVersion(), QStringLiteral("9.0.0"));
        const QList<OtaFirmwareInfo> list = bridge->otaFirmwares();
        // Each of the two lists holds one section, and they are joined in the order they were
        // fetched.
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).UpdateSection, QStringLiteral("W6D2"));
        QCOMPARE(list.at(1).ProductTag, QStringLiteral("Kespa"));
        QCOMPARE(bridge->getLatestKscVersion(), QStringLiteral("1.5"));
        QCOMPARE(bridge->getKscPackagePath(), QStringLiteral("http://h/ai.7z"));

        int from = host.requests().size();
        bridge->emitCheckUpdate();
        // The page's check fetches the firmware lists first and the application last. At the start
        // and on the twelve-hour tick the application comes first.
        QTRY_COMPARE_WITH_TIMEOUT(paths(from), (QStringList{"/USBZir/check4Update/TevoUpdate.cfg", "/Kespa/check4Update/ZirUpdate.cfg",
                                           "/Orbicon/check4Update/updatev2.cfg"}), 20000);
        from = host.requests().size();
        bridge->emitCheckKSCUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(paths(from), QStringList{"/Orbicon/check4Update/UpdateAI.cfg"}, 20000);

        // A failed check keeps what the last one found.
        host.queueFault(LoopbackHttpServer::Fault::NotFound);
        from = host.requests().size();
        agent->setTickCount(4319);
        agent->onCheckTimer();
        QTRY_COMPARE_WITH_TIMEOUT(paths(from), (QStringList{"/Orbicon/check4Update/updatev2.cfg", "/USBZir/check4Update/TevoUpdate.cfg",
                                           "/Kespa/check4Update/ZirUpdate.cfg"}), 20000);
        QCOMPARE(bridge->getLatestAppVersion(), QStringLiteral("9.0.0"));
    }

    // The application and firmware-list checks wait for the host on the
    // event loop: the page's check and the twelve-hour tick come back at
    // once, their results land when the replies do, and a check asked for
    // while one runs follows it.
    void theUpdateChecksHoldNoThread()
    {
        LoopbackHttpServer host;
        QVERIFY(host.listen());
        const auto setHost = [](const QString &url) {
            IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                   IniKeys::SettingInfo::DownloadHost, url);
        };
        setHost(host.url("/").toString());
        const auto unset = qScopeGuard([&setHost] { setHost(QString()); });
        host.setFile("/Orbicon/check4Update/updatev2.cfg", "MacVersion \"9.0.0\"\nMacPkgPath \"http://h/app.zip\"\n");
        host.setFile("/USBZir/check4Update/TevoUpdate.cfg", "[W6D2]\nVersion=1.2\n");
        host.setFile("/Kespa/check4Update/ZirUpdate.cfg", "[N21X]\nVersion=3.3\n");
        host.setFile("/Orbicon/check4Update/UpdateAI.cfg",
                     "App_Version \"0\"\nAIPackage \"1.5\"\nAIPath \"http://h/ai.7z\"\nAINumber \"4\"\n");
        const auto paths = [&host](int from) {
            QStringList out;
            const QList<LoopbackHttpServer::Request> all = host.requests();
            for (int i = from; i < all.size(); ++i)
                out << QString::fromLatin1(all.at(i).path);
            return out;
        };
        ZirAgent *bridge = ZirAgent::instance();
        // The bridge may still hold 9.0.0 from an earlier case, which would let the comparison
        // below pass without any check.
        bridge->setLatestAppVersion(QString());
        makeAgent();
        QTRY_COMPARE_WITH_TIMEOUT(paths(0).size(), 4, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(bridge->getLatestKscVersion(), QStringLiteral("1.5"), 20000);
        QCOMPARE(bridge->getLatestAppVersion(), QStringLiteral("9.0.0"));

        // The page's check, twice while the first waits two seconds for its reply.
        host.setFile("/Orbicon/check4Update/updatev2.cfg", "MacVersion \"9.1.0\"\nMacPkgPath \"http://h/app91.zip\"\n");
        // The first list now has two sections, so with the one from the second list there are
        // three entries and Q7N0E is at index 1.
        host.setFile("/USBZir/check4Update/TevoUpdate.cfg", "[W6D2]\nVersion=1.4\n[Q7N0E]\nVersion=2.0\n");
        host.queueFault(LoopbackHttpServer::Fault::Hold);
        int from = host.requests().size();
        // The release comes from this thread's event loop. A check that blocked the thread would
        // keep its own reply from ever being released.
        QTimer::singleShot(2000, &host, [&host] { host.release(); });
        StallMeter meter;
        meter.start();
        QElapsedTimer took;
        took.start();
        emit bridge->checkUpdate();
        // Asked for while the first check is still held. It must not be dropped, and it must not
        // start alongside the first.
        emit bridge->checkUpdate();
        const qint64 returned = took.elapsed();
        QVERIFY2(returned < 1000, qPrintable(QString::number(returned)));
        const QStringList one{"/USBZir/check4Update/TevoUpdate.cfg", "/Kespa/check4Update/ZirUpdate.cfg",
                              "/Orbicon/check4Update/updatev2.cfg"};
        // The same three paths twice in a row: the second check begins after the first has ended,
        // and their requests do not mix.
        QTRY_COMPARE_WITH_TIMEOUT(paths(from), one + one, 30000);
        // A lower bound that shows the reply really was held; otherwise the quick return above
        // would prove nothing.
        QVERIFY2(took.elapsed() >= 1500, qPrintable(QString::number(took.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(bridge->getLatestAppVersion(), QStringLiteral("9.1.0"), 20000);
        const QList<OtaFirmwareInfo> list = bridge->otaFirmwares();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(1).UpdateSection, QStringLiteral("Q7N0E"));
        qInfo("the page's check came back after %lld ms; longest GUI-thread gap %lld ms", returned,
              meter.longestGapMs());
        // The quick return covers only the call itself. The meter covers the whole wait, so a
        // block later on, when the replies are handled, would show too.
        QVERIFY2(meter.longestGapMs() < 500, qPrintable(QString::number(meter.longestGapMs())));

        // The twelve-hour tick: the application first, then the lists.
        host.setFile("/Orbicon/check4Update/updatev2.cfg", "MacVersion \"9.2.0\"\nMacPkgPath \"http://h/app92.zip\"\n");
        host.queueFault(LoopbackHttpServer::Fault::Hold);
        from = host.requests().size();
        QTimer::singleShot(2000, &host, [&host] { host.release(); });
        took.restart();
        agent->setTickCount(4319);
        agent->onCheckTimer();
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        // Still the old version straight after the tick, since the reply is being held. The new
        // one arrives by way of the event loop.
        QCOMPARE(bridge->getLatestAppVersion(), QStringLiteral("9.1.0"));
        QTRY_COMPARE_WITH_TIMEOUT(bridge->getLatestAppVersion(), QStringLiteral("9.2.0"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(paths(from), (QStringList{"/Orbicon/check4Update/updatev2.cfg", "/USBZir/check4Update/TevoUpdate.cfg",
                                                            "/Kespa/check4Update/ZirUpdate.cfg"}), 20000);
    }

    // The keystone package check waits for the host's reply on the event
    // loop: the GUI thread comes back from the check at once, and a page's
    // thread that asked for it reads the check's own result when it returns.
    void theKeystoneCheckHoldsOnlyThePagesThread()
    {
        LoopbackHttpServer host;
        QVERIFY(host.listen());
        const auto setHost = [](const QString &url) {
            IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                   IniKeys::SettingInfo::DownloadHost, url);
        };
        setHost(host.url("/").toString());
        const auto unset = qScopeGuard([&setHost] { setHost(QString()); });
        host.setFile("/Orbicon/check4Update/UpdateAI.cfg",
                     "App_Version \"0\"\nAIPackage \"1.6\"\nAIPath \"http://h/ai16.7z\"\nAINumber \"2\"\n");
        makeAgent();
        ZirAgent *bridge = ZirAgent::instance();
        QTRY_COMPARE_WITH_TIMEOUT(bridge->getLatestKscVersion(), QStringLiteral("1.6"), 20000);

        // On the GUI thread: the reply comes two seconds later.
        bridge->setKscPackage("1.0", "http://h/ai10.7z", "0");
        // The held request is the package check's own, as nothing else is asked for at this point.
        host.queueFault(LoopbackHttpServer::Fault::Hold);
        int from = host.requests().size();
        QTimer::singleShot(2000, &host, [&host] { host.release(); });
        StallMeter meter;
        meter.start();
        QElapsedTimer took;
        took.start();
        emit bridge->checkKSCUpdate();
        const qint64 returned = took.elapsed();
        QVERIFY2(returned < 1000, qPrintable(QString::number(returned)));
        QTRY_COMPARE_WITH_TIMEOUT(bridge->getLatestKscVersion(), QStringLiteral("1.6"), 20000);
        QVERIFY2(took.elapsed() >= 1500, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(bridge->getKscPackagePath(), QStringLiteral("http://h/ai16.7z"));
        qInfo("the check came back after %lld ms; longest GUI-thread gap %lld ms", returned, meter.longestGapMs());
        QVERIFY2(meter.longestGapMs() < 500, qPrintable(QString::number(meter.longestGapMs())));
        // The one check made exactly one request, without a repeat while it waited.
        QCOMPARE(host.requests().size(), from + 1);

        // From a page's thread: it returns with the result of its check, and
        // a second check asked for meanwhile rides on the first.
        bridge->setKscPackage("1.0", "http://h/ai10.7z", "0");
        host.queueFault(LoopbackHttpServer::Fault::Hold);
        from = host.requests().size();
        QTimer::singleShot(1000, &host, [&host] { host.release(); });
        // Set by the page's thread and polled here, hence atomic. The plain string beside it is
        // read only after the join.
        std::atomic<bool> pageDone {false};
        QString pageSaw;
        std::thread page([&] {
            // On a thread other than the GUI thread this call returns only when the check has
            // ended, so the next line must already see its result.
            bridge->emitCheckKSCUpdate();
            pageSaw = bridge->getLatestKscVersion();
            pageDone = true;
        });
        // The first request has to be at the host, and held there, before the second check is
        // asked for. Otherwise the two would not overlap.
        QTRY_VERIFY_WITH_TIMEOUT(host.requests().size() == from + 1, 20000);
        emit bridge->checkKSCUpdate();
        // Waits with the event loop turning before the join. Joining at once would stop the loop
        // that the check needs to finish, and neither thread would go on.
        QTRY_VERIFY_WITH_TIMEOUT(pageDone.load(), 30000);
        page.join();
        QCOMPARE(pageSaw, QStringLiteral("1.6"));
        // Still one request in all: the second check shared the first one's reply and sent none of
        // its own.
        QCOMPARE(host.requests().size(), from + 1);
    }
};

ORBICON_TEST_MAIN(TestAgentLinks)
#include "tst_agentlinks.moc"
