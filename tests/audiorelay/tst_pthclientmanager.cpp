// The audio relay client library in process, against a relay of the test's
// own (FakeAudioRelay), a scripted authority and a scripted service registry.
#include "FakeAudioRelay.h"
#include "TestMain.h"

#include "PTH_XPCClientInterface.h"
#include "PTH_XPCClientManager.h"
#include "PTH_XPCClientProxy.h"
#include "PTH_XPCServerProxy.h"
#include "PTH_XPCServerInterface.h"
#include "system/sim/SimHelperInstaller.h"
#include "system/sim/SimSystemServices.h"

#include <QMutex>

namespace {

// Takes three arguments, which the cases below read by position: 0 the client's endpoint, 1 its
// identifier, 2 its bundle name.
const QByteArray kRegister = "PTH_registerFromClient:withIdentifier:withName:";
const QString kPlist = QStringLiteral("com.zolt.Audio.PlayThroughHelper.plist");

// Every client call as one line: its name and arguments.
class ClientRecorder : public PTH_XPCClientProtocol
{
public:
    // No lock, unlike DelegateRecorder: invoke is called on the test's own thread and has made the
    // call by the time it returns.
    QStringList lines;
    void add(const QString &l) { lines << l; }
    // Length and hex, so the bytes 01 02 give "2:0102" and no bytes give "0:", which can't be
    // mistaken for a missing call.
    static QString b(const QByteArray &d) { return QString::number(d.size()) + QLatin1Char(':') + QString::fromLatin1(d.toHex()); }

    void PTH_receiveDisconnectFromClient(const QString &i) override { add("disconnectFromClient " + i); }
    void PTH_receiveDisconnectFromServer() override { add("disconnectFromServer"); }
    void PTH_receiveMessage(const QString &m, const QString &i) override { add("message " + m + " " + i); }
    void PTH_receiveDefaultOutputId(quint32 v) override { add("defaultOutputId " + QString::number(v)); }
    void PTH_receivePlayThroughRegistered() override { add("playThroughRegistered"); }
    void PTH_receiveAudioBuffer(const QByteArray &d) override { add("audioBuffer " + b(d)); }
    void PTH_receiveStartPlayThrough(const QString &i) override { add("start " + i); }
    void PTH_receiveStopPlayThrough(const QString &i) override { add("stop " + i); }
    void PTH_receiveChangedZoltDevice(const QString &d, const QString &i) override { add("changed " + d + " " + i); }
    void PTH_receiveZoltDeviceRemoved(const QString &d, const QString &i) override { add("removed " + d + " " + i); }
    void PTH_receiveZoltDeviceAdded(const QString &d, const QString &i) override { add("added " + d + " " + i); }
    void PTH_receiveSetPlaySoundsDevice(const QString &u, const QString &i) override { add("playSounds " + u + " " + i); }
    void PTH_receiveMicrophoneData(const QByteArray &d, const QString &i) override { add("microphone " + b(d) + " " + i); }
};

// What reaches the manager's delegate.
class DelegateRecorder : public PTH_XPCClientManagerDelegate
{
public:
    void onReceiveDisconnectFromServer() override { add("onReceiveDisconnectFromServer"); }
    void onReceiveDisconnectFromClient(const QString &i) override { add("onReceiveDisconnectFromClient " + i); }
    void onReceiveMessage(const QString &m, const QString &i) override { add("onReceiveMessage " + m + " " + i); }
    void onReceiveChangedZoltDevice(const QString &d, const QString &i) override { add("onReceiveChangedZoltDevice " + d + " " + i); }
    QStringList lines()
    {
        // Returns a copy made under the lock, so a case can poll while callbacks may still add
        // lines from another thread.
        QMutexLocker l(&m_mutex);
        return m_lines;
    }

private:
    void add(const QString &line)
    {
        QMutexLocker l(&m_mutex);
        m_lines << line;
    }
    QMutex m_mutex;
    QStringList m_lines;
};

using V = XpcValue;

} // namespace

// Lets addColumn and QFETCH carry this type in a data row. It has to stand at global scope,
// outside the namespace above.
Q_DECLARE_METATYPE(QVector<XpcValue>)

class TestPthClientManager : public QObject
{
    Q_OBJECT

private:
    // This object and the two after it are set as overrides by plain pointer, so the overrides
    // have to be taken back before the test object dies.
    SimHelperInstaller installer;
    SimServiceRegistry registry;
    SimProcessServices processes;

private slots:
    void initTestCase()
    {
        HelperInstaller::setOverride(&installer);
        ServiceRegistry::setOverride(&registry);
        ProcessServices::setOverride(&processes);
    }

    void cleanupTestCase()
    {
        // The overrides are global and point into this object; left set, they would outlast it.
        HelperInstaller::setOverride(nullptr);
        ServiceRegistry::setOverride(nullptr);
        ProcessServices::setOverride(nullptr);
    }

    void init()
    {
        // Runs before every case and every data row. Logs are compared whole, so lines from an
        // earlier row would fail the next, and scriptBless({}) drops outcomes an earlier row
        // scripted. What daemonRegistration scripts in the registry is not reset here; it does
        // that itself.
        installer.log.clear();
        installer.setAuthorizationStatus(HelperInstaller::kSuccess);
        installer.scriptBless({});
        registry.log.clear();
    }

    void clientCallsByTheirWireNames_data()
    {
        QTest::addColumn<QByteArray>("selector");
        QTest::addColumn<QVector<XpcValue>>("arguments");
        // An empty "called" means that no call may be made and that invoke has to return false.
        QTest::addColumn<QString>("called");

        const V id = V::string("ID-1");
        QTest::newRow("1") << QByteArray("PTH_receiveDisconnectFromClient:") << QVector<V> {id} << "disconnectFromClient ID-1";
        QTest::newRow("2") << QByteArray("PTH_receiveDisconnectFromServer") << QVector<V> {} << "disconnectFromServer";
        QTest::newRow("3") << QByteArray("PTH_receiveMessage:byIdentifier:") << QVector<V> {V::string("hi"), id}
                           << "message hi ID-1";
        // Above 2147483647, the largest signed 32-bit number, so a value passed through a signed
        // type on the way would show up changed.
        QTest::newRow("4") << QByteArray("PTH_receiveDefaultOutputId:") << QVector<V> {V::uint32(4000000000u)}
                           << "defaultOutputId 4000000000";
        QTest::newRow("5") << QByteArray("PTH_receivePlayThroughRegistered") << QVector<V> {} << "playThroughRegistered";
        QTest::newRow("6") << QByteArray("PTH_receiveAudioBuffer:") << QVector<V> {V::data("\x01\x02")} << "audioBuffer 2:0102";
        QTest::newRow("7") << QByteArray("PTH_receiveStartPlayThrough:") << QVector<V> {id} << "start ID-1";
        QTest::newRow("8") << QByteArray("PTH_receiveStopPlayThrough:") << QVector<V> {id} << "stop ID-1";
        // The wire name really ends in "byIdentifer:"; this row and the next hold it to that, the
        // next by expecting the regular spelling to be refused.
        QTest::newRow("9 ends in byIdentifer") << QByteArray("PTH_receiveChangedZoltDevice:byIdentifer:")
                                               << QVector<V> {V::string("OPT53"), id} << "changed OPT53 ID-1";
        QTest::newRow("9 spelled byIdentifier is no call") << QByteArray("PTH_receiveChangedZoltDevice:byIdentifier:")
                                                           << QVector<V> {V::string("OPT53"), id} << "";
        QTest::newRow("10") << QByteArray("PTH_receiveZoltDeviceRemoved:byIdentifier:") << QVector<V> {V::string("d"), id}
                            << "removed d ID-1";
        QTest::newRow("11") << QByteArray("PTH_receiveZoltDeviceAdded:byIdentifier:") << QVector<V> {V::string("d"), id}
                            << "added d ID-1";
        QTest::newRow("12") << QByteArray("PTH_receiveSetPlaySoundsDevice:byIdentifier:") << QVector<V> {V::string("u"), id}
                            << "playSounds u ID-1";
        // Data of length zero counts as an argument given, unlike the empty list in the last row,
        // which makes no call.
        QTest::newRow("13 empty microphone data") << QByteArray("PTH_receiveMicrophoneData:byIdentifier:")
                                                  << QVector<V> {V::data(QByteArray()), id} << "microphone 0: ID-1";
        // The selector and the number of arguments are right here, so only the type can be the
        // cause of the refusal: bytes are not turned into text.
        QTest::newRow("bytes where a text belongs") << QByteArray("PTH_receiveMessage:byIdentifier:")
                                                    << QVector<V> {V::data("x"), id} << "";
        QTest::newRow("an argument missing") << QByteArray("PTH_receiveAudioBuffer:") << QVector<V> {} << "";
    }

    void clientCallsByTheirWireNames()
    {
        QFETCH(QByteArray, selector);
        QFETCH(QVector<XpcValue>, arguments);
        QFETCH(QString, called);
        ClientRecorder r;
        XpcMessage decoded;
        // Through the wire form, as the relay's calls arrive.
        QVERIFY(XpcMessage::decode(XpcMessage(selector, arguments).encode(), &decoded));
        // The return value and the recorded line have to agree: a known call returns true and
        // leaves one line, a refused one returns false and leaves none.
        QCOMPARE(PTH_XPCClientInterface::invoke(r, decoded), !called.isEmpty());
        QCOMPARE(r.lines, called.isEmpty() ? QStringList() : QStringList {called});
    }

    // Sent before the connection runs, more buffers than the queue holds:
    // the oldest buffers go, every command stays, the order is kept.
    void buffersMayBeDroppedCommandsNever_data()
    {
        QTest::addColumn<bool>("towardsTheRelay");
        QTest::newRow("relay to a client") << false;
        QTest::newRow("client to the relay") << true;
    }

    void buffersMayBeDroppedCommandsNever()
    {
        QFETCH(bool, towardsTheRelay);
        std::unique_ptr<XpcListener> listener = XpcListener::anonymous();
        QVERIFY(listener);
        // Shared pointers, captured by value, so that the list and its lock live as long as the
        // handlers do, even if a failed check ends this function early.
        auto got = std::make_shared<QStringList>();
        auto gotMutex = std::make_shared<QMutex>();
        listener->setAcceptHandler([got, gotMutex](const std::shared_ptr<XpcConnection> &c) {
            c->setMessageHandler([got, gotMutex](const XpcMessage &m) {
                // The first argument is enough to tell the calls apart: bytes are noted by their
                // first byte, which is the loop's i, and all else as text. The bytes sent are 7 or
                // 1920 long, so at(0) has one to read.
                const XpcValue &first = m.at(0);
                QMutexLocker l(gotMutex.get());
                *got << (first.type() == XpcValue::Type::Data ? QStringLiteral("bytes %1").arg(int(quint8(first.toData().at(0))))
                                                              : QStringLiteral("text ") + first.toString());
            });
            return true;
        });
        listener->resume();
        auto connection = XpcConnection::toEndpoint(listener->endpoint());
        // Room for three droppable calls, set before the first send; each further one pushes out
        // the oldest still waiting.
        connection->setFrameQueueLimit(3, XpcConnection::OverflowPolicy::DropOldest);
        PTH_XPCClientProxy toClient(connection);
        PTH_XPCServerProxy toRelay(connection);
        const QString id = QStringLiteral("ID");
        // Every turn sends bytes filled with i: for even i 7 bytes of microphone data, for odd i a
        // 1920-byte buffer. Turns 0, 3, 6 and 9 add a text. Ten droppable calls meet room for
        // three, so 0 to 6 go and 7, 8 and 9 stay, while m0, m3, m6 and m9 all stay in their
        // places.
        for (int i = 0; i < 10; ++i) {
            const QByteArray bytes(i % 2 ? 1920 : 7, char(i));
            if (towardsTheRelay)
                i % 2 ? toRelay.PTH_broadcastAudioBuffer(bytes, id) : toRelay.PTH_broadcastMicrophoneData(bytes, id);
            else
                i % 2 ? toClient.PTH_receiveAudioBuffer(bytes) : toClient.PTH_receiveMicrophoneData(bytes, id);
            // The last text, m9, goes out through a different call, so that not just messages are
            // shown to be kept.
            if (i % 3 == 0) {
                const QString text = QStringLiteral("m%1").arg(i);
                if (towardsTheRelay)
                    i == 9 ? toRelay.PTH_broadcastZoltDeviceAdded(text, id) : toRelay.PTH_broadcastMessage(text, id);
                else
                    i == 9 ? toClient.PTH_receiveZoltDeviceAdded(text, id) : toClient.PTH_receiveMessage(text, id);
            }
        }
        // Has to come after all the sends: with the connection already running, the queue could
        // drain between them and no buffer would be dropped.
        connection->resume();
        // m9 was sent last and the order is kept, so once it is there nothing else is due.
        QVERIFY(QTest::qWaitFor([&] {
            QMutexLocker l(gotMutex.get());
            return got->contains(QStringLiteral("text m9"));
        }, FakeAudioRelay::kWait));
        QMutexLocker l(gotMutex.get());
        QCOMPARE(*got, QStringList({"text m0", "text m3", "text m6", "bytes 7", "bytes 8", "bytes 9", "text m9"}));
    }

    void registerTwiceRepeatsIdentifierAndEndpoint()
    {
        FakeAudioRelay relay;
        QVERIFY(relay.isListening());
        auto manager = PTH_XPCClientManager::create();
        manager->setBundleName(QStringLiteral("Orbicon"));
        manager->registerClient();
        manager->registerClient();
        QVERIFY(relay.waitForCalls(kRegister, 2));
        // Both messages are held against the manager's state after the second call: if that call
        // had made a new identifier or endpoint, the first message would no longer match.
        const QVector<XpcMessage> calls = relay.messagesNamed(kRegister);
        QCOMPARE(calls.size(), 2);
        for (const XpcMessage &m : calls) {
            QCOMPARE(m.at(0).toEndpointName(), manager->endpoint().name());
            QCOMPARE(m.at(1).toString(), manager->clientIdentifier());
            QCOMPARE(m.at(2).toString(), QStringLiteral("Orbicon"));
        }
        QVERIFY(!manager->clientIdentifier().isEmpty());
        // "None" is what clientIdentifier() gives before a registration, as
        // refusedAuthorizationNeitherInstallsNorConnects checks.
        QVERIFY(manager->clientIdentifier() != QLatin1String("None"));
        QCOMPARE(relay.connections(), 1);
    }

    void invalidationRegistersWithANewIdentifier()
    {
        FakeAudioRelay relay;
        QVERIFY(relay.isListening());
        // The first connection is turned away, so the first registration reaches no one and the
        // manager has to try again.
        relay.refuseNext(1);
        auto manager = PTH_XPCClientManager::create();
        auto waits = std::make_shared<QList<int>>();
        auto waitsMutex = std::make_shared<QMutex>();
        // Replaces the real wait, so the case doesn't stand still for three seconds, and keeps the
        // times asked for. The list is shared and locked because the wait may be called on another
        // thread.
        manager->setRetryWait([waits, waitsMutex](int msecs) {
            QMutexLocker l(waitsMutex.get());
            waits->append(msecs);
        });
        manager->setBundleName(QStringLiteral("AudioPlayThrough"));
        manager->registerClient();
        const QString first = manager->clientIdentifier();
        const QString firstEndpoint = manager->endpoint().name();
        // One call is enough: the registration that arrives is the one made after the refusal.
        QVERIFY(relay.waitForCalls(kRegister, 1));
        const XpcMessage again = relay.messagesNamed(kRegister).first();
        QVERIFY(again.at(1).toString() != first);
        QVERIFY(again.at(0).toEndpointName() != firstEndpoint);
        // The manager has to keep the new identifier too, or its later calls would carry one the
        // relay doesn't know.
        QCOMPARE(again.at(1).toString(), manager->clientIdentifier());
        QMutexLocker l(waitsMutex.get());
        QCOMPARE(*waits, QList<int> {3000});
    }

    void relayCallsReachTheDelegate()
    {
        FakeAudioRelay relay;
        auto manager = PTH_XPCClientManager::create();
        auto recorder = std::make_shared<DelegateRecorder>();
        manager->setDelegate(recorder);
        manager->setBundleName(QStringLiteral("Orbicon"));
        manager->registerClient();
        QVERIFY(relay.waitForCalls(kRegister, 1));
        // The endpoint in the registration is the client's address for calls back, so the relay
        // can't call before it has this message.
        const QString endpoint = relay.messagesNamed(kRegister).first().at(0).toEndpointName();
        relay.call(endpoint, XpcMessage("PTH_receiveChangedZoltDevice:byIdentifer:", {V::string("OPT53"), V::string("X")}));
        relay.call(endpoint, XpcMessage("PTH_receiveMessage:byIdentifier:", {V::string("hello"), V::string("X")}));
        relay.call(endpoint, XpcMessage("PTH_receiveDisconnectFromServer", {}));
        // Waits for at least three lines; the exact comparison after it then fails on a fourth or
        // on a changed order.
        QVERIFY(QTest::qWaitFor([&] { return recorder->lines().size() >= 3; }, FakeAudioRelay::kWait));
        QCOMPARE(recorder->lines(), QStringList({"onReceiveChangedZoltDevice OPT53 X", "onReceiveMessage hello X",
                                                 "onReceiveDisconnectFromServer"}));
    }

    void sendersCarryTheOwnIdentifier()
    {
        FakeAudioRelay relay;
        auto manager = PTH_XPCClientManager::create();
        // Before registration nothing goes anywhere.
        manager->notifyStartPlayThrough();
        QVERIFY(!manager->server());
        manager->setBundleName(QStringLiteral("Orbicon"));
        manager->registerClient();
        const QString id = manager->clientIdentifier();
        manager->notifyStartPlayThrough();
        manager->notifyAddedZoltDevice(QStringLiteral("Zolt RTSPAudioStream"));
        manager->notifyGetMicrophoneData(QByteArray());
        manager->broadcastDefaultOutputId(41);
        manager->notifyDisconnect();
        // The disconnect is sent last, so when it is in, the calls before it are in too.
        QVERIFY(relay.waitForCalls("PTH_disconnectFromClient:", 1));
        QStringList got;
        for (const XpcMessage &m : relay.messages()) {
            QStringList args;
            // Empty bytes show as "<0 bytes>", so the empty microphone call stays visible in its
            // line.
            for (const XpcValue &v : m.arguments())
                args << (v.type() == XpcValue::Type::UInt32 ? QString::number(v.toUInt32())
                         : v.type() == XpcValue::Type::Data ? QStringLiteral("<%1 bytes>").arg(v.toData().size())
                                                             : v.toString());
            got << QString::fromLatin1(m.selector()) + QLatin1Char(' ') + args.join(QLatin1Char(' '));
        }
        // Dropping one line is enough only if the start call made before registering was neither
        // sent nor kept for later; otherwise the list below would have an extra line.
        got.removeFirst(); // the registration
        QCOMPARE(got, QStringList({"PTH_startPlayThroughByIdentifier: " + id,
                                   "PTH_broadcastZoltDeviceAdded:byIdentifier: Zolt RTSPAudioStream " + id,
                                   "PTH_broadcastMicrophoneData:byIdentifier: <0 bytes> " + id,
                                   "PTH_broadcastDefaultOutput:byIdentifier: 41 " + id,
                                   "PTH_disconnectFromClient: " + id}));
    }

    void daemonRegistration_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("message");
        QTest::newRow("requires approval") << 2 << 0 << false << "Status: SMAppServiceStatusRequiresApproval, Error: None";
        QTest::newRow("unknown status") << 7 << 0 << false << "Status: Empty, Error: None";
        // The message names the scripted status, so it still says NotRegistered although
        // registering succeeded.
        QTest::newRow("not registered, registers") << 0 << 0 << true << "Status: SMAppServiceStatusNotRegistered, Error: None";
        QTest::newRow("refused signature") << 3 << 3 << false
                                           << "Status: SMAppServiceStatusNotFound, Error: kSMErrorInvalidSignature";
    }

    void daemonRegistration()
    {
        QFETCH(int, status);
        QFETCH(int, errorCode);
        QFETCH(bool, registered);
        QFETCH(QString, message);
        registry.scriptStatus(kPlist, {ServiceStatus(status)});
        registry.setRegisterError(kPlist, errorCode, QStringLiteral("broken"));
        auto manager = PTH_XPCClientManager::create();
        QCOMPARE(manager->registerSMAppService(), registered);
        QCOMPARE(manager->getServiceCurrentStatusMessage(), message);
        // Statuses 0, 1 and 3 lead to one register call, 2 and 7 to none. In the row with status 3
        // and error 3 the call is made and fails, so asked is true while registered is false.
        const bool asked = status <= 1 || status == 3;
        QCOMPARE(registry.log.count(QStringLiteral("register ") + kPlist), asked ? 1 : 0);
        registry.setRegisterError(kPlist, 0, QString());
        registry.scriptStatus(kPlist, {});
    }

    void refusedAuthorizationNeitherInstallsNorConnects()
    {
        FakeAudioRelay relay;
        installer.setAuthorizationStatus(HelperInstaller::kCanceled);
        auto manager = PTH_XPCClientManager::create();
        manager->setBundleName(QStringLiteral("Orbicon"));
        // The answer has to come before the call returns, as the list is read right after it, and
        // exactly one is allowed. Capturing the list by reference relies on that too.
        QList<bool> answers;
        manager->registerClientWithAuthorizeCheckOnCompletion([&answers](bool ok) { answers << ok; });
        QCOMPARE(answers, QList<bool> {false});
        QVERIFY(!manager->server());
        QCOMPARE(manager->clientIdentifier(), QStringLiteral("None"));
        QCOMPARE(installer.log.lines(),
                 QStringList {QStringLiteral("authorize com.apple.ServiceManagement.blesshelper flags 19")});
        QCOMPARE(relay.connections(), 0);
    }

    void grantedAuthorizationInstallsAndRegisters()
    {
        FakeAudioRelay relay;
        auto manager = PTH_XPCClientManager::create();
        manager->setBundleName(QStringLiteral("Orbicon"));
        QList<bool> answers;
        manager->registerClientWithAuthorizeCheckOnCompletion([&answers](bool ok) { answers << ok; });
        QCOMPARE(answers, QList<bool> {true});
        QCOMPARE(installer.log.lines(),
                 QStringList({"authorize com.apple.ServiceManagement.blesshelper flags 19",
                              "bless " + kPlist + " " + PTH_XPCClientManager::serviceDaemon().program}));
        QVERIFY(PTH_XPCClientManager::serviceDaemon().program.endsWith(QLatin1String("/ZoltAudioPlayThroughHelper")));
        QVERIFY(relay.waitForCalls(kRegister, 1));
        QCOMPARE(relay.messagesNamed(kRegister).first().at(1).toString(), manager->clientIdentifier());
    }

    void blessTriesTwice_data()
    {
        // One outcome for each try, 0 being success: {3, 0} fails once and then installs, {3, 11}
        // fails both times, and there is no third try.
        QTest::addColumn<QList<int>>("outcomes");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("tries");
        QTest::newRow("first try") << QList<int> {0} << true << 1;
        QTest::newRow("second try") << QList<int> {3, 0} << true << 2;
        QTest::newRow("both fail") << QList<int> {3, 11} << false << 2;
    }

    void blessTriesTwice()
    {
        QFETCH(QList<int>, outcomes);
        QFETCH(bool, installed);
        QFETCH(int, tries);
        installer.scriptBless(outcomes);
        AuthorizationRef authorization;
        QCOMPARE(installer.createAuthorization({HelperInstaller::blessRight()}, 19, &authorization), HelperInstaller::kSuccess);
        auto manager = PTH_XPCClientManager::create();
        QCOMPARE(manager->installHelperWithAuth(authorization), installed);
        int blesses = 0;
        // The log also holds the line of the authorization made above, so only lines starting with
        // "bless " count.
        for (const QString &line : installer.log.lines())
            blesses += line.startsWith(QLatin1String("bless ")) ? 1 : 0;
        QCOMPARE(blesses, tries);
    }
};

ORBICON_TEST_MAIN(TestPthClientManager)
#include "tst_pthclientmanager.moc"
