// The real audio relay with real client processes (AudioRelayTestClient)
// as two "Orbicon", one "AudioPlayThrough" and one "Zolt VSpk Device".
#include "AudioRelayClientProcess.h"
#include "FramePattern.h"
#include "RelayServiceProcess.h"
#include "StrangerCall.h"
#include "TestMain.h"

#include "xpc/XpcConnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString kService = QStringLiteral("com.zolt.Audio.PlayThroughHelper");
const QString kClientProgram = QStringLiteral("AudioRelayTestClient");
// Milliseconds, and an upper bound only: qWaitFor returns as soon as its condition holds, so a
// large value costs time just when a case fails.
constexpr int kWait = 20000;

// Has to give what the client prints for a text, or no expected line would match: "Hello helper !"
// becomes "Hello%20helper%20%21". A null text also gives "(empty)" here, since isEmpty() is true
// for it, so "(nil)" can't be expected through this function.
QString pct(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("(empty)");
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString bytesInfo(int seed, int size)
{
    return QString::number(size) + QLatin1Char(' ') + QString::fromLatin1(FramePattern::digest(FramePattern::make(seed, size)));
}

QProcessEnvironment relayEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORBICON_AUDIO_RELAY_CLIENTS"), kClientProgram);
    return env;
}

using Client = AudioRelayClientProcess;

} // namespace

// One relay and four clients serve all cases, and Qt Test runs the slots in the order they are
// declared. A case that makes a client leave therefore registers it again before it ends, and the
// case that kills the relay starts it again, so that what follows finds all four in place.
class TestAudioRelayProcesses : public QObject
{
    Q_OBJECT

private:
    // Declared before m_clients, so it is destroyed after them. The output is captured because
    // many cases read the relay's log.
    RelayServiceProcess m_relay {QStringLiteral("ZoltAudioPlayThroughHelper"), kService,
                                 RelayServiceProcess::Output::Captured, relayEnvironment()};
    std::vector<std::unique_ptr<Client>> m_clients; // Orbicon A, Orbicon B, AudioPlayThrough, Zolt VSpk Device
    // Never reset, so each sync text is new in the run; sync waits without a mark, and a repeated
    // text would be found in an older line at once.
    int m_sync = 0;

    Client &client(int i) { return *m_clients.at(size_t(i)); }
    std::vector<Client *> all()
    {
        std::vector<Client *> out;
        for (auto &c : m_clients)
            out.push_back(c.get());
        return out;
    }

    // The relay's log is read as it arrives: wait for what it should hold.
    bool logHas(const QString &text)
    {
        // Searches the whole log so far, earlier cases included, so the text must hold something
        // of the current case, such as an identifier, to prove a new event.
        return QTest::qWaitFor([&] { return m_relay.log().contains(text); }, kWait);
    }

    bool registeredInRelay(const QString &identifier) const
    {
        // An empty identifier would leave only the fixed words to look for, and any client's
        // registration would match them.
        return !identifier.isEmpty() && m_relay.log().contains(QStringLiteral("register successed by identifier: ") + identifier);
    }

    // Waits until the relay has taken each client's current registration.
    bool everyClientRegistered(const std::vector<Client *> &clients)
    {
        // The identifier is asked for on every poll, not once before the wait: a client whose
        // connection was invalidated registers under a new one, and waiting for the old one could
        // run out in vain.
        for (Client *c : clients) {
            if (!QTest::qWaitFor([&] { return registeredInRelay(c->askIdentifier()); }, kWait))
                return false;
        }
        return true;
    }

    // Everything the sender sent before this point has reached each receiver:
    // a message goes to every client on the same ordered connections.
    bool sync(Client &sender, const std::vector<Client *> &receivers)
    {
        // The sender has to be registered, as the line waited for carries its identifier. Clients
        // that have left must be kept out of the receivers, or the wait runs out. The cases'
        // expected lists hold no sync lines.
        const QString text = QStringLiteral("sync-%1").arg(++m_sync);
        sender.command(QStringLiteral("msg ") + text);
        const QString line = QStringLiteral("cb onReceiveMessage:byIdentifier: %1 %2").arg(text, sender.identifier());
        for (Client *c : receivers)
            if (!c->waitFor(line))
                return false;
        return true;
    }

    QStringList substitute(QStringList lines)
    {
        // Same order as m_clients. The keys are replaced when a case runs, so the rows can be
        // written without the identifiers: "onReceiveStopPlayThrough: $B" ends in client 1's
        // current one. pct turns a "$" into "%24", so an encoded text can't be taken for a key.
        static const char *const keys[] = {"$A", "$B", "$P", "$D"};
        for (QString &l : lines)
            for (int i = 0; i < 4; ++i)
                l.replace(QLatin1String(keys[i]), client(i).identifier());
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_relay.start());
        for (const char *name : {"Orbicon", "Orbicon", "AudioPlayThrough", "Zolt VSpk Device"})
            m_clients.push_back(std::make_unique<Client>(QString::fromLatin1(name)));
        // Has to come before any routing case: a client not yet in the relay's table gets nothing,
        // and its empty list would look like correct routing.
        QVERIFY(everyClientRegistered(all()));
        QVERIFY(logHas(QStringLiteral("Listening new connection comming to PTH_XPCserver")));
        QVERIFY(logHas(QStringLiteral("New connection from process: ") + TestEnv::program(kClientProgram)));
        // The relay tells nobody of a registration.
        for (Client *c : all())
            QCOMPARE(c->callbacksSince(0), QStringList());
    }

    void cleanupTestCase()
    {
        if (m_relay.running()) {
            // terminate() lets the relay end by itself, which the checks for a normal exit with
            // code 0 need; kill() would show as a crash.
            m_relay.process().terminate();
            for (Client *c : all())
                QVERIFY2(c->waitFor(QStringLiteral("cb onReceiveDisconnectFromServer")), qPrintable(c->name()));
            QVERIFY(m_relay.finished());
            QCOMPARE(m_relay.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(m_relay.process().exitCode(), 0);
        }
        m_clients.clear();
    }

    void secondRelayExits()
    {
        QProcess second;
        second.setProcessEnvironment(relayEnvironment());
        second.start(TestEnv::program(QStringLiteral("ZoltAudioPlayThroughHelper")), QStringList());
        QVERIFY(second.waitForFinished(kWait));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(m_relay.answers());
    }

    void routes_data()
    {
        QTest::addColumn<int>("sender");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("toA");
        QTest::addColumn<QStringList>("toB");
        QTest::addColumn<QStringList>("toPlayThrough");
        QTest::addColumn<QStringList>("toDriver");

        const QStringList none;
        // The expected lines leave out the "cb " that the texts given to waitFor carry, as
        // callbacksSince returns its lines without it.
        const auto only = [](const QString &line) { return QStringList {line}; };
        const QString hello = QStringLiteral("onReceiveMessage:byIdentifier: %1 $A").arg(pct("Hello helper !"));
        const QString fromPlayThrough = QStringLiteral("onReceiveAudioBuffer: ") + bytesInfo(40, 1920);
        const QString fromApplication = QStringLiteral("onReceiveAudioBuffer: ") + bytesInfo(41, 1920);
        const QString registered = QStringLiteral("onReceiveAudioPlayThroughRegistered");
        const QString output = QStringLiteral("onReceiveDefaultOutputId: 77");

        QTest::newRow("message back to its sender and to all others")
            << 0 << "msg " + pct("Hello helper !") << only(hello) << only(hello) << only(hello) << only(hello);
        QTest::newRow("start to the play-through only")
            << 0 << "start" << none << none << only("onReceiveStartPlayThrough: $A") << none;
        QTest::newRow("stop to the play-through only")
            << 1 << "stop" << none << none << only("onReceiveStopPlayThrough: $B") << none;
        QTest::newRow("changed device arrives as byIdentifer")
            << 0 << "changed " + pct("Zolt OPT53") << none << none
            << only("onReceiveChangedZoltDevice:byIdentifer: " + pct("Zolt OPT53") + " $A") << none;
        QTest::newRow("removed device") << 0 << "removed OPT53" << none << none
                                        << only("onReceiveRemovedZoltDevice:byIdentifier: OPT53 $A") << none;
        QTest::newRow("added device, the RTSP marker")
            << 0 << "added " + pct("Zolt RTSPAudioStream") << none << none
            << only("onReceiveAddedZoltDevice:byIdentifier: " + pct("Zolt RTSPAudioStream") + " $A") << none;
        QTest::newRow("play-sounds device") << 0 << "playsounds BuiltInSpeakerDevice" << none << none
                                            << only("onReceiveSetPlaySoundsDevice:byIdentifier: BuiltInSpeakerDevice $A")
                                            << none;
        QTest::newRow("microphone data to the play-through only")
            << 0 << "mic 5 333" << none << none
            << only("onReceiveMicrophoneData:byIdentifier: " + bytesInfo(5, 333) + " $A") << none;
        // Zero bytes are still a call: the play-through has to hear it with length 0, so the data
        // may not be skipped for being empty.
        QTest::newRow("empty microphone data passes")
            << 0 << "mic 6 0" << none << none << only("onReceiveMicrophoneData:byIdentifier: " + bytesInfo(6, 0) + " $A")
            << none;
        QTest::newRow("default output to both Orbicon and the driver only")
            << 3 << "defaultout 77" << only(output) << only(output) << none << only(output);
        QTest::newRow("play-through registered to all but its sender")
            << 2 << "ptregistered" << only(registered) << only(registered) << none << only(registered);
        QTest::newRow("buffer never back to its sender")
            << 2 << "buffers 40" << only(fromPlayThrough) << only(fromPlayThrough) << none << only(fromPlayThrough);
        QTest::newRow("buffer of the application to all the others")
            << 0 << "buffers 41" << none << only(fromApplication) << only(fromApplication) << only(fromApplication);
        // Client 1 sends under client 0's identifier. Nobody hears it, the sender included, yet
        // the sync it sends next must still arrive, so the refusal may not cost it its connection.
        QTest::newRow("a call for another client's identifier is refused")
            << 1 << "forge $A " + pct("forged") << none << none << none << none;
        // The relay itself has to keep running: the sync after this command goes through it.
        QTest::newRow("a client that says the relay goes away is heard by all")
            << 3 << "helper" << only("onReceiveDisconnectFromServer") << only("onReceiveDisconnectFromServer")
            << only("onReceiveDisconnectFromServer") << only("onReceiveDisconnectFromServer");
    }

    void routes()
    {
        QFETCH(int, sender);
        QFETCH(QString, command);
        QFETCH(QStringList, toA);
        QFETCH(QStringList, toB);
        QFETCH(QStringList, toPlayThrough);
        QFETCH(QStringList, toDriver);

        std::vector<int> marks;
        for (Client *c : all())
            marks.push_back(c->mark());
        client(sender).command(substitute({command}).first());
        // Without this wait an empty expected list would match simply because nothing had arrived
        // yet.
        QVERIFY(sync(client(sender), all()));
        QCOMPARE(client(0).callbacksSince(marks[0]), substitute(toA));
        QCOMPARE(client(1).callbacksSince(marks[1]), substitute(toB));
        QCOMPARE(client(2).callbacksSince(marks[2]), substitute(toPlayThrough));
        QCOMPARE(client(3).callbacksSince(marks[3]), substitute(toDriver));
    }

    void foreignIdentifierIsLogged()
    {
        client(1).command(QStringLiteral("forge ") + client(3).identifier() + QStringLiteral(" x"));
        QVERIFY(sync(client(1), all()));
        QVERIFY(logHas(QStringLiteral("refused a call for an identifier this connection did not register: ") +
                       client(3).identifier()));
    }

    void buffersArriveExactlyAndInOrder()
    {
        const int from[2] = {client(0).mark(), client(3).mark()};
        QStringList expected;
        // Batches below the 50 a client may have waiting, so none is dropped.
        for (int batch = 0; batch < 3; ++batch) {
            // Seeds run on across the batches, 1000 to 1039, 1040 to 1079 and 1080 to 1119, so a
            // lost, doubled or swapped buffer changes the compared list.
            const int first = 1000 + batch * 40;
            client(2).command(QStringLiteral("buffers %1 40").arg(first));
            for (int i = 0; i < 40; ++i)
                expected << QStringLiteral("onReceiveAudioBuffer: ") + bytesInfo(first + i, 1920);
            // Lets every client take the batch before the next one starts; without it up to 120
            // buffers could pile up and pass the limit.
            QVERIFY(sync(client(2), all()));
        }
        QCOMPARE(client(0).callbacksSince(from[0]), expected);
        QCOMPARE(client(3).callbacksSince(from[1]), expected);
    }

    void foreignProcessCannotCallAClient()
    {
        Client &driver = client(3);
        const int from = driver.mark();
        // Uses a selector and argument types the client does accept from the relay, so it is the
        // calling process, not the form of the call, that the driver has to refuse.
        callAsStranger(driver, XpcMessage("PTH_receiveMessage:byIdentifier:",
                                          {XpcValue::string(QStringLiteral("intruder")), XpcValue::string(QStringLiteral("X"))}));
        // A failed check inside a called function returns from that function only, so this one has
        // to stop by itself.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(sync(client(0), all()));
        QCOMPARE(driver.callbacksSince(from), QStringList());
    }

    void registeringAgainListsOnce()
    {
        Client &playThrough = client(2);
        playThrough.command(QStringLiteral("register"));
        QVERIFY(sync(playThrough, all()));
        const int from = playThrough.mark();
        client(0).command(QStringLiteral("mic 7 20"));
        QVERIFY(sync(client(0), all()));
        // One line, not two: a second entry for the same client would deliver the data twice.
        QCOMPARE(playThrough.callbacksSince(from),
                 substitute({"onReceiveMicrophoneData:byIdentifier: " + bytesInfo(7, 20) + " $A"}));
        const QString registered = QStringLiteral("register successed by identifier: ") + playThrough.identifier();
        // Two registrations: the one at the start and the one just sent. The final newline shows
        // that the last line has arrived whole, as it is cut apart below.
        QVERIFY(QTest::qWaitFor([&] { return m_relay.log().count(registered) >= 2 && m_relay.log().endsWith('\n'); }, kWait));
        const QString last = m_relay.log().section(QStringLiteral("register successed by identifier: "), -1).section('\n', 0, 1);
        QCOMPARE(last.count(playThrough.identifier()), 2); // the registering one, and once in the table
    }

    void startWithoutPlayThroughIsOnlyLogged()
    {
        Client &playThrough = client(2);
        const QString pid = playThrough.identifier();
        playThrough.command(QStringLiteral("leave"));
        // Client 2 has left and can't hear the sync, so it is not among the receivers. The marks
        // are taken after this, which keeps the notice of its leaving out of the lists.
        QVERIFY(sync(client(0), {&client(0), &client(1), &client(3)}));
        std::vector<int> marks;
        for (Client *c : all())
            marks.push_back(c->mark());
        client(0).command(QStringLiteral("start"));
        QVERIFY(sync(client(0), {&client(0), &client(1), &client(3)}));
        for (size_t i = 0; i < marks.size(); ++i) {
            const QStringList heard = client(int(i)).callbacksSince(marks[i]);
            QVERIFY2(heard.isEmpty(), qPrintable(QString::number(i) + ": " + heard.join(" | ")));
        }
        QVERIFY(logHas(QStringLiteral("-[PTH_XPCServerBridge PTH_startPlayThroughByIdentifier:]: by ") + client(0).identifier()));
        // Back in, under the same identifier on the same connection.
        playThrough.command(QStringLiteral("register"));
        QVERIFY(sync(playThrough, all()));
        // Leaving and coming back keeps the identifier; a new one comes with a lost connection.
        QCOMPARE(playThrough.identifier(), pid);
    }

    void leavingClientIsInNoTableAndNotTold()
    {
        Client &a = client(0);
        const QString id = a.identifier();
        std::vector<int> marks;
        for (Client *c : all())
            marks.push_back(c->mark());
        a.command(QStringLiteral("leave"));
        QVERIFY(sync(client(1), {&client(1), &client(2), &client(3)}));
        for (int i = 1; i < 4; ++i)
            QCOMPARE(client(i).callbacksSince(marks[size_t(i)]), QStringList {"onReceiveDisconnectFromClient: " + id});
        // Three, as the leaving client is already taken off when the line is written: four less
        // one.
        QVERIFY(logHas(QStringLiteral("When server (current connected: 3) receive Disconect with client: ") + id));
        QVERIFY(QTest::qWaitFor([&] { return m_relay.log().endsWith('\n'); }, kWait));
        // Keeps what follows the identifier on that line, the names still in the table; the
        // leaving client must be gone from it.
        const QString line = m_relay.log().section(QStringLiteral("receive Disconect with client: ") + id, -1).section('\n', 0, 0);
        QVERIFY2(line.startsWith(QLatin1String("  and names: ")), qPrintable(line));
        QVERIFY2(!line.contains(id), qPrintable(line));
        // A hears nothing any more, not even its own calls' answers.
        client(1).command(QStringLiteral("msg gone"));
        QVERIFY(sync(client(1), {&client(1), &client(2), &client(3)}));
        QCOMPARE(a.callbacksSince(marks[0]), QStringList());
        // Back in for the cases after.
        a.command(QStringLiteral("register"));
        QVERIFY(sync(a, all()));
    }

    void killedClientsDisconnectReachesTheRest()
    {
        auto extra = std::make_unique<Client>(QStringLiteral("Orbicon"));
        QVERIFY(everyClientRegistered({extra.get()}));
        const QString id = extra->identifier();
        std::vector<int> marks;
        for (Client *c : all())
            marks.push_back(c->mark());
        extra->kill();
        for (int i = 0; i < 4; ++i)
            QVERIFY2(client(i).waitFor(QStringLiteral("cb onReceiveDisconnectFromClient: ") + id, marks[size_t(i)]),
                     qPrintable(client(i).name()));
    }

    void renamedCopyIsRefused()
    {
        // Declared before the impostor, so the process object goes first and the directory is
        // removed last.
        QTemporaryDir dir;
        // The copy bears the name Orbicon both as a file and as a client, so a relay that went by
        // the name would let it in.
        const QString copy = dir.path() + QStringLiteral("/Orbicon");
        QVERIFY(QFile::copy(TestEnv::program(kClientProgram), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Client impostor(QStringLiteral("Orbicon"), copy);
        // The space after the number matters: without it process 123 would also be found in a line
        // about 1234.
        const QString refusal = QStringLiteral("Refused connection from process %1 ").arg(impostor.pid());
        QVERIFY2(QTest::qWaitFor([&] { return m_relay.log().contains(refusal); }, kWait), qPrintable(impostor.standardError()));
        QVERIFY(QTest::qWaitFor([&] { return impostor.standardError().contains(QLatin1String("invalidation")); }, kWait));
        client(0).command(QStringLiteral("msg ") + pct("to the real ones"));
        QVERIFY(sync(client(0), all()));
        QCOMPARE(impostor.callbacksSince(0), QStringList());
        QVERIFY(!registeredInRelay(impostor.identifier()));
    }

    void relayRestartedAllRegisterAgain()
    {
        // kill() gives the relay no chance to tell its clients, so they have to notice the loss
        // themselves.
        m_relay.process().kill();
        QVERIFY(m_relay.finished());
        QVERIFY(!m_relay.answers());
        QVERIFY(m_relay.start());
        // Registration has to be complete before the marks are taken, so that what the clients
        // heard of the loss stays out of the lists.
        QVERIFY(everyClientRegistered(all()));
        std::vector<int> marks;
        for (Client *c : all())
            marks.push_back(c->mark());
        client(2).command(QStringLiteral("buffers 3000"));
        QVERIFY(sync(client(2), all()));
        const QString buffer = QStringLiteral("onReceiveAudioBuffer: ") + bytesInfo(3000, 1920);
        QCOMPARE(client(0).callbacksSince(marks[0]), QStringList {buffer});
        QCOMPARE(client(1).callbacksSince(marks[1]), QStringList {buffer});
        QCOMPARE(client(3).callbacksSince(marks[3]), QStringList {buffer});
    }
};

ORBICON_TEST_MAIN(TestAudioRelayProcesses)
#include "tst_audiorelayprocesses.moc"
