// Discovery on the system's own ports and broadcast address, in a network
// namespace of the test's own (loopback up, 192.0.2.10/32 on it for the
// camera scanner's one socket, and later a default route over it): nothing
// leaves it. First the peers in this process, whose sends fail while no
// route exists; then the real Orbicon on the simulated world, found, listed
// and invited by a management server, and scanning for a network camera at
// the web page's request. Skipped with the reason where namespaces are
// refused.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "FakeIpCamera.h"
#include "IfIpDeviceScanner.h"
#include "LogCapture.h"
#include "NetNamespace.h"
#include "Scanner.h"
#include "ScriptedNetworkConfigurations.h"
#include "TestVantorServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkDatagram>
#include <QSettings>
#include <QUdpSocket>

#include <memory>

using namespace AppProcess;

namespace {

const QHostAddress kBroadcast(QHostAddress::Broadcast);
const QHostAddress kCameraAddress(QStringLiteral("127.0.0.20"));
constexpr quint16 kDiscoveryPort = 6009;
constexpr quint16 kAnswerPort = 9006;
constexpr quint16 kReplyPort = 6010;
constexpr quint16 kProbePort = 8000;
constexpr int kRetryMs = 1000;

QJsonObject jsonOf(const Reply &reply)
{
    return QJsonDocument::fromJson(reply.body).object();
}

} // namespace

class TestDiscoveryNetns : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChildHome> home;
    std::unique_ptr<QProcess, ProcessEnder> app;
    QString stateFile;

    // The real Orbicon, started once for the tests that talk to it.
    bool orbiconServes()
    {
        if (app)
            return app->state() == QProcess::Running;
        home = std::make_unique<ChildHome>();
        stateFile = home->path() + "/sim-state.json";
        home->extra.insert("ORBICON_SIM_STATE", stateFile);
        app = home->start({"-noweb"});
        const Serving serving = waitUntilServing(*app, *home);
        if (serving != Serving::Yes) {
            qWarning("%s", describe(serving, *app).constData());
            return false;
        }
        return true;
    }

    // Sends the request to the address until an answer whose verb is the
    // given one arrives on the answer port (the peer may not listen yet, or
    // not take it yet); its fields, with the datagram.
    static QStringList ask(QUdpSocket &peer, QUdpSocket &answers, const QByteArray &request, const QHostAddress &to,
                           const QString &verb, QNetworkDatagram *datagram = nullptr)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kServingMs) {
            peer.writeDatagram(request, to, kDiscoveryPort);
            QElapsedTimer round;
            round.start();
            while (round.elapsed() < kRetryMs) {
                if (!answers.hasPendingDatagrams() && !answers.waitForReadyRead(100))
                    continue;
                const QNetworkDatagram d = answers.receiveDatagram();
                const QStringList fields = QString::fromLatin1(d.data()).split(';');
                if (fields.value(1) == verb) {
                    if (datagram)
                        *datagram = d;
                    return fields;
                }
            }
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        if (!NetNamespace::skipReason().isEmpty())
            QSKIP(qPrintable(NetNamespace::skipReason()));
        QString error;
        QVERIFY2(NetNamespace::run({"ip", "addr", "add", "192.0.2.10/32", "dev", "lo"}, &error), qPrintable(error));
        // The namespace holds everything: the programs use the system's broadcast address.
        qunsetenv("ORBICON_DISCOVERY_BROADCAST");
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
    }

    void cleanupTestCase()
    {
        if (app)
            terminate(*app);
        app.reset();
        home.reset();
    }

    // Without a route the broadcasts cannot be sent: each failure is logged
    // and the sockets are made anew. An Ethernet change once the route is
    // there makes them anew again, and they work.
    void failedSendsAndEthernetChangesMakeTheSocketsAnew()
    {
        LogCapture logs;
        ScriptedNetworkConfigurations network;
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::AnyIPv4, kDiscoveryPort, QAbstractSocket::ShareAddress));
        FakeIpCamera camera(kProbePort, kReplyPort, kCameraAddress);
        QVERIFY(camera.isListening());
        camera.replies = {FakeIpCamera::reply("OPT51-X")};

        Scanner peer(Scanner::Ports(), true);
        QCOMPARE(LogCapture::matching("[agent]socket 0 write socket return -1 error ").size(), 1);
        QVERIFY(LogCapture::matching("[agent]socket 0 write socket return -1 error ").first().endsWith(" , rebind socket!"));
        QVERIFY(peer.socketAt(0));
        QCOMPARE(peer.socketAt(0)->state(), QAbstractSocket::BoundState);

        IfIpDeviceScanner::Seams seams;
        seams.ports = IfIpDeviceScanner::Ports();
        IfIpDeviceScanner scanner(false, seams);
        QCOMPARE(scanner.socketCount(), 1);
        QCOMPARE(LogCapture::matching("[agent]IfIpDeviceScanner::bind"),
                 QStringList{"[agent]IfIpDeviceScanner::bind IP address[0]:192.0.2.10"});
        scanner.startScan();
        QCOMPARE(LogCapture::count("[agent] IfIpDeviceScanner::socket 0 write socket return -1, rebind socket!"), 1);
        QCOMPARE(LogCapture::matching("[agent]IfIpDeviceScanner::bind").size(), 2);
        QCOMPARE(scanner.socketCount(), 1);

        QString error;
        QVERIFY2(NetNamespace::run({"ip", "route", "add", "default", "dev", "lo"}, &error), qPrintable(error));
        emit network.configurationChanged(ScriptedNetworkConfigurations::ethernet("eth0"));
        QVERIFY(LogCapture::contains("[agent]network device changed, name:eth0 type:Ethernet"));
        QCOMPARE(LogCapture::matching("[agent]IfIpDeviceScanner::bind").size(), 3);

        while (listener.hasPendingDatagrams())
            listener.receiveDatagram();
        peer.keepUdpAlive();
        QTRY_VERIFY(listener.hasPendingDatagrams());
        const QNetworkDatagram alive = listener.receiveDatagram();
        QCOMPARE(alive.data(), QByteArray("keep alive: 2"));
        QCOMPARE(alive.destinationAddress().toIPv4Address(), kBroadcast.toIPv4Address());

        scanner.startScan();
        QTRY_COMPARE(camera.probes.size(), 1);
        QCOMPARE(camera.probes.first().data(), IfIpDeviceScanner::probe().toLatin1());
        QTRY_COMPARE(scanner.foundDevices().size(), 1);
        QCOMPARE(scanner.foundDevices().first().IpAddress, kCameraAddress.toString());
    }

    // A management server scans by broadcast and is answered alone, with
    // nothing of the installation's identifier; the user pairs it on the
    // page, it lists the cameras and invites the installation (whose
    // identifier a server learns from the pairing link) to its WebSocket
    // server; a tilt command then tilts the camera.
    void aServerFindsListsAndInvitesOrbicon()
    {
        QVERIFY(NetNamespace::run({"ip", "route", "replace", "default", "dev", "lo"}));
        QVERIFY(orbiconServes());
        TestVantorServer server{QHostAddress(QHostAddress::AnyIPv4)};
        QVERIFY(server.server.isListening());
        QUdpSocket answers;
        QVERIFY(answers.bind(QHostAddress::AnyIPv4, kAnswerPort, QAbstractSocket::ShareAddress));
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress(QHostAddress::AnyIPv4), 0));

        QNetworkDatagram found;
        const QStringList scan = ask(peer, answers, "Vantor2ToOrbicon2;Scan.2;1;netns", kBroadcast, "ScanAck.2", &found);
        QCOMPARE(scan.size(), 10);
        QCOMPARE(scan.value(0), QString("Orbicon2ToVantor2"));
        QCOMPARE(scan.value(3), QString("netns"));
        QCOMPARE(scan.value(5), QString("Free"));
        QCOMPARE(scan.value(8), QString());
        QCOMPARE(scan.value(9), QString());
        QVERIFY(found.destinationAddress().toIPv4Address() != kBroadcast.toIPv4Address());
        const QHostAddress orbicon(found.senderAddress().toIPv4Address());
        const QHostAddress serverAddress(found.destinationAddress().toIPv4Address());
        const QString pcId = QSettings(home->documents() + "/Zolt/Zolt_Tevo/Orbicon.plist", QSettings::NativeFormat)
                                 .value("uuid")
                                 .toString();
        QCOMPARE(pcId.size(), 36);

        // Paired on the page: a code shown once, typed back.
        QVERIFY(jsonOf(get("/list?action=checksession&session=0123456789abcdef")).value("Result").toBool());
        const QJsonObject started =
            jsonOf(get("/setting?action=startserverpairing&ip=" + serverAddress.toString().toLatin1()));
        QVERIFY(started.value("Result").toBool());
        QVERIFY(jsonOf(get("/setting?action=confirmserverpairing&pairingcode="
                           + started.value("PairingCode").toString().toLatin1()))
                    .value("Result")
                    .toBool());

        // The camera list comes once the first camera list is in.
        QStringList list;
        const auto listed = [&] {
            list = ask(peer, answers, "Vantor2ToOrbicon2;UvcList.1;2", orbicon, "UvcListAck.1");
            return list.value(3) != "0";
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), kServingMs);
        QCOMPARE(list.value(3), QString("1"));
        const QString uvcId = list.value(4).mid(1, list.value(4).size() - 2);
        QVERIFY(!uvcId.isEmpty());

        const QByteArray invite = "Vantor2ToOrbicon2;Invite.2;5;" + QByteArray("netns-code").toBase64() + ";"
                                  + QByteArray::number(server.port()) + ";" + pcId.toLatin1() + ";x";
        QCOMPARE(ask(peer, answers, invite, orbicon, "InviteAck.2"),
                 (QStringList{"Orbicon2ToVantor2", "InviteAck.2", "5", "Free", ""}));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPeer(), kServingMs);
        QCOMPARE(server.urls.last().path(), QString("/App2Socket"));
        const auto pairedState = [&] { return ask(peer, answers, "ZoltPTZToOrbicon2;Scan.2;3;x", orbicon, "ScanAck.2").value(5); };
        QTRY_COMPARE_WITH_TIMEOUT(pairedState(), QString("Paired"), kServingMs);

        QTRY_VERIFY_WITH_TIMEOUT(!qIsNaN(tiltOf(stateFile)), kServingMs);
        const double start = tiltOf(stateFile);
        const int before = server.textFrames().size();
        server.sendJson(QJsonObject{{"Sequence", 31}, {"Cmd", "PtzMove"}, {"CmdType", "Set"},
                                    {"Data", QJsonObject{{"UvcId", uvcId}, {"TiltUp", 15000}}}});
        QString result;
        const auto answered = [&] {
            for (const TestVantorServer::Frame &f : server.textFrames().mid(before))
                if (f.json().value("Sequence").toInt() == 31) {
                    result = f.json().value("Data").toObject().value("Result").toString();
                    return true;
                }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(answered(), kServingMs);
        QCOMPARE(result, QString("Ok"));
        QTRY_VERIFY_WITH_TIMEOUT(tiltOf(stateFile) > start, kServingMs);
        server.sendJson(QJsonObject{{"Cmd", "PtzMove"}, {"Data", QJsonObject{{"UvcId", uvcId}, {"Stop", true}}}});
    }

    // The web page's scan finds a network camera that answers the probe.
    void thePagesScanListsANetworkCamera()
    {
        QVERIFY(NetNamespace::run({"ip", "route", "replace", "default", "dev", "lo"}));
        QVERIFY(orbiconServes());
        FakeIpCamera camera(kProbePort, kReplyPort, kCameraAddress);
        QVERIFY(camera.isListening());
        camera.replies = {FakeIpCamera::reply("OPT51-X"), FakeIpCamera::reply("RL46 Pro")};

        QVERIFY(jsonOf(get("/list?action=checksession&session=0123456789abcdef")).value("Result").toBool());
        QCOMPARE(jsonOf(get("/list?action=getipdevlist")).value("Count").toInt(), 0);
        QElapsedTimer since;
        since.start();
        QVERIFY(jsonOf(get("/list?action=startscanipdev")).value("Result").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!camera.probes.isEmpty(), kServingMs);
        QCOMPARE(camera.probes.first().data(), IfIpDeviceScanner::probe().toLatin1());
        QCOMPARE(camera.probes.first().destinationAddress().toIPv4Address(), kBroadcast.toIPv4Address());

        // Reported two seconds after the probe.
        QJsonObject listed;
        QTRY_VERIFY_WITH_TIMEOUT((listed = jsonOf(get("/list?action=getipdevlist"))).value("Count").toInt() > 0,
                                 kServingMs);
        qInfo("listed %lld ms after the scan request", qint64(since.elapsed()));
        QCOMPARE(listed.value("Count").toInt(), 1);
        const QJsonObject device = listed.value("List").toArray().first().toObject();
        QCOMPARE(device.value("DevType").toString(), QString("OPT51-X"));
        QCOMPARE(device.value("DevMode").toString(), QString("OPT"));
        QCOMPARE(device.value("IpAddress").toString(), kCameraAddress.toString());

        QVERIFY(jsonOf(get("/list?action=stopscanipdev")).value("Result").toBool());
        QCOMPARE(jsonOf(get("/list?action=getipdevlist")).value("Count").toInt(), 0);
    }
};

ORBICON_NETNS_TEST_MAIN(TestDiscoveryNetns)
#include "tst_discovery_netns.moc"
