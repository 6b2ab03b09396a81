// The UDP discovery and invitation peer over loopback: test ports, and
// broadcasts to 127.255.255.255, which Linux hands on lo to any-address
// sockets, so nothing leaves the machine.
#include "TestMain.h"

#include "LogCapture.h"
#include "MessageHandler.h"
#include "TestFiles.h"
#include "Scanner.h"
#include "ScriptedNetworkConfigurations.h"
#include "UdpTestPorts.h"
#include "ZirAgent.h"
#include "system/Paths.h"

#include <QDir>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSettings>
#include <QSignalSpy>
#include <QUdpSocket>

#include <memory>

namespace {

const QHostAddress kLoopbackBroadcast(QStringLiteral("127.255.255.255"));
const QString kPcId = QStringLiteral("3f2c9a1e-7b44-4d0e-9c1a-5e6f7a8b9c0d");

QString expectedVersion()
{
    return QSettings(Paths::resourcesDir() + "/Version.ini", QSettings::IniFormat)
        .value("VERSION/UI_TAG_STRING", "NULL")
        .toString();
}

QString expectedHardwareAddress()
{
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        if (!(i.flags() & QNetworkInterface::IsLoopBack) && !i.hardwareAddress().isEmpty())
            return i.hardwareAddress();
    return QString();
}

} // namespace

class TestScanner : public QObject
{
    Q_OBJECT

    std::unique_ptr<QUdpSocket> answerSocket; // stands on the answer port
    // Shares the listen port. Unicast goes to one of the sharing sockets
    // only, so while it stands the requests go out as broadcasts.
    std::unique_ptr<QUdpSocket> listener;
    std::unique_ptr<QUdpSocket> peer;     // the server or PTZ client
    std::unique_ptr<Scanner> scanner;
    // Made per test: the test runner puts its own handler in first.
    std::unique_ptr<LogCapture> logs;
    Scanner::Ports ports;

    // Waits for one datagram on the socket; false on a generous time-out.
    static bool receive(QUdpSocket *socket, QNetworkDatagram *out)
    {
        if (!socket->hasPendingDatagrams() && !QTest::qWaitFor([&] { return socket->hasPendingDatagrams(); }, 10000))
            return false;
        *out = socket->receiveDatagram();
        return true;
    }

    void request(const QByteArray &bytes)
    {
        const QHostAddress to = listener ? kLoopbackBroadcast : QHostAddress(QHostAddress::LocalHost);
        QVERIFY(peer->writeDatagram(bytes, to, ports.listen) == bytes.size());
    }

    // A Scan from the PTZ client always gets an answer to the sender: once
    // it arrives, everything sent before it has been handled.
    void flush()
    {
        request("ZoltPTZToOrbicon2;Scan.2;flush;x");
        QNetworkDatagram d;
        while (receive(answerSocket.get(), &d)) {
            if (QString::fromLatin1(d.data()).split(';').value(2) == "flush")
                return;
        }
        QFAIL("no answer to the flush scan");
    }

    void drainListener()
    {
        while (listener->hasPendingDatagrams())
            listener->receiveDatagram();
    }

    // A fresh scanner with the listener beside it from the start.
    void listenBeside()
    {
        scanner.reset();
        listener = std::make_unique<QUdpSocket>();
        QVERIFY(listener->bind(QHostAddress::AnyIPv4, ports.listen, QAbstractSocket::ShareAddress));
        scanner = std::make_unique<Scanner>(ports, false);
        scanner->setPcId(kPcId);
    }

private slots:
    void init()
    {
        logs = std::make_unique<LogCapture>();
        answerSocket = std::make_unique<QUdpSocket>();
        QVERIFY(answerSocket->bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::ShareAddress));
        ports.answer = answerSocket->localPort();
        ports.listen = UdpTestPorts::freePort();
        ports.broadcast = kLoopbackBroadcast;
        peer = std::make_unique<QUdpSocket>();
        QVERIFY(peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
        scanner = std::make_unique<Scanner>(ports, false);
        scanner->setPcId(kPcId);
    }

    void cleanup()
    {
        scanner.reset();
        peer.reset();
        listener.reset();
        answerSocket.reset();
        logs.reset();
        ZirAgent::instance()->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, QString());
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("paired");      // paired before the request
        QTest::addColumn<QString>("pairedTo"); // the server the main link is on
        QTest::addColumn<bool>("firstInfo");
        QTest::addColumn<QString>("cameras"); // camera-list answer of the bridge
        QTest::addColumn<QStringList>("expected"); // answer fields; empty: none
        QTest::addColumn<bool>("broadcast");
        QTest::addColumn<QVariantList>("signal"); // connectWebSocket arguments; empty: none

        const QByteArray invite = "Vantor2ToOrbicon2;Invite.2;5;" + QByteArray("s3cret-code").toBase64() + ";8080;"
                                  + kPcId.toLatin1() + ";x";
        const QStringList accepted{"Orbicon2ToVantor2", "InviteAck.2", "5", "Free", ""};
        const QVariantList invited{"127.0.0.1", 8080, "s3cret-code", 2};
        const QString pcIdField = QString::fromLatin1(kPcId.toUtf8().toBase64());

        QTest::newRow("scan from the server while free: one broadcast")
            << QByteArray("Vantor2ToOrbicon2;Scan.2;7;abc") << false << QString() << false << QString()
            << QStringList{"Orbicon2ToVantor2", "ScanAck.2", "7", "abc", QHostInfo::localHostName(), "Free",
                           expectedVersion(), expectedHardwareAddress(), pcIdField, ""}
            << true << QVariantList();
        QTest::newRow("scan from the PTZ client while paired: to the sender")
            << QByteArray("ZoltPTZToOrbicon2;Scan.2;7;abc") << true << "10.0.0.9" << false << QString()
            << QStringList{"Orbicon2ToZoltPTZ", "ScanAck.2", "7", "abc", QHostInfo::localHostName(), "Paired",
                           expectedVersion(), expectedHardwareAddress(), pcIdField, ""}
            << false << QVariantList();
        QTest::newRow("invite while free after the first camera list")
            << invite << false << QString() << true << QString() << accepted << false << invited;
        QTest::newRow("invite while free before the first camera list")
            << invite << false << QString() << false << QString() << QStringList() << false << QVariantList();
        QTest::newRow("invite while paired to the same server")
            << invite << true << "127.0.0.1" << false << QString() << accepted << false << invited;
        QTest::newRow("invite while paired to the same server, mapped address")
            << invite << true << "::ffff:127.0.0.1" << true << QString() << accepted << false << invited;
        QTest::newRow("invite while paired to another server: busy")
            << invite << true << "10.0.0.9" << true << QString()
            << QStringList{"Orbicon2ToVantor2", "InviteAck.2", "5", "Reject.1", "Busy"} << false << QVariantList();
        QTest::newRow("invite naming the identifier in other case")
            << QByteArray("Vantor2ToOrbicon2;Invite.2;5;YQ==;8080;") + kPcId.toUpper().toLatin1() + ";x" << false
            << QString() << true << QString() << QStringList() << false << QVariantList();
        QTest::newRow("invite under six fields")
            << QByteArray("Vantor2ToOrbicon2;Invite.2;5;YQ==;8080") << false << QString() << true << QString()
            << QStringList() << false << QVariantList();
        QTest::newRow("invite, port not a number, code with a zero byte")
            << "Vantor2ToOrbicon2;Invite.2;5;" + QByteArray("ab\0cd", 5).toBase64() + ";80x;" + kPcId.toLatin1()
            << false << QString() << true << QString() << accepted << false << QVariantList{"127.0.0.1", 0, "ab", 2};
        QTest::newRow("camera list with two cameras")
            << QByteArray("ZoltPTZToOrbicon2;UvcList.1;4") << false << QString() << false
            << "A1,T1,s,t,1.0,READY,1,1,0,0,1,0,0,,,B2,T2,s,t,2.0,READY,1,1,0,0,1,0,0,,"
            << QStringList{"Orbicon2ToZoltPTZ", "UvcListAck.1", "4", "2", "[A1,B2]", "[T1,T2]", "[1.0,2.0]", ""}
            << false << QVariantList();
        QTest::newRow("camera list with none")
            << QByteArray("Vantor2ToOrbicon2;UvcList.1;4") << false << QString() << false << QString()
            << QStringList{"Orbicon2ToVantor2", "UvcListAck.1", "4", "0", "[]", "[]", "[]", ""} << false
            << QVariantList();
        QTest::newRow("sender token alone") << QByteArray("Vantor2ToOrbicon2") << false << QString() << true
                                            << QString() << QStringList() << false << QVariantList();
        QTest::newRow("other sender token") << QByteArray("OtherToOrbicon2;Scan.2;7;abc") << false << QString()
                                            << true << QString() << QStringList() << false << QVariantList();
        QTest::newRow("unknown verb") << QByteArray("Vantor2ToOrbicon2;Hello.2;7") << false << QString() << true
                                      << QString() << QStringList() << false << QVariantList();
        QTest::newRow("scan without its echoed fields")
            << QByteArray("ZoltPTZToOrbicon2;Scan.2") << false << QString() << false << QString()
            << QStringList{"Orbicon2ToZoltPTZ", "ScanAck.2", "", "", QHostInfo::localHostName(), "Free",
                           expectedVersion(), expectedHardwareAddress(), pcIdField, ""}
            << false << QVariantList();
    }

    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, paired);
        QFETCH(QString, pairedTo);
        QFETCH(bool, firstInfo);
        QFETCH(QString, cameras);
        QFETCH(QStringList, expected);
        QFETCH(bool, broadcast);
        QFETCH(QVariantList, signal);

        if (!cameras.isEmpty())
            ZirAgent::instance()->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, cameras);
        if (paired)
            scanner->onWebSocketConnected(QHostAddress(pairedTo));
        if (firstInfo)
            scanner->onFirstInfoCompleted();
        QSignalSpy invitations(scanner.get(), &Scanner::connectWebSocket);

        this->request(request);
        if (!expected.isEmpty()) {
            QNetworkDatagram answer;
            QVERIFY(receive(answerSocket.get(), &answer));
            QCOMPARE(QString::fromLatin1(answer.data()).split(';'), expected);
            // A broadcast leaves with the broadcast address as destination,
            // an answer to the sender with the sender's address.
            QCOMPARE(answer.destinationAddress().toIPv4Address(),
                     (broadcast ? kLoopbackBroadcast : QHostAddress(QHostAddress::LocalHost)).toIPv4Address());
        }
        flush();
        QVERIFY(!answerSocket->hasPendingDatagrams());
        if (signal.isEmpty()) {
            QCOMPARE(invitations.count(), 0);
        } else {
            QCOMPARE(invitations.count(), 1);
            QCOMPARE(invitations.first(), signal);
        }
        const bool sameServer = LogCapture::contains("its IP address is as same as current connected VNT");
        QCOMPARE(sameServer, paired && !signal.isEmpty());

        // Secrets stay out of the log: the access code and the identifier
        // (the web-login key), plain or in Base64.
        const QStringList secrets{"s3cret-code", QString::fromLatin1(QByteArray("s3cret-code").toBase64()), kPcId,
                                  QString::fromLatin1(kPcId.toUtf8().toBase64())};
        for (const QString &s : secrets)
            QVERIFY2(!LogCapture::contains(s), qPrintable(s));
        QVERIFY(LogCapture::contains(QStringLiteral("receive message(from 127.0.0.1:%1)").arg(peer->localPort())));
    }

    void pairingFollowsTheMainLink()
    {
        scanner->onFirstInfoCompleted();
        scanner->onWebSocketConnected(QHostAddress("10.0.0.9"));
        scanner->onWebSocketDisconnected();
        QSignalSpy invitations(scanner.get(), &Scanner::connectWebSocket);
        request("Vantor2ToOrbicon2;Invite.2;5;YQ==;8080;" + kPcId.toLatin1() + ";x");
        QNetworkDatagram answer;
        QVERIFY(receive(answerSocket.get(), &answer));
        QCOMPARE(QString::fromLatin1(answer.data()), QString("Orbicon2ToVantor2;InviteAck.2;5;Free;"));
        QCOMPARE(invitations.count(), 1);
    }

    void keepAlive()
    {
        listenBeside();
        // The constructor sent the first; the next one counts on.
        QNetworkDatagram d;
        QVERIFY(receive(listener.get(), &d));
        QCOMPARE(d.data(), QByteArray("keep alive: 1"));
        QCOMPARE(d.destinationAddress().toIPv4Address(), kLoopbackBroadcast.toIPv4Address());
        scanner->keepUdpAlive();
        QVERIFY(receive(listener.get(), &d));
        QCOMPARE(d.data(), QByteArray("keep alive: 2"));

        // Another computer's keep-alive: neither logged nor answered.
        request("Vantor2ToOrbicon2;keep alive: 9");
        flush();
        QVERIFY(!answerSocket->hasPendingDatagrams());
        QVERIFY(!LogCapture::contains("keep alive"));
    }

    // The system's Ethernet configurations, added or changed, make the
    // socket anew; other bearers leave it. It listens on afterwards.
    void ethernetChangesRebind()
    {
        ScriptedNetworkConfigurations network;
        scanner.reset();
        listener = std::make_unique<QUdpSocket>();
        QVERIFY(listener->bind(QHostAddress::AnyIPv4, ports.listen, QAbstractSocket::ShareAddress));
        scanner = std::make_unique<Scanner>(ports, true);
        scanner->setPcId(kPcId);

        emit network.configurationChanged(ScriptedNetworkConfigurations::wlan());
        emit network.configurationAdded(ScriptedNetworkConfigurations::wlan("wlan1"));
        QVERIFY(!LogCapture::contains("rebind socket!"));

        emit network.configurationAdded(ScriptedNetworkConfigurations::ethernet("eth1"));
        emit network.configurationChanged(ScriptedNetworkConfigurations::ethernet("eth0"));
        QCOMPARE(LogCapture::lines().filter("rebind socket!"),
                 (QStringList{"[agent]network device added, name:eth1 type:Ethernet purpose:0 type:0 state:14 ,rebind socket!",
                              "[agent]network device changed, name:eth0 type:Ethernet purpose:0 type:0 state:14 ,rebind socket!"}));
        QVERIFY(scanner->socketAt(0) != nullptr);
        QCOMPARE(scanner->socketAt(0)->state(), QAbstractSocket::BoundState);
        for (int slot = 1; slot < Scanner::kSlots; ++slot)
            QCOMPARE(scanner->socketAt(slot), static_cast<QUdpSocket *>(nullptr));
        drainListener();
        flush();
        scanner->keepUdpAlive();
        QNetworkDatagram d;
        do {
            QVERIFY(receive(listener.get(), &d));
        } while (!d.data().startsWith("keep alive"));
        QCOMPARE(d.data(), QByteArray("keep alive: 2"));
    }

    // Anyone may send datagrams: at most a few lines a second per sender,
    // then one line counting the rest; a newline in a datagram stays inside
    // its line in the agent log file.
    void datagramLinesBudgetedAndKeptOneLine()
    {
        qint64 now = 0;
        scanner->datagramLog().setClock([&now] { return now; });
        const QtMessageHandler before = qInstallMessageHandler(messageHandler);
        closeLogFiles();
        const QString agentLog = TestEnv::documents() + "/Zolt/Zolt_Tevo/log/agentLog_0.txt";
        QFile::remove(agentLog);
        QVERIFY(QDir().mkpath(TestEnv::documents() + "/Zolt/Zolt_Tevo"));
        request("Vantor2ToOrbicon2;Hello.2;7\n01.01.26 00:00:00 forged;x");
        for (int i = 0; i < 30; ++i)
            request("Vantor2ToOrbicon2;Hello.2;" + QByteArray::number(i));
        flush();
        now += 1000;
        flush();
        flushLog();
        qInstallMessageHandler(before);
        const QByteArrayList lines = TestFiles::readFile(agentLog).split('\n');
        int received = 0;
        for (const QByteArray &line : lines) {
            QVERIFY2(!line.contains("forged") || line.contains("receive message"), line.constData());
            if (line.contains("receive message(from 127.0.0.1:"))
                ++received;
        }
        QVERIFY(TestFiles::readFile(agentLog).contains("Hello.2;7\\x0a01.01.26 00:00:00 forged;x"));
        // Ten of the first second's 32 datagrams, then the next second's flush.
        QCOMPARE(received, LogRateLimit::kDefaultPerSecond + 1);
        QVERIFY(TestFiles::readFile(agentLog).contains(LogRateLimit::summary("127.0.0.1", 22).toLatin1()));
    }
};

ORBICON_TEST_MAIN(TestScanner)
#include "tst_scanner.moc"
