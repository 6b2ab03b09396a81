// The relay's routing core in one process, with recording stand-ins for the
// clients' connections, so time (keep-alive ticks) and client deaths can be
// driven by the test.
#include "TestMain.h"

#include "LogCapture.h"
#include "XPCServerBridge.h"

#include <QMap>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace {

class FakeClient : public XPCClientProtocol
{
public:
    QStringList calls;
    std::mutex mutex;
    void add(const QString &c)
    {
        std::lock_guard<std::mutex> g(mutex);
        calls << c;
    }
    QStringList take()
    {
        std::lock_guard<std::mutex> g(mutex);
        QStringList out = calls;
        calls.clear();
        return out;
    }
    static QString text(const QString &s) { return s.isNull() ? QStringLiteral("(nil)") : QLatin1Char('"') + s + QLatin1Char('"'); }

    void receiveMessage(const QString &m) override { add("message " + text(m)); }
    void receiveCoordinates(const QVariantMap &c) override { add("coordinates " + c.keys().join(",")); }
    void receiveFrameData(const QByteArray &f, int row) override { add(QStringLiteral("frame %1 %2").arg(f.size()).arg(row)); }
    void receiveNV12PlannarFrameData(const QByteArray &f) override { add(QStringLiteral("nv12 %1").arg(f.size())); }
    void receiveNV12PlannarFrameDataForMultiStream(const QByteArray &f, const QString &d) override
    {
        add(QStringLiteral("multi %1 ").arg(f.size()) + d);
    }
    void receiveYUVFrameData(const QByteArray &f, int w, int h) override { add(QStringLiteral("yuv %1 %2x%3").arg(f.size()).arg(w).arg(h)); }
    void receiveRtspFrameData(const QByteArray &f, int, int, int, int) override { add(QStringLiteral("rtsp %1").arg(f.size())); }
    void receiveMultiRtspFrameData(const QByteArray &f, int, int, int, int, const QString &u) override
    {
        add(QStringLiteral("multirtsp %1 ").arg(f.size()) + u);
    }
    void receiveSmartDirectFrameData(const QByteArray &f, int, int, int, int) override { add(QStringLiteral("smart %1").arg(f.size())); }
    void receiveOpenUVCCamera() override { add("openUVC"); }
    void receiveOPenUVCCameraByUniqueID(const QString &id) override { add("open " + text(id)); }
    void receiveOpeningCameraByClient(const QString &id) override { add("opening " + text(id)); }
    void receiveServerDisconnect() override { add("serverDisconnect"); }
    void receiveDefaultOutputObjectId(quint32 v) override { add(QStringLiteral("defaultOutput %1").arg(v)); }
};

// One client as the bridge sees it: its connection (caller), identifier and name.
struct Peer
{
    std::shared_ptr<FakeClient> fake = std::make_shared<FakeClient>();
    quint64 caller;
    QString identifier;
    QString name;
};

// A log whose writes of lines holding a text block until released, as a
// relay's standard error does when nobody reads its pipe.
class StalledLog
{
public:
    explicit StalledLog(const QString &text)
    {
        s_text = text;
        s_previous = qInstallMessageHandler(&StalledLog::handle);
    }
    ~StalledLog()
    {
        release();
        qInstallMessageHandler(s_previous);
    }
    bool waitUntilStalled()
    {
        std::unique_lock<std::mutex> l(s_mutex);
        return s_cv.wait_for(l, std::chrono::seconds(60), [] { return s_stalled > 0; });
    }
    void release()
    {
        std::lock_guard<std::mutex> g(s_mutex);
        s_released = true;
        s_cv.notify_all();
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (!message.contains(s_text))
            return;
        std::unique_lock<std::mutex> l(s_mutex);
        ++s_stalled;
        s_cv.notify_all();
        s_cv.wait(l, [] { return s_released; });
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QString s_text;
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_cv;
    static inline int s_stalled = 0;
    static inline bool s_released = false;
};

} // namespace

class TestXPCServerBridge : public QObject
{
    Q_OBJECT

    std::unique_ptr<XPCServerBridge> bridge;
    QMap<QString, std::shared_ptr<FakeClient>> endpoints; // endpoint name -> client
    QMap<QString, std::function<void()>> gone;           // endpoint name -> "connection failed"
    QList<int> exits;
    quint64 nextCaller = 1;

    Peer add(const QString &name)
    {
        Peer p;
        p.caller = nextCaller++;
        p.identifier = QStringLiteral("id-%1").arg(p.caller);
        p.name = name;
        endpoints.insert(p.identifier, p.fake);
        reg(p);
        return p;
    }
    void reg(const Peer &p, const QString &identifier = QString())
    {
        XPCServerBridge::CallerScope scope(p.caller);
        bridge->registerClient(XpcEndpoint(p.identifier), identifier.isNull() ? p.identifier : identifier, p.name);
    }
    template<typename F>
    void as(const Peer &p, F call)
    {
        XPCServerBridge::CallerScope scope(p.caller);
        call(*bridge);
    }

private slots:
    void init()
    {
        endpoints.clear();
        gone.clear();
        exits.clear();
        bridge = std::make_unique<XPCServerBridge>(
            [this](const XpcEndpoint &e, std::function<void()> onGone) -> std::shared_ptr<XPCClientProtocol> {
                gone.insert(e.name(), onGone);
                return endpoints.value(e.name());
            },
            [this](int status) { exits << status; }, false);
    }

    void keepAliveClearsTheOpenCameraAfterSixtyQuietTicks()
    {
        Peer app = add("Orbicon");
        Peer plugin = add("ZoltVirtualZir");
        as(plugin, [&](XPCServerBridge &b) { b.notifyServerCameraOnByClient(plugin.identifier); });
        plugin.fake->take();
        for (int i = 0; i < 30; ++i)
            bridge->keepAliveTick();
        as(app, [&](XPCServerBridge &b) { b.broadcastFrameData(QByteArray(16, 'f'), 0, app.identifier); });
        for (int i = 0; i < 59; ++i)
            bridge->keepAliveTick();
        // Texts and coordinates do not hold the camera.
        as(app, [&](XPCServerBridge &b) {
            b.broadcast("Hello xpc !", app.identifier);
            b.broadcastCoordinates({{"body", QVariantList()}}, app.identifier);
        });
        QCOMPARE(bridge->firstOpenCameraIdentifier(), plugin.identifier);
        QCOMPARE(bridge->checkTimeCount(), 59);
        bridge->keepAliveTick();
        QCOMPARE(bridge->firstOpenCameraIdentifier(), QStringLiteral(""));
        QCOMPARE(bridge->checkTimeCount(), 0);
        QCOMPARE(plugin.fake->take(), QStringList({"frame 16 0", "message \"Hello xpc !\"", "coordinates body", "opening \"\""}));
    }

    void secondApplicationReplacesTheFirstWhilePluginsAccumulate()
    {
        Peer app1 = add("Orbicon");
        Peer app2 = add("Orbicon");
        Peer plugin1 = add("ZoltVirtualZir");
        Peer plugin2 = add("ZoltVirtualZir");
        QCOMPARE(bridge->identifiersOf("Orbicon"), QStringList {app2.identifier});
        QCOMPARE(bridge->identifiersOf("ZoltVirtualZir"), QStringList({plugin1.identifier, plugin2.identifier}));
        app1.fake->take();
        app2.fake->take();
        plugin1.fake->take();
        plugin2.fake->take();
        as(plugin1, [&](XPCServerBridge &b) {
            b.broadcast("RTSP_ON", plugin1.identifier);
            b.broadcastYUVFrameData(QByteArray(6, 'y'), 2, 2, plugin1.identifier);
        });
        // The replaced application's calls are no longer taken either.
        as(app1, [&](XPCServerBridge &b) { b.broadcast("from the old one", app1.identifier); });
        QCOMPARE(app1.fake->take(), QStringList());
        QCOMPARE(app2.fake->take(), QStringList({"message \"RTSP_ON\""}));
        QCOMPARE(plugin1.fake->take(), QStringList());
        QCOMPARE(plugin2.fake->take(), QStringList({"message \"RTSP_ON\"", "yuv 6 2x2"}));
    }

    // The replaced application goes on sending; each refusal is logged. A
    // log write that blocks holds up only its own caller, never the frames
    // of the registered clients.
    void aBlockedLogWriteHoldsUpNoOtherCaller()
    {
        Peer app1 = add("Orbicon");
        Peer app2 = add("Orbicon");
        Peer plugin = add("ZoltVirtualZir");
        plugin.fake->take();
        StalledLog log("Refused call from unregistered client");
        auto refused = std::async(std::launch::async, [&] {
            as(app1, [&](XPCServerBridge &b) { b.broadcastNV12PlannarFrameDataForMultiStream(QByteArray(8, 'a'), "A", app1.identifier); });
        });
        QVERIFY(log.waitUntilStalled());
        auto accepted = std::async(std::launch::async, [&] {
            as(app2, [&](XPCServerBridge &b) {
                b.broadcastNV12PlannarFrameDataForMultiStream(QByteArray(8, 'b'), "B", app2.identifier);
                b.broadcast("MULTIPLE_STREAM", app2.identifier);
            });
        });
        const bool through = accepted.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        log.release();
        refused.wait();
        accepted.wait();
        QVERIFY2(through, "the registered client's calls waited for another caller's log write");
        QCOMPARE(plugin.fake->take(), QStringList({"multi 8 B", "message \"MULTIPLE_STREAM\""}));
    }

    void registeringTwiceIsListedOnce()
    {
        Peer plugin = add("ZoltVirtualZir");
        Peer app = add("Orbicon");
        reg(plugin);
        QCOMPARE(bridge->identifiersOf("ZoltVirtualZir"), QStringList {plugin.identifier});
        plugin.fake->take();
        as(app, [&](XPCServerBridge &b) { b.broadcastNV12PlannarFrameData(QByteArray(8, 'n'), app.identifier); });
        QCOMPARE(plugin.fake->take(), QStringList({"nv12 8"}));
    }

    void deadClientsAreDropped()
    {
        Peer app = add("Orbicon");
        Peer holder = add("ZoltVirtualZir");
        Peer other = add("ZoltVirtualZir");
        Peer assistant = add("ZoltRTSPAssistant");
        as(holder, [&](XPCServerBridge &b) { b.notifyServerCameraOnByClient(holder.identifier); });
        other.fake->take();
        assistant.fake->take();
        // The camera holder's process ends: its connection fails.
        gone.value(holder.identifier)();
        QCOMPARE(bridge->identifiersOf("ZoltVirtualZir"), QStringList {other.identifier});
        QCOMPARE(other.fake->take(), QStringList({"opening \"\""}));
        // The application's connection to the relay closes: it leaves as if it said so.
        bridge->callerGone(app.caller);
        gone.value(app.identifier)(); // its callback connection fails as well
        QCOMPARE(bridge->identifiersOf("Orbicon"), QStringList());
        QCOMPARE(other.fake->take(), QStringList({"message \"Disconnect \""}));
        QCOMPARE(assistant.fake->take(), QStringList({"message \"Disconnect \""}));
        // A stale failure report of a replaced connection changes nothing.
        Peer assistant2 = add("ZoltRTSPAssistant");
        gone.value(assistant.identifier)();
        QCOMPARE(bridge->identifiersOf("ZoltRTSPAssistant"), QStringList {assistant2.identifier});
    }

    void callsAreTakenOnlyFromTheRegisteringConnection()
    {
        Peer app = add("Orbicon");
        Peer plugin = add("ZoltVirtualZir");
        Peer driver = add("ZoltHALDriver");
        Peer stranger;
        stranger.caller = 999;
        stranger.identifier = app.identifier;
        stranger.name = "Orbicon";
        plugin.fake->take();
        driver.fake->take();
        as(stranger, [&](XPCServerBridge &b) {
            b.broadcast("EXIT", app.identifier);
            b.broadcast("SWITCH_CAMERA=evil", app.identifier);
            b.broadcastFrameData(QByteArray(4, 'x'), 0, app.identifier);
            b.notifyServerCameraOnByClient(plugin.identifier);
            b.disconnectFromClient(plugin.identifier);
            b.broadcastDefaultOutput(5);
            b.disconnectFromServer();
        });
        // Taking over a registered identifier from another connection is refused too.
        endpoints.insert("stranger-endpoint", std::make_shared<FakeClient>());
        as(stranger, [&](XPCServerBridge &b) { b.registerClient(XpcEndpoint("stranger-endpoint"), app.identifier, "Orbicon"); });
        QCOMPARE(exits, QList<int>());
        QCOMPARE(bridge->selectedUniqueId(), QString());
        QCOMPARE(bridge->firstOpenCameraIdentifier(), QString());
        QCOMPARE(bridge->identifiersOf("ZoltVirtualZir"), QStringList {plugin.identifier});
        QCOMPARE(plugin.fake->take(), QStringList());
        QCOMPARE(driver.fake->take(), QStringList());
        QCOMPARE(app.fake->take(), QStringList({"opening (nil)", "open (nil)"})); // only its registration answer

        as(driver, [&](XPCServerBridge &b) { b.broadcastDefaultOutput(5); });
        QCOMPARE(driver.fake->take(), QStringList({"defaultOutput 5"}));
        as(app, [&](XPCServerBridge &b) { b.broadcast("EXIT", app.identifier); });
        QCOMPARE(exits, QList<int>({0}));
    }

    void exitIsOnlyTheApplicationsExactControlMessage_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("exits");
        QTest::addColumn<bool>("forwarded");
        QTest::newRow("application, exact") << "Orbicon" << "EXIT" << true << false;
        QTest::newRow("application, inside a text") << "Orbicon" << "camera is NEXITING soon" << false << true;
        QTest::newRow("application, with more") << "Orbicon" << "EXIT now" << false << true;
        QTest::newRow("application, lower case") << "Orbicon" << "exit" << false << true;
        QTest::newRow("driver, exact") << "ZoltHALDriver" << "EXIT" << false << false;
        QTest::newRow("assistant, inside a text") << "ZoltRTSPAssistant" << "RTSP_EXIT" << false << true;
    }

    void exitIsOnlyTheApplicationsExactControlMessage()
    {
        QFETCH(QString, sender);
        QFETCH(QString, message);
        QFETCH(bool, exits);
        QFETCH(bool, forwarded);
        Peer from = add(sender);
        Peer listener = add(sender == "Orbicon" ? "ZoltVirtualZir" : "Orbicon");
        listener.fake->take();
        as(from, [&](XPCServerBridge &b) { b.broadcast(message, from.identifier); });
        QCOMPARE(this->exits, exits ? QList<int>({0}) : QList<int>());
        QCOMPARE(listener.fake->take(), forwarded ? QStringList({"message " + FakeClient::text(message)}) : QStringList());
    }

    void emptiedNamesAreForgotten()
    {
        QList<Peer> plugins;
        for (int i = 0; i < 50; ++i)
            plugins << add(QStringLiteral("plugin-%1").arg(i));
        LogCapture log;
        for (const Peer &p : plugins)
            as(p, [&](XPCServerBridge &b) { b.disconnectFromClient(p.identifier); });
        Peer last = add("ZoltVirtualZir");
        // The registration line counts the table instead of printing it.
        bool counted = false;
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains("plugin-"), qPrintable(line));
            counted = counted || line.contains("names: 1, registered: 1");
        }
        QVERIFY(counted);
        QCOMPARE(bridge->identifiersOf("plugin-0"), QStringList());
        QCOMPARE(bridge->identifiersOf("ZoltVirtualZir"), QStringList({last.identifier}));
    }

    void longTextsAreLoggedByLength()
    {
        Peer app = add("Orbicon");
        Peer plugin = add("ZoltVirtualZir");
        plugin.fake->take();
        LogCapture log;
        const QString text = "MULTIPLE_STREAM " + QString(256 * 1024, 'x') + "\nforged line";
        as(app, [&](XPCServerBridge &b) { b.broadcast(text, app.identifier); });
        qint64 logged = 0;
        for (const QString &line : log.lines()) {
            logged += line.size();
            QVERIFY(!line.contains("\nforged"));
        }
        QVERIFY(logged < 4096);
        QVERIFY(log.contains(QStringLiteral("(%1 characters)").arg(text.size())));
        // The clients still get the whole text.
        QCOMPARE(plugin.fake->take(), QStringList({"message " + FakeClient::text(text)}));
    }

    void controlTexts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("mode");
        QTest::newRow("select a camera") << "SWITCH_CAMERA=0x1420000046d0825" << "0x1420000046d0825" << 0;
        QTest::newRow("SWITCH_CAMERA without = changes nothing") << "SWITCH_CAMERA" << QString() << 0;
        QTest::newRow("CLEAR") << "SWITCH_CAMERA=CLEAR" << "CLEAR" << 0;
        QTest::newRow("plug-in mode 1") << "XPC_Plugin_mode=1" << QString() << 1;
        QTest::newRow("mode with blanks and more text") << "XPC_Plugin_mode= 1x" << QString() << 1;
        QTest::newRow("mode without = changes nothing") << "XPC_Plugin_mode" << QString() << 0;
    }

    void controlTexts()
    {
        QFETCH(QString, message);
        QFETCH(QString, selected);
        QFETCH(int, mode);
        Peer app = add("Orbicon");
        Peer plugin = add("ZoltVirtualZir");
        plugin.fake->take();
        as(app, [&](XPCServerBridge &b) { b.broadcast(message, app.identifier); });
        QCOMPARE(bridge->selectedUniqueId(), selected);
        QCOMPARE(bridge->pluginMode(), mode);
        QCOMPARE(plugin.fake->take(), QStringList());
        Peer late = add("ZoltVirtualZir");
        QStringList answer {"opening (nil)"};
        if (mode != 1)
            answer << "open " + FakeClient::text(selected);
        QCOMPARE(late.fake->take(), answer);
    }

    void registrationWithoutConnectionIsNotRecorded()
    {
        Peer app;
        app.caller = 5;
        app.identifier = "no-endpoint";
        app.name = "Orbicon";
        reg(app);
        QCOMPARE(bridge->identifiersOf("Orbicon"), QStringList());
    }

    void releasingTheBridgeTellsEveryClient()
    {
        Peer app = add("Orbicon");
        Peer plugin = add("ZoltVirtualZir");
        app.fake->take();
        plugin.fake->take();
        bridge.reset();
        QCOMPARE(app.fake->take(), QStringList({"serverDisconnect"}));
        QCOMPARE(plugin.fake->take(), QStringList({"serverDisconnect"}));
    }
};

ORBICON_TEST_MAIN(TestXPCServerBridge)
#include "tst_xpcserverbridge.moc"
