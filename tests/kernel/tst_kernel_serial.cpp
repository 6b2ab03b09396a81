#include "TestMain.h"

#include "GadgetProcess.h"
#include "KernelGuest.h"
#include "UsbNodes.h"

#include "SerialUpdater.h"
#include "serial/linux/LinuxSerialPortCatalogue.h"
#include "usb/UsbLocation.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A camera of the professional line and a speakerphone, each with the USB
// serial port its firmware is sent over.
const QByteArray kCamera = R"({ "devices": [
  { "vendorId": "0x34a1", "productId": "0x0215", "serialNumber": "21000021", "modelName": "N21X",
    "name": "Zolt N21X", "uvc": { "profile": "maker" },
    "serial": { "packetSize": 256, "progress": [0, 50, 100], "rebootMs": 300 } } ] })";
const QByteArray kSpeakerphone = R"({ "devices": [
  { "vendorId": "0x34a1", "productId": "0x0203", "serialNumber": "SPK7", "modelName": "HALO80",
    "hid": { "interfaces": [ { "product": "Zolt K27" } ] },
    "serial": { "packetSize": 128, "progress": [0, 100], "rebootMs": 300 } } ] })";

constexpr quint16 kVendor = 0x34a1;

QList<SerialPortEntry> portsOf(quint16 product)
{
    QList<SerialPortEntry> found;
    for (const SerialPortEntry &e : SerialPortCatalogue::instance()->availablePorts())
        if (e.hasVendorIdentifier && e.vendorIdentifier == kVendor && e.hasProductIdentifier
            && e.productIdentifier == product)
            found << e;
    return found;
}

FirmwareIntervals quickIntervals()
{
    FirmwareIntervals iv;
    iv.openRetryMs = 200;
    iv.md5WaitMs = 15000; // the emulated bus answers within a second or two
    iv.pauseMs = 5;
    iv.md5ToTriggerMs = 5;
    iv.triggerToPollMs = 5;
    iv.pollMs = 50;
    iv.rebootMs = 100;
    return iv;
}

// One firmware file through the library's serial road on the port it finds
// for these ids; the finishUpgrade arguments, or none when it did not start.
QVariantList sendFirmware(quint16 product, int blockSize, const QString &file)
{
    SerialUpdater updater(quickIntervals());
    QSignalSpy finished(&updater, &SerialUpdater::finishUpgrade);
    updater.setVIDPID(kVendor, product);
    updater.setFirmwareChunkSize(blockSize);
    if (!updater.findSerialPort() || !updater.openSerialPort() || !updater.writeFileAndUpgrade(file))
        return {};
    if (!finished.wait(180000) && finished.isEmpty())
        return {};
    return finished.first();
}

QString makeFile(const QString &folder, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 256) & 0xff); // every byte value, no runs
    const QString path = folder + QStringLiteral("/firmware.bin");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != size)
        return QString();
    return path;
}

} // namespace

// The world's serial ports as the kernel's cdc_acm makes them: listed by
// the udev catalogue with their USB device's identity, and carrying the
// firmware library's packets to the world's serial device and its answers
// back.
class TestKernelSerial : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    GadgetProcess m_gadget;

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(KernelGuest::skipReason());
        QVERIFY(m_dir.isValid());
        // The "linux" set's catalogue, as the application has it.
        QVERIFY(dynamic_cast<LinuxSerialPortCatalogue *>(SerialPortCatalogue::instance()));
    }

    void serialRoad_data()
    {
        QTest::addColumn<QByteArray>("world");
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("serialNumber");
        QTest::addColumn<int>("blockSize");
        // The camera row: the negative control (it waits out the MD5, so
        // once) and the switch by the UVC read.
        QTest::addColumn<bool>("silentFirst");
        QTest::newRow("camera") << kCamera << 0x0215 << "21000021" << int(SerialUpdater::Block256) << true;
        QTest::newRow("speakerphone") << kSpeakerphone << 0x0203 << "SPK7" << int(SerialUpdater::Block128) << false;
    }
    void serialRoad()
    {
        QFETCH(QByteArray, world);
        QFETCH(int, productId);
        QFETCH(QString, serialNumber);
        QFETCH(int, blockSize);
        QFETCH(bool, silentFirst);
        const quint16 product = quint16(productId);
        QVERIFY2(m_gadget.start(m_dir.path(), world), m_gadget.lastLine().constData());
        QVERIFY(m_gadget.plug());
        QTRY_COMPARE_WITH_TIMEOUT(portsOf(product).size(), 1, 120000);

        // The catalogue's entry: the tty node and the USB device's identity.
        const SerialPortEntry port = portsOf(product).first();
        QVERIFY2(port.portName.startsWith(QStringLiteral("ttyACM")), qPrintable(port.portName));
        QCOMPARE(port.systemLocation, QStringLiteral("/dev/") + port.portName);
        QVERIFY(KernelGuest::isCharDevice(port.systemLocation));
        QCOMPARE(port.serialNumber, serialNumber);
        const UsbNodes nodes(kVendor, product);
        const quint32 location = UsbLocation::fromPorts(nodes.usbAttribute(QStringLiteral("busnum")).toInt(),
                                                        QString::fromLatin1(nodes.usbAttribute(QStringLiteral("devpath"))));
        QVERIFY(location != 0);
        QCOMPARE(port.locationId, location);
        QVERIFY(portsOf(product ^ 0x0100).isEmpty());

        const QString file = makeFile(m_dir.path(), 20000);
        QVERIFY(!file.isEmpty());
        // Before the device switches to its port nobody answers on it: the
        // library waits for the MD5 in vain.
        if (silentFirst) {
            const QVariantList unanswered = sendFirmware(product, blockSize, file);
            QCOMPARE(unanswered.size(), 2);
            QCOMPARE(unanswered.at(0).toBool(), false);
            QCOMPARE(m_gadget.deviceState().value("serial").toObject().value("mode").toString(),
                     QStringLiteral("camera"));
        }

        if (silentFirst) {
            // The camera switches to its port on the library's read of its
            // ISP unit's selector 5, through uvcvideo.
            QTRY_VERIFY_WITH_TIMEOUT(!nodes.captureNode().isEmpty(), 120000);
            const int fd = ::open(QFile::encodeName(nodes.captureNode()).constData(), O_RDWR);
            QVERIFY2(fd >= 0, strerror(errno));
            QByteArray answer(4, 0);
            uvc_xu_control_query q {};
            q.unit = 5;
            q.selector = 5;
            q.query = UVC_GET_CUR;
            q.size = 4;
            q.data = reinterpret_cast<quint8 *>(answer.data());
            const int rc = ::ioctl(fd, UVCIOC_CTRL_QUERY, &q);
            const int error = errno;
            ::close(fd);
            QVERIFY2(rc == 0, strerror(error));
        } else {
            // A speakerphone has no UVC function: the gadget switches it.
            QVERIFY(m_gadget.command("serial", "serial"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_gadget.deviceState().value("serial").toObject().value("mode").toString(),
                                  QStringLiteral("serial"), 30000);
        // The device's MD5 of what it got matches the file's, it flashes,
        // and the library sees it through to the end.
        const QVariantList flashed = sendFirmware(product, blockSize, file);
        QCOMPARE(flashed, (QVariantList{true, 0}));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_gadget.deviceState().value("serial").toObject().value("mode").toString() != QStringLiteral("serial"),
            30000);

        QVERIFY(m_gadget.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(portsOf(product).isEmpty(), 60000);
        QVERIFY(!KernelGuest::isCharDevice(port.systemLocation));
        m_gadget.stop();
    }

    // The rule file tags the maker's tty, hidraw and video nodes for the
    // logged-in user; without it the tty and hidraw nodes have no such tag.
    void udevRuleGivesTheUserTheNodes()
    {
        QVERIFY2(m_gadget.start(m_dir.path(), kCamera), m_gadget.lastLine().constData());
        QVERIFY(m_gadget.plug());
        const UsbNodes nodes(kVendor, 0x0215);
        QTRY_COMPARE_WITH_TIMEOUT(portsOf(0x0215).size(), 1, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!nodes.captureNode().isEmpty() && !nodes.hidrawNodes().isEmpty(), 120000);
        const QStringList ttyAndHid = QStringList{portsOf(0x0215).first().systemLocation} + nodes.hidrawNodes();
        auto tagged = [](const QString &node) {
            QByteArray out;
            KernelGuest::run(QStringLiteral("/usr/bin/udevadm"), {QStringLiteral("info"), QStringLiteral("--query=property"),
                                                                 QStringLiteral("--name=") + node},
                             &out);
            for (const QByteArray &line : out.split('\n'))
                if (line.startsWith("CURRENT_TAGS=") || line.startsWith("TAGS="))
                    if (line.contains(":uaccess:"))
                        return true;
            return false;
        };
        for (const QString &node : ttyAndHid)
            QVERIFY2(!tagged(node), qPrintable(node));

        const QString installed = QStringLiteral("/run/udev/rules.d/70-orbicon.rules");
        QDir().mkpath(QStringLiteral("/run/udev/rules.d"));
        QFile::remove(installed);
        QVERIFY(QFile::copy(QStringLiteral(ORBICON_UDEV_RULES), installed));
        QCOMPARE(KernelGuest::run(QStringLiteral("/usr/bin/udevadm"), {QStringLiteral("control"), QStringLiteral("--reload")}), 0);
        // The README's trigger.
        QCOMPARE(KernelGuest::run(QStringLiteral("/usr/bin/udevadm"),
                                  {QStringLiteral("trigger"), QStringLiteral("--settle"), QStringLiteral("--action=change"),
                                   QStringLiteral("--subsystem-match=video4linux"), QStringLiteral("--subsystem-match=hidraw"),
                                   QStringLiteral("--subsystem-match=tty")},
                                  nullptr, 180000),
                 0);
        for (const QString &node : ttyAndHid + QStringList{nodes.captureNode()})
            QTRY_VERIFY2_WITH_TIMEOUT(tagged(node), qPrintable(node), 30000);
        QFile::remove(installed);
        KernelGuest::run(QStringLiteral("/usr/bin/udevadm"), {QStringLiteral("control"), QStringLiteral("--reload")});
        m_gadget.stop();
    }

    void cleanupTestCase() { m_gadget.stop(); }
};

ORBICON_TEST_MAIN(TestKernelSerial)
#include "tst_kernel_serial.moc"
