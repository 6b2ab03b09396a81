// The UDP discovery and invitation peer over loopback: test ports, and
// broadcasts to 127.255.255.255, which Linux hands on lo to any-address
// sockets, so nothing leaves the machine.
#include "TestMain.h"

#include "LogCapture.h"
#include "MessageHandler.h"
#include "TestFiles.h"
#include "Scanner.h"
#include "ScriptedNetworkConfigurations.h"
#include "ServerPairing.h"
#include "UdpTestPorts.h"
#include "ZirAgent.h"
#include "system/Paths.h"

#include <QDir>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>

namespace {

const QHostAddress kLoopbackBroadcast(QStringLiteral("127.255.255.255"));
// Holds lower-case hex letters on purpose: the row that sends it in upper case works only because
// toUpper() changes it.
const QString kPcId = QStringLiteral("3f2c9a1e-7b44-4d0e-9c1a-5e6f7a8b9c0d");

QString expectedVersion()
{
    // Read at run time from the resources, so the expected version field follows the file and not
    // a literal here. Without the key the tests expect the text NULL.
    return QSettings(Paths::resourcesDir() + "/Version.ini", QSettings::IniFormat)
        .value("VERSION/UI_TAG_STRING", "NULL")
        .toString();
}

QString expectedHardwareAddress()
{
    // Takes the first interface that is not loopback and has an address, in the order Qt lists
    // them. On a machine with loopback alone this is empty, and the row that expects a hardware
    // address then expects an empty field.
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        if (!(i.flags() & QNetworkInterface::IsLoopBack) && !i.hardwareAddress().isEmpty())
            return i.hardwareAddress();
    return QString();
}

} // namespace

// Each test sends from peer to the scanner's listen port and reads the answers on answerSocket,
// which stands on a different port: answers go to the sender's address but to ports.answer, not to
// the port the request came from. init() builds everything afresh for every test and every data
// row, so no link state, pairing or budget carries over.
class TestScanner : public QObject
{
    Q_OBJECT

    std::unique_ptr<QUdpSocket> answerSocket; // stands on the answer port
    // Shares the listen port. Unicast goes to one of the sharing sockets
    // only, so while it stands the requests go out as broadcasts.
    std::unique_ptr<QUdpSocket> listener;
    std::unique_ptr<QUdpSocket> peer;     // the server or PTZ client
    std::unique_ptr<Scanner> scanner;
    // The page's pairing, a store of each test's own.
    QTemporaryDir pairingDir;
    // The scanner is handed a plain pointer to this. Members are destroyed in reverse order of
    // declaration, which would end the pairing first, so cleanup() resets the scanner before it.
    std::unique_ptr<ServerPairing> pairing;
    // Made per test: the test runner puts its own handler in first.
    std::unique_ptr<LogCapture> logs;
    // Must be filled in before a Scanner is made, since the constructor takes it and already sends
    // a datagram.
    Scanner::Ports ports;

    // Waits for one datagram on the socket; false on a generous time-out.
    static bool receive(QUdpSocket *socket, QNetworkDatagram *out)
    {
        // Looks at the queue first, since the datagram may have arrived already. qWaitFor
        // processes events while it waits, so the objects living in this thread go on working
        // meanwhile. On a time-out *out keeps what it held before.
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
        // Scan answers echo fields 2 and 3, so "flush" in field 2 of an answer marks this
        // request's own. Answers that arrive ahead of it are read and dropped: a test that wants
        // to look at one must receive it before it calls flush(). The scan also spends one answer
        // of the sender's budget.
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
        // Throws away what has arrived by now and does not wait. The listener hears the tests' own
        // broadcast requests as well as the scanner's keep-alives. It must exist when this is
        // called.
        while (listener->hasPendingDatagrams())
            listener->receiveDatagram();
    }

    // A fresh scanner with the listener beside it from the start.
    void listenBeside()
    {
        // The order matters: the old scanner goes first, then the listener binds, and only then is
        // the new scanner made, because its constructor sends the first keep-alive and the
        // listener would miss it otherwise. The new scanner knows nothing of the old one's
        // settings, so the identifier and the pairing are set again.
        scanner.reset();
        listener = std::make_unique<QUdpSocket>();
        QVERIFY(listener->bind(QHostAddress::AnyIPv4, ports.listen, QAbstractSocket::ShareAddress));
        scanner = std::make_unique<Scanner>(ports, false);
        scanner->setPcId(kPcId);
        scanner->setPairing(pairing.get());
    }

    // Every datagram the answer socket holds now, as texts.
    QStringList answersNow()
    {
        // Does not wait: a datagram still on its way is missed, so callers give it time first.
        QStringList texts;
        while (answerSocket->hasPendingDatagrams())
            texts << QString::fromLatin1(answerSocket->receiveDatagram().data());
        return texts;
    }

private slots:
    void init()
    {
        logs = std::make_unique<LogCapture>();
        answerSocket = std::make_unique<QUdpSocket>();
        // Port 0 lets the system pick a free port. It is read back into ports.answer below, before
        // the scanner is made with it.
        QVERIFY(answerSocket->bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::ShareAddress));
        ports.answer = answerSocket->localPort();
        ports.listen = UdpTestPorts::freePort();
        ports.broadcast = kLoopbackBroadcast;
        peer = std::make_unique<QUdpSocket>();
        QVERIFY(peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
        // The directory lives as long as the test object, not one test, and ServerPairing loads
        // what its file holds. Without this a server paired by one row would still be paired in
        // the next.
        QFile::remove(pairingDir.path() + "/PairedServer.ini");
        pairing = std::make_unique<ServerPairing>(pairingDir.path() + "/PairedServer.ini");
        scanner = std::make_unique<Scanner>(ports, false);
        scanner->setPcId(kPcId);
        scanner->setPairing(pairing.get());
    }

    void cleanup()
    {
        // The scanner goes first, while the pairing it points to still stands; the log capture
        // goes last, so it is there for whatever the others log as they end.
        scanner.reset();
        pairing.reset();
        peer.reset();
        listener.reset();
        answerSocket.reset();
        logs.reset();
        // ZirAgent is one instance shared by all tests. An empty list replaces the cameras a row
        // of answers() gave it; otherwise the row "camera list with none" would still find A1 and
        // B2.
        ZirAgent::instance()->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, QString());
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("paired");      // paired before the request
        QTest::addColumn<QString>("pairedTo"); // the server the main link is on
        QTest::addColumn<bool>("pagePaired");  // the sender is the server paired on the page
        QTest::addColumn<bool>("firstInfo");
        QTest::addColumn<QString>("cameras"); // camera-list answer of the bridge
        QTest::addColumn<QStringList>("expected"); // answer fields; empty: none
        QTest::addColumn<QVariantList>("signal"); // connectWebSocket arguments; empty: none

        // Fields by index: 0 sender token, 1 verb, 2 the number echoed in the answer, 3 the access
        // code in Base64, 4 the port, 5 the identifier of the invited installation, 6 a filler.
        // The signal carries the code decoded.
        const QByteArray invite = "Vantor2ToOrbicon2;Invite.2;5;" + QByteArray("s3cret-code").toBase64() + ";8080;"
                                  + kPcId.toLatin1() + ";x";
        const QStringList accepted{"Orbicon2ToVantor2", "InviteAck.2", "5", "Free", ""};
        const QVariantList invited{"127.0.0.1", 8080, "s3cret-code", 2};
        // Fifteen comma-separated fields per camera, the last two empty. The answer takes fields
        // 0, 1 and 4 of each into its three lists: [A1,B2], [T1,T2] and [1.0,2.0].
        const QString twoCameras = "A1,T1,s,t,1.0,READY,1,1,0,0,1,0,0,,,B2,T2,s,t,2.0,READY,1,1,0,0,1,0,0,,";

        // Field 8 held the installation identifier: it stays, empty. The
        // hardware address is the paired server's only.
        QTest::newRow("scan from the server while free: to the sender, nothing of its own")
            << QByteArray("Vantor2ToOrbicon2;Scan.2;7;abc") << false << QString() << false << false << QString()
            << QStringList{"Orbicon2ToVantor2", "ScanAck.2", "7", "abc", QHostInfo::localHostName(), "Free",
                           expectedVersion(), "", "", ""}
            << QVariantList();
        QTest::newRow("scan from the paired PTZ client while paired: with the hardware address")
            << QByteArray("ZoltPTZToOrbicon2;Scan.2;7;abc") << true << "10.0.0.9" << true << false << QString()
            << QStringList{"Orbicon2ToZoltPTZ", "ScanAck.2", "7", "abc", QHostInfo::localHostName(), "Paired",
                           expectedVersion(), expectedHardwareAddress(), "", ""}
            << QVariantList();
        QTest::newRow("invite while free after the first camera list")
            << invite << false << QString() << true << true << QString() << accepted << invited;
        QTest::newRow("invite from a server not paired on the page: dropped")
            << invite << false << QString() << false << true << QString() << QStringList() << QVariantList();
        // The sender is paired on the page, so this is not logged as a refused invitation; it
        // draws nothing because the first camera list has not come yet.
        QTest::newRow("invite while free before the first camera list")
            << invite << false << QString() << true << false << QString() << QStringList() << QVariantList();
        // firstInfo is false here too, yet the invitation is accepted: with the main link already
        // on this server the first camera list is not waited for.
        QTest::newRow("invite while paired to the same server")
            << invite << true << "127.0.0.1" << true << false << QString() << accepted << invited;
        QTest::newRow("invite while paired to the same server, mapped address")
            << invite << true << "::ffff:127.0.0.1" << true << true << QString() << accepted << invited;
        // The one refusal that is answered: the sender learns that the main link is taken, and no
        // signal is emitted. The other refused invitations in this table are dropped in silence.
        QTest::newRow("invite while paired to another server: busy")
            << invite << true << "10.0.0.9" << true << true << QString()
            << QStringList{"Orbicon2ToVantor2", "InviteAck.2", "5", "Reject.1", "Busy"} << QVariantList();
        // The identifier is compared with case, so its upper-case form names another installation
        // and draws no answer.
        QTest::newRow("invite naming the identifier in other case")
            << QByteArray("Vantor2ToOrbicon2;Invite.2;5;YQ==;8080;") + kPcId.toUpper().toLatin1() + ";x" << false
            << QString() << true << true << QString() << QStringList() << QVariantList();
        QTest::newRow("invite under six fields")
            << QByteArray("Vantor2ToOrbicon2;Invite.2;5;YQ==;8080") << false << QString() << true << true << QString()
            << QStringList() << QVariantList();
        // The length 5 is needed, or the QByteArray would end at the zero byte. The decoded code
        // is cut there, ab\0cd giving "ab", and the port text 80x gives 0. The invitation is
        // accepted all the same.
        QTest::newRow("invite, port not a number, code with a zero byte")
            << "Vantor2ToOrbicon2;Invite.2;5;" + QByteArray("ab\0cd", 5).toBase64() + ";80x;" + kPcId.toLatin1()
            << false << QString() << true << true << QString() << accepted << QVariantList{"127.0.0.1", 0, "ab", 2};
        QTest::newRow("camera list with two cameras to the paired server")
            << QByteArray("ZoltPTZToOrbicon2;UvcList.1;4") << false << QString() << true << false << twoCameras
            << QStringList{"Orbicon2ToZoltPTZ", "UvcListAck.1", "4", "2", "[A1,B2]", "[T1,T2]", "[1.0,2.0]", ""}
            << QVariantList();
        QTest::newRow("camera list with two cameras to anyone else: no camera")
            << QByteArray("ZoltPTZToOrbicon2;UvcList.1;4") << false << QString() << false << false << twoCameras
            << QStringList{"Orbicon2ToZoltPTZ", "UvcListAck.1", "4", "0", "[]", "[]", "[]", ""} << QVariantList();
        QTest::newRow("camera list with none")
            << QByteArray("Vantor2ToOrbicon2;UvcList.1;4") << false << QString() << true << false << QString()
            << QStringList{"Orbicon2ToVantor2", "UvcListAck.1", "4", "0", "[]", "[]", "[]", ""} << QVariantList();
        QTest::newRow("sender token alone") << QByteArray("Vantor2ToOrbicon2") << false << QString() << true << true
                                            << QString() << QStringList() << QVariantList();
        QTest::newRow("other sender token") << QByteArray("OtherToOrbicon2;Scan.2;7;abc") << false << QString()
                                            << true << true << QString() << QStringList() << QVariantList();
        QTest::newRow("unknown verb") << QByteArray("Vantor2ToOrbicon2;Hello.2;7") << false << QString() << true
                                      << true << QString() << QStringList() << QVariantList();
        // Missing fields are echoed as empty ones, so the answer still has its ten fields and a
        // reader can go on picking them by index.
        QTest::newRow("scan without its echoed fields")
            << QByteArray("ZoltPTZToOrbicon2;Scan.2") << false << QString() << false << false << QString()
            << QStringList{"Orbicon2ToZoltPTZ", "ScanAck.2", "", "", QHostInfo::localHostName(), "Free",
                           expectedVersion(), "", "", ""}
            << QVariantList();
    }

    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, paired);
        QFETCH(QString, pairedTo);
        QFETCH(bool, pagePaired);
        QFETCH(bool, firstInfo);
        QFETCH(QString, cameras);
        QFETCH(QStringList, expected);
        QFETCH(QVariantList, signal);

        if (!cameras.isEmpty())
            ZirAgent::instance()->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, cameras);
        // The empty peer name binds the record to the address alone, so it serves the rows sent as
        // Vantor2 and those sent as ZoltPTZ.
        if (pagePaired)
            pairing->record("127.0.0.1", QString(), 0);
        if (paired)
            scanner->onWebSocketConnected(QHostAddress(pairedTo));
        if (firstInfo)
            scanner->onFirstInfoCompleted();
        // Set up after the link and pairing calls above, so it counts only what the request itself
        // brings about.
        QSignalSpy invitations(scanner.get(), &Scanner::connectWebSocket);

        // this-> is needed: QFETCH declared a local variable named request that hides the method.
        this->request(request);
        if (!expected.isEmpty()) {
            QNetworkDatagram answer;
            QVERIFY(receive(answerSocket.get(), &answer));
            QCOMPARE(QString::fromLatin1(answer.data()).split(';'), expected);
            // Every answer goes to the sender alone, never to the broadcast address.
            QCOMPARE(answer.destinationAddress().toIPv4Address(), QHostAddress(QHostAddress::LocalHost).toIPv4Address());
            QVERIFY(answer.data().size() <= request.size() + Scanner::kAnswerHeaderBytes);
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
        // The line is expected only where an invitation is accepted over a standing link, as in
        // the two "same server" rows. The busy row is paired but has no signal, and the free rows
        // have no link.
        QCOMPARE(sameServer, paired && !signal.isEmpty());
        const bool invitation = request.contains(";Invite.2;");
        QCOMPARE(LogCapture::contains("invitation from 127.0.0.1, a server not paired on the page, dropped"),
                 invitation && !pagePaired);
        QCOMPARE(pairing->refusedInvitations().size(), invitation && !pagePaired ? 1 : 0);

        // Secrets stay out of the log: the access code and the identifier
        // (the web-login key), plain or in Base64.
        const QStringList secrets{"s3cret-code", QString::fromLatin1(QByteArray("s3cret-code").toBase64()), kPcId,
                                  QString::fromLatin1(kPcId.toUtf8().toBase64())};
        for (const QString &s : secrets)
            QVERIFY2(!LogCapture::contains(s), qPrintable(s));
        // Shows that the datagram was logged at all; without it the absence of the secrets above
        // would prove nothing.
        QVERIFY(LogCapture::contains(QStringLiteral("receive message(from 127.0.0.1:%1)").arg(peer->localPort())));
    }

    void pairingFollowsTheMainLink()
    {
        pairing->record("127.0.0.1", "Vantor2", 8080);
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

    // No answer holds the installation identifier in any form, and none is
    // longer than its request and the header, however long the echoed
    // fields are; longer datagrams draw nothing.
    void answersCarryNoIdentifierAndStaySmall_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("answered");
        const QByteArray head = "Vantor2ToOrbicon2;Scan.2;";
        QTest::newRow("28-byte scan") << QByteArray("Vantor2ToOrbicon2;Scan.2;1;") << true;
        // The head, the filler of kMaxRequestBytes less the head less 2, and the two bytes of ";f"
        // add up to exactly kMaxRequestBytes. The next row has one filler byte more and is the
        // first length to be dropped.
        QTest::newRow("scan of the longest request")
            << head + QByteArray(Scanner::kMaxRequestBytes - head.size() - 2, 'e') + ";f" << true;
        QTest::newRow("one byte over the longest request")
            << head + QByteArray(Scanner::kMaxRequestBytes - head.size() - 1, 'e') + ";f" << false;
        QTest::newRow("60,000-byte scan") << head + QByteArray(60000 - head.size(), 'e') << false;
        QTest::newRow("camera list to an unpaired sender") << QByteArray("ZoltPTZToOrbicon2;UvcList.1;") << true;
    }

    void answersCarryNoIdentifierAndStaySmall()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, answered);
        this->request(request);
        // Sent by hand and not with flush(), which would drop the very answers this test collects.
        this->request("ZoltPTZToOrbicon2;Scan.2;flush;x");
        QStringList got;
        QNetworkDatagram d;
        while (receive(answerSocket.get(), &d) && QString::fromLatin1(d.data()).split(';').value(2) != "flush")
            got << QString::fromLatin1(d.data());
        // The loop above also ends on a time-out, and then d holds an earlier answer or nothing.
        // This tells the two ends apart, so that a count of 0 means "not answered" and not "not
        // heard".
        QCOMPARE(QString::fromLatin1(d.data()).split(';').value(2), QString("flush"));
        QCOMPARE(got.size(), answered ? 1 : 0);
        const QStringList forms{kPcId, kPcId.toUpper(), QString::fromLatin1(kPcId.toUtf8().toBase64()),
                                QString::fromLatin1(kPcId.toUtf8().toHex()), QString(kPcId).remove('-')};
        for (const QString &answer : got) {
            QVERIFY(answer.toLatin1().size() <= request.size() + Scanner::kAnswerHeaderBytes);
            for (const QString &form : forms)
                QVERIFY2(!answer.contains(form, Qt::CaseInsensitive), qPrintable(answer));
        }
    }

    // A flood from one sender gets a burst of answers and then none; another
    // sender is still answered.
    void aFloodFromOneSenderIsRateLimited()
    {
        SenderRateLimit::Budget budget;
        budget.burst = 5;
        budget.perSecond = 1;
        scanner->setRateLimit(budget);
        for (int i = 0; i < 100; ++i)
            request("ZoltPTZToOrbicon2;Scan.2;" + QByteArray::number(i) + ";x");
        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress("127.0.0.2"), 0));
        QVERIFY(other.writeDatagram("ZoltPTZToOrbicon2;Scan.2;other;x", QHostAddress(QHostAddress::LocalHost), ports.listen) > 0);
        QNetworkDatagram answer;
        QStringList fromOther;
        while (receive(answerSocket.get(), &answer)) {
            const QString text = QString::fromLatin1(answer.data());
            if (text.split(';').value(2) == "other")
                break;
            fromOther << text;
        }
        QCOMPARE(QString::fromLatin1(answer.data()).split(';').value(2), QString("other"));
        QCOMPARE(answer.destinationAddress().toString(), QString("127.0.0.2"));
        QTest::qWait(200);
        const int answered = fromOther.size() + answersNow().size();
        // The burst, and what the budget gained while the flood was read.
        QVERIFY2(answered >= budget.burst && answered <= budget.burst + 10, qPrintable(QString::number(answered)));
    }

    // The limiter on its own clock: a burst, then the steady rate; senders
    // apart; the table bounded.
    void theRateLimitsBudget()
    {
        // take() gets the time in milliseconds from its caller, so nothing here waits. At 2 a
        // second an answer is earned every 500 ms: at 400 only 0.8 is there and the call is
        // refused, at 500 it is a whole one. The refused call must not lose the 0.8.
        SenderRateLimit::Budget budget;
        budget.burst = 3;
        budget.perSecond = 2;
        SenderRateLimit limit(budget);
        const QHostAddress a("192.0.2.1"), b("192.0.2.2");
        for (int i = 0; i < 3; ++i)
            QVERIFY(limit.take(a, 0));
        QVERIFY(!limit.take(a, 0));
        QVERIFY(limit.take(b, 0));
        QVERIFY(!limit.take(a, 400));
        QVERIFY(limit.take(a, 500));
        QVERIFY(!limit.take(a, 500));
        // Long quiet: the burst again, not more.
        for (int i = 0; i < 3; ++i)
            QVERIFY(limit.take(a, 100000));
        QVERIFY(!limit.take(a, 100000));
        // A full table of busy senders turns a newcomer away.
        SenderRateLimit small(SenderRateLimit::Budget{1, 1});
        for (int i = 0; i < SenderRateLimit::kSendersKept; ++i)
            QVERIFY(small.take(QHostAddress(quint32(0x0A000000 + i)), 0));
        QVERIFY(!small.take(QHostAddress("192.0.2.9"), 0));
        QVERIFY(small.take(QHostAddress("192.0.2.9"), 5000));
    }

    // The page's pairing: a code to type back, a few tries, the server kept
    // for its owner alone, the identity its refused invitation showed.
    void thePairingStore()
    {
        const QString path = pairingDir.path() + "/PairedServer.ini";
        QString error;
        // Empty, no address, the any address, broadcast and multicast: none of them names one
        // host. begin() then returns no code and leaves no pairing pending, as the confirm() after
        // the loop shows.
        for (const char *bad : {"", "not-an-address", "0.0.0.0", "255.255.255.255", "224.0.0.1"}) {
            QVERIFY2(pairing->begin(bad, &error).isEmpty(), bad);
            QCOMPARE(error, QString("InvalidAddress"));
        }
        QCOMPARE(pairing->confirm("123456"), ServerPairing::Confirm::NoPairing);

        pairing->noteRefusedInvitation(QHostAddress("::ffff:192.0.2.7"), "Vantor2", 8443);
        QCOMPARE(pairing->refusedInvitations().first().address, QString("192.0.2.7"));
        const QString code = pairing->begin("192.0.2.7");
        QVERIFY(QRegularExpression("^[0-9]{6}$").match(code).hasMatch());
        QCOMPARE(pairing->pendingAddress(), QString("192.0.2.7"));
        // Chosen to differ from the code whatever that is; a fixed wrong code would be right once
        // in a million runs.
        const QString wrong = code == "000000" ? "000001" : "000000";
        QCOMPARE(pairing->confirm(wrong), ServerPairing::Confirm::WrongCode);
        QVERIFY(!pairing->isPaired(QHostAddress("192.0.2.7")));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(pairing->confirm(code), ServerPairing::Confirm::Paired);
        // A code works once: the successful confirm() ended the pending pairing.
        QCOMPARE(pairing->confirm(code), ServerPairing::Confirm::NoPairing);

        // With a peer name both address and name must match; without one the address is enough.
        QVERIFY(pairing->isPaired(QHostAddress("192.0.2.7"), "Vantor2"));
        QVERIFY(pairing->isPaired(QHostAddress("::ffff:192.0.2.7")));
        QVERIFY(!pairing->isPaired(QHostAddress("192.0.2.7"), "ZoltPTZ"));
        QVERIFY(!pairing->isPaired(QHostAddress("192.0.2.8")));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
        QFile stored(path);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(!stored.readAll().contains(code.toLatin1()));

        // Kept across starts.
        ServerPairing again(path);
        QCOMPARE(again.paired().address, QString("192.0.2.7"));
        QCOMPARE(again.paired().peer, QString("Vantor2"));
        QCOMPARE(again.paired().port, 8443);
        QVERIFY(again.isPairedHost("192.0.2.7"));

        // Guessing ends the pairing after the tries it has.
        const QString next = pairing->begin("192.0.2.9");
        const QString other = next == "000000" ? "000001" : "000000";
        // All tries but the last answer WrongCode. The last ends the pending pairing and answers
        // NoPairing, after which even the right code is of no use. The server paired earlier stays
        // paired throughout.
        for (int i = 1; i < ServerPairing::kCodeAttempts; ++i)
            QCOMPARE(pairing->confirm(other), ServerPairing::Confirm::WrongCode);
        QCOMPARE(pairing->confirm(other), ServerPairing::Confirm::NoPairing);
        QCOMPARE(pairing->confirm(next), ServerPairing::Confirm::NoPairing);
        QCOMPARE(pairing->paired().address, QString("192.0.2.7"));

        pairing->unpair();
        QVERIFY(!pairing->isPaired(QHostAddress("192.0.2.7")));
        QVERIFY(ServerPairing(path).paired().isNull());

        // A host name the page gave is kept as it is, in a name's characters only.
        pairing->record("vantor.example", "Vantor2", 80);
        // Host names are compared without case. The name with a newline below is refused and the
        // earlier record stays; written out, it could have added a line of its own to the file.
        QVERIFY(pairing->isPairedHost("VANTOR.example"));
        pairing->record("evil\nname=x", "Vantor2", 80);
        QCOMPARE(pairing->paired().address, QString("vantor.example"));
    }

    void keepAlive()
    {
        // Each Scanner counts from 1, and the one made in init() sent its first before this
        // listener stood, so the number heard here is the new scanner's.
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
        // The scripted configurations stand before the scanner that is to follow them is made. It
        // gets no pairing, which the scans of flush() do not need.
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
        // Clears the constructor's "keep alive: 1". The flush scan goes out as a broadcast and
        // reaches the listener too, so the loop below skips it. The number 2 shows that the count
        // went on across both rebinds.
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
        // The log's own budget, not the sender's answer budget, is what is looked at.
        scanner->setRateLimit(SenderRateLimit::Budget {1000, 1000});
        // The clock reads now by reference and stands still until the test moves it, so all
        // datagrams up to the first flush fall into the same second however slow the machine is.
        scanner->datagramLog().setClock([&now] { return now; });
        // The file is what is looked at here, so the program's own handler takes the place of the
        // log capture. The log files are closed before the old one is removed, since an open
        // handle would go on writing to the deleted file.
        const QtMessageHandler before = qInstallMessageHandler(messageHandler);
        closeLogFiles();
        const QString agentLog = TestEnv::documents() + "/Zolt/Zolt_Tevo/log/agentLog_0.txt";
        QFile::remove(agentLog);
        QVERIFY(QDir().mkpath(TestEnv::documents() + "/Zolt/Zolt_Tevo"));
        request("Vantor2ToOrbicon2;Hello.2;7\n01.01.26 00:00:00 forged;x");
        for (int i = 0; i < 30; ++i)
            request("Vantor2ToOrbicon2;Hello.2;" + QByteArray::number(i));
        // Makes sure the 32 datagrams, 1 with the newline, 30 in the loop and this scan, are all
        // handled before the clock moves. The second flush, in the next second, brings out the
        // line that counts the rest.
        flush();
        now += 1000;
        flush();
        flushLog();
        // Put back before the checks, since a failing one returns from the test at once and would
        // leave the file handler in place.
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
        // 32 datagrams less the 10 logged leave 22 for the summary line.
        QVERIFY(TestFiles::readFile(agentLog).contains(LogRateLimit::summary("127.0.0.1", 22).toLatin1()));
    }
};

ORBICON_TEST_MAIN(TestScanner)
#include "tst_scanner.moc"
