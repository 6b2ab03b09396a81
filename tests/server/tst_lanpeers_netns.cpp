// The real Orbicon seen from a second host on its network (a namespace of
// its own on a veth link): discovery tells it nothing secret, answers it
// alone and small and within a budget, drops what is too long; its
// invitation connects nothing until the user pairs it on the page; its
// commands before the Login answer do nothing; its firmware comes only from
// its own address. Skipped with the reason where namespaces are refused.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "NetNamespace.h"
#include "PeerHost.h"
#include "Scanner.h"
#include "TestVantorServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QSettings>
#include <QUdpSocket>

#include <memory>

using namespace AppProcess;

namespace {

constexpr quint16 kDiscoveryPort = 6009;
constexpr quint16 kAnswerPort = 9006;
constexpr int kRetryMs = 1000;

QJsonObject jsonOf(const Reply &reply)
{
    return QJsonDocument::fromJson(reply.body).object();
}

QStringList fieldsOf(const QNetworkDatagram &d)
{
    return QString::fromLatin1(d.data()).split(';');
}

} // namespace

class TestLanPeersNetns : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChildHome> home;
    std::unique_ptr<QProcess, ProcessEnder> app;
    QString stateFile;
    QString pcId;
    // The other host's discovery peer: it sends from and hears answers on
    // its own address's answer port.
    std::unique_ptr<QUdpSocket> remote;
    // The other host's management server.
    std::unique_ptr<TestVantorServer> server;

    QHostAddress orbicon() const { return PeerHost::localAddress(); }

    void send(const QByteArray &request)
    {
        QVERIFY(remote->writeDatagram(request, orbicon(), kDiscoveryPort) == request.size());
    }

    // Sends until an answer whose verb and field 2 are the given ones
    // arrives (the program may not listen yet); every datagram that came
    // before it goes to *before.
    QNetworkDatagram ask(const QByteArray &request, const QString &verb, QList<QNetworkDatagram> *before = nullptr)
    {
        const QString tag = QString::fromLatin1(request).split(';').value(2);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kServingMs) {
            remote->writeDatagram(request, orbicon(), kDiscoveryPort);
            QElapsedTimer round;
            round.start();
            while (round.elapsed() < kRetryMs) {
                if (!remote->hasPendingDatagrams() && !remote->waitForReadyRead(100))
                    continue;
                const QNetworkDatagram d = remote->receiveDatagram();
                if (fieldsOf(d).value(1) == verb && fieldsOf(d).value(2) == tag)
                    return d;
                if (before)
                    *before << d;
            }
        }
        return QNetworkDatagram();
    }

    void startServer()
    {
        QVERIFY(PeerHost::runThere([this] { server = std::make_unique<TestVantorServer>(PeerHost::peerAddress()); }));
        QVERIFY(server->server.isListening());
    }

    QByteArray invite() const
    {
        return "Vantor2ToOrbicon2;Invite.2;7;" + QByteArray("lan-code").toBase64() + ";"
               + QByteArray::number(server->port()) + ";" + pcId.toLatin1() + ";x";
    }

    QString uvcId() const { return cameraList().first().toObject().value("UvcId").toString(); }

    // Frames of the server after the given count whose Sequence is the one given.
    QList<QJsonObject> answersTo(int sequence, int after = 0) const
    {
        QList<QJsonObject> out;
        const QList<TestVantorServer::Frame> frames = server->textFrames();
        for (int i = after; i < frames.size(); ++i)
            if (frames.at(i).json().value("Sequence").toInt() == sequence)
                out << frames.at(i).json();
        return out;
    }

    // The agent side's log of every run in the home, in file order.
    QString agentLog() const
    {
        QString text;
        for (int i = 0; i < 4; ++i) {
            QFile file(home->documents() + QString("/Zolt/Zolt_Tevo/log/agentLog_%1.txt").arg(i));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    QByteArray stateNow() const
    {
        QFile file(stateFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        if (!NetNamespace::skipReason().isEmpty())
            QSKIP(qPrintable(NetNamespace::skipReason()));
        const QString why = PeerHost::setUp();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
        home = std::make_unique<ChildHome>();
        stateFile = home->useStateFile();
        app = home->start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, *home, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!cameraList().isEmpty(), kServingMs);
        pcId = QSettings(home->documents() + "/Zolt/Zolt_Tevo/Orbicon.plist", QSettings::NativeFormat)
                   .value("uuid")
                   .toString();
        QCOMPARE(pcId.size(), 36);
        QVERIFY(PeerHost::runThere([this] {
            remote = std::make_unique<QUdpSocket>();
            remote->bind(PeerHost::peerAddress(), kAnswerPort);
        }));
        QCOMPARE(remote->state(), QAbstractSocket::BoundState);
        QVERIFY(openSession());
    }

    void cleanupTestCase()
    {
        if (app)
            terminate(*app);
        app.reset();
        server.reset();
        remote.reset();
        home.reset();
    }

    // The scan answer reaches the other host on its own address (a socket
    // bound to it hears no broadcast), holds the identifier in no form and
    // is at most the request and the header long. The camera list tells it
    // of no camera.
    void aScanTellsTheOtherHostNothingSecret()
    {
        const QByteArray request = "Vantor2ToOrbicon2;Scan.2;1;";
        QCOMPARE(request.size(), 27);
        const QNetworkDatagram answer = ask(request, "ScanAck.2");
        QVERIFY(!answer.isNull());
        const QStringList fields = fieldsOf(answer);
        QCOMPARE(fields.size(), 10);
        QCOMPARE(fields.value(0), QString("Orbicon2ToVantor2"));
        QCOMPARE(fields.value(7), QString());
        QCOMPARE(fields.value(8), QString());
        QVERIFY2(answer.data().size() <= request.size() + Scanner::kAnswerHeaderBytes,
                 qPrintable(QString::number(answer.data().size())));
        const QString text = QString::fromLatin1(answer.data());
        for (const QString &form : {pcId, QString::fromLatin1(pcId.toUtf8().toBase64()),
                                    QString::fromLatin1(pcId.toUtf8().toHex()), QString(pcId).remove('-'),
                                    QString::fromLatin1(QByteArray::fromHex(QString(pcId).remove('-').toLatin1()).toBase64())})
            QVERIFY2(!text.contains(form, Qt::CaseInsensitive), qPrintable(form));

        const QNetworkDatagram list = ask("ZoltPTZToOrbicon2;UvcList.1;2", "UvcListAck.1");
        QCOMPARE(fieldsOf(list).mid(3), (QStringList{"0", "[]", "[]", "[]", ""}));
    }

    // A 60,000-byte scan draws nothing: the next scan's answer is the first
    // datagram that arrives.
    void aSixtyKilobyteDatagramDrawsNothing()
    {
        QByteArray big = "Vantor2ToOrbicon2;Scan.2;big;";
        big += QByteArray(60000 - big.size(), 'x');
        QCOMPARE(big.size(), 60000);
        send(big);
        send(big);
        QByteArray longest = "Vantor2ToOrbicon2;Scan.2;longest;";
        longest += QByteArray(Scanner::kMaxRequestBytes - longest.size(), 'x');
        QByteArray over = "Vantor2ToOrbicon2;Scan.2;over;";
        over += QByteArray(Scanner::kMaxRequestBytes + 1 - over.size(), 'x');
        send(over);
        QList<QNetworkDatagram> before;
        // The longest request is answered, within its size and the header.
        const QNetworkDatagram longestAnswer = ask(longest, "ScanAck.2", &before);
        QVERIFY(!longestAnswer.isNull());
        QVERIFY(longestAnswer.data().size() <= longest.size() + Scanner::kAnswerHeaderBytes);
        QCOMPARE(before.size(), 0);
        QVERIFY(!ask("Vantor2ToOrbicon2;Scan.2;after;", "ScanAck.2", &before).isNull());
        QCOMPARE(before.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(agentLog().contains("Scan.2;after;"), kServingMs);
        QVERIFY(!agentLog().contains("Scan.2;big;"));
    }

    // A flood from the other host gets a burst of answers, then the steady
    // rate; this host's own scan, sent after it, is answered.
    void aFloodFromTheOtherHostIsRateLimited()
    {
        QUdpSocket local;
        QVERIFY(local.bind(QHostAddress(QHostAddress::LocalHost), kAnswerPort));
        QTest::qWait(1000);
        while (remote->hasPendingDatagrams())
            remote->receiveDatagram();
        QElapsedTimer flood;
        flood.start();
        constexpr int kFlood = 300;
        for (int i = 0; i < kFlood; ++i)
            send("Vantor2ToOrbicon2;Scan.2;f" + QByteArray::number(i) + ";");
        // Sent again until heard: the flood may fill the receive queue.
        QElapsedTimer waited;
        waited.start();
        while (!local.hasPendingDatagrams() && waited.elapsed() < kServingMs) {
            local.writeDatagram("Vantor2ToOrbicon2;Scan.2;mine;", QHostAddress(QHostAddress::LocalHost), kDiscoveryPort);
            local.waitForReadyRead(kRetryMs);
        }
        QVERIFY(local.hasPendingDatagrams());
        QCOMPARE(fieldsOf(local.receiveDatagram()).value(2), QString("mine"));
        const qint64 seconds = flood.elapsed() / 1000 + 1;
        // Answers already sent arrive over the link; a late one only makes the count stricter.
        QTest::qWait(500);
        int answered = 0;
        while (remote->hasPendingDatagrams())
            answered += fieldsOf(remote->receiveDatagram()).value(2).startsWith('f') ? 1 : 0;
        const qint64 bound = SenderRateLimit::Budget().burst + 2 * SenderRateLimit::Budget().perSecond * seconds;
        QVERIFY2(answered >= 1 && answered <= bound,
                 qPrintable(QString("%1 answers to %2 scans in %3 s").arg(answered).arg(kFlood).arg(seconds)));
    }

    // An invitation from a host that is not paired is logged and dropped:
    // no answer, no connection; the page lists it. Then the user pairs the
    // host on the page, and its invitation connects.
    void anInvitationConnectsOnlyOnceThePageHasPairedTheServer()
    {
        startServer();
        QTest::qWait(1000); // the flood's budget grows back
        QList<QNetworkDatagram> before;
        send(invite());
        QVERIFY(!ask("Vantor2ToOrbicon2;Scan.2;marker;", "ScanAck.2", &before).isNull());
        QCOMPARE(before.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(agentLog().contains("invitation from 10.77.0.2, a server not paired on the page, dropped"),
                                 kServingMs);
        QVERIFY(!server->hasPeer());
        QCOMPARE(server->urls.size(), 0);
        const QJsonObject listed = jsonOf(get("/setting?action=getserverpairing"));
        QVERIFY(!listed.value("Paired").isObject());
        QCOMPARE(listed.value("Invitations").toArray().first().toObject().value("Address").toString(),
                 QString("10.77.0.2"));

        // A wrong code pairs nothing; the code shown does.
        const QJsonObject started = jsonOf(get("/setting?action=startserverpairing&ip=10.77.0.2"));
        QVERIFY(started.value("Result").toBool());
        const QString code = started.value("PairingCode").toString();
        QCOMPARE(code.size(), 6);
        QVERIFY(!jsonOf(get("/setting?action=getserverpairing")).contains("PairingCode"));
        const QString wrong = code == "000000" ? "000001" : "000000";
        QCOMPARE(jsonOf(get("/setting?action=confirmserverpairing&pairingcode=" + wrong.toLatin1())).value("Reason").toString(),
                 QString("WrongCode"));
        before.clear();
        send(invite());
        QVERIFY(!ask("Vantor2ToOrbicon2;Scan.2;marker2;", "ScanAck.2", &before).isNull());
        QCOMPARE(before.size(), 0);
        const QJsonObject confirmed = jsonOf(get("/setting?action=confirmserverpairing&pairingcode=" + code.toLatin1()));
        QVERIFY(confirmed.value("Result").toBool());
        QCOMPARE(confirmed.value("Paired").toObject().value("Address").toString(), QString("10.77.0.2"));
        const QString stored = home->path() + "/.config/ZoltOrbicon/PairedServer.ini";
        QVERIFY(QFile::exists(stored));
        QCOMPARE(QFileInfo(stored).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::Permissions());
        QVERIFY(!agentLog().contains(code));

        server->answerLogin = false;
        const QNetworkDatagram accepted = ask(invite(), "InviteAck.2");
        QCOMPARE(fieldsOf(accepted), (QStringList{"Orbicon2ToVantor2", "InviteAck.2", "7", "Free", ""}));
        QTRY_VERIFY_WITH_TIMEOUT(server->hasPeer(), kServingMs);
        QCOMPARE(server->urls.last().path(), QString("/App2Socket"));
        QTRY_VERIFY_WITH_TIMEOUT(server->commands().contains("Login"), kServingMs);
    }

    // What the paired server sends before it answered the Login does
    // nothing: the world's state stays as it was. After the answer a tilt
    // tilts the camera.
    void commandsBeforeTheLoginAnswerDoNothing()
    {
        QVERIFY(server && server->hasPeer());
        QTRY_VERIFY_WITH_TIMEOUT(!qIsNaN(tiltOf(stateFile)), kServingMs);
        const QByteArray state = stateNow();
        const QString id = uvcId();
        server->sendJson(QJsonObject{{"Sequence", 61}, {"Cmd", "PtzMove"}, {"CmdType", "Set"},
                                     {"Data", QJsonObject{{"UvcId", id}, {"TiltUp", 15000}}}});
        server->sendJson(QJsonObject{{"Sequence", 62}, {"Cmd", "Preset"}, {"CmdType", "Set"},
                                     {"Data", QJsonObject{{"UvcId", id}, {"Action", "Set"}, {"Index", 3}}}});
        server->sendJson(QJsonObject{{"Sequence", 63}, {"Cmd", "SwVer"}, {"CmdType", "Get"}});
        server->sendText(TestVantorServer::loginAnswer());
        const int framesBefore = server->textFrames().size();
        server->sendJson(QJsonObject{{"Sequence", 64}, {"Cmd", "SwVer"}, {"CmdType", "Get"}});
        QTRY_VERIFY_WITH_TIMEOUT(!answersTo(64, framesBefore).isEmpty(), kServingMs);
        QVERIFY(answersTo(61).isEmpty() && answersTo(62).isEmpty() && answersTo(63).isEmpty());
        // A move that had been obeyed shows in the state within this time.
        QTest::qWait(1500);
        QCOMPARE(stateNow(), state);

        const double start = tiltOf(stateFile);
        server->sendJson(QJsonObject{{"Sequence", 65}, {"Cmd", "PtzMove"}, {"CmdType", "Set"},
                                     {"Data", QJsonObject{{"UvcId", id}, {"TiltUp", 15000}}}});
        QTRY_VERIFY_WITH_TIMEOUT(tiltOf(stateFile) > start, kServingMs);
        server->sendJson(QJsonObject{{"Cmd", "PtzMove"}, {"Data", QJsonObject{{"UvcId", id}, {"Stop", true}}}});
    }

    // Firmware named on another host is refused; the paired server's own
    // files are asked of its own address.
    void firmwareFromElsewhereIsRefused()
    {
        QVERIFY(server && server->hasPeer());
        const int before = server->textFrames().size();
        server->sendJson(QJsonObject{{"Sequence", 71}, {"Cmd", "FwVer"},
                                     {"Data", QJsonObject{{"UvcId", uvcId()}, {"Method", "Manual"},
                                                          {"Version", "http://10.77.0.1:8080/fw.bin"}}}});
        QTRY_VERIFY_WITH_TIMEOUT(!answersTo(71, before).isEmpty(), kServingMs);
        QCOMPARE(answersTo(71, before).first().value("Data").toObject().value("Result").toString(), QString("Fail"));
        QTRY_VERIFY_WITH_TIMEOUT(agentLog().contains("firmware from 10.77.0.2 refused: http://10.77.0.1:8080/fw.bin"),
                                 kServingMs);
        QVERIFY(!agentLog().contains("CMD_RUN_ZIR_UPDATE"));
    }

    // Unpaired on the page, the server's link ends and its invitation is
    // dropped again.
    void unpairingEndsTheLink()
    {
        QVERIFY(server && server->hasPeer());
        QVERIFY(jsonOf(get("/setting?action=removeserverpairing")).value("Result").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!server->hasPeer(), kServingMs);
        const int dropped = agentLog().count("invitation from 10.77.0.2, a server not paired on the page, dropped");
        send(invite());
        QTRY_VERIFY_WITH_TIMEOUT(agentLog().count("invitation from 10.77.0.2, a server not paired on the page, dropped")
                                     > dropped,
                                 kServingMs);
        QVERIFY(!server->hasPeer());
    }
};

ORBICON_NETNS_TEST_MAIN(TestLanPeersNetns)
#include "tst_lanpeers_netns.moc"
