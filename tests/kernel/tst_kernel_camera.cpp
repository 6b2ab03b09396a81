#include "TestMain.h"

#include "GadgetProcess.h"
#include "KernelGuest.h"
#include "UsbNodes.h"
#include "WorldPicture.h"

#include "capture/sim/TestPattern.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kCameraTerminal = 1;

// uvcvideo's own mappings of camera-terminal and processing-unit controls
// (size is what it asks for); a control of another length in the device's
// table is one it cannot take.
struct Mapping
{
    const char *name;
    quint32 cid;
    bool processingUnit;
    int selector;
    int size;
    int offset; // of the value within the control
    bool isSigned;
};
const Mapping kMappings[] = {
    { "brightness", V4L2_CID_BRIGHTNESS, true, UVC_PU_BRIGHTNESS_CONTROL, 2, 0, true },
    { "contrast", V4L2_CID_CONTRAST, true, UVC_PU_CONTRAST_CONTROL, 2, 0, false },
    { "saturation", V4L2_CID_SATURATION, true, UVC_PU_SATURATION_CONTROL, 2, 0, false },
    { "sharpness", V4L2_CID_SHARPNESS, true, UVC_PU_SHARPNESS_CONTROL, 2, 0, false },
    { "whiteBalance", V4L2_CID_WHITE_BALANCE_TEMPERATURE, true, UVC_PU_WHITE_BALANCE_TEMPERATURE_CONTROL, 2, 0, false },
    { "backlight", V4L2_CID_BACKLIGHT_COMPENSATION, true, UVC_PU_BACKLIGHT_COMPENSATION_CONTROL, 2, 0, false },
    { "exposure", V4L2_CID_EXPOSURE_ABSOLUTE, false, UVC_CT_EXPOSURE_TIME_ABSOLUTE_CONTROL, 4, 0, false },
    { "focus", V4L2_CID_FOCUS_ABSOLUTE, false, UVC_CT_FOCUS_ABSOLUTE_CONTROL, 2, 0, false },
    // Its bmControls bit is 17, not selector - 1.
    { "autoFocus", V4L2_CID_FOCUS_AUTO, false, UVC_CT_FOCUS_AUTO_CONTROL, 1, 0, false },
    { "zoom", V4L2_CID_ZOOM_ABSOLUTE, false, UVC_CT_ZOOM_ABSOLUTE_CONTROL, 2, 0, false },
    { "pan", V4L2_CID_PAN_ABSOLUTE, false, UVC_CT_PANTILT_ABSOLUTE_CONTROL, 8, 0, true },
    { "tilt", V4L2_CID_TILT_ABSOLUTE, false, UVC_CT_PANTILT_ABSOLUTE_CONTROL, 8, 4, true },
};

qint64 decode(const QByteArray &bytes, int offset, int size, bool isSigned)
{
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | quint8(bytes.at(offset + i));
    if (isSigned && size < 8 && (v & (quint64(1) << (8 * size - 1))))
        v |= ~quint64(0) << (8 * size);
    return qint64(v);
}

// The test's own copy of the world the gadget runs: same file, same start.
SimUvcFacet *worldCamera(const QByteArray &json)
{
    QString error;
    if (!SimWorld::instance()->resetFromJson(json, &error))
        qFatal("world: %s", qPrintable(error));
    for (const SimDevicePtr &d : SimWorld::instance()->devices())
        if (SimUvcFacet *uvc = d->facet<SimUvcFacet>())
            return uvc;
    return nullptr;
}

SimDevicePtr worldDevice()
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices())
        if (d->facet<SimUvcFacet>())
            return d;
    return nullptr;
}

QByteArray worldAnswer(SimUvcFacet *uvc, quint8 request, int unit, int selector, int length)
{
    QByteArray data;
    if (!uvc->handleRequest(0xa1, request, quint16(selector << 8), quint16(unit << 8), quint16(length), data))
        return QByteArray();
    return data;
}

int xuQuery(int fd, int unit, int selector, int query, QByteArray &data)
{
    uvc_xu_control_query q {};
    q.unit = quint8(unit);
    q.selector = quint8(selector);
    q.query = quint8(query);
    q.size = quint16(data.size());
    q.data = reinterpret_cast<quint8 *>(data.data());
    return ::ioctl(fd, UVCIOC_CTRL_QUERY, &q) == 0 ? 0 : errno;
}

QString hex(const QByteArray &b) { return QString::fromLatin1(b.toHex()); }

// An extension unit as the device's descriptors give it.
struct XuDescriptor
{
    QByteArray guid;
    QList<int> selectors;
};

// The extension units of the VideoControl interface in the configuration
// the kernel read from the device (sysfs "descriptors"), by unit id.
QMap<int, XuDescriptor> extensionUnitDescriptors(const QByteArray &raw)
{
    QMap<int, XuDescriptor> units;
    bool videoControl = false;
    for (int i = 0; i + 2 <= raw.size();) {
        const int length = quint8(raw.at(i));
        if (length < 2 || i + length > raw.size())
            break;
        const QByteArray d = raw.mid(i, length);
        i += length;
        if (d.at(1) == 0x04 && length >= 9) // interface
            videoControl = d.at(5) == 0x0e && d.at(6) == 0x01;
        if (!videoControl || d.at(1) != 0x24 || d.at(2) != 0x06 || length < 24)
            continue;
        const int pins = quint8(d.at(21));
        if (length < 23 + pins)
            continue;
        const int controlSize = quint8(d.at(22 + pins));
        XuDescriptor xu;
        xu.guid = d.mid(4, 16);
        for (int bit = 0; bit < controlSize * 8 && 23 + pins + bit / 8 < length; ++bit)
            if (quint8(d.at(23 + pins + bit / 8)) & (1 << (bit % 8)))
                xu.selectors << bit + 1;
        units.insert(quint8(d.at(3)), xu);
    }
    return units;
}

// A GUID in the byte order of UVC descriptors: its first three fields
// little endian.
QByteArray descriptorGuid(const QUuid &guid)
{
    QByteArray b = guid.toRfc4122();
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.begin() + 6);
    std::reverse(b.begin() + 6, b.begin() + 8);
    return b;
}

// uvcvideo maps a V4L2 control onto the extension unit of this GUID holding
// this selector: 0 when it found one, else errno.
int mapByGuid(int fd, const QByteArray &guid, int selector, int length, quint32 id)
{
    uvc_xu_control_mapping m {};
    m.id = id;
    std::snprintf(reinterpret_cast<char *>(m.name), sizeof m.name, "xu %d", selector);
    std::memcpy(m.entity, guid.constData(), qMin<size_t>(sizeof m.entity, size_t(guid.size())));
    m.selector = quint8(selector);
    m.size = quint8(qMin(32, length * 8));
    m.offset = 0;
    m.v4l2_type = V4L2_CTRL_TYPE_INTEGER;
    m.data_type = UVC_CTRL_DATA_TYPE_UNSIGNED;
    return ::ioctl(fd, UVCIOC_CTRL_MAP, &m) == 0 ? 0 : errno;
}

// One extension-unit control through UVCIOC_CTRL_QUERY: its length and
// current bytes as the world gives them, the same bytes in the gadget's
// request log, and a SET_CUR of them where the control takes one. Empty on
// success, else what differed.
QString xuRoundTrip(int fd, GadgetProcess &gadget, SimUvcFacet *world, int unit, int selector, int length)
{
    QByteArray len(2, 0);
    if (int e = xuQuery(fd, unit, selector, UVC_GET_LEN, len))
        return QStringLiteral("GET_LEN: %1").arg(QString::fromLocal8Bit(strerror(e)));
    if (decode(len, 0, 2, false) != length)
        return QStringLiteral("GET_LEN %1, the world's %2").arg(decode(len, 0, 2, false)).arg(length);
    QByteArray info(1, 0);
    if (int e = xuQuery(fd, unit, selector, UVC_GET_INFO, info))
        return QStringLiteral("GET_INFO: %1").arg(QString::fromLocal8Bit(strerror(e)));
    if (info != worldAnswer(world, UVC_GET_INFO, unit, selector, 1))
        return QStringLiteral("GET_INFO %1").arg(hex(info));
    if (!(quint8(info.at(0)) & 0x01))
        return QString();
    QByteArray cur(length, 0);
    if (int e = xuQuery(fd, unit, selector, UVC_GET_CUR, cur))
        return QStringLiteral("GET_CUR: %1").arg(QString::fromLocal8Bit(strerror(e)));
    const QByteArray expected = worldAnswer(world, UVC_GET_CUR, unit, selector, length);
    if (cur != expected)
        return QStringLiteral("GET_CUR %1, the world's %2").arg(hex(cur), hex(expected));
    bool logged = false;
    for (const QJsonObject &r : gadget.requests())
        logged |= r.value("bRequest").toInt() == UVC_GET_CUR && r.value("wIndex").toInt() >> 8 == unit
            && r.value("wValue").toInt() >> 8 == selector && r.value("data").toString() == hex(cur);
    if (!logged)
        return QStringLiteral("no GET_CUR of %1 in the request log").arg(hex(cur));
    if (!(quint8(info.at(0)) & 0x02))
        return QString();
    QByteArray set = cur;
    const int before = gadget.requests().size();
    if (int e = xuQuery(fd, unit, selector, UVC_SET_CUR, set))
        return QStringLiteral("SET_CUR: %1").arg(QString::fromLocal8Bit(strerror(e)));
    const QJsonObject setLog = gadget.waitForRequest(before, [](const QJsonObject &r) {
        return r.value("bRequest").toInt() == UVC_SET_CUR;
    });
    if (setLog.value("wIndex").toInt() >> 8 != unit || setLog.value("wValue").toInt() >> 8 != selector
        || setLog.value("data").toString() != hex(cur) || !setLog.value("ok").toBool())
        return QStringLiteral("SET_CUR logged as %1").arg(QString::fromUtf8(QJsonDocument(setLog).toJson(QJsonDocument::Compact)));
    return QString();
}

// The world's frame index of a YUYV picture from `from` on, short of a whole
// turn of the moving bar (which brings the same picture back); -1 when none.
qint64 frameIndexOf(const QByteArray &picture, int width, int height, qint64 from)
{
    const qint64 turn = width / TestPattern::step(width);
    for (qint64 i = qMax<qint64>(0, from); i < from + turn - 1; ++i)
        if (TestPattern::render(quint64(i), width, height, PixelFormat::YUYV).bytes == picture)
            return i;
    return -1;
}

// Whether an MJPEG picture is the world's frame `index`: the bars are
// upright, so the middle row tells the frame, within the loss of the coding.
bool jpegIsFrame(const QImage &picture, int width, int height, qint64 index)
{
    if (picture.width() != width || picture.height() != height)
        return false;
    const int row = height / 2;
    const TestPattern::Image img = TestPattern::render(quint64(index), width, height, PixelFormat::ARGB32);
    const QImage expected = worldQImage(img);
    // Coding blurs the edges a little; the bar elsewhere differs by its
    // whole width at both places.
    qint64 diff = 0;
    for (int x = 0; x < width; ++x) {
        const QRgb p = picture.pixel(x, row), e = expected.pixel(x, row);
        diff += qAbs(qRed(p) - qRed(e)) + qAbs(qGreen(p) - qGreen(e)) + qAbs(qBlue(p) - qBlue(e));
    }
    return diff < qint64(width) * 3 * 5;
}

qint64 jpegFrameIndexOf(const QByteArray &jpeg, int width, int height, qint64 from)
{
    const QImage picture = QImage::fromData(jpeg, "JPEG");
    // As for YUYV: the first frame's index is known only within a turn (the
    // stream may have run on before).
    const qint64 turn = width / TestPattern::step(width);
    for (qint64 i = qMax<qint64>(0, from); i < from + turn - 1; ++i)
        if (jpegIsFrame(picture, width, height, i))
            return i;
    return -1;
}

class Fd
{
public:
    explicit Fd(const QString &path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR)) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// The world's default camera as the real kernel sees it through the gadget:
// uvcvideo's controls, extension units through UVCIOC_CTRL_QUERY, the
// vendor HID interface on hidraw, streaming, and hot-plug.
class TestKernelCamera : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    GadgetProcess m_gadget;
    QByteArray m_world;
    SimUvcFacet *m_uvc = nullptr;
    quint16 m_vendor = 0, m_product = 0;

    bool startGadget(const QByteArray &world, const QStringList &args = {})
    {
        m_world = world;
        m_uvc = worldCamera(world);
        const SimDevicePtr d = worldDevice();
        m_vendor = d->vendorId();
        m_product = d->productId();
        if (!m_gadget.start(m_dir.path(), world, args) || !m_gadget.plug())
            return false;
        const UsbNodes nodes(m_vendor, m_product);
        QElapsedTimer t;
        t.start();
        while (nodes.captureNode().isEmpty() && t.elapsed() < 120000)
            QTest::qWait(200);
        return !nodes.captureNode().isEmpty();
    }

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(KernelGuest::skipReason());
        QVERIFY(m_dir.isValid());
        QVERIFY2(startGadget(SimWorld::defaultWorldJson()), m_gadget.lastLine().constData());
    }

    void identity()
    {
        const SimDevicePtr d = worldDevice();
        const UsbNodes nodes(m_vendor, m_product);
        QCOMPARE(QString::fromUtf8(nodes.usbAttribute(QStringLiteral("serial"))), d->serialNumber());
        QCOMPARE(QString::fromUtf8(nodes.usbAttribute(QStringLiteral("product"))), d->name());
        QVERIFY(!nodes.hidrawNodes().isEmpty());
        // Another device's ids find none of these nodes.
        const UsbNodes other(m_vendor, quint16(m_product + 1));
        QVERIFY(other.captureNode().isEmpty());
        QVERIFY(other.hidrawNodes().isEmpty());
    }

    void controls_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(sizeof kMappings / sizeof kMappings[0]); ++i)
            QTest::newRow(kMappings[i].name) << i;
    }
    // Every control uvcvideo maps shows the world's range, default and
    // value, also where the world holds it at another length than UVC: the
    // gadget carries those at the world's length.
    void controls()
    {
        QFETCH(int, row);
        const Mapping &m = kMappings[row];
        const int unit = m.processingUnit ? m_uvc->processingUnit() : kCameraTerminal;
        int length = 0;
        for (const SimUvcFacet::ControlInfo &c : m_uvc->controlTable())
            if (c.unit == unit && c.selector == m.selector)
                length = c.length;
        Fd fd(UsbNodes(m_vendor, m_product).captureNode());
        QVERIFY(fd.get() >= 0);
        v4l2_queryctrl q {};
        q.id = m.cid;
        const bool listed = ::ioctl(fd.get(), VIDIOC_QUERYCTRL, &q) == 0;
        if (length == 0) {
            QVERIFY2(!listed, "the world has no such control");
            return;
        }
        QVERIFY2(listed, strerror(errno));
        auto worldValue = [&](quint8 request) {
            const QByteArray b = worldAnswer(m_uvc, request, unit, m.selector, length);
            return b.isEmpty() ? qint64(-999999) : decode(b, m.offset, m.size == 8 ? 4 : m.size, m.isSigned);
        };
        QCOMPARE(qint64(q.minimum), worldValue(UVC_GET_MIN));
        QCOMPARE(qint64(q.maximum), worldValue(UVC_GET_MAX));
        QCOMPARE(qint64(q.default_value), worldValue(UVC_GET_DEF));
        v4l2_control c {};
        c.id = m.cid;
        QVERIFY2(::ioctl(fd.get(), VIDIOC_G_CTRL, &c) == 0, strerror(errno));
        QCOMPARE(qint64(c.value), worldValue(UVC_GET_CUR));
    }

    // A value set through V4L2 reaches the world: its request log has the
    // bytes and its state file the value.
    void controlSetReachesWorld()
    {
        Fd fd(UsbNodes(m_vendor, m_product).captureNode());
        QVERIFY(fd.get() >= 0);
        v4l2_queryctrl q {};
        q.id = V4L2_CID_CONTRAST;
        QVERIFY2(::ioctl(fd.get(), VIDIOC_QUERYCTRL, &q) == 0, strerror(errno));
        v4l2_control c {};
        c.id = V4L2_CID_CONTRAST;
        c.value = q.minimum + 3;
        QVERIFY(c.value != q.default_value);
        const int before = m_gadget.requests().size();
        QVERIFY2(::ioctl(fd.get(), VIDIOC_S_CTRL, &c) == 0, strerror(errno));
        const QJsonObject last = m_gadget.waitForRequest(before, [](const QJsonObject &r) {
            return r.value("bRequest").toInt() == UVC_SET_CUR;
        });
        QCOMPARE(last.value("bRequest").toInt(), int(UVC_SET_CUR));
        QCOMPARE(last.value("wIndex").toInt() >> 8, m_uvc->processingUnit());
        QCOMPARE(last.value("wValue").toInt() >> 8, int(UVC_PU_CONTRAST_CONTROL));
        QCOMPARE(last.value("data").toString(), QStringLiteral("%1%2").arg(c.value & 0xff, 2, 16, QLatin1Char('0'))
                                                      .arg((c.value >> 8) & 0xff, 2, 16, QLatin1Char('0')));
        QVERIFY(last.value("ok").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(
            m_gadget.deviceState().value("uvc").toObject().value("values").toObject().value("contrast").toInt(), c.value,
            30000);
        m_uvc->setValue(QStringLiteral("contrast"), c.value); // the test's copy follows
    }

    // A control the world holds at another length than UVC's, set through
    // V4L2: the world gets a SET_CUR of its own length whose bytes are its
    // control with the new value, and keeps the value.
    void resizedControlSets_data()
    {
        QTest::addColumn<quint32>("cid");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("processingUnit");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("set");
        QTest::newRow("zoom") << quint32(V4L2_CID_ZOOM_ABSOLUTE) << "zoom" << false << int(UVC_CT_ZOOM_ABSOLUTE_CONTROL) << 37;
        QTest::newRow("tilt") << quint32(V4L2_CID_TILT_ABSOLUTE) << "tilt" << false << int(UVC_CT_PANTILT_ABSOLUTE_CONTROL)
                              << -20;
        QTest::newRow("backlight") << quint32(V4L2_CID_BACKLIGHT_COMPENSATION) << "backlightCompensation" << true
                                   << int(UVC_PU_BACKLIGHT_COMPENSATION_CONTROL) << 2;
        QTest::newRow("auto white balance") << quint32(V4L2_CID_AUTO_WHITE_BALANCE) << "autoWhiteBalance" << true
                                            << int(UVC_PU_WHITE_BALANCE_TEMPERATURE_AUTO_CONTROL) << 0;
    }
    void resizedControlSets()
    {
        QFETCH(quint32, cid);
        QFETCH(QString, value);
        QFETCH(bool, processingUnit);
        QFETCH(int, selector);
        QFETCH(int, set);
        const int unit = processingUnit ? m_uvc->processingUnit() : kCameraTerminal;
        const int length = m_uvc->controlBytes(unit, selector).size();
        QVERIFY(length > 0);
        const qint64 was = m_uvc->value(value);
        QVERIFY(was != set);
        Fd fd(UsbNodes(m_vendor, m_product).captureNode());
        QVERIFY(fd.get() >= 0);
        v4l2_control c {};
        c.id = cid;
        c.value = set;
        const int before = m_gadget.requests().size();
        QVERIFY2(::ioctl(fd.get(), VIDIOC_S_CTRL, &c) == 0, strerror(errno));
        const QJsonObject logged = m_gadget.waitForRequest(before, [](const QJsonObject &r) {
            return r.value("bRequest").toInt() == UVC_SET_CUR;
        });
        // The test's copy of the world, set the same way, holds the bytes
        // the gadget's world must have been sent.
        QVERIFY(m_uvc->setValue(value, set));
        QCOMPARE(logged.value("wIndex").toInt() >> 8, unit);
        QCOMPARE(logged.value("wValue").toInt() >> 8, selector);
        QCOMPARE(logged.value("wLength").toInt(), length);
        QCOMPARE(logged.value("data").toString(), hex(m_uvc->controlBytes(unit, selector)));
        QVERIFY(logged.value("ok").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(
            m_gadget.deviceState().value("uvc").toObject().value("values").toObject().value(value).toInt(), set, 30000);
        QVERIFY2(::ioctl(fd.get(), VIDIOC_G_CTRL, &c) == 0, strerror(errno));
        QCOMPARE(c.value, set);

        // Back as it was: the camera's picture follows its zoom and tilt,
        // and the streams below look for the picture of its home.
        c.value = int(was);
        QVERIFY2(::ioctl(fd.get(), VIDIOC_S_CTRL, &c) == 0, strerror(errno));
        QVERIFY(m_uvc->setValue(value, was));
        QTRY_COMPARE_WITH_TIMEOUT(
            m_gadget.deviceState().value("uvc").toObject().value("values").toObject().value(value).toInt(), int(was),
            30000);
    }

    // The extension units the kernel read: the unit ids, GUIDs and
    // selectors of the world's table, and uvcvideo finds each unit by its
    // GUID (a GUID no unit has finds none).
    void extensionUnitIdentity()
    {
        const UsbNodes nodes(m_vendor, m_product);
        QFile raw(nodes.usbDevicePath() + QStringLiteral("/descriptors"));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QMap<int, XuDescriptor> units = extensionUnitDescriptors(raw.readAll());
        QMap<int, QList<int>> world;
        for (const SimUvcFacet::ControlInfo &c : m_uvc->controlTable())
            if (c.unit != kCameraTerminal && c.unit != m_uvc->processingUnit())
                world[c.unit] << c.selector;
        QCOMPARE(units.keys(), world.keys());
        Fd fd(nodes.captureNode());
        QVERIFY(fd.get() >= 0);
        quint32 id = V4L2_CID_PRIVATE_BASE + 0x100;
        for (auto it = world.cbegin(); it != world.cend(); ++it) {
            const QUuid guid = m_uvc->unitGuid(it.key());
            QVERIFY2(!guid.isNull(), qPrintable(QStringLiteral("unit %1 has no GUID").arg(it.key())));
            QCOMPARE(hex(units.value(it.key()).guid), hex(descriptorGuid(guid)));
            QCOMPARE(units.value(it.key()).selectors, it.value());
            int length = 0;
            for (const SimUvcFacet::ControlInfo &c : m_uvc->controlTable())
                if (c.unit == it.key() && c.selector == it.value().first())
                    length = c.length;
            QCOMPARE(mapByGuid(fd.get(), units.value(it.key()).guid, it.value().first(), length, id++), 0);
        }
        QByteArray stranger = descriptorGuid(m_uvc->unitGuid(world.firstKey()));
        stranger[15] = char(stranger.at(15) ^ 0xff);
        QCOMPARE(mapByGuid(fd.get(), stranger, world.first().first(), 1, id++), ENOENT);
    }

    void extensionUnits_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("length");
        for (const SimUvcFacet::ControlInfo &c : m_uvc->controlTable())
            if (c.unit != kCameraTerminal && c.unit != m_uvc->processingUnit())
                QTest::addRow("unit %d selector %d", c.unit, c.selector) << c.unit << c.selector << c.length;
    }
    void extensionUnits()
    {
        QFETCH(int, unit);
        QFETCH(int, selector);
        QFETCH(int, length);
        Fd fd(UsbNodes(m_vendor, m_product).captureNode());
        QVERIFY(fd.get() >= 0);
        const QString failure = xuRoundTrip(fd.get(), m_gadget, m_uvc, unit, selector, length);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // What uvcvideo answers for a selector the unit does not declare and for
    // a buffer of the wrong size.
    void extensionUnitRefusals()
    {
        Fd fd(UsbNodes(m_vendor, m_product).captureNode());
        const SimUvcFacet::ControlInfo c = [this] {
            for (const SimUvcFacet::ControlInfo &i : m_uvc->controlTable())
                if (i.unit != kCameraTerminal && i.unit != m_uvc->processingUnit())
                    return i;
            return SimUvcFacet::ControlInfo();
        }();
        QVERIFY(c.unit);
        int undeclared = 1;
        while (m_uvc->hasControl(c.unit, undeclared))
            ++undeclared;
        QByteArray one(1, 0);
        QCOMPARE(xuQuery(fd.get(), c.unit, undeclared, UVC_GET_INFO, one), ENOENT);
        QByteArray wrong(c.length + 1, 0);
        QCOMPARE(xuQuery(fd.get(), c.unit, c.selector, UVC_GET_CUR, wrong), ENOBUFS);
    }

    // An output report written on hidraw reaches the world's responder,
    // whose answer comes back as an input report.
    void vendorHid()
    {
        const QStringList nodes = UsbNodes(m_vendor, m_product).hidrawNodes();
        QCOMPARE(nodes.size(), 1);
        Fd fd(nodes.first());
        QVERIFY(fd.get() >= 0);
        auto exchange = [&fd](int tag, const QByteArray &json) {
            QByteArray report(512, 0);
            report[0] = 8;
            report[1] = char(tag);
            report.replace(2, json.size(), json);
            if (::write(fd.get(), report.constData(), size_t(report.size())) != report.size())
                return QByteArray("write failed: ") + QByteArray(strerror(errno));
            pollfd p { fd.get(), POLLIN, 0 };
            if (::poll(&p, 1, 60000) != 1)
                return QByteArray("no reply");
            QByteArray reply(512, 0);
            const ssize_t n = ::read(fd.get(), reply.data(), size_t(reply.size()));
            return reply.left(int(qMax<ssize_t>(0, n)));
        };
        const QByteArray written = exchange(240, R"({"optName":"sys_keystone_en","optData":1})");
        QCOMPARE(written.size(), 512);
        QCOMPARE(int(quint8(written.at(0))), 9);
        QCOMPARE(int(quint8(written.at(1))), 240);
        QVERIFY2(written.contains(R"("result":"OK")"), written.constData() + 2);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_gadget.deviceState().value("hid").toObject().value("options").toObject().value("sys_keystone_en").toInt(), 1,
            30000);
        const QByteArray read = exchange(241, R"({"optName":"sys_keystone_en"})");
        QVERIFY2(read.mid(2).startsWith(R"({"optData":1})"), read.constData() + 2);
        // An option the world does not hold is the responder's error, not an echo.
        const QByteArray unknown = exchange(241, R"({"optName":"no_such_option"})");
        QVERIFY2(unknown.contains(R"("result":"ERROR")"), unknown.constData() + 2);
        const QList<QJsonObject> log = m_gadget.requests();
        int hidReports = 0;
        for (const QJsonObject &r : log)
            hidReports += r.contains("hid");
        QCOMPARE(hidReports, 3);
    }

    void streaming_data()
    {
        QTest::addColumn<quint32>("pixelFormat");
        QTest::newRow("YUYV") << quint32(V4L2_PIX_FMT_YUYV);
        QTest::newRow("MJPEG") << quint32(V4L2_PIX_FMT_MJPEG);
    }
    // Frames stream from the world's frame source: each is the test
    // picture of a frame index of the world, in order.
    void streaming()
    {
        QFETCH(quint32, pixelFormat);
        const bool yuyv = pixelFormat == V4L2_PIX_FMT_YUYV;
        Fd fd(UsbNodes(m_vendor, m_product).captureNode());
        QVERIFY(fd.get() >= 0);
        v4l2_format fmt {};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = 640;
        fmt.fmt.pix.height = 360;
        fmt.fmt.pix.pixelformat = pixelFormat;
        QVERIFY2(::ioctl(fd.get(), VIDIOC_S_FMT, &fmt) == 0, strerror(errno));
        const int w = int(fmt.fmt.pix.width), h = int(fmt.fmt.pix.height);
        QCOMPARE(fmt.fmt.pix.pixelformat, pixelFormat);
        QCOMPARE(w, 640);
        QCOMPARE(h, 360);
        auto indexOf = [yuyv, w, h](const QByteArray &picture, qint64 from) {
            return yuyv ? frameIndexOf(picture, w, h, from) : jpegFrameIndexOf(picture, w, h, from);
        };
        v4l2_requestbuffers req {};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        QVERIFY2(::ioctl(fd.get(), VIDIOC_REQBUFS, &req) == 0, strerror(errno));
        QList<QPair<void *, size_t>> maps;
        for (quint32 i = 0; i < req.count; ++i) {
            v4l2_buffer b {};
            b.type = req.type;
            b.memory = req.memory;
            b.index = i;
            QVERIFY(::ioctl(fd.get(), VIDIOC_QUERYBUF, &b) == 0);
            void *p = ::mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), b.m.offset);
            QVERIFY(p != MAP_FAILED);
            maps << qMakePair(p, size_t(b.length));
            QVERIFY(::ioctl(fd.get(), VIDIOC_QBUF, &b) == 0);
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        QVERIFY2(::ioctl(fd.get(), VIDIOC_STREAMON, &type) == 0, strerror(errno));
        QList<qint64> indexes;
        QByteArray lastPicture;
        for (int guard = 0; indexes.size() < 4 && guard < 20; ++guard) {
            pollfd p { fd.get(), POLLIN, 0 };
            QVERIFY2(::poll(&p, 1, 90000) == 1, "no frame");
            v4l2_buffer b {};
            b.type = type;
            b.memory = V4L2_MEMORY_MMAP;
            QVERIFY(::ioctl(fd.get(), VIDIOC_DQBUF, &b) == 0);
            if (!(b.flags & V4L2_BUF_FLAG_ERROR) && (!yuyv || int(b.bytesused) == w * h * 2)) {
                const QByteArray picture(static_cast<const char *>(maps.at(int(b.index)).first), int(b.bytesused));
                const qint64 i = indexOf(picture, indexes.isEmpty() ? 0 : indexes.last() + 1);
                // What the gadget had sent before this stream began may end
                // the first buffers; from the first good frame on, every one is.
                QVERIFY2(i >= 0 || indexes.isEmpty(), "a frame that is no picture of the world");
                if (i >= 0) {
                    indexes << i;
                    lastPicture = picture;
                }
            }
            QVERIFY(::ioctl(fd.get(), VIDIOC_QBUF, &b) == 0);
        }
        ::ioctl(fd.get(), VIDIOC_STREAMOFF, &type);
        for (const auto &m : maps)
            ::munmap(m.first, m.second);
        QCOMPARE(indexes.size(), 4);
        for (int i = 1; i < indexes.size(); ++i)
            QVERIFY(indexes.at(i) > indexes.at(i - 1));
        // The matcher tells a frame that is not the world's: one byte
        // changed in a YUYV picture; for MJPEG, another frame's picture.
        if (yuyv) {
            lastPicture[w] = char(lastPicture.at(w) ^ 0x40);
            QCOMPARE(indexOf(lastPicture, indexes.last()), qint64(-1));
        } else {
            // Half a turn of the bar on: no colour bar hides it in both.
            QVERIFY(!jpegIsFrame(QImage::fromData(lastPicture, "JPEG"), w, h,
                                 indexes.last() + w / TestPattern::step(w) / 2));
        }
    }

    void unplugAndReplug()
    {
        const UsbNodes nodes(m_vendor, m_product);
        QVERIFY(!nodes.captureNode().isEmpty());
        QVERIFY(m_gadget.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(nodes.captureNode().isEmpty() && nodes.hidrawNodes().isEmpty(), 60000);
        QVERIFY(m_gadget.plug());
        QTRY_VERIFY_WITH_TIMEOUT(!nodes.captureNode().isEmpty() && !nodes.hidrawNodes().isEmpty(), 120000);
    }

    // The controls' numbers are the world's: another range and value in the
    // devices file show in the kernel's control.
    void controlsFollowTheWorld()
    {
        QJsonObject world = QJsonDocument::fromJson(SimWorld::defaultWorldJson()).object();
        QJsonArray devices = world.value("devices").toArray();
        QJsonObject camera = devices.at(0).toObject();
        QJsonObject uvc = camera.value("uvc").toObject();
        uvc.insert("values", QJsonObject{{"brightness", QJsonObject{{"min", 10}, {"max", 200}, {"def", 50}, {"cur", 77}}}});
        camera.insert("uvc", uvc);
        devices.replace(0, camera);
        world.insert("devices", devices);
        QVERIFY(startGadget(QJsonDocument(world).toJson()));
        Fd fd(UsbNodes(m_vendor, m_product).captureNode());
        v4l2_queryctrl q {};
        q.id = V4L2_CID_BRIGHTNESS;
        QVERIFY2(::ioctl(fd.get(), VIDIOC_QUERYCTRL, &q) == 0, strerror(errno));
        QCOMPARE(q.minimum, 10);
        QCOMPARE(q.maximum, 200);
        QCOMPARE(q.default_value, 50);
        v4l2_control c {};
        c.id = V4L2_CID_BRIGHTNESS;
        QVERIFY(::ioctl(fd.get(), VIDIOC_G_CTRL, &c) == 0);
        QCOMPARE(c.value, 77);
    }

    // Answered at the world's lengths, the standard controls of another
    // length than UVC's are the ones uvcvideo refuses.
    void worldLengthsAreRefused()
    {
        QVERIFY(startGadget(SimWorld::defaultWorldJson(), {QStringLiteral("--world-lengths")}));
        Fd fd(UsbNodes(m_vendor, m_product).captureNode());
        QVERIFY(fd.get() >= 0);
        int refused = 0;
        for (const Mapping &m : kMappings) {
            const int unit = m.processingUnit ? m_uvc->processingUnit() : kCameraTerminal;
            const int length = m_uvc->controlBytes(unit, m.selector).size();
            v4l2_queryctrl q {};
            q.id = m.cid;
            const bool listed = ::ioctl(fd.get(), VIDIOC_QUERYCTRL, &q) == 0;
            QVERIFY2(listed == (length == m.size), m.name);
            refused += !listed;
        }
        QVERIFY(refused >= 3);
    }

    // A gadget that answers one selector wrongly fails that selector's
    // round trip, and only that one.
    void wrongSelectorFails()
    {
        QList<SimUvcFacet::ControlInfo> xus;
        for (const SimUvcFacet::ControlInfo &c : m_uvc->controlTable())
            if (c.unit != kCameraTerminal && c.unit != m_uvc->processingUnit()
                && (quint8(worldAnswer(m_uvc, UVC_GET_INFO, c.unit, c.selector, 1).leftJustified(1, 0).at(0)) & 0x01))
                xus << c;
        QVERIFY(xus.size() >= 2);
        const SimUvcFacet::ControlInfo bad = xus.at(0), good = xus.at(1);
        QVERIFY(startGadget(SimWorld::defaultWorldJson(),
                            { QStringLiteral("--corrupt-selector"), QStringLiteral("%1:%2").arg(bad.unit).arg(bad.selector) }));
        Fd fd(UsbNodes(m_vendor, m_product).captureNode());
        QVERIFY(fd.get() >= 0);
        const QString failure = xuRoundTrip(fd.get(), m_gadget, m_uvc, bad.unit, bad.selector, bad.length);
        QVERIFY2(failure.startsWith(QStringLiteral("GET_CUR ")), qPrintable(failure));
        const QString other = xuRoundTrip(fd.get(), m_gadget, m_uvc, good.unit, good.selector, good.length);
        QVERIFY2(other.isEmpty(), qPrintable(other));
    }

    void cleanupTestCase() { m_gadget.stop(); }
};

ORBICON_TEST_MAIN(TestKernelCamera)
#include "tst_kernel_camera.moc"
