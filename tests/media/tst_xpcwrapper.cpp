// The application's audio relay wrapper against a relay of the test's own.
#include "FakeAudioRelay.h"
#include "TestMain.h"

#include "AudioPlayThroughRoutes.h"
#include "IniSettings.h"
#include "PTH_XPCClientManager.h"
#include "XPCQtWrapper.h"
#include "XPCWrapper.h"
#include "system/sim/SimHelperInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>

namespace {

// Drives the shared XPCWrapper against a relay run by the test and compares the calls that arrive
// there as text lines. One registration at the start yields the endpoint, over which the relay
// sends buffers back, and the client identifier that ends most expected lines. The relay's log
// keeps growing through the tests, so an outgoing test notes its size, acts, waits for it to grow
// and compares what came after. The virtual audio flag is shared as well, so tests that depend on
// it set it first.
const QByteArray kRegister = "PTH_registerFromClient:withIdentifier:withName:";

// Buffers a callback got, by its tag.
struct Received
{
    // Guards lines, so that a callback may add on another thread while the test polls snapshot().
    QMutex mutex;
    QStringList lines;
    // Stores one buffer as tag, space and hex: "first" with the bytes 02 02 becomes "first 0202".
    // The length is given, so zero bytes inside a buffer are kept.
    void add(const QString &tag, const char *bytes, int length)
    {
        QMutexLocker l(&mutex);
        lines << tag + QLatin1Char(' ') + QString::fromLatin1(QByteArray(bytes, length).toHex());
    }
    // Returns a copy made under the lock, so the caller can compare it while further buffers come
    // in.
    QStringList snapshot()
    {
        QMutexLocker l(&mutex);
        return lines;
    }
};

QString settingsFile() { return IniSettings::folderPath() + QStringLiteral("/VirtualZirSettings.plist"); }

// A call as a line: the selector, then the texts and byte counts.
QString describe(const XpcMessage &m)
{
    QStringList parts {QString::fromLatin1(m.selector())};
    // Data goes in as hex between angle brackets, so an empty buffer still shows, as <>, and 10 00
    // shows as <1000>. Other arguments go in as plain text.
    for (const XpcValue &v : m.arguments())
        parts << (v.type() == XpcValue::Type::Data ? QStringLiteral("<%1>").arg(QString::fromLatin1(v.toData().toHex()))
                                                   : v.toString());
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, so the registration made in
// initTestCase() serves the tests after it and the last slot can give it up.
class TestXpcWrapper : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase() before registerToXPC(), since it has to be listening when the wrapper
    // registers.
    std::unique_ptr<FakeAudioRelay> relay;
    // Argument 0 of the registration: the way back to the wrapper, used by sendBuffer().
    QString endpoint;
    // Argument 1 of the registration. It must equal the identifier of PTH_XPCClientManager, and it
    // replaces $ID in the expected lines of the data rows.
    QString id;
    // Set as a static override, so it has to live until cleanupTestCase() takes the override away.
    SimHelperInstaller installer;

    // The calls the relay got after the first n, as lines.
    QStringList callsFrom(int n) const
    {
        QStringList out;
        // One copy serves the whole loop, so a call that arrives meanwhile cannot change the size
        // under the index.
        const QVector<XpcMessage> all = relay->messages();
        for (int i = n; i < all.size(); ++i)
            out << describe(all.at(i));
        return out;
    }
    // Takes the total the log should reach, not the number of new calls, and gives false after
    // kWait. More calls than asked for also pass, so callers compare the full list afterwards.
    bool waitForCalls(int total) const
    {
        return QTest::qWaitFor([&] { return relay->messages().size() >= total; }, FakeAudioRelay::kWait);
    }
    // Sends the other way from the rest: the relay calls the wrapper over the endpoint it
    // registered.
    void sendBuffer(const QByteArray &bytes)
    {
        relay->call(endpoint, XpcMessage("PTH_receiveAudioBuffer:", {XpcValue::data(bytes)}));
    }

private slots:
    void initTestCase()
    {
        HelperInstaller::setOverride(&installer);
        relay = std::make_unique<FakeAudioRelay>();
        QVERIFY(relay->isListening());
        XPCWrapper::sharedInstance()->registerToXPC();
        // The registration has to be in the log before first() reads it, as first() needs a list
        // that is not empty.
        QVERIFY(relay->waitForCalls(kRegister, 1));
        const XpcMessage registration = relay->messagesNamed(kRegister).first();
        QCOMPARE(registration.at(2).toString(), QStringLiteral("Orbicon"));
        endpoint = registration.at(0).toEndpointName();
        id = registration.at(1).toString();
        QCOMPARE(id, PTH_XPCClientManager::shared()->clientIdentifier());
    }

    void cleanupTestCase() { HelperInstaller::setOverride(nullptr); }

    // Only a boolean true under virtual_installed counts as the user's choice. A missing file, a
    // missing key, false, the text YES and a plist that breaks off inside the key give false.
    void userChoiceOfTheInstaller_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<bool>("enabled");
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("no key") << head + "<key>other</key><true/></dict></plist>" << false;
        QTest::newRow("chosen") << head + "<key>virtual_installed</key><true/></dict></plist>" << true;
        QTest::newRow("not chosen") << head + "<key>virtual_installed</key><false/></dict></plist>" << false;
        QTest::newRow("a text, not a boolean") << head + "<key>virtual_installed</key><string>YES</string></dict></plist>"
                                               << false;
        QTest::newRow("unreadable") << QByteArray("<plist><dict><key>virtual_installed") << false;
    }

    void userChoiceOfTheInstaller()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, enabled);
        // Removed here as well as at the end: a failed compare returns early and would leave its
        // file for the next row, where "no file" would then find one.
        QFile::remove(settingsFile());
        if (!file.isEmpty()) {
            QVERIFY(QDir().mkpath(IniSettings::folderPath()));
            // The file closes at the end of this block, which puts the bytes on disk before the
            // wrapper reads them.
            QFile f(settingsFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        QCOMPARE(XPCWrapper::sharedInstance()->isUserEnableVirtualInstall(), enabled);
        QFile::remove(settingsFile());
    }

    void helpersAreLookedForBesideTheApplication()
    {
        const QString dir = QCoreApplication::applicationDirPath();
        QCOMPARE(XPCWrapper::audioHelperPath(), dir + QStringLiteral("/ZoltAudioPlayThroughHelper"));
        QCOMPARE(XPCWrapper::cameraHelperPath(), dir + QStringLiteral("/ZoltXPCService"));
        // The tests' folder holds no relay.
        QVERIFY(!XPCWrapper::sharedInstance()->isAudioHelperInstall());
        QVERIFY(!XPCWrapper::sharedInstance()->isCameraHelperInstall());
    }

    void bufferBeforeACallbackIsDropped()
    {
        XPCQtWrapper qt;
        Received got;
        // Handed over directly and not through the relay, so it has surely been dealt with before
        // the callback is set below. Sent through the relay, it could arrive after that.
        XPCWrapper::sharedInstance()->onReceiveAudioBuffer(QByteArray("\x01\x01"));
        // Once a callback is in, the next buffer reaches it and the earlier one never does.
        qt.SetAudioBufferCallback([&got](const char *b, int n) { got.add(QStringLiteral("first"), b, n); });
        sendBuffer("\x02\x02");
        QVERIFY(QTest::qWaitFor([&] { return !got.snapshot().isEmpty(); }, FakeAudioRelay::kWait));
        QCOMPARE(got.snapshot(), QStringList {QStringLiteral("first 0202")});
    }

    void secondCallbackReplacesTheFirst()
    {
        XPCQtWrapper qt;
        Received got;
        qt.SetAudioBufferCallback([&got](const char *b, int n) { got.add(QStringLiteral("first"), b, n); });
        qt.SetAudioBufferCallback([&got](const char *b, int n) { got.add(QStringLiteral("second"), b, n); });
        // The 1920 bytes must come as one buffer, ahead of the single 03. The compare of the whole
        // list would show a split, a swap or a call of the first callback.
        const QByteArray buffer(1920, '\x5a');
        sendBuffer(buffer);
        sendBuffer("\x03");
        QVERIFY(QTest::qWaitFor([&] { return got.snapshot().size() >= 2; }, FakeAudioRelay::kWait));
        QCOMPARE(got.snapshot(), QStringList({"second " + QString::fromLatin1(buffer.toHex()), QStringLiteral("second 03")}));
    }

    void microphoneDataGoesAsSent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // The length 5 is needed because the second byte is zero, where a plain C string would
        // end.
        QTest::newRow("a few samples") << QByteArray("\x10\x00\xf0\xff\x7f", 5);
    }

    void microphoneDataGoesAsSent()
    {
        QFETCH(QByteArray, bytes);
        const int from = relay->messages().size();
        // The wrapper object is a temporary that is gone after this statement, yet its call must
        // still reach the relay, with the identifier added.
        XPCQtWrapper().notifyMicrophoneData(bytes.constData(), bytes.size());
        QVERIFY(waitForCalls(from + 1));
        QCOMPARE(callsFrom(from), QStringList {QStringLiteral("PTH_broadcastMicrophoneData:byIdentifier: <%1> %2")
                                                   .arg(QString::fromLatin1(bytes.toHex()), id)});
    }

    void startAudioPlayThrough()
    {
        // Starts from false, so that the last check proves the start switched the flag on.
        XPCWrapper::sharedInstance()->setVirtualAudioEnable(false);
        const int from = relay->messages().size();
        AudioPlayThroughRoutes::startAudioPlayThrough();
        QVERIFY(waitForCalls(from + 1));
        QCOMPARE(callsFrom(from),
                 QStringList {QStringLiteral("PTH_broadcastZoltDeviceAdded:byIdentifier: Zolt RTSPAudioStream ") + id});
        QVERIFY(XPCWrapper::sharedInstance()->getVirtualAudioEnable());
    }

    void stopAudioPlayThrough_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("calls");
        // The removal goes out in both rows. The camera is announced again after it only if the
        // list holds exactly OPT53; the lower-case opt53 of the second row does not match.
        QTest::newRow("the play-through camera attached")
            << QStringList {"RL46", "OPT53"}
            << QStringList {"PTH_broadcastZoltDeviceRemoved:byIdentifier: OPT53 $ID",
                            "PTH_broadcastZoltDeviceAdded:byIdentifier: Zolt OPT53 $ID"};
        QTest::newRow("without it") << QStringList {"RL46", "opt53"}
                                    << QStringList {"PTH_broadcastZoltDeviceRemoved:byIdentifier: OPT53 $ID"};
    }

    void stopAudioPlayThrough()
    {
        QFETCH(QStringList, devices);
        QFETCH(QStringList, calls);
        XPCWrapper::sharedInstance()->setVirtualAudioEnable(true);
        const int from = relay->messages().size();
        AudioPlayThroughRoutes::stopAudioPlayThrough(devices);
        QVERIFY(waitForCalls(from + calls.size()));
        calls.replaceInStrings(QStringLiteral("$ID"), id);
        QCOMPARE(callsFrom(from), calls);
        QVERIFY(!XPCWrapper::sharedInstance()->getVirtualAudioEnable());
    }

    void playThroughDeviceArrival_data()
    {
        QTest::addColumn<bool>("virtualAudio");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("delayed");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("a speakerphone, at once") << false << "HALO80" << false
                                                 << QStringList {"PTH_broadcastZoltDeviceAdded:byIdentifier: HALO80 $ID"};
        QTest::newRow("the play-through camera, later") << false << "Zolt OPT53" << true
                                                        << QStringList {"PTH_broadcastZoltDeviceAdded:byIdentifier: Zolt OPT53 $ID"};
        QTest::newRow("skipped while the virtual audio streams") << true << "HALO80" << false << QStringList();
    }

    void playThroughDeviceArrival()
    {
        QFETCH(bool, virtualAudio);
        QFETCH(QString, device);
        QFETCH(bool, delayed);
        QFETCH(QStringList, calls);
        XPCWrapper::sharedInstance()->setVirtualAudioEnable(virtualAudio);
        std::function<void()> later;
        const int from = relay->messages().size();
        // Instead of starting a timer, the scheduler given here keeps the work in later, so the
        // test can tell whether it was put off and then run it without waiting.
        AudioPlayThroughRoutes::playThroughDeviceConnected(device, [&later](std::function<void()> w) { later = std::move(w); });
        QCOMPARE(bool(later), delayed);
        if (later)
            later();
        // A message after it shows that nothing else was sent in between.
        XPCWrapper::sharedInstance()->notifyMessage(QStringLiteral("mark"));
        calls << QStringLiteral("PTH_broadcastMessage:byIdentifier: mark $ID");
        QVERIFY(waitForCalls(from + calls.size()));
        calls.replaceInStrings(QStringLiteral("$ID"), id);
        QCOMPARE(callsFrom(from), calls);
        XPCWrapper::sharedInstance()->setVirtualAudioEnable(false);
    }

    void refusedAuthorizationNeverCompletes()
    {
        installer.setAuthorizationStatus(HelperInstaller::kDenied);
        int completions = 0;
        XPCWrapper::sharedInstance()->createUserAuth([&completions](const AuthorizationRef &, const QByteArray &) { ++completions; });
        QCOMPARE(completions, 0);
        installer.setAuthorizationStatus(HelperInstaller::kSuccess);
        AuthorizationRef granted;
        QByteArray external;
        // The completion has to run before createUserAuth() returns: the checks follow without a
        // wait, and the captures by reference rely on it.
        XPCWrapper::sharedInstance()->createUserAuth([&](const AuthorizationRef &a, const QByteArray &e) {
            ++completions;
            granted = a;
            external = e;
        });
        QCOMPARE(completions, 1);
        // 32 bytes is the size of the external form of an authorization on macOS.
        QCOMPARE(external.size(), 32);
        QCOMPARE(external, granted.token);
        QCOMPARE(granted.flags, 19u);
        QCOMPARE(granted.rights, QStringList {QStringLiteral("com.apple.ServiceManagement.blesshelper")});
    }

    // Last: it leaves the relay.
    void unregisterStopsThenLeaves()
    {
        const int from = relay->messages().size();
        XPCWrapper::sharedInstance()->unregisterToXPC();
        QVERIFY(waitForCalls(from + 2));
        // The order counts: play-through stops first, then the client leaves. Both calls carry
        // nothing but the identifier.
        QCOMPARE(callsFrom(from), QStringList({"PTH_stopPlayThroughByIdentifier: " + id, "PTH_disconnectFromClient: " + id}));
    }
};

ORBICON_TEST_MAIN(TestXpcWrapper)
#include "tst_xpcwrapper.moc"
