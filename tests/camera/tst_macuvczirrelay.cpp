// The camera object's texts to the virtual-camera relay, received by a
// stand-in relay in the test process over the real bus.
#include "TestMain.h"

#include "MacBackEndFixture.h"

#include "MacCameraCapture.h"
#include "PlistFile.h"
#include "MacUVCZir.h"
#include "UVCZirRegistry.h"
#include "XPCClientManager.h"
#include "XPCServerInterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

using namespace MacBackEndFixture;

namespace {

constexpr int kWait = 15000;

const char kSmartDirectorOn[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict><key>smart_director_setting</key><dict>"
    "<key>smart_director_enable</key><true/></dict></dict></plist>\n";

// The settings broadcasts ("<path>=<Base64 of the XML>") of a list of texts, decoded, in order.
QList<QVariantMap> settingsBroadcasts(const QStringList &texts)
{
    QList<QVariantMap> out;
    const QString head = MacCameraCapture::sharedSettingsPath() + QLatin1Char('=');
    for (const QString &t : texts)
        if (t.startsWith(head))
            out << PlistFile::fromData(QByteArray::fromBase64(t.mid(head.size()).toLatin1()));
    return out;
}

QStringList withoutSettings(const QStringList &texts)
{
    QStringList out;
    for (const QString &t : texts)
        if (!t.startsWith(MacCameraCapture::sharedSettingsPath() + QLatin1Char('=')))
            out << t;
    return out;
}

class FakeRelay : public XPCServerProtocol
{
public:
    std::mutex mutex;
    QStringList calls;
    std::unique_ptr<XpcListener> listener;
    std::vector<std::shared_ptr<XpcConnection>> accepted;

    bool start()
    {
        listener = XpcListener::forService(XPCClientManager::serviceName());
        if (!listener)
            return false;
        listener->setAcceptHandler([this](const std::shared_ptr<XpcConnection> &c) {
            std::lock_guard<std::mutex> g(mutex);
            c->setMessageHandler([this](const XpcMessage &m) { XPCServerInterface::invoke(*this, m); });
            accepted.push_back(c);
            return true;
        });
        listener->resume();
        return true;
    }
    QStringList take()
    {
        std::lock_guard<std::mutex> g(mutex);
        QStringList out = calls;
        calls.clear();
        return out;
    }
    int count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return calls.size();
    }
    void add(const QString &c)
    {
        std::lock_guard<std::mutex> g(mutex);
        calls << c;
    }
    void registerClient(const XpcEndpoint &, const QString &, const QString &name) override { add("register " + name); }
    void broadcast(const QString &m, const QString &) override { add(m); }
    void broadcastCoordinates(const QVariantMap &, const QString &) override {}
    void broadcastFrameData(const QByteArray &, int, const QString &) override {}
    void broadcastNV12PlannarFrameData(const QByteArray &, const QString &) override {}
    void broadcastNV12PlannarFrameDataForMultiStream(const QByteArray &, const QString &, const QString &) override {}
    void broadcastYUVFrameData(const QByteArray &, int, int, const QString &) override {}
    void broadcastRtspFrameData(const QByteArray &, int, int, int, int, const QString &) override {}
    void broadcastMultiRtspFrameData(const QByteArray &, int, int, int, int, const QString &, const QString &) override {}
    void broadcastSmartDirectFrameData(const QByteArray &, int, int, int, int, const QString &) override {}
    void notifyServerCameraOnByClient(const QString &) override {}
    void disconnectFromClient(const QString &) override { add("leave"); }
    void disconnectFromServer() override {}
    void broadcastDefaultOutput(quint32) override {}
};

} // namespace

class TestMacUVCZirRelay : public QObject
{
    Q_OBJECT
    FakeRelay relay;

private slots:
    void initTestCase()
    {
        QVERIFY(relay.start());
        XPCClientManager::sharedInstance()->setBundleName(QStringLiteral("Orbicon"));
        XPCClientManager::sharedInstance()->registerClient();
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        QCOMPARE(relay.take(), QStringList({"register Orbicon"}));
        QVERIFY(SimWorld::instance()->resetFromJson(world({camera("0x0102", "Zolt OPT47", "CAM1", "0x14100000")})));
    }

    void formatModeTexts()
    {
        UVCZirPtr master = getUVCZirInstance(255);
        master->setNV12Mode(false);
        QVERIFY(!master->isNV12Mode());
        master->setNV12Mode(true);
        QVERIFY(master->isNV12Mode());
        // Each mode change also writes the keystone flag and broadcasts the settings.
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 4, kWait);
        const QStringList texts = relay.take();
        QCOMPARE(withoutSettings(texts), QStringList({"XPC_Plugin_mode=1", "XPC_Plugin_mode=0"}));
        const QList<QVariantMap> sent = settingsBroadcasts(texts);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).value("keystone_correction_enable"), QVariant(true));
        QCOMPARE(sent.at(1).value("keystone_correction_enable"), QVariant(false));
    }

    void stopVirtualStreamClearsTheCameraFirst()
    {
        getUVCZirInstance(255)->stopVirtualStream();
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 2, kWait);
        QCOMPARE(relay.take(), QStringList({"SWITCH_CAMERA=CLEAR", "VIRTUALSTREAM_ENABLE=NO"}));
    }

    void removalOfTheMastersDeviceStopsTheVirtualStream()
    {
        UVCZirPtr master = getUVCZirInstance(255);
        QCOMPARE(master->getDeviceInfo().serialNumber, QStringLiteral("CAM1"));
        relay.take();
        const SimDevicePtr cam = SimWorld::instance()->deviceByUniqueId(QStringLiteral("0x1410000034a10102"));
        QVERIFY(SimWorld::instance()->detach(cam->uniqueId()));
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 2, kWait);
        QCOMPARE(relay.take(), QStringList({"SWITCH_CAMERA=CLEAR", "VIRTUALSTREAM_ENABLE=NO"}));
        SimWorld::instance()->attach(cam);
    }

    void arrivalWhileTheSmartDirectorIsOn()
    {
        QVERIFY(getUVCZirInstance(255));
        QVERIFY(QDir().mkpath(QFileInfo(MacCameraCapture::sharedSettingsPath()).path()));
        QFile plist(MacCameraCapture::sharedSettingsPath());
        QVERIFY(plist.open(QIODevice::WriteOnly));
        plist.write(kSmartDirectorOn);
        plist.close();
        QVERIFY(MacCameraCapture::isSmartDirectorEnable());
        relay.take();
        SimWorld::instance()->attach(SimWorld::instance()->createDevice(
            QJsonDocument::fromJson(hidOnly("0x0204", "Zolt HALO80", "SPK1", "0x14300000")).object()));
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        QCOMPARE(relay.take(), QStringList({"MULTIPLE_STREAM"}));
        QVERIFY(plist.remove());
    }

    void pluginExitAndMasterLeaving()
    {
        getUVCZirInstance(255)->notifyPluginExit();
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 1, kWait);
        QCOMPARE(relay.take(), QStringList({"EXIT"}));
        // An index's object leaving says nothing; the master's leaves the relay.
        QVERIFY(getUVCZirInstance(0));
        releaseUVCZirInstance(0);
        releaseUVCZirInstance(255);
        // The master turns the smart director off (a settings broadcast) before it leaves.
        QTRY_COMPARE_WITH_TIMEOUT(relay.count(), 2, kWait);
        const QStringList texts = relay.take();
        QCOMPARE(texts.last(), QStringLiteral("leave"));
        const QList<QVariantMap> sent = settingsBroadcasts(texts);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).value("smart_director_setting").toMap().value("smart_director_enable"), QVariant(false));
    }
};

ORBICON_TEST_MAIN(TestMacUVCZirRelay)
#include "tst_macuvczirrelay.moc"
