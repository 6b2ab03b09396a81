// What the V4L2 capture back end does with a device's bytes, away from any
// device: the pixel-format table, YUYV, NV12 and MJPEG frames in the formats
// and sizes the outputs ask for, broken frames refused, and the device
// format a stream picks for an output.
#include "TestMain.h"

#include "capture/linux/FrameConverter.h"
#include "capture/linux/V4l2CaptureProvider.h"
#include "capture/linux/V4l2Node.h"
#include "capture/linux/V4l2PixelFormats.h"
#include "capture/sim/TestPattern.h"
#include "WorldPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kW = 64, kH = 36;

// The world's picture of that frame as a device sends it: YUYV and NV12 as
// rendered (rows padded by `padding`), MJPEG as a JPEG of its RGB picture.
QByteArray devicePicture(quint32 subtype, quint64 index, int padding = 0, int w = kW, int h = kH)
{
    if (subtype != PixelFormat::MJPEG)
        return TestPattern::render(index, w, h, subtype, padding).bytes;
    const QImage picture = worldQImage(TestPattern::render(index, w, h, PixelFormat::ARGB32));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 95);
    return jpeg;
}

FrameConverter::Source sourceOf(quint32 subtype, const QByteArray &bytes, int bytesPerRow = 0, int w = kW, int h = kH)
{
    FrameConverter::Source s;
    s.subtype = subtype;
    s.width = w;
    s.height = h;
    s.bytesPerRow = bytesPerRow;
    s.data = reinterpret_cast<const unsigned char *>(bytes.constData());
    s.size = size_t(bytes.size());
    return s;
}

// Mean and largest difference of two pictures' samples, plane by plane at
// the planes' own rows.
struct Difference
{
    double mean = 1e9;
    int largest = 1 << 30;
};
Difference compare(const FrameConverter::Image &got, const TestPattern::Image &want)
{
    Difference d;
    if (got.planes.size() != want.planes.size() || got.width != want.width || got.height != want.height)
        return d;
    qint64 sum = 0, count = 0;
    int largest = 0;
    for (int p = 0; p < got.planes.size(); ++p) {
        const FrameConverter::Plane &g = got.planes.at(p);
        const TestPattern::Plane &w = want.planes.at(p);
        if (g.width != w.width || g.height != w.height)
            return d;
        const int rowBytes = w.bytesPerRow; // the expected pictures are tight
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < rowBytes; ++x) {
                const int diff = qAbs(int(quint8(got.bytes.at(g.offset + y * g.bytesPerRow + x)))
                                      - int(quint8(want.bytes.at(w.offset + y * w.bytesPerRow + x))));
                sum += diff;
                largest = qMax(largest, diff);
                ++count;
            }
    }
    d.mean = count ? double(sum) / count : 1e9;
    d.largest = largest;
    return d;
}

const QList<CaptureFormat> kCameraFormats = {
    {640, 360, PixelFormat::YUYV, 5, 30, {}},      {640, 360, PixelFormat::MJPEG, 5, 30, {}},
    {1280, 720, PixelFormat::MJPEG, 5, 30, {}},    {1920, 1080, PixelFormat::YUYV, 5, 5, {}},
    {1920, 1080, PixelFormat::NV12, 5, 30, {}},    {1920, 1080, PixelFormat::MJPEG, 5, 30, {}},
};

} // namespace

Q_DECLARE_METATYPE(QList<CaptureFormat>)

class TestV4l2Frames : public QObject
{
    Q_OBJECT
private slots:
    void pixelFormatTable_data()
    {
        QTest::addColumn<quint32>("v4l2");
        QTest::addColumn<quint32>("subtype");
        QTest::addColumn<bool>("backAgain"); // the subtype names the same V4L2 format
        QTest::newRow("YUYV") << quint32(V4L2_PIX_FMT_YUYV) << PixelFormat::YUYV << true;
        QTest::newRow("NV12") << quint32(V4L2_PIX_FMT_NV12) << PixelFormat::NV12 << true;
        QTest::newRow("MJPEG") << quint32(V4L2_PIX_FMT_MJPEG) << PixelFormat::MJPEG << true;
        QTest::newRow("JPEG is MJPEG") << quint32(V4L2_PIX_FMT_JPEG) << PixelFormat::MJPEG << false;
        QTest::newRow("H.264 is not taken") << quint32(V4L2_PIX_FMT_H264) << quint32(0) << false;
        QTest::newRow("UYVY is not taken") << quint32(V4L2_PIX_FMT_UYVY) << quint32(0) << false;
    }
    void pixelFormatTable()
    {
        QFETCH(quint32, v4l2);
        QFETCH(quint32, subtype);
        QFETCH(bool, backAgain);
        QCOMPARE(V4l2PixelFormats::subtypeOf(v4l2), subtype);
        if (backAgain)
            QCOMPARE(V4l2PixelFormats::v4l2Of(subtype), v4l2);
        else if (subtype)
            QVERIFY(V4l2PixelFormats::v4l2Of(subtype) != v4l2);
    }

    void delivered_data()
    {
        QTest::addColumn<quint32>("from");
        QTest::addColumn<int>("padding");
        QTest::addColumn<quint32>("to");
        QTest::addColumn<double>("meanLimit");
        QTest::addColumn<int>("largestLimit");
        // Chroma of the even pixel, two equal rows: the planes are the
        // picture's own, byte for byte.
        QTest::newRow("YUYV to I420") << PixelFormat::YUYV << 0 << PixelFormat::I420 << 0.0 << 0;
        QTest::newRow("YUYV padded to I420") << PixelFormat::YUYV << 24 << PixelFormat::I420 << 0.0 << 0;
        QTest::newRow("YUYV to NV12") << PixelFormat::YUYV << 0 << PixelFormat::NV12 << 0.0 << 0;
        QTest::newRow("NV12 to I420") << PixelFormat::NV12 << 0 << PixelFormat::I420 << 0.0 << 0;
        QTest::newRow("NV12 padded to NV12") << PixelFormat::NV12 << 8 << PixelFormat::NV12 << 0.0 << 0;
        // Through the colour matrix: a few levels of rounding.
        QTest::newRow("YUYV to ARGB") << PixelFormat::YUYV << 0 << PixelFormat::ARGB32 << 2.0 << 6;
        QTest::newRow("NV12 to ARGB") << PixelFormat::NV12 << 0 << PixelFormat::ARGB32 << 2.0 << 6;
        // Coded: the edges blur, the picture stays.
        QTest::newRow("MJPEG to I420") << PixelFormat::MJPEG << 0 << PixelFormat::I420 << 3.0 << 255;
        QTest::newRow("MJPEG to ARGB") << PixelFormat::MJPEG << 0 << PixelFormat::ARGB32 << 4.0 << 255;
    }
    // A device's frame comes out as the world's picture in the output's
    // format; another frame's picture (the bar half a turn on) does not.
    void delivered()
    {
        QFETCH(quint32, from);
        QFETCH(int, padding);
        QFETCH(quint32, to);
        QFETCH(double, meanLimit);
        QFETCH(int, largestLimit);
        const quint64 index = 5;
        const QByteArray bytes = devicePicture(from, index, padding);
        const int rowBytes = from == PixelFormat::YUYV ? kW * 2 + padding : from == PixelFormat::NV12 ? kW + padding : 0;
        FrameConverter converter;
        FrameConverter::Image out;
        QString why;
        QVERIFY2(converter.convert(sourceOf(from, bytes, rowBytes), to, 0, 0, &out, &why), qPrintable(why));
        QCOMPARE(out.subtype, to);
        const Difference same = compare(out, TestPattern::render(index, kW, kH, to));
        QVERIFY2(same.mean <= meanLimit && same.largest <= largestLimit,
                 qPrintable(QStringLiteral("mean %1, largest %2").arg(same.mean).arg(same.largest)));
        const quint64 later = index + quint64(kW / TestPattern::step(kW) / 2);
        const Difference other = compare(out, TestPattern::render(later, kW, kH, to));
        QVERIFY2(other.mean > meanLimit + 1, qPrintable(QStringLiteral("another frame: mean %1").arg(other.mean)));
        // The frame the delegate gets points into the image, plane by plane.
        const CaptureFrame frame = FrameConverter::frameOf(out, 9);
        QCOMPARE(frame.planes.size(), out.planes.size());
        const unsigned char *base = reinterpret_cast<const unsigned char *>(out.bytes.constData());
        QCOMPARE(frame.baseAddress, base + out.planes.first().offset);
        for (int p = 0; p < frame.planes.size(); ++p) {
            QCOMPARE(frame.planes.at(p).base, base + out.planes.at(p).offset);
            QCOMPARE(quintptr(frame.planes.at(p).base) % 64, quintptr(0));
        }
        // 64x36 planes of whole 64-byte blocks: back to back, nothing between.
        QCOMPARE(frame.dataSize, size_t(TestPattern::render(index, kW, kH, to).bytes.size()));
        QCOMPARE(frame.sequence, quint64(9));
    }

    // An output of another size than the device's gets its size: the
    // first frame's picture (bars in proportion) at half the size.
    void scaledToTheOutput()
    {
        const QByteArray bytes = devicePicture(PixelFormat::YUYV, 0, 0, kW * 2, kH * 2);
        FrameConverter converter;
        FrameConverter::Image out;
        QString why;
        QVERIFY2(converter.convert(sourceOf(PixelFormat::YUYV, bytes, 0, kW * 2, kH * 2), PixelFormat::I420, kW, kH, &out, &why),
                 qPrintable(why));
        QCOMPARE(out.width, kW);
        QCOMPARE(out.height, kH);
        QCOMPARE(out.planes.size(), 3);
        QCOMPARE(out.planes.at(1).width, kW / 2);
        QCOMPARE(out.planes.at(1).height, kH / 2);
        const Difference d = compare(out, TestPattern::render(0, kW, kH, PixelFormat::I420));
        QVERIFY2(d.mean < 6, qPrintable(QStringLiteral("mean %1").arg(d.mean)));
    }

    void refused_data()
    {
        QTest::addColumn<quint32>("from");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("bytesPerRow");
        QTest::addColumn<quint32>("to");
        QTest::addColumn<QString>("why");
        const QByteArray yuyv = devicePicture(PixelFormat::YUYV, 1);
        const QByteArray nv12 = devicePicture(PixelFormat::NV12, 1);
        QTest::newRow("YUYV a byte short") << PixelFormat::YUYV << yuyv.left(yuyv.size() - 1) << 0 << PixelFormat::I420
                                           << QStringLiteral("that needs");
        QTest::newRow("YUYV rows too short") << PixelFormat::YUYV << yuyv << kW << PixelFormat::I420
                                             << QStringLiteral("rows of");
        QTest::newRow("NV12 without its chroma") << PixelFormat::NV12 << nv12.left(kW * kH) << 0 << PixelFormat::I420
                                                 << QStringLiteral("that needs");
        QTest::newRow("MJPEG of noise") << PixelFormat::MJPEG << QByteArray(4096, char(0x5a)) << 0 << PixelFormat::I420
                                        << QStringLiteral("does not decode");
        QTest::newRow("MJPEG of another size") << PixelFormat::MJPEG << devicePicture(PixelFormat::MJPEG, 1, 0, kW / 2, kH)
                                               << 0 << PixelFormat::I420 << QStringLiteral("in a 64x36 format");
        QTest::newRow("MJPEG is no output") << PixelFormat::YUYV << yuyv << 0 << PixelFormat::MJPEG
                                            << QStringLiteral("no conversion to");
    }
    // A frame whose bytes do not hold its picture is refused with why, and
    // the converter takes the next good frame as before.
    void refused()
    {
        QFETCH(quint32, from);
        QFETCH(QByteArray, bytes);
        QFETCH(int, bytesPerRow);
        QFETCH(quint32, to);
        QFETCH(QString, why);
        FrameConverter converter;
        FrameConverter::Image out;
        QString reason;
        QVERIFY(!converter.convert(sourceOf(from, bytes, bytesPerRow), to, 0, 0, &out, &reason));
        QVERIFY2(reason.contains(why), qPrintable(reason));
        const QByteArray good = devicePicture(from, 2);
        QVERIFY2(converter.convert(sourceOf(from, good), PixelFormat::I420, 0, 0, &out, &reason), qPrintable(reason));
        const Difference d = compare(out, TestPattern::render(2, kW, kH, PixelFormat::I420));
        QVERIFY2(d.mean < 3, qPrintable(QStringLiteral("mean %1").arg(d.mean)));
    }

    // A node the user may not open gives one message that names it and
    // says what to do; opened by an unprivileged process (root opens all).
    void unopenableNodeIsNamed()
    {
        QTemporaryDir dir;
        const QString node = dir.filePath(QStringLiteral("video7"));
        QFile f(node);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Root's file of mode 0600 for an unprivileged child; else no mode at all.
        const bool root = ::geteuid() == 0;
        QVERIFY(f.setPermissions(root ? QFileDevice::ReadOwner | QFileDevice::WriteOwner : QFileDevice::Permissions()));
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(2);
            QString message;
            const int fd = V4l2Node::open(node, &message);
            const QByteArray text = message.toUtf8();
            if (::write(pipeFds[1], text.constData(), size_t(text.size())) < 0)
                ::_exit(3);
            ::_exit(fd < 0 ? 0 : 1);
        }
        ::close(pipeFds[1]);
        QByteArray message;
        char buf[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            message.append(buf, int(n));
        ::close(pipeFds[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY2(message.contains(node.toUtf8()) && message.contains("permission denied")
                     && message.contains("udev rule"),
                 message.constData());
        // The owner opens it: no message.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QString none;
        const int fd = V4l2Node::open(node, &none);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(none.isEmpty());
    }

    void streamFormat_data()
    {
        QTest::addColumn<QList<CaptureFormat>>("formats");
        QTest::addColumn<QSize>("output");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<quint32>("subtype");
        QTest::newRow("the size, MJPEG first") << kCameraFormats << QSize(1920, 1080) << QSize(1920, 1080) << PixelFormat::MJPEG;
        QTest::newRow("small size, MJPEG first") << kCameraFormats << QSize(640, 360) << QSize(640, 360) << PixelFormat::MJPEG;
        QTest::newRow("between: the smallest larger") << kCameraFormats << QSize(800, 600) << QSize(1280, 720) << PixelFormat::MJPEG;
        QTest::newRow("larger than all: the largest") << kCameraFormats << QSize(4096, 2160) << QSize(1920, 1080) << PixelFormat::MJPEG;
        const QList<CaptureFormat> raw = {kCameraFormats.at(3), kCameraFormats.at(4)};
        QTest::newRow("no MJPEG: NV12 before YUYV") << raw << QSize(1920, 1080) << QSize(1920, 1080) << PixelFormat::NV12;
        QTest::newRow("none") << QList<CaptureFormat>() << QSize(1920, 1080) << QSize(0, 0) << quint32(0);
    }
    void streamFormat()
    {
        QFETCH(QList<CaptureFormat>, formats);
        QFETCH(QSize, output);
        QFETCH(QSize, size);
        QFETCH(quint32, subtype);
        const CaptureFormat f = V4l2CaptureProvider::chooseFormat(formats, output.width(), output.height());
        QCOMPARE(QSize(f.width, f.height), size);
        QCOMPARE(f.subtype, subtype);
    }
};

ORBICON_TEST_MAIN(TestV4l2Frames)
#include "tst_v4l2frames.moc"
