/*
 * Checks how MacCameraManager keeps its two camera lists, the ordinary and the virtual one, as
 * devices come and go. A test attaches CaptureDeviceInfo records to a simulated provider, builds a
 * manager on it, then attaches or detaches more and compares the lists with what the callbacks and
 * the delegate reported. The callbacks write to file-level variables, and init() empties the two
 * lists before a test runs. Devices meant for the first scan have to be attached before the
 * manager is built.
 */
#include "TestMain.h"

#include "MacCameraManager.h"
#include "SystemVersion.h"
#include "capture/sim/SimCaptureProvider.h"
#include "sim/SimWorld.h"

#include <QJsonDocument>
#include <QThread>

namespace {

// The callbacks receive nothing but a device id, so they have no way to reach a test's own objects
// and leave their results here.
QStringList g_connected;
QStringList g_disconnected;
QThread *g_callbackThread = nullptr;
void recordConnected(const char *uid)
{
    g_callbackThread = QThread::currentThread();
    g_connected << QString::fromUtf8(uid);
}
void recordDisconnected(const char *uid) { g_disconnected << QString::fromUtf8(uid); }

CaptureDeviceInfo device(const QString &uid, const QString &model = QStringLiteral("UVC Camera VendorID_11 ProductID_22"),
                         const QString &name = QStringLiteral("Zolt OPT47"))
{
    CaptureDeviceInfo d;
    d.uniqueId = uid;
    d.modelId = model;
    d.localizedName = name;
    return d;
}

CaptureDeviceInfo virtualCamera(const QString &uid = MacCameraCapture::ExtensionDeviceUUID)
{
    return device(uid, MacCameraCapture::VirtualModelId, MacCameraCapture::VirtualName);
}

CaptureDeviceInfo audioOnly(const QString &uid)
{
    CaptureDeviceInfo d = device(uid, QStringLiteral("Zolt HALO80"), QStringLiteral("Zolt HALO80"));
    d.hasVideo = false;
    d.hasAudio = true;
    return d;
}

// Keeps the manager's order, so comparing the result with a list of ids checks the order of the
// cameras as well as their presence.
QStringList ids(const QList<MacCameraManager::CameraPtr> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c->deviceUniqueID();
    return out;
}

// The provider is declared before the manager so that it is destroyed after it; the manager holds
// a pointer to it. The delegate's lambdas capture this, so a started Fixture must stay where it is
// and not be copied or moved.
struct Fixture
{
    SimCaptureProvider provider;
    std::unique_ptr<MacCameraManager> manager;
    int delegateConnected = 0;
    int delegateRemoved = 0;

    // Building the manager is a separate step so that a test can attach devices first and have
    // them found by the initial scan. The callbacks are set after that scan, and cameras found by
    // it are not reported through them.
    void start()
    {
        manager.reset(new MacCameraManager(&provider));
        manager->setDeviceConnected(recordConnected);
        manager->setDeviceDisconnected(recordDisconnected);
        auto d = std::make_shared<MacCameraManagerDelegate>();
        d->cameraDidConnected = [this](MacCameraCapture *) { ++delegateConnected; };
        d->cameraDidRemoved = [this](MacCameraCapture *) { ++delegateRemoved; };
        manager->setDelegate(d);
    }
};

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row. The version is process-wide
    // state, so it goes back to 14 here after a test that lowered it.
    void init()
    {
        g_connected.clear();
        g_disconnected.clear();
        SystemVersion::set(14);
    }

    // Passing false to attachDevice() adds the device without telling a manager. Of the five
    // devices waiting for the scan, the two with the plain UVC model are listed, in the order they
    // were attached; the two Apple models and the audio-only device are left out.
    void firstScanFilter()
    {
        Fixture f;
        f.provider.attachDevice(device(QStringLiteral("0x11000000abcd0001"), QStringLiteral("FaceTime HD Camera")), false);
        f.provider.attachDevice(device(QStringLiteral("0x12000000abcd0002")), false);
        f.provider.attachDevice(device(QStringLiteral("0x13000000abcd0003"), QStringLiteral("Apple Studio Display")), false);
        f.provider.attachDevice(audioOnly(QStringLiteral("0x15000000abcd0005")), false);
        f.provider.attachDevice(device(QStringLiteral("0x14000000abcd0004")), false);
        f.start();
        QCOMPARE(ids(f.manager->macCameraList()), QStringList({"0x12000000abcd0002", "0x14000000abcd0004"}));
        QVERIFY(f.manager->virtualCameraList().isEmpty());
        QVERIFY(g_connected.isEmpty());

        // The same kind of built-in camera arriving later is taken: arrivals are not filtered.
        f.provider.attachDevice(device(QStringLiteral("0x16000000abcd0006"), QStringLiteral("FaceTime HD Camera")));
        QCOMPARE(ids(f.manager->macCameraList()).last(), QStringLiteral("0x16000000abcd0006"));
        QCOMPARE(g_connected, QStringList({"0x16000000abcd0006"}));
        QCOMPARE(f.delegateConnected, 1);
    }

    // The id decides, together with the system version: the extension's UUID counts as virtual on
    // 14 and the DAL id on 13. With the wrong pairing the device is an ordinary camera, although
    // its model and name are those of the virtual one.
    void virtualCameraKeptApart_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<bool>("isVirtual");
        QTest::newRow("14, extension uuid") << 14 << MacCameraCapture::ExtensionDeviceUUID << true;
        QTest::newRow("14, DAL id") << 14 << MacCameraCapture::DalDeviceUniqueId << false;
        QTest::newRow("13, DAL id") << 13 << MacCameraCapture::DalDeviceUniqueId << true;
        QTest::newRow("13, extension uuid") << 13 << MacCameraCapture::ExtensionDeviceUUID << false;
    }
    void virtualCameraKeptApart()
    {
        QFETCH(int, version);
        QFETCH(QString, uid);
        QFETCH(bool, isVirtual);
        SystemVersion::set(version);
        Fixture f;
        f.provider.attachDevice(virtualCamera(uid), false);
        f.provider.attachDevice(device(QStringLiteral("0x12000000abcd0002")), false);
        f.start();
        QCOMPARE(f.manager->virtualCameraList().size(), isVirtual ? 1 : 0);
        QCOMPARE(f.manager->macCameraList().size(), isVirtual ? 1 : 2);

        // A second virtual camera arriving joins its list and reports nothing.
        f.provider.detachDevice(uid, false);
        f.provider.attachDevice(virtualCamera(uid));
        QCOMPARE(f.manager->virtualCameraList().size(), isVirtual ? 2 : 0);
        QCOMPARE(g_connected.size(), isVirtual ? 0 : 1);
        QCOMPARE(f.delegateConnected, isVirtual ? 0 : 1);
        if (isVirtual)
            QCOMPARE(f.manager->virtualCameraList().first()->channelType(), 1);
    }

    // A removed device is matched by a key, not by its whole id. 0x1420000123456789 goes when the
    // removed id contains 1420000, as 0x01420000ffff does. In the dashed id the digits 14, 2000
    // and 0 join to 1420000 once the dashes are dropped, which gives a match on 12 and above but
    // none on 11.
    void removalByKey_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("removedId");
        QTest::addColumn<QStringList>("reported");
        const QStringList two = {"0x1420000123456789", "0x1530000098765432"};
        QTest::newRow("key in the id") << 14 << two << "0x01420000ffff" << QStringList({"0x1420000123456789"});
        QTest::newRow("key broken by dashes, 12+") << 12 << two << "00000000-0014-2000-0ffff-0000"
                                                   << QStringList({"0x1420000123456789"});
        QTest::newRow("key broken by dashes, 11") << 11 << two << "00000000-0014-2000-0ffff-0000" << QStringList();
        QTest::newRow("no match") << 14 << two << "0x9990000" << QStringList();
        QTest::newRow("every camera with the key")
            << 14 << QStringList({"0x1420000aaaa", "0x1530000bbbb", "0x1420000cccc"}) << "x1420000x"
            << QStringList({"0x1420000aaaa", "0x1420000cccc"});
    }
    void removalByKey()
    {
        QFETCH(int, version);
        QFETCH(QStringList, listed);
        QFETCH(QString, removedId);
        QFETCH(QStringList, reported);
        SystemVersion::set(version);
        Fixture f;
        for (const QString &uid : listed)
            f.provider.attachDevice(device(uid), false);
        f.start();
        // The removed id is first attached quietly, so the provider has a device to detach while
        // the manager's list still holds nothing but the listed cameras.
        f.provider.attachDevice(device(removedId), false);
        f.provider.detachDevice(removedId);
        QCOMPARE(g_disconnected, reported);
        QCOMPARE(f.delegateRemoved, reported.size());
        QStringList left = listed;
        for (const QString &r : reported)
            left.removeAll(r);
        QCOMPARE(ids(f.manager->macCameraList()), left);
    }

    // With no ordinary camera listed, removing the virtual one still has to empty its list, and
    // neither the callback nor the delegate hears of it.
    void removalWithEmptyListTouchesOnlyVirtualList()
    {
        Fixture f;
        f.provider.attachDevice(virtualCamera(), false);
        f.start();
        QCOMPARE(f.manager->virtualCameraList().size(), 1);
        QVERIFY(f.manager->macCameraList().isEmpty());
        f.provider.detachDevice(MacCameraCapture::ExtensionDeviceUUID);
        QVERIFY(f.manager->virtualCameraList().isEmpty());
        QVERIFY(g_disconnected.isEmpty());
        QCOMPARE(f.delegateRemoved, 0);
    }

    void formatChange()
    {
        Fixture f;
        f.start();
        f.provider.changeInputFormat({1280, 720, PixelFormat::NV12}); // no block: nothing happens
        // seen ends up with one entry, which shows that the change made before the block was set
        // is not kept and delivered later.
        QList<CaptureFormat> seen;
        f.manager->setDeviceFormatChanged([&](const CaptureFormat &fmt) { seen << fmt; });
        f.provider.changeInputFormat({1920, 1080, PixelFormat::I420});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().width, 1920);
        QCOMPARE(seen.first().subtype, PixelFormat::I420);
    }

    // Tries both ways in: creating a camera directly, which gives none, and an arrival, which must
    // leave the list empty and report nothing.
    void audioOnlyDeviceMakesNoCamera()
    {
        Fixture f;
        f.start();
        QVERIFY(!f.manager->createCameraWithCaptureDevice(audioOnly(QStringLiteral("a"))));
        f.provider.attachDevice(audioOnly(QStringLiteral("0x1420000aaaa")));
        QVERIFY(f.manager->macCameraList().isEmpty());
        QVERIFY(g_connected.isEmpty());
        QCOMPARE(f.delegateConnected, 0);
    }

    void callbacksAndDelegateAreOptional()
    {
        SimCaptureProvider provider;
        MacCameraManager manager(&provider);
        provider.attachDevice(device(QStringLiteral("0x1420000aaaa")));
        provider.detachDevice(QStringLiteral("0x1420000aaaa"));
        QVERIFY(manager.macCameraList().isEmpty());
    }

    // The device is attached on a worker thread, yet the callback has to run on the application's
    // thread. The world is reset at both ends because it is shared by the whole process.
    void arrivalFromAnotherThreadIsReportedOnTheGuiThread()
    {
        SimWorld::instance()->resetToDefault();
        SimCaptureProvider *provider = SimCaptureProvider::shared();
        MacCameraManager manager(provider);
        manager.setDeviceConnected(recordConnected);
        SimDevicePtr cam = SimWorld::instance()->createDevice(QJsonDocument::fromJson(
            R"({ "vendorId": "0x34a1", "productId": "0x0107", "name": "Zolt TX35", "locationId": "0x14900000", "uvc": {} })")
                                                                  .object());
        QThread worker;
        QObject ctx;
        ctx.moveToThread(&worker);
        worker.start();
        // ctx lives on the worker, so the lambda runs there while this thread blocks until
        // attach() returns. The report therefore arrives later through this thread's event loop,
        // which QTRY_COMPARE keeps running while it waits.
        QMetaObject::invokeMethod(&ctx, [cam] { SimWorld::instance()->attach(cam); }, Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
        QTRY_COMPARE(g_connected, QStringList({cam->uniqueId()}));
        QCOMPARE(g_callbackThread, QCoreApplication::instance()->thread());
        QCOMPARE(ids(manager.macCameraList()).last(), cam->uniqueId());
        SimWorld::instance()->resetToDefault();
    }

    void sharedInstanceUsesTheProcessProvider()
    {
        // The process's provider follows the simulated world: its default OPT47 is the first camera,
        // and its own virtual camera (the plug-in's, below 14) is kept apart.
        SystemVersion::set(13);
        // The version and this extra device must be in place before the first sharedInstance()
        // call, since the scan made then decides what the lists below contain.
        SimCaptureProvider::shared()->attachDevice(device(QStringLiteral("0x1720000abcd")), false);
        MacCameraManager *m = MacCameraManager::sharedInstance();
        QCOMPARE(m, MacCameraManager::sharedInstance());
        m->setDeviceDisconnected(recordDisconnected);
        QCOMPARE(ids(m->macCameraList()), QStringList({"0x1410000034a10102", "0x1720000abcd"}));
        QCOMPARE(ids(m->virtualCameraList()), QStringList({MacCameraCapture::DalDeviceUniqueId}));
        QCOMPARE(m->macCameraList().first()->deviceName(), QStringLiteral("Zolt OPT47"));
        QCOMPARE(m->macCameraList().first()->serialNum(), QStringLiteral("4701000001"));

        // Unplugging the simulated camera removes it by its key and reports it.
        SimWorld::instance()->detach(QStringLiteral("0x1410000034a10102"));
        QCOMPARE(g_disconnected, QStringList({"0x1410000034a10102"}));
        // Set only now, so that g_connected records just the return of the default camera when the
        // world is reset. Both events happen on this thread and are compared without waiting.
        m->setDeviceConnected(recordConnected);
        SimWorld::instance()->resetToDefault();
        QCOMPARE(g_connected, QStringList({"0x1410000034a10102"}));
    }
};

ORBICON_TEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
