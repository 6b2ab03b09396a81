// The relay client library against a stand-in relay in the test process,
// listening on the relay's service name over the real bus.
#include "FakeVideoRelay.h"
#include "TestMain.h"

#include "XPCClientManager.h"
#include "XPCClientProxy.h"

#include <mutex>

namespace {

constexpr int kWait = 15000;

class FakeRelay : public FakeVideoRelay
{
public:
    XpcEndpoint lastEndpoint;

    void registerClient(const XpcEndpoint &e, const QString &id, const QString &name) override
    {
        {
            std::lock_guard<std::mutex> g(mutex);
            lastEndpoint = e;
        }
        add("register " + id + " " + name + " " + e.name());
    }
    void broadcast(const QString &m, const QString &c) override { add("broadcast " + m + " " + c); }
    void broadcastCoordinates(const QVariantMap &d, const QString &c) override { add("coordinates " + d.keys().join(",") + " " + c); }
    void broadcastFrameData(const QByteArray &f, int r, const QString &c) override { add(QStringLiteral("frame %1 %2 ").arg(f.size()).arg(r) + c); }
    void broadcastNV12PlannarFrameData(const QByteArray &f, const QString &c) override { add(QStringLiteral("nv12 %1 ").arg(f.size()) + c); }
    void broadcastNV12PlannarFrameDataForMultiStream(const QByteArray &f, const QString &d, const QString &c) override
    {
        add(QStringLiteral("multi %1 ").arg(f.size()) + d + " " + c);
    }
    void broadcastYUVFrameData(const QByteArray &f, int w, int h, const QString &c) override
    {
        add(QStringLiteral("yuv %1 %2 %3 ").arg(f.size()).arg(w).arg(h) + c);
    }
    void broadcastRtspFrameData(const QByteArray &f, int w, int h, int ly, int luv, const QString &c) override
    {
        add(QStringLiteral("rtsp %1 %2 %3 %4 %5 ").arg(f.size()).arg(w).arg(h).arg(ly).arg(luv) + c);
    }
    void broadcastMultiRtspFrameData(const QByteArray &f, int w, int h, int ly, int luv, const QString &u, const QString &c) override
    {
        add(QStringLiteral("multirtsp %1 %2 %3 %4 %5 ").arg(f.size()).arg(w).arg(h).arg(ly).arg(luv) + u + " " + c);
    }
    void broadcastSmartDirectFrameData(const QByteArray &f, int w, int h, int ly, int luv, const QString &c) override
    {
        add(QStringLiteral("smart %1 %2 %3 %4 %5 ").arg(f.size()).arg(w).arg(h).arg(ly).arg(luv) + c);
    }
    void notifyServerCameraOnByClient(const QString &id) override { add("cameraOn " + id); }
    void disconnectFromClient(const QString &id) override { add("leave " + id); }
    void disconnectFromServer() override { add("disconnectFromServer"); }
    void broadcastDefaultOutput(quint32 v) override { add(QStringLiteral("defaultOutput %1").arg(v)); }
};

class Recorder : public XPCClientManagerDelegate
{
public:
    std::mutex mutex;
    QStringList calls;
    void add(const QString &c)
    {
        std::lock_guard<std::mutex> g(mutex);
        calls << c;
    }
    int count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return calls.size();
    }
    static QString t(const QString &s) { return s.isNull() ? QStringLiteral("(nil)") : s; }
    void onReceiveMessage(const QString &m) override { add("message " + m); }
    void onReceiveCoordinates(const QVariantMap &c) override { add("coordinates " + c.keys().join(",")); }
    void onReceiveFrameData(const QByteArray &f, int r) override { add(QStringLiteral("frame %1 %2").arg(f.size()).arg(r)); }
    void onReceiveNV12PlannarFrameData(const QByteArray &f) override { add(QStringLiteral("nv12 %1").arg(f.size())); }
    void onReceiveNV12PlannarForMultiStream(const QByteArray &f, const QString &d) override { add(QStringLiteral("multi %1 ").arg(f.size()) + d); }
    void onReceiveYUVFrameData(const QByteArray &f, int w, int h) override { add(QStringLiteral("yuv %1 %2 %3").arg(f.size()).arg(w).arg(h)); }
    void onReceiveServerDisconnect() override { add("serverDisconnect"); }
    void onReceiveRtspFrameData(const QByteArray &f, int w, int h, int ly, int luv) override
    {
        add(QStringLiteral("rtsp %1 %2 %3 %4 %5").arg(f.size()).arg(w).arg(h).arg(ly).arg(luv));
    }
    void onReceiveMultiRtspFrameData(const QByteArray &f, int w, int h, int ly, int luv, const QString &u) override
    {
        add(QStringLiteral("multirtsp %1 %2 %3 %4 %5 ").arg(f.size()).arg(w).arg(h).arg(ly).arg(luv) + u);
    }
    void onReceiveSmartDirectorFrameData(const QByteArray &f, int w, int h, int ly, int luv) override
    {
        add(QStringLiteral("smart %1 %2 %3 %4 %5").arg(f.size()).arg(w).arg(h).arg(ly).arg(luv));
    }
    void onReceiveOpenUVCCamera() override { add("openUVC"); }
    void onReceiveOpenUVCCameraByUniqueId(const QString &id) override { add("openById " + t(id)); }
    void onReceiveOpeningUVCCameraByClient(const QString &id) override { add("opening " + t(id)); }
    void onReceiveDefaultOutputObjectId(quint32 v) override { add(QStringLiteral("defaultOutput %1").arg(v)); }
};

} // namespace

class TestXPCClientManager : public QObject
{
    Q_OBJECT

    FakeRelay relay;

private slots:
    void init()
    {
        relay.stop();
        relay.refuse = false;
        relay.refused = 0;
        relay.take();
        QVERIFY(relay.start());
    }

    void sendersBeforeRegistrationSendNothing()
    {
        auto m = XPCClientManager::create();
        m->setBundleName("Orbicon");
        QCOMPARE(m->clientIdentifier(), QStringLiteral("None"));
        QVERIFY(!m->server());
        m->broadcastMessage("Hello xpc !");
        m->broadcastFrameData(QByteArray(10, 'f'), 0);
        m->notifyServerCameraOpen();
        m->broadcastClientWillDisconnect();
        m->broadcastDefaultOutput(3);
        m->registerClient();
        const QString id = m->clientIdentifier();
        QVERIFY(id != QLatin1String("None"));
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        QCOMPARE(relay.take(), QStringList({"register " + id + " Orbicon " + m->endpoint().name()}));
    }

    void everySenderCarriesTheIdentifier()
    {
        auto m = XPCClientManager::create();
        m->setBundleName("ZoltRTSPAssistant");
        m->registerClient();
        const QString id = m->clientIdentifier();
        m->broadcastMessage("RTSP_ON");
        m->broadcastCoordinates({{"head", QVariantList()}});
        m->broadcastFrameData(QByteArray(40, 'a'), 7680);
        m->broadcastNV12PlannarFrameData(QByteArray(30, 'n'));
        m->broadcastNV12PlannarFrameForMultiStream(QByteArray(30, 'm'), "SN1");
        m->broadcastYUVFrameData(QByteArray(6, 'y'), 2, 2);
        m->broadcastRtspFrameData(QByteArray(12, 'r'), 1300, 731, 1344, 704);
        m->broadcastMultiRtspFrameData(QByteArray(12, 'r'), 1920, 1080, 1920, 960, "rtsp://h/live_st1");
        m->broadcastSmartDirectorFrameData(QByteArray(12, 's'), 1920, 1080, 1920, 960);
        m->notifyServerCameraOpen();
        m->broadcastDefaultOutput(42);
        m->broadcastClientWillDisconnect();
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 13, kWait);
        const QStringList calls = relay.take();
        QCOMPARE(calls.mid(1), QStringList({
            "broadcast RTSP_ON " + id, "coordinates head " + id, "frame 40 7680 " + id, "nv12 30 " + id,
            "multi 30 SN1 " + id, "yuv 6 2 2 " + id, "rtsp 12 1300 731 1344 704 " + id,
            "multirtsp 12 1920 1080 1920 960 rtsp://h/live_st1 " + id, "smart 12 1920 1080 1920 960 " + id,
            "cameraOn " + id, "defaultOutput 42", "leave " + id}));
    }

    void registeringTwiceKeepsListenerAndIdentifier()
    {
        auto m = XPCClientManager::create();
        m->setBundleName("ZoltVirtualZir");
        m->registerClient();
        const QString id = m->clientIdentifier();
        const QString endpoint = m->endpoint().name();
        m->registerClient();
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 2, kWait);
        const QString expected = "register " + id + " ZoltVirtualZir " + endpoint;
        QCOMPARE(relay.take(), QStringList({expected, expected}));
        QCOMPARE(m->clientIdentifier(), id);
    }

    void everyRelayCallbackReachesTheDelegate()
    {
        auto m = XPCClientManager::create();
        auto rec = std::make_shared<Recorder>();
        m->setBundleName("ZoltVirtualZir");
        m->setDelegate(rec);
        m->registerClient();
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        // The stand-in relay calls back on the client's endpoint.
        auto back = XpcConnection::toEndpoint(m->endpoint());
        back->resume();
        XPCClientProxy p(back);
        p.receiveMessage("MULTIPLE_STREAM");
        p.receiveCoordinates({{"body", QVariantList()}});
        p.receiveFrameData(QByteArray(8, 'a'), 7680);
        p.receiveNV12PlannarFrameData(QByteArray(6, 'n'));
        p.receiveNV12PlannarFrameDataForMultiStream(QByteArray(6, 'm'), "SN9");
        p.receiveYUVFrameData(QByteArray(6, 'y'), 2, 2);
        p.receiveRtspFrameData(QByteArray(5, 'r'), 1, 2, 3, 4);
        p.receiveMultiRtspFrameData(QByteArray(5, 'r'), 1, 2, 3, 4, "rtsp://x");
        p.receiveSmartDirectFrameData(QByteArray(5, 's'), 1, 2, 3, 4);
        p.receiveOpenUVCCamera();
        p.receiveOPenUVCCameraByUniqueID(QString());
        p.receiveOpeningCameraByClient("");
        p.receiveDefaultOutputObjectId(4000000000u);
        p.receiveServerDisconnect();
        QTRY_COMPARE_WITH_TIMEOUT(rec->count(), 14, kWait);
        QCOMPARE(rec->calls, QStringList({"message MULTIPLE_STREAM", "coordinates body", "frame 8 7680", "nv12 6",
                                          "multi 6 SN9", "yuv 6 2 2", "rtsp 5 1 2 3 4", "multirtsp 5 1 2 3 4 rtsp://x",
                                          "smart 5 1 2 3 4", "openUVC", "openById (nil)", "opening ",
                                          "defaultOutput 4000000000", "serverDisconnect"}));
    }

    void refusedRegistrationIsRetriedUnderANewIdentifier()
    {
        relay.refuse = true;
        auto m = XPCClientManager::create();
        m->setBundleName("ZoltVirtualZir");
        m->registerClient();
        const QString first = m->clientIdentifier();
        QTRY_VERIFY_WITH_TIMEOUT([&] { std::lock_guard<std::mutex> g(relay.mutex); return relay.refused > 0; }(), kWait);
        {
            std::lock_guard<std::mutex> g(relay.mutex);
            relay.refuse = false;
        }
        // Three seconds after the invalidation the library builds everything anew.
        QTRY_VERIFY_WITH_TIMEOUT(relay.count() >= 1, kWait);
        const QString call = relay.take().first();
        const QString second = m->clientIdentifier();
        QVERIFY(second != first);
        QVERIFY(second != QLatin1String("None"));
        QCOMPARE(call, "register " + second + " ZoltVirtualZir " + m->endpoint().name());
    }

    void relayRestartLeadsToRegisteringAgain()
    {
        auto m = XPCClientManager::create();
        m->setBundleName("ZoltVirtualZir");
        m->registerClient();
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        const QString registration = relay.take().first();
        relay.stop();
        QVERIFY(relay.start());
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        QCOMPARE(relay.take().first(), registration);
        m->broadcastMessage("after restart");
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        QCOMPARE(relay.take().first(), "broadcast after restart " + m->clientIdentifier());
    }

    void statusTexts()
    {
        QCOMPARE(XPCClientManager::vcamAppServiceStatus(1), QStringLiteral("SMAppServiceStatusEnabled"));
        QCOMPARE(XPCClientManager::vcamAppServiceStatus(7), QStringLiteral("Empty"));
        QCOMPARE(XPCClientManager::appServiceErrorMessage(11, "x"), QStringLiteral("kSMErrorLaunchDeniedByUser"));
        QCOMPARE(XPCClientManager::appServiceErrorMessage(4, "Some failure"), QStringLiteral("Unspecified error Some failure"));
        auto m = XPCClientManager::create();
        QCOMPARE(m->getServiceCurrentStatusMessage(), QStringLiteral(""));
        m->setServiceCurrentStatusMessage("SMAppServiceStatusEnabled", "None");
        QCOMPARE(m->getServiceCurrentStatusMessage(), QStringLiteral("Status: SMAppServiceStatusEnabled, Error: None"));
    }

    void cleanupTestCase() { relay.stop(); }
};

ORBICON_TEST_MAIN(TestXPCClientManager)
#include "tst_xpcclientmanager.moc"
