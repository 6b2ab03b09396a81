/*
 * Tests LinuxHidDevice against files made in a temporary directory, so no hardware is needed. The
 * tree and the FIFO are built once, and each test then makes its own device over the same paths.
 * What setReport writes into the FIFO comes back as that device's own input, which lets one object
 * exercise both directions. Delivery needs the event loop of the scheduled thread, so the checks
 * on it wait instead of comparing at once.
 */
#include "TestMain.h"

#include "hid/linux/LinuxHidDevice.h"
#include "usb/UsbLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

namespace {

// Creates the parent directories first, so the tree can be built leaf by leaf. A failed mkpath is
// not checked by itself: the open after it then fails and false is returned, as it is for a short
// write.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// A hidraw device read from a sysfs tree, with a FIFO standing in for its
// node: identity before it is opened, reports written and read back through
// the reader thread, delivered on the thread it is scheduled on.
class TestLinuxHid : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_hidraw;
    QString m_node;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        const QString usb = m_root.filePath(QStringLiteral("devices/usb3/3-2"));
        QVERIFY(writeFile(usb + "/idVendor", "34a1\n") && writeFile(usb + "/busnum", "3\n"));
        QVERIFY(writeFile(usb + "/manufacturer", "Zolt\n") && writeFile(usb + "/product", "Zolt K27\n"));
        QVERIFY(writeFile(usb + "/serial", "SPK1\n"));
        // The HID directory lies below interface 3 of the USB device 3-2, as in a real sysfs tree.
        // The manufacturer and serial files exist only in the USB device's directory, so the
        // device has to climb from hidraw4 to find them.
        const QString hid = usb + QStringLiteral("/3-2:1.3/0003:34A1:0201.0004");
        QVERIFY(writeFile(hid + "/uevent", "DRIVER=hid-generic\nHID_ID=0003:000034A1:00000201\nHID_NAME=Zolt K27\n"
                                           "HID_UNIQ=\n"));
        QVERIFY(writeFile(hid + "/report_descriptor", QByteArray::fromHex("0600ff0901a1018508")));
        m_hidraw = hid + QStringLiteral("/hidraw/hidraw4");
        QVERIFY(QDir().mkpath(m_hidraw));
        m_node = m_root.filePath(QStringLiteral("hidraw4"));
        // A FIFO hands back what was written and then waits for more, where a regular file would
        // report its end.
        QCOMPARE(::mkfifo(QFile::encodeName(m_node).constData(), 0600), 0);
    }

    void identityFromSysfs()
    {
        const auto d = std::make_shared<LinuxHidDevice>(m_hidraw, m_node);
        QCOMPARE(d->property(HidKey::VendorID).toInt(), 0x34a1);
        QCOMPARE(d->property(HidKey::ProductID).toInt(), 0x0201);
        QCOMPARE(d->property(HidKey::Manufacturer).toString(), QStringLiteral("Zolt"));
        QCOMPARE(d->property(HidKey::Product).toString(), QStringLiteral("Zolt K27"));
        // An empty HID_UNIQ leaves the USB device's serial number.
        QCOMPARE(d->property(HidKey::SerialNumber).toString(), QStringLiteral("SPK1"));
        QCOMPARE(d->property(HidKey::LocationID).toLongLong(), qlonglong(UsbLocation::fromKernelName("3-2")));
        QCOMPARE(d->reportDescriptor().toHex(), QByteArray("0600ff0901a1018508"));
        QVERIFY(!d->property(QStringLiteral("NoSuchKey")).isValid());
        QVERIFY(!d->isOpen());
        const unsigned char report[] = {8, 1};
        QCOMPARE(d->setReport(0, report, 2), HidReturn::NotOpen);
        QCOMPARE(d->close(), HidReturn::NotOpen);
    }

    void reportsThroughTheReader()
    {
        const auto d = std::make_shared<LinuxHidDevice>(m_hidraw, m_node);
        QCOMPARE(d->open(), HidReturn::Success);
        QList<QByteArray> got;
        QThread *on = nullptr;
        d->registerInputReportCallback([&](const unsigned char *r, int n) {
            got << QByteArray(reinterpret_cast<const char *>(r), n);
            // Neither variable needs a lock, because the callback runs on the test's own thread,
            // as the check on this pointer confirms.
            on = QThread::currentThread();
        }, 3);
        // Written to the node (a FIFO here), read back by the reader thread.
        const unsigned char first[] = {9, 0x11, 0x2c, 0x01};
        QCOMPARE(d->setReport(0, first, 4), HidReturn::Success);
        // Not scheduled yet: the report waits.
        QTest::qWait(100);
        QVERIFY(got.isEmpty());
        d->scheduleWithRunLoop();
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, 30000);
        QCOMPARE(on, QThread::currentThread());
        QCOMPARE(got.first().toHex(), QByteArray("09112c")); // cut to the registered buffer
        // A report id the bytes lack goes first.
        const unsigned char second[] = {0x55};
        // The FIFO now holds 02 55. It keeps no boundaries between reports, so the second is
        // written only after the first has arrived; otherwise one read could return both.
        QCOMPARE(d->setReport(2, second, 1), HidReturn::Success);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 2, 30000);
        QCOMPARE(got.at(1).toHex(), QByteArray("0255"));
        QCOMPARE(d->close(), HidReturn::Success);
        QVERIFY(!d->isOpen());
    }

    void removalEndsIt()
    {
        const auto d = std::make_shared<LinuxHidDevice>(m_hidraw, m_node);
        QCOMPARE(d->open(), HidReturn::Success);
        int removals = 0;
        d->registerRemovalCallback([&] { ++removals; });
        // The removal callback runs inside this call, with no event loop pass. From here on the
        // result is NoDevice, even for a new open, where a device merely not opened gives NotOpen.
        d->deviceWasRemoved();
        QCOMPARE(removals, 1);
        QVERIFY(!d->isOpen());
        const unsigned char report[] = {8};
        QCOMPARE(d->setReport(0, report, 1), HidReturn::NoDevice);
        QCOMPARE(d->open(), HidReturn::NoDevice);
    }

    void aMissingNodeDoesNotOpen()
    {
        // The sysfs directory is the valid one and only the node does not exist, so the failure
        // comes from opening the node.
        const auto d = std::make_shared<LinuxHidDevice>(m_hidraw, m_root.filePath(QStringLiteral("hidraw9")));
        QCOMPARE(d->open(), HidReturn::NoDevice);
        QVERIFY(!d->isOpen());
    }
};

ORBICON_TEST_MAIN(TestLinuxHid)
#include "tst_linuxhid.moc"
