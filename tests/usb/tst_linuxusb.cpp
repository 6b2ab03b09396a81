/*
 * Checks three parts of the Linux USB code without a real device: the table that translates
 * between UVC control bytes and V4L2 values, the reader of raw USB descriptors, and the device
 * object built from sysfs files. Translation is tested in both directions with byte strings in
 * wire order, and then for every table row by a round trip. The descriptor bytes built here feed
 * the reader directly and also serve as the descriptors file of an imitated sysfs tree. The device
 * object is given the root of that tree, so it finds its nodes there.
 */
#include "TestMain.h"

#include "usb/UsbInterface.h"
#include "usb/UsbLocation.h"
#include "usb/linux/LinuxUsbDevice.h"
#include "usb/linux/UvcDescriptors.h"
#include "usb/linux/UvcV4l2Map.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <linux/usb/video.h>
#include <linux/videodev2.h>

using UvcV4l2Map::UnitKind;

namespace {

// The spaces only group the digits. Bytes stand in wire order, low byte first, so the vendor id
// 0x34a1 is written "a134".
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A camera's descriptors as a device gives them: the device, one
// configuration with a VideoControl interface (camera terminal 1, processing
// unit 2, extension unit 5, an output terminal), its alternate setting, a
// VideoStreaming and a HID interface; then a second configuration whose
// units uvcvideo never sees.
QByteArray cameraDescriptors()
{
    QByteArray d;
    d += hex("12 01 0002 ef 02 01 40 a134 0101 0001 01 02 03 01"); // iSerialNumber 3
    // The total length in this descriptor is left at zero. The reader therefore has to walk by the
    // length byte that starts each descriptor and must not rely on the total.
    d += hex("09 02 0000 03 01 00 80 fa");
    d += hex("08 0b 00 02 0e 03 00 00");                           // interface association
    d += hex("09 04 00 00 01 0e 01 00 00");                        // VideoControl
    d += hex("0d 24 01 1001 0000 00366e01 01 01");                 // header
    d += hex("12 24 02 01 0102 00 00 0000 0000 0000 03 0e0000");   // camera terminal 1
    d += hex("0b 24 05 02 01 0000 02 7f15 00");                    // processing unit 2
    d += hex("1a 24 06 05 00112233445566778899aabbccddeeff 03 01 02 01 ff 00"); // extension unit 5
    d += hex("09 24 03 03 0101 00 05 00");                         // output terminal 3
    d += hex("09 04 00 01 00 0e 01 00 00");                        // alternate setting of interface 0
    // Unit 7 exists only here, so its id among the results would show that an alternate setting
    // had been read.
    d += hex("12 24 02 07 0102 00 00 0000 0000 0000 03 000000");   // not read: same interface, alt 1
    d += hex("09 04 01 00 01 0e 02 00 00");                        // VideoStreaming
    d += hex("09 04 02 00 01 03 00 00 00");                        // HID
    d += hex("09 02 0000 01 02 00 80 fa");                         // second configuration
    d += hex("09 04 00 00 01 0e 01 00 00");
    // Likewise unit 9 belongs to the second configuration alone.
    d += hex("0b 24 05 09 01 0000 02 7f15 00");
    return d;
}

// Keeps the order of the descriptors, so comparing with a list checks order as well as content.
QList<int> unitIds(const UvcDescriptors::Interface &i)
{
    QList<int> ids;
    for (const UvcDescriptors::Unit &u : i.units)
        ids << u.id;
    return ids;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the missing folders first, so a sysfs tree can be built file by file. False when the
    // file cannot be opened or is written only in part.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// The USB back end's parts that need no kernel: uvcvideo's mapping of the
// camera-terminal and processing-unit controls, the descriptor reader, and a
// device read from a sysfs tree.
class TestLinuxUsb : public QObject
{
    Q_OBJECT
private slots:
    void encodesAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("request");
        QTest::addColumn<QList<qint64>>("values");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("bytes");
        // The test columns hold plain ints, so the unit kind is cast here and turned back into the
        // enum when a row is run.
        const int ct = int(UnitKind::CameraTerminal), pu = int(UnitKind::ProcessingUnit);
        // -5 in 16 bits is 0xfffb, sent low byte first as fb ff. The next row asks for 4 bytes of
        // a 2-byte control, and the rest is filled with zeros.
        QTest::newRow("brightness -5") << pu << int(UVC_PU_BRIGHTNESS_CONTROL) << int(UVC_GET_CUR) << QList<qint64>{-5} << 2
                                       << hex("fbff");
        QTest::newRow("contrast, longer request") << pu << int(UVC_PU_CONTRAST_CONTROL) << int(UVC_GET_MAX)
                                                  << QList<qint64>{255} << 4 << hex("ff000000");
        QTest::newRow("exposure") << ct << int(UVC_CT_EXPOSURE_TIME_ABSOLUTE_CONTROL) << int(UVC_GET_CUR)
                                  << QList<qint64>{70000} << 4 << hex("70110100");
        // Two values share one control, four bytes each: -3600 is 0xfffff1f0 and 7200 is
        // 0x00001c20, both sent low byte first.
        QTest::newRow("pan/tilt pair") << ct << int(UVC_CT_PANTILT_ABSOLUTE_CONTROL) << int(UVC_GET_CUR)
                                       << QList<qint64>{-3600, 7200} << 8 << hex("f0f1ffff201c0000");
        QTest::newRow("pan/tilt in 60 bytes") << ct << int(UVC_CT_PANTILT_ABSOLUTE_CONTROL) << int(UVC_GET_MIN)
                                              << QList<qint64>{-169, -30} << 60
                                              << (hex("57ffffffe2ffffff") + QByteArray(52, '\0'));
        // Only the first value fits into 4 bytes. The answer is cut to the requested length
        // instead of failing.
        QTest::newRow("pan/tilt cut to 4") << ct << int(UVC_CT_PANTILT_ABSOLUTE_CONTROL) << int(UVC_GET_CUR)
                                           << QList<qint64>{1, 2} << 4 << hex("01000000");
        // A relative move is sent as a direction byte and a speed byte per axis. -3 becomes ff 03
        // and 5 becomes 01 05.
        QTest::newRow("relative pan left, tilt up") << ct << int(UVC_CT_PANTILT_RELATIVE_CONTROL) << int(UVC_GET_CUR)
                                                    << QList<qint64>{-3, 5} << 4 << hex("ff030105");
        // A limit has no direction, so the same control answers GET_MIN with a zero direction byte
        // and only the magnitude: -7 becomes 00 07.
        QTest::newRow("relative pan limit has no direction") << ct << int(UVC_CT_PANTILT_RELATIVE_CONTROL)
                                                             << int(UVC_GET_MIN) << QList<qint64>{-7, -7} << 4
                                                             << hex("00070007");
        // The speed is a single byte, so 300 is limited to 255. Simply dropping the high byte
        // would give 44. A zero speed has direction 0.
        QTest::newRow("relative speed capped") << ct << int(UVC_CT_PANTILT_RELATIVE_CONTROL) << int(UVC_GET_CUR)
                                               << QList<qint64>{300, 0} << 4 << hex("01ff0000");
        QTest::newRow("zoom in") << ct << int(UVC_CT_ZOOM_RELATIVE_CONTROL) << int(UVC_GET_CUR) << QList<qint64>{2} << 3
                                 << hex("010002");
        // V4L2 counts the exposure modes as menu entries, while UVC gives each a bit: entry 1,
        // manual, is bit value 1, and entry 0, auto, is bit value 2.
        QTest::newRow("AE mode manual") << ct << int(UVC_CT_AE_MODE_CONTROL) << int(UVC_GET_CUR) << QList<qint64>{1}
                                        << 1 << hex("01");
        QTest::newRow("AE mode auto") << ct << int(UVC_CT_AE_MODE_CONTROL) << int(UVC_GET_DEF) << QList<qint64>{0} << 1
                                      << hex("02");
        // GET_RES answers with the set of modes on offer. That is already a bit mask, so 0x09
        // passes unchanged and is not treated as a menu entry.
        QTest::newRow("AE modes offered") << ct << int(UVC_CT_AE_MODE_CONTROL) << int(UVC_GET_RES)
                                          << QList<qint64>{0x09} << 1 << hex("09");
        QTest::newRow("white balance components") << pu << int(UVC_PU_WHITE_BALANCE_COMPONENT_CONTROL)
                                                  << int(UVC_GET_CUR) << QList<qint64>{0x102, 0x304} << 4
                                                  << hex("02010403");
    }
    void encodesAnswers()
    {
        QFETCH(int, kind);
        QFETCH(int, selector);
        QFETCH(int, request);
        QFETCH(QList<qint64>, values);
        QFETCH(int, length);
        QFETCH(QByteArray, bytes);
        const UvcV4l2Map::Mapping *m = UvcV4l2Map::find(UnitKind(kind), selector);
        QVERIFY(m);
        // Compared as hex text, so a failure prints readable bytes.
        QCOMPARE(UvcV4l2Map::encode(*m, quint8(request), values, length).toHex(), bytes.toHex());
    }

    void decodesSets_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("selector");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<qint64>>("values");
        const int ct = int(UnitKind::CameraTerminal), pu = int(UnitKind::ProcessingUnit);
        // The same two-byte width is read by sign: 81 ff is -127 for brightness, while ff 80 stays
        // 0x80ff for contrast.
        QTest::newRow("signed brightness") << pu << int(UVC_PU_BRIGHTNESS_CONTROL) << hex("81ff") << true
                                           << QList<qint64>{-127};
        QTest::newRow("unsigned contrast") << pu << int(UVC_PU_CONTRAST_CONTROL) << hex("ff80") << true
                                           << QList<qint64>{0x80ff};
        QTest::newRow("zoom from a 4-byte buffer") << ct << int(UVC_CT_ZOOM_ABSOLUTE_CONTROL) << hex("32000000") << true
                                                   << QList<qint64>{50};
        // The bytes after the first eight are 0x7f rather than zero, so a decoder that let them
        // into a value would be caught.
        QTest::newRow("pan/tilt from 60 bytes") << ct << int(UVC_CT_PANTILT_ABSOLUTE_CONTROL)
                                                << (hex("0a000000f6ffffff") + QByteArray(52, '\x7f')) << true
                                                << QList<qint64>{10, -10};
        // A buffer shorter than the control is refused. Taking the pan alone would leave the tilt
        // undefined.
        QTest::newRow("pan/tilt short") << ct << int(UVC_CT_PANTILT_ABSOLUTE_CONTROL) << hex("0a000000") << false
                                        << QList<qint64>{};
        QTest::newRow("relative tilt down") << ct << int(UVC_CT_PANTILT_RELATIVE_CONTROL) << hex("0000ff04") << true
                                            << QList<qint64>{0, -4};
        QTest::newRow("relative pan right") << ct << int(UVC_CT_PANTILT_RELATIVE_CONTROL) << hex("01090000") << true
                                            << QList<qint64>{9, 0};
        QTest::newRow("zoom out") << ct << int(UVC_CT_ZOOM_RELATIVE_CONTROL) << hex("ff0003") << true
                                  << QList<qint64>{-3};
        // Bit value 4 is menu entry 2. In the next row 03 sets two bits, which matches no single
        // entry, so the decoding fails.
        QTest::newRow("AE shutter priority") << ct << int(UVC_CT_AE_MODE_CONTROL) << hex("04") << true
                                             << QList<qint64>{2};
        QTest::newRow("AE two modes at once") << ct << int(UVC_CT_AE_MODE_CONTROL) << hex("03") << false
                                              << QList<qint64>{};
        QTest::newRow("empty") << pu << int(UVC_PU_SHARPNESS_CONTROL) << QByteArray() << false << QList<qint64>{};
    }
    void decodesSets()
    {
        QFETCH(int, kind);
        QFETCH(int, selector);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(QList<qint64>, values);
        const UvcV4l2Map::Mapping *m = UvcV4l2Map::find(UnitKind(kind), selector);
        QVERIFY(m);
        QList<qint64> got;
        QCOMPARE(UvcV4l2Map::decode(*m, bytes, &got), ok);
        // Nothing is asked of the list after a failure, so the values count only when decoding
        // succeeds.
        if (ok)
            QCOMPARE(got, values);
    }

    // Every row: what a SET of its own answer gives back is the value, and
    // its fields fit the control uvcvideo asks for.
    void tableRoundTrips()
    {
        for (const UvcV4l2Map::Mapping &m : UvcV4l2Map::table()) {
            const QString row = QStringLiteral("kind %1 selector %2").arg(int(m.kind)).arg(m.selector);
            // find returns the first match, so a second row with the same kind and selector would
            // yield another address and fail here.
            QVERIFY2(UvcV4l2Map::find(m.kind, m.selector) == &m, qPrintable(row + QStringLiteral(" twice")));
            QList<qint64> values;
            for (const UvcV4l2Map::Field &f : m.fields) {
                QVERIFY2(f.offset + f.size <= m.controlSize, qPrintable(row));
                // -1 shows whether the sign survives the trip. Unsigned fields take 1, since -1
                // would come back as a large number. A bitmask menu takes entry 3, which has to
                // turn into a single bit and back.
                values << (f.conversion == UvcV4l2Map::Conversion::BitmaskMenu ? 3 : (f.isSigned ? -1 : 1));
            }
            QList<qint64> back;
            QVERIFY2(UvcV4l2Map::decode(m, UvcV4l2Map::encode(m, UVC_GET_CUR, values, m.controlSize), &back),
                     qPrintable(row));
            QCOMPARE(back, values);
        }
        QVERIFY(!UvcV4l2Map::find(UnitKind::ProcessingUnit, UVC_CT_PANTILT_ABSOLUTE_CONTROL + 0x40));
        // Roll has a UVC selector of its own but no row in the table, so the search must return
        // null instead of a near match.
        QVERIFY(!UvcV4l2Map::find(UnitKind::CameraTerminal, UVC_CT_ROLL_ABSOLUTE_CONTROL));
    }

    void readsDescriptors()
    {
        const UvcDescriptors d = UvcDescriptors::parse(cameraDescriptors());
        QCOMPARE(d.serialNumberIndex, quint8(3));
        // VideoControl, VideoStreaming and HID are counted once each, although the bytes also hold
        // an alternate setting and a second configuration with an interface 0 of its own.
        QCOMPARE(d.interfaces.size(), 3);
        QCOMPARE(d.interfaces.at(0).interfaceClass, 14);
        QCOMPARE(d.interfaces.at(0).interfaceSubClass, 1);
        QCOMPARE(d.interfaces.at(1).interfaceSubClass, 2);
        QCOMPARE(d.interfaces.at(2).interfaceClass, 3);
        // Alternate setting and second configuration add nothing; the
        // output terminal is no unit.
        QCOMPARE(unitIds(d.interfaces.at(0)), (QList<int>{1, 2, 5}));
        QVERIFY(d.unit(0, 1) && d.unit(0, 1)->type == UvcDescriptors::UnitType::CameraTerminal);
        QVERIFY(d.unit(0, 2) && d.unit(0, 2)->type == UvcDescriptors::UnitType::ProcessingUnit);
        QVERIFY(d.unit(0, 5) && d.unit(0, 5)->type == UvcDescriptors::UnitType::ExtensionUnit);
        QCOMPARE(d.unit(0, 5)->guid.toHex(), QByteArray("00112233445566778899aabbccddeeff"));
        // Id 3 is the output terminal and id 9 lies in the second configuration. Unit 1 exists,
        // but on interface 0, so a lookup needs both numbers to match.
        QVERIFY(!d.unit(0, 3));
        QVERIFY(!d.unit(0, 9));
        QVERIFY(!d.unit(1, 1));
    }

    void stopsAtBrokenDescriptors_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<QList<int>>("units");
        const QByteArray all = cameraDescriptors();
        const int xu = all.indexOf(hex("1a2406"));
        // The cut leaves 10 of the descriptor's 26 bytes. The broken unit is dropped, and the two
        // read before it remain.
        QTest::newRow("inside the extension unit") << xu + 10 << QList<int>{1, 2};
        // 0x1a is the full length of the extension unit, so a cut right behind it must keep the
        // unit.
        QTest::newRow("after it") << xu + 0x1a << QList<int>{1, 2, 5};
        QTest::newRow("inside the device descriptor") << 5 << QList<int>{};
    }
    void stopsAtBrokenDescriptors()
    {
        QFETCH(int, cut);
        QFETCH(QList<int>, units);
        const UvcDescriptors d = UvcDescriptors::parse(cameraDescriptors().left(cut));
        // A cut inside the device descriptor leaves no interface, and first() on an empty list is
        // not allowed.
        QCOMPARE(d.interfaces.isEmpty() ? QList<int>{} : unitIds(d.interfaces.first()), units);
        // A zero length ends the walk instead of looping on it.
        QByteArray zero = cameraDescriptors();
        // The first match is processing unit 2, the second copy being in the other configuration.
        // Only unit 1, read before the zero length, is left.
        zero[zero.indexOf(hex("0b2405"))] = 0;
        QCOMPARE(unitIds(UvcDescriptors::parse(zero).interfaces.first()), (QList<int>{1}));
    }

    // A device read from sysfs: ids, strings, location, and the nodes whose
    // class entries lead into its folder.
    // The HID side prints a location without leading zeros and pairs it with
    // the eight digits of the camera's unique id: every bus keeps all eight,
    // and no two places share a location.
    void locationsKeepTheirEightDigits_data()
    {
        QTest::addColumn<QString>("kernelName");
        for (const char *name : {"1-1", "1-2", "2-1", "1-1.4", "9-3.2.1", "15-1", "16-1", "239-1"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void locationsKeepTheirEightDigits()
    {
        QFETCH(QString, kernelName);
        const quint32 location = UsbLocation::fromKernelName(kernelName);
        const QString id = UsbLocation::uniqueId(location, 0x34a1, 0x0102);
        // The location is printed without padding, so it equals the eight digits only if its top
        // digit is not zero. For example, 2-1.3 gives 0x12130000.
        QCOMPARE(QString::number(location, 16), id.mid(2, 8));
        // Static, so the map lives across the data rows and each place is compared with those
        // before it. A row that runs alone therefore proves nothing about duplicates.
        static QMap<quint32, QString> seen;
        QVERIFY2(!seen.contains(location), qPrintable(seen.value(location)));
        seen.insert(location, kernelName);
    }

    void readsSysfs()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString usb = root.filePath(QStringLiteral("devices/pci0000:00/usb2/2-1/2-1.3"));
        const QString other = root.filePath(QStringLiteral("devices/pci0000:00/usb2/2-1/2-1.4"));
        // The files end in a newline as in sysfs, and the strings expected further down do not, so
        // the reader has to trim them.
        QVERIFY(writeFile(usb + "/idVendor", "34a1\n") && writeFile(usb + "/idProduct", "0101\n"));
        QVERIFY(writeFile(usb + "/serial", "ZS47-0001\n") && writeFile(usb + "/product", "Zolt PTZ\n"));
        QVERIFY(writeFile(usb + "/busnum", "2\n") && writeFile(usb + "/descriptors", cameraDescriptors()));
        QVERIFY(writeFile(other + "/idVendor", "1234\n"));
        // Builds a node's folder below the device and links to it from the class folder. The
        // device has to follow that link to learn whether a node is its own. The folder is created
        // first so that the link has a target.
        auto node = [&](const QString &cls, const QString &name, const QString &under, const QByteArray &index) {
            const QString dir = under + QLatin1Char('/') + cls + QLatin1Char('/') + name;
            QDir().mkpath(dir);
            if (!index.isEmpty())
                writeFile(dir + "/index", index);
            QDir().mkpath(root.filePath(QStringLiteral("class/") + cls));
            return QFile::link(dir, root.filePath(QStringLiteral("class/%1/%2").arg(cls, name)));
        };
        QVERIFY(node("video4linux", "video1", usb + "/2-1.3:1.0", "1\n")); // metadata
        // video1 has index 1 and must be passed over, so video2 with index 0 is the expected node.
        // video0 and hidraw0 have lower numbers but belong to the other device, which catches a
        // search that takes the first entry.
        QVERIFY(node("video4linux", "video2", usb + "/2-1.3:1.0", "0\n"));
        QVERIFY(node("video4linux", "video0", other + "/2-1.4:1.0", "0\n"));
        QVERIFY(node("hidraw", "hidraw1", usb + "/2-1.3:1.2/0003:34A1:0101.0002", QByteArray()));
        QVERIFY(node("hidraw", "hidraw0", other + "/2-1.4:1.0/0003:1234:0001.0001", QByteArray()));
        QVERIFY(node("tty", "ttyACM0", usb + "/2-1.3:1.4", QByteArray()));

        const auto device = std::make_shared<LinuxUsbDevice>(usb, root.path());
        QCOMPARE(device->vendorId(), quint16(0x34a1));
        QCOMPARE(device->productId(), quint16(0x0101));
        QCOMPARE(device->productString(), QStringLiteral("Zolt PTZ"));
        QCOMPARE(device->serialNumber(), QStringLiteral("ZS47-0001"));
        QCOMPARE(device->locationId(), quint32(0x12130000));
        QCOMPARE(device->uniqueId(), UsbLocation::uniqueId(0x12130000, 0x34a1, 0x0101));
        QCOMPARE(device->videoNode(), QStringLiteral("/dev/video2"));
        QCOMPARE(device->hidrawNodes(), QStringList{QStringLiteral("/dev/hidraw1")});
        QCOMPARE(device->ttyNodes(), QStringList{QStringLiteral("/dev/ttyACM0")});
        QVERIFY(device->isConnected());

        // The serial number as the string request gives it.
        quint8 index = 0;
        QCOMPARE(device->serialNumberStringIndex(&index), UsbResults::Success);
        QCOMPARE(index, quint8(3));
        quint8 buffer[64] = {};
        UsbControlRequest r;
        // A standard read of a string descriptor: the high byte of wValue is type 3, the low byte
        // the string's index, and wIndex the language, US English.
        r.bmRequestType = 0x80;
        r.bRequest = 6;
        r.wValue = quint16(0x0300 | index);
        r.wIndex = 0x0409;
        r.wLength = sizeof buffer;
        r.data = buffer;
        // Nine characters in UTF-16 take 18 bytes. With the length and type bytes that makes 20,
        // the 0x14 at the start of the expected answer.
        QCOMPARE(device->deviceRequest(r), UsbResults::Success);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), int(r.lengthDone)).toHex(),
                 QByteArray("14035a00530034003700" "2d00" "300030003000" "3100"));
        // The device descriptor names strings 1 to 3 only, so index 4 has to stall like a request
        // a real device refuses.
        r.wValue = 0x0304;
        QCOMPARE(device->deviceRequest(r), UsbResults::PipeStalled);

        // One VideoControl interface; requests need it open, and it cannot
        // open while the device has no video node.
        const QList<UsbInterfacePtr> vc = device->findInterfaces(14, 1);
        QCOMPARE(vc.size(), 1);
        QCOMPARE(vc.first()->interfaceNumber(), 0);
        // The descriptors do contain a VideoStreaming interface, yet the device does not offer it
        // here.
        QVERIFY(device->findInterfaces(14, 2).isEmpty());
        UsbControlRequest get;
        get.bmRequestType = 0xa1;
        get.bRequest = UVC_GET_CUR;
        // The high byte of wValue is the selector, 2 for brightness. The high byte of wIndex is
        // unit 2 and its low byte interface 0. The request is well formed, so only the closed
        // interface can be the reason for the refusal.
        get.wValue = 0x0200;
        get.wIndex = 0x0200;
        get.wLength = 2;
        get.data = buffer;
        QCOMPARE(vc.first()->controlRequest(0, get), UsbResults::NotOpen);

        // Unplugged: the folder is gone.
        QVERIFY(QDir(usb).removeRecursively());
        QVERIFY(!device->isConnected());
        QCOMPARE(device->serialNumberStringIndex(&index), UsbResults::NoDevice);
        QCOMPARE(vc.first()->open(), UsbResults::NoDevice);
    }
};

ORBICON_TEST_MAIN(TestLinuxUsb)
#include "tst_linuxusb.moc"
