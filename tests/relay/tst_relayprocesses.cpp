// The real relay service with real client processes (RelayTestClient),
// talking over the local service bus.
#include "FramePattern.h"
#include "RelayServiceProcess.h"
#include "StrangerCall.h"
#include "TestClientProcess.h"
#include "TestMain.h"

#include "system/Paths.h"
#include "xpc/XpcConnection.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("com.Zolt.VirtualCamera.ZoltXPCService");
constexpr int kWait = 20000;

QString pct(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("(empty)");
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString jsonPct(const QVariantMap &map)
{
    return pct(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact)));
}

QVariantMap rects(const QString &key, int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list << QVariantMap {{"x", QString::number(10 + i)}, {"y", "20"}, {"width", "300"}, {"height", "400"}};
    return QVariantMap {{key, list}};
}

// The callbacks that deliver a frame, whatever its format.
const QStringList kFrameCalls = {
    "receiveFrameData",     "receiveNV12PlannarFrameData", "receiveNV12PlannarForMultiStream",
    "receiveYUVFrameData",  "receiveRtspFrameData",        "receiveMultiRtspFrameData",
    "receiveSmartDirectorFrameData",
};

QString frameInfo(int seed, int size)
{
    return QString::number(size) + QLatin1Char(' ') + QString::fromLatin1(FramePattern::digest(FramePattern::make(seed, size)));
}

// One client process; every line it prints is kept.
class Client : public TestClientProcess
{
public:
    explicit Client(const QString &name, const QStringList &extra = {})
        : TestClientProcess(name, TestEnv::program(QStringLiteral("RelayTestClient")),
                            QStringList {QStringLiteral("--name"), name} + extra, QProcessEnvironment::systemEnvironment())
    {
    }

    // The frame deliveries among the callbacks: what a client is told about
    // its own registration may still be arriving.
    QStringList framesSince(int from) const
    {
        QStringList out;
        for (const QString &line : callbacksSince(from))
            if (kFrameCalls.contains(line.section(QLatin1Char(' '), 0, 0)))
                out << line;
        return out;
    }
};

} // namespace

class TestRelayProcesses : public QObject
{
    Q_OBJECT

private:
    QString m_socketPath;
    QString m_logPath;
    RelayServiceProcess m_relay {QStringLiteral("ZoltXPCService"), kService, RelayServiceProcess::Output::Forwarded};
    std::vector<std::unique_ptr<Client>> m_clients; // Orbicon, assistant, plug-in, audio driver
    int m_sync = 0;
    bool m_left[4] = {false, false, false, false};

    Client &client(int i) { return *m_clients.at(size_t(i)); }

    QString readLog() const
    {
        QFile f(m_logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Everything the sender sent before this point has reached every client.
    // The sender's own text is seen in the relay's log even when the relay
    // refuses it; a second text from the audio driver, which stays
    // registered, then comes after every earlier delivery on each client.
    bool sync(Client &sender, const std::vector<Client *> &receivers)
    {
        ++m_sync;
        const QString first = QStringLiteral("MULTIPLE_STREAM sync-%1-a").arg(m_sync);
        sender.command(QStringLiteral("msg ") + pct(first));
        if (!QTest::qWaitFor([&] { return readLog().contains(QStringLiteral("When server receive message: ") + first); }, kWait))
            return false;
        const QString second = QStringLiteral("MULTIPLE_STREAM sync-%1-b").arg(m_sync);
        client(3).command(QStringLiteral("msg ") + pct(second));
        for (Client *c : receivers)
            if (!c->waitFor(QStringLiteral("cb receiveMessage ") + pct(second)))
                return false;
        return true;
    }

    std::vector<Client *> all()
    {
        std::vector<Client *> out;
        for (auto &c : m_clients)
            out.push_back(c.get());
        return out;
    }

    std::vector<Client *> registered()
    {
        std::vector<Client *> out;
        for (size_t i = 0; i < m_clients.size(); ++i)
            if (!m_left[i])
                out.push_back(m_clients[i].get());
        return out;
    }

    QStringList substitute(QStringList lines)
    {
        for (QString &l : lines) {
            l.replace(QLatin1String("$A"), client(0).identifier());
            l.replace(QLatin1String("$C"), client(2).identifier());
        }
        return lines;
    }

private slots:
    void initTestCase()
    {
        m_socketPath = Paths::serviceSocketPath(kService);
        m_logPath = TestEnv::documents() + QStringLiteral("/Zolt/Zolt_Tevo/log/VedURILog.txt");
        QVERIFY(QDir().mkpath(QFileInfo(m_logPath).absolutePath()));
        QVERIFY(m_relay.start());
        for (const char *name : {"Orbicon", "ZoltRTSPAssistant", "ZoltVirtualZir", "ZoltHALDriver"})
            m_clients.push_back(std::make_unique<Client>(QString::fromLatin1(name)));
        // Every client got the relay's answer to its registration: no camera
        // opened yet, so it is asked to open the selected one (none yet). Both
        // halves, or the second could land in the first case's window.
        for (Client *c : all()) {
            QVERIFY2(c->waitFor(QStringLiteral("cb receiveOpeningUVCCameraByClient (nil)")), qPrintable(c->name()));
            QVERIFY2(c->waitFor(QStringLiteral("cb receiveOpenUVCCameraByUniqueId (nil)")), qPrintable(c->name()));
        }
        QCOMPARE(client(2).callbacksSince(0),
                 QStringList({"receiveOpeningUVCCameraByClient (nil)", "receiveOpenUVCCameraByUniqueId (nil)"}));
        QVERIFY(readLog().contains(QLatin1String("New connection from process: ") + TestEnv::program("RelayTestClient")));
    }

    void cleanupTestCase()
    {
        if (m_relay.running()) {
            m_relay.process().terminate();
            // A relay that stops tells its clients.
            for (Client *c : all())
                QVERIFY(c->waitFor(QStringLiteral("cb receiveServerDisconnect")));
            QVERIFY(m_relay.finished());
            QCOMPARE(m_relay.process().exitCode(), 0);
        }
        m_clients.clear();
    }

    void routingTable_data()
    {
        QTest::addColumn<int>("sender");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("toApplication");
        QTest::addColumn<QStringList>("toAssistant");
        QTest::addColumn<QStringList>("toPlugin");
        QTest::addColumn<QStringList>("toDriver");

        const QStringList none;
        const QString hello = QStringLiteral("receiveMessage ") + pct("Hello xpc !");
        const QString rtspOn = QStringLiteral("receiveMessage RTSP_ON");
        const QString multi = QStringLiteral("receiveMessage MULTIPLE_STREAM");
        const QString body = jsonPct(rects("body", 2));
        const QString emptyHead = jsonPct(rects("head", 0));
        const QString url = QStringLiteral("rtsp://192.168.1.20/live_st1");

        QTest::newRow("text from the application goes to all others")
            << 0 << "msg " + pct("Hello xpc !") << none << QStringList {hello} << QStringList {hello} << QStringList {hello};
        QTest::newRow("text from the assistant goes to all others")
            << 1 << "msg RTSP_ON" << QStringList {rtspOn} << none << QStringList {rtspOn} << QStringList {rtspOn};
        QTest::newRow("MULTIPLE_STREAM reaches the sender too")
            << 0 << "msg MULTIPLE_STREAM" << QStringList {multi} << QStringList {multi} << QStringList {multi}
            << QStringList {multi};
        QTest::newRow("SWITCH_CAMERA anywhere in a text is consumed")
            << 0 << "msg " + pct("note SWITCH_CAMERA=cam-1") << none << none << none << none;
        QTest::newRow("XPC_Plugin_mode is consumed") << 0 << "msg " + pct("XPC_Plugin_mode=0") << none << none << none << none;
        QTest::newRow("coordinates reach the plug-in, which is asked to open the selected camera")
            << 0 << "coords " + body << none << none
            << QStringList {"receiveCoordinates " + body, "receiveOpenUVCCameraByUniqueId cam-1"} << none;
        QTest::newRow("empty rectangles ask for nothing")
            << 0 << "coords " + emptyHead << none << none << QStringList {"receiveCoordinates " + emptyHead} << none;
        QTest::newRow("ARGB frame to the plug-in only")
            << 0 << "frame argb 11 0" << none << none
            << QStringList {"receiveFrameData 0 " + frameInfo(11, FramePattern::kArgbSize)} << none;
        QTest::newRow("NV12 frame to the plug-in only")
            << 0 << "frame nv12 12" << none << none
            << QStringList {"receiveNV12PlannarFrameData " + frameInfo(12, FramePattern::kI420Size)} << none;
        QTest::newRow("camera frame with its device text")
            << 0 << "frame multi 13 SN0042" << none << none
            << QStringList {"receiveNV12PlannarForMultiStream SN0042 " + frameInfo(13, FramePattern::kI420Size)} << none;
        QTest::newRow("YUV frame skips its sender") << 2 << "frame yuv 14 1280 720" << none << none << none << none;
        QTest::newRow("YUV frame of another client")
            << 0 << "frame yuv 15 1280 720" << none << none
            << QStringList {"receiveYUVFrameData 1280 720 " + frameInfo(15, 1280 * 720 * 3 / 2)} << none;
        QTest::newRow("RTSP frame with padded lines")
            << 1 << "frame rtsp 16 1300 731 1344 704" << none << none
            << QStringList {"receiveRtspFrameData 1300 731 1344 704 " + frameInfo(16, FramePattern::rtspSize(731, 1344, 704))}
            << none;
        QTest::newRow("multi RTSP frame with its address")
            << 1 << "frame multirtsp 17 " + pct(url) << none << none
            << QStringList {"receiveMultiRtspFrameData 1920 1080 1920 960 " + pct(url) + " " +
                            frameInfo(17, FramePattern::kI420Size)}
            << none;
        QTest::newRow("smart-director frame reaches its sender too")
            << 2 << "frame smart 18 1920 1080 1920 960" << none << none
            << QStringList {"receiveSmartDirectorFrameData 1920 1080 1920 960 " + frameInfo(18, FramePattern::kI420Size)}
            << none;
        QTest::newRow("camera open is announced to the plug-ins")
            << 2 << "camon" << none << none << QStringList {"receiveOpeningUVCCameraByClient $C"} << none;
        QTest::newRow("coordinates while a camera is open ask for nothing")
            << 0 << "coords " + body << none << none << QStringList {"receiveCoordinates " + body} << none;
        QTest::newRow("default output reaches only the audio driver")
            << 0 << "defaultout 77" << none << none << none << QStringList {"receiveDefaultOutputObjectId 77"};
        QTest::newRow("a call carrying another client's identifier is refused")
            << 1 << "forge $A " + pct("forged") << none << none << none << none;
        QTest::newRow("the application leaving sends Disconnect to the others")
            << 0 << "leave" << none << QStringList {"receiveMessage Disconnect%20"}
            << QStringList {"receiveMessage Disconnect%20"} << QStringList {"receiveMessage Disconnect%20"};
        QTest::newRow("calls of a client that left are refused")
            << 0 << "msg " + pct("still here?") << none << none << none << none;
        QTest::newRow("registering again is answered with the open camera")
            << 0 << "register" << QStringList {"receiveOpeningUVCCameraByClient $C"} << none << none << none;
        QTest::newRow("the camera holder leaving clears the open camera") << 2 << "leave" << none << none << none << none;
        QTest::newRow("a plug-in registering without an open camera is asked to open the selected one")
            << 2 << "register" << none << none
            << QStringList {"receiveOpeningUVCCameraByClient (empty)", "receiveOpenUVCCameraByUniqueId cam-1"} << none;
        QTest::newRow("plug-in mode 1") << 0 << "msg " + pct("XPC_Plugin_mode=1") << none << none << none << none;
        QTest::newRow("plug-in leaves in mode 1") << 2 << "leave" << none << none << none << none;
        QTest::newRow("in mode 1 a registering plug-in is not asked to open a camera")
            << 2 << "register" << none << none << QStringList {"receiveOpeningUVCCameraByClient (empty)"} << none;
        QTest::newRow("back to mode 0") << 0 << "msg " + pct("XPC_Plugin_mode=0") << none << none << none << none;
        QTest::newRow("SWITCH_CAMERA=CLEAR") << 0 << "msg SWITCH_CAMERA=CLEAR" << none << none << none << none;
        QTest::newRow("CLEAR is the selected camera now")
            << 0 << "coords " + body << none << none
            << QStringList {"receiveCoordinates " + body, "receiveOpenUVCCameraByUniqueId CLEAR"} << none;
    }

    void routingTable()
    {
        QFETCH(int, sender);
        QFETCH(QString, command);
        QFETCH(QStringList, toApplication);
        QFETCH(QStringList, toAssistant);
        QFETCH(QStringList, toPlugin);
        QFETCH(QStringList, toDriver);

        std::vector<int> marks;
        for (Client *c : all())
            marks.push_back(c->mark());
        command.replace(QLatin1String("$A"), client(0).identifier());
        client(sender).command(command);
        if (command == QLatin1String("leave"))
            m_left[sender] = true;
        else if (command == QLatin1String("register"))
            m_left[sender] = false;
        QVERIFY(sync(client(sender), registered()));

        QCOMPARE(client(0).callbacksSince(marks[0]), substitute(toApplication));
        QCOMPARE(client(1).callbacksSince(marks[1]), substitute(toAssistant));
        QCOMPARE(client(2).callbacksSince(marks[2]), substitute(toPlugin));
        QCOMPARE(client(3).callbacksSince(marks[3]), substitute(toDriver));
    }

    void addressCredentialsReachClientsButNotTheLog()
    {
        const QString text = QStringLiteral("DISCONNECT_STREAM=rtsp://admin:secret99@10.0.0.5/live_st1");
        const int from = client(2).mark();
        client(1).command(QStringLiteral("msg ") + pct(text));
        QVERIFY(sync(client(1), registered()));
        QCOMPARE(client(2).callbacksSince(from), QStringList {QStringLiteral("receiveMessage ") + pct(text)});
        const QString log = readLog();
        QVERIFY(log.contains(QLatin1String("When server receive message: DISCONNECT_STREAM=rtsp://****@10.0.0.5/live_st1")));
        QVERIFY(!log.contains(QLatin1String("secret99")));
    }

    void fullFramesArriveByteForByteAndInOrder()
    {
        Client second(QStringLiteral("ZoltVirtualZir"));
        QVERIFY(second.waitFor(QStringLiteral("cb receiveOpeningUVCCameraByClient (empty)")));
        const int marks[2] = {client(2).mark(), second.mark()};
        QStringList expected;
        // Batches no larger than the relay's per-client frame queue, so
        // nothing is dropped however slowly a receiver reads.
        for (int batch = 0; batch < 4; ++batch) {
            for (int i = 0; i < 4; ++i) {
                const int seed = 1000 + batch * 4 + i;
                const bool argb = i % 2 == 1;
                client(0).command(argb ? QStringLiteral("frame argb %1 7680").arg(seed)
                                       : QStringLiteral("frame multi %1 SN%1").arg(seed));
                expected << (argb ? "receiveFrameData 7680 " + frameInfo(seed, FramePattern::kArgbSize)
                                  : QStringLiteral("receiveNV12PlannarForMultiStream SN%1 ").arg(seed) +
                                        frameInfo(seed, FramePattern::kI420Size));
            }
            for (Client *c : {&client(2), &second}) {
                const int from = c == &second ? marks[1] : marks[0];
                QVERIFY(QTest::qWaitFor([&] { return c->framesSince(from).size() >= expected.size(); }, kWait));
            }
        }
        QVERIFY(sync(client(0), {&client(2), &second}));
        QCOMPARE(client(2).framesSince(marks[0]), expected);
        QCOMPARE(second.framesSince(marks[1]), expected);
        second.command(QStringLiteral("leave"));
        QVERIFY(second.waitFor(QStringLiteral("done leave")));
    }

    void slowClientLosesOldestFramesButNoText()
    {
        Client slow(QStringLiteral("ZoltVirtualZir"));
        QVERIFY(slow.waitFor(QStringLiteral("cb receiveOpeningUVCCameraByClient (empty)")));
        const int from = slow.mark();
        slow.command(QStringLiteral("pause"));
        QVERIFY(slow.waitFor(QStringLiteral("done pause"), from));
        const int sentFrom = client(0).mark();
        QStringList texts;
        for (int i = 0; i < 24; ++i) {
            client(0).command(QStringLiteral("frame multi %1 SN").arg(2000 + i));
            if (i % 4 == 3) {
                texts << QStringLiteral("text-%1").arg(i);
                client(0).command(QStringLiteral("msg ") + texts.last());
            }
        }
        QVERIFY(client(0).waitFor(QStringLiteral("done msg"), sentFrom));
        QVERIFY(QTest::qWaitFor([&] { return client(0).callbacksSince(sentFrom).isEmpty() && client(0).mark() - sentFrom >= 30; }, kWait));
        slow.command(QStringLiteral("resume"));
        QVERIFY(sync(client(0), {&slow}));

        QHash<QString, int> seedOfInfo;
        for (int s = 2000; s < 2024; ++s)
            seedOfInfo.insert(frameInfo(s, FramePattern::kI420Size), s);
        QStringList gotTexts;
        QList<int> seeds;
        const QString frameHead = QStringLiteral("receiveNV12PlannarForMultiStream SN ");
        for (const QString &line : slow.callbacksSince(from)) {
            if (line.startsWith(QLatin1String("receiveMessage ")))
                gotTexts << line.mid(15);
            else if (line.startsWith(frameHead)) {
                const int seed = seedOfInfo.value(line.mid(frameHead.size()), -1);
                QVERIFY2(seed >= 0, "a frame arrived damaged");
                seeds << seed;
            }
        }
        QCOMPARE(gotTexts, texts);
        QVERIFY(!seeds.isEmpty());
        QVERIFY2(seeds.size() < 24, "a reader that does not read lost no frame");
        for (int i = 1; i < seeds.size(); ++i)
            QVERIFY(seeds.at(i) > seeds.at(i - 1));
        QCOMPARE(seeds.last(), 2023);
        slow.command(QStringLiteral("leave"));
        QVERIFY(slow.waitFor(QStringLiteral("done leave")));
    }

    void deadClientIsDropped()
    {
        // A plug-in that holds the camera dies without leaving.
        auto holder = std::make_unique<Client>(QStringLiteral("ZoltVirtualZir"));
        QVERIFY(holder->waitFor(QStringLiteral("cb receiveOpeningUVCCameraByClient (empty)")));
        const QString holderId = holder->identifier();
        const int from = client(2).mark();
        holder->command(QStringLiteral("camon"));
        QVERIFY(client(2).waitFor(QStringLiteral("cb receiveOpeningUVCCameraByClient ") + holderId, from));
        holder.reset(); // killed
        // The relay notices, drops it and frees the camera for the others.
        QVERIFY(client(2).waitFor(QStringLiteral("cb receiveOpeningUVCCameraByClient (empty)"), from));
        QVERIFY(readLog().contains(QStringLiteral("Disconnect register by: ") + holderId));
    }

    void foreignProcessCannotCallAClient()
    {
        Client &driver = client(3);
        const int from = driver.mark();
        callAsStranger(driver, XpcMessage("receiveMessage:", {XpcValue::string(QStringLiteral("intruder"))}));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(sync(client(0), all()));
        QVERIFY(!driver.callbacksSince(from).contains(QStringLiteral("receiveMessage intruder")));
    }

    void clientOfAnotherUserIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("switching to another user needs root");
        // Open the way to the socket, so that only the relay's own peer check stands in between.
        const QStringList dirs = {TestEnv::home(), TestEnv::home() + QStringLiteral("/run"),
                                  QFileInfo(m_socketPath).absolutePath()};
        struct Restore
        {
            QStringList dirs;
            QString socket;
            ~Restore()
            {
                for (const QString &d : dirs)
                    ::chmod(QFile::encodeName(d).constData(), 0700);
                ::chmod(QFile::encodeName(socket).constData(), 0600);
            }
        } restore {dirs, m_socketPath};
        for (const QString &d : dirs)
            QCOMPARE(::chmod(QFile::encodeName(d).constData(), 0711), 0);
        QCOMPARE(::chmod(QFile::encodeName(m_socketPath).constData(), 0666), 0);

        Client stranger(QStringLiteral("ZoltVirtualZir"), {QStringLiteral("--uid"), QStringLiteral("65534")});
        const QString refusal = QStringLiteral("Refused connection from process %1 of user 65534").arg(stranger.pid());
        QVERIFY2(QTest::qWaitFor([&] { return readLog().contains(refusal); }, kWait), qPrintable(stranger.standardError()));
        stranger.command(QStringLiteral("msg ") + pct("from another user"));
        client(0).command(QStringLiteral("frame nv12 4000"));
        QVERIFY(sync(client(0), all()));

        QCOMPARE(stranger.callbacksSince(0), QStringList());
        for (Client *c : all())
            QVERIFY(!c->callbacksSince(0).contains(QStringLiteral("receiveMessage ") + pct("from another user")));
        // Refused is told apart from a relay that went away.
        QVERIFY(QTest::qWaitFor([&] { return stranger.standardError().contains(QLatin1String("invalidation")); }, kWait));
        QVERIFY(!stranger.standardError().contains(QLatin1String("interruption")));
    }

    // A program that is not the application cannot register under its
    // name: the application keeps its registration, and the impostor's
    // "EXIT" does not stop the relay.
    void onlyTheApplicationRegistersAsIt()
    {
        const QString impostor =
            TestEnv::binDir() + QStringLiteral("/RelayTestImpostor-") + QString::number(::getpid());
        ::unlink(QFile::encodeName(impostor).constData());
        QCOMPARE(::link(QFile::encodeName(TestEnv::program(QStringLiteral("RelayTestClient"))).constData(),
                        QFile::encodeName(impostor).constData()),
                 0);
        struct Unlink
        {
            QString path;
            ~Unlink() { ::unlink(QFile::encodeName(path).constData()); }
        } unlinkLater {impostor};
        const int mark = client(0).mark();
        TestClientProcess fake(QStringLiteral("Orbicon"), impostor, {QStringLiteral("--name"), QStringLiteral("Orbicon")},
                               QProcessEnvironment::systemEnvironment());
        QVERIFY(QTest::qWaitFor(
            [&] { return readLog().contains(QLatin1String("Refused register as the application from another program")); },
            kWait));
        fake.command(QStringLiteral("msg EXIT"));
        client(1).command(QStringLiteral("msg ") + pct("after the impostor"));
        QVERIFY(client(0).waitFor(QStringLiteral("cb receiveMessage ") + pct("after the impostor"), mark));
        QVERIFY(sync(client(0), all()));
        QVERIFY(m_relay.running());
        QCOMPARE(fake.callbacksSince(0), QStringList());
    }

    void relayComesBackAndEveryClientRegistersAgain_data()
    {
        QTest::addColumn<bool>("byExitMessage");
        QTest::newRow("EXIT from the application") << true;
        QTest::newRow("relay killed") << false;
    }

    void relayComesBackAndEveryClientRegistersAgain()
    {
        QFETCH(bool, byExitMessage);
        std::vector<int> marks;
        for (Client *c : all())
            marks.push_back(c->mark());
        if (byExitMessage) {
            client(0).command(QStringLiteral("msg EXIT"));
            QVERIFY(m_relay.finished());
            QCOMPARE(m_relay.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(m_relay.process().exitCode(), 0);
        } else {
            m_relay.process().kill();
            QVERIFY(m_relay.finished());
        }
        QVERIFY(!m_relay.answers());
        QVERIFY(m_relay.start());
        // A fresh relay answers each registration with "no camera opened".
        for (size_t i = 0; i < m_clients.size(); ++i)
            QVERIFY2(client(int(i)).waitFor(QStringLiteral("cb receiveOpeningUVCCameraByClient (nil)"), marks[i]),
                     qPrintable(client(int(i)).name()));
        const int after[4] = {client(0).mark(), client(1).mark(), client(2).mark(), client(3).mark()};
        client(1).command(QStringLiteral("msg RTSP_OFF"));
        client(0).command(QStringLiteral("frame nv12 3000"));
        QVERIFY(sync(client(0), all()));
        QVERIFY(client(0).callbacksSince(after[0]).contains(QStringLiteral("receiveMessage RTSP_OFF")));
        QVERIFY(client(3).callbacksSince(after[3]).contains(QStringLiteral("receiveMessage RTSP_OFF")));
        QVERIFY(client(2).callbacksSince(after[2]).contains(
            "receiveNV12PlannarFrameData " + frameInfo(3000, FramePattern::kI420Size)));
    }
};

ORBICON_TEST_MAIN(TestRelayProcesses)
#include "tst_relayprocesses.moc"
