#include "TestMain.h"

#include "KernelGuest.h"

// The ground the Linux back ends are tested on: the guest's drivers that the
// kernel tests drive are there, and the checks tell a missing one.
class TestKernelGround : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ORBICON_SKIP_IF(KernelGuest::skipReason()); }

    void modulesLoaded_data()
    {
        QTest::addColumn<QString>("module");
        for (const char *m : { "dummy_hcd", "raw_gadget", "uvcvideo", "usbhid", "hid_generic", "v4l2loopback",
                               "snd_aloop", "configfs", "libcomposite" })
            QTest::newRow(m) << QString::fromLatin1(m);
    }
    void modulesLoaded()
    {
        QFETCH(QString, module);
        if (module == QLatin1String("libcomposite")) // not loaded by the guest: loads on demand
            QCOMPARE(KernelGuest::run(QStringLiteral("/sbin/modprobe"), { module }), 0);
        QVERIFY2(KernelGuest::moduleLoaded(module), qPrintable(module));
    }

    void nodesPresent()
    {
        // dummy_hcd's gadget side and its host port; raw_gadget's node.
        QVERIFY(QFileInfo::exists(QStringLiteral("/sys/class/udc/dummy_udc.0")));
        QVERIFY(!KernelGuest::classNodes(QStringLiteral("udc")).isEmpty());
        QVERIFY(KernelGuest::isCharDevice(QStringLiteral("/dev/raw-gadget")));
        // hidraw is built in: its class exists before any device.
        QVERIFY(QFileInfo::exists(QStringLiteral("/sys/class/hidraw")));
        // v4l2loopback's device, under the label the virtual camera uses.
        const QStringList loop = KernelGuest::classNodes(QStringLiteral("video4linux"),
                                                         QStringLiteral("Orbicon Virtual Camera"));
        QCOMPARE(loop.size(), 1);
        QVERIFY(KernelGuest::isCharDevice(loop.first()));
        // snd-aloop's card.
        QFile cards(QStringLiteral("/proc/asound/cards"));
        QVERIFY(cards.open(QIODevice::ReadOnly));
        QVERIFY2(cards.readAll().contains("Loopback"), "no snd-aloop card");
    }

    // The checks above tell absence: a module of the kernel that the guest
    // did not load reads as absent until loaded and again once removed, and a
    // name nothing carries finds no node.
    void negativeControl()
    {
        const QString vivid = QStringLiteral("vivid");
        QVERIFY(!KernelGuest::moduleLoaded(vivid));
        QVERIFY(!KernelGuest::moduleLoaded(QStringLiteral("no_such_module")));
        QVERIFY(KernelGuest::run(QStringLiteral("/sbin/modprobe"), { QStringLiteral("no_such_module") }) != 0);
        QVERIFY(KernelGuest::classNodes(QStringLiteral("video4linux"), QStringLiteral("No Such Camera")).isEmpty());
        QVERIFY(!KernelGuest::isCharDevice(QStringLiteral("/dev/raw-gadget-none")));
        QVERIFY(!KernelGuest::isCharDevice(QStringLiteral("/sys/class/udc"))); // a folder is no node

        QCOMPARE(KernelGuest::run(QStringLiteral("/sbin/modprobe"), { vivid, QStringLiteral("n_devs=1"),
                                                                     QStringLiteral("node_types=0x1") }), 0);
        QVERIFY(KernelGuest::moduleLoaded(vivid));
        QTRY_VERIFY_WITH_TIMEOUT(KernelGuest::classNodes(QStringLiteral("video4linux")).size() > 1, 30000);
        QCOMPARE(KernelGuest::run(QStringLiteral("/sbin/modprobe"), { QStringLiteral("-r"), vivid }), 0);
        QVERIFY(!KernelGuest::moduleLoaded(vivid));
    }
};

ORBICON_TEST_MAIN(TestKernelGround)
#include "tst_kernel_ground.moc"
