// A camera plug-in's frame handed to a video output in the pixel format the
// output asked for, and frames whose bytes do not hold what their format
// and size say refused.
#include "TestMain.h"

#include "capture/sim/PixelTransfer.h"

namespace {

// A plug-in frame of one colour, rows padded by `padding` bytes.
DalPlugIns::Frame argbFrame(int w, int h, int padding, quint8 r, quint8 g, quint8 b)
{
    DalPlugIns::Frame f;
    f.pixelFormat = PixelFormat::ARGB32;
    f.width = w;
    f.height = h;
    f.bytesPerRow[0] = w * 4 + padding;
    f.bytes = QByteArray(f.bytesPerRow[0] * h, char(0x77));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char *p = f.bytes.data() + y * f.bytesPerRow[0] + x * 4;
            p[0] = char(255);
            p[1] = char(r);
            p[2] = char(g);
            p[3] = char(b);
        }
    return f;
}

// A bi-planar frame of luma y and chroma (cb, cr), rows padded.
DalPlugIns::Frame nv12Frame(int w, int h, int padding, quint8 y, quint8 cb, quint8 cr)
{
    DalPlugIns::Frame f;
    f.pixelFormat = PixelFormat::NV12;
    f.width = w;
    f.height = h;
    f.bytesPerRow[0] = w + padding;
    f.bytesPerRow[1] = w + padding;
    f.bytes = QByteArray(f.bytesPerRow[0] * h, char(y));
    QByteArray chroma(f.bytesPerRow[1] * (h / 2), '\0');
    for (int i = 0; i < chroma.size(); i += 2) {
        chroma[i] = char(cb);
        chroma[i + 1] = char(cr);
    }
    f.bytes += chroma;
    return f;
}

quint8 at(const TestPattern::Image &img, int plane, int x, int y)
{
    const TestPattern::Plane &p = img.planes.at(plane);
    return quint8(img.bytes.at(p.offset + y * p.bytesPerRow + x));
}

} // namespace

class TestPixelTransfer : public QObject
{
    Q_OBJECT

private slots:
    // The colour comes through each conversion (BT.709, the range of the
    // format), the planes tightly packed and the bytes exactly what they span.
    void convertsToTheAskedFormat_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<quint32>("to");
        QTest::addColumn<int>("planes");
        QTest::addColumn<QList<int>>("firstSamples"); // the first byte of each plane
        // The smart director's composite: 1920x1080 ARGB of 7680-byte rows.
        QTest::newRow("white ARGB to NV12") << "white argb" << PixelFormat::NV12 << 2 << QList<int>{235, 128};
        QTest::newRow("white ARGB to full-range NV12") << "white argb" << PixelFormat::NV12Full << 2 << QList<int>{255, 128};
        QTest::newRow("red ARGB to NV12") << "red argb" << PixelFormat::NV12 << 2 << QList<int>{63, 102};
        QTest::newRow("red ARGB to I420") << "red argb" << PixelFormat::I420 << 3 << QList<int>{63, 102, 240};
        QTest::newRow("red ARGB as it is") << "red argb" << PixelFormat::ARGB32 << 1 << QList<int>{255};
        QTest::newRow("red ARGB, no format asked") << "red argb" << quint32(0) << 1 << QList<int>{255};
        QTest::newRow("NV12 to I420") << "nv12" << PixelFormat::I420 << 3 << QList<int>{81, 90, 240};
        QTest::newRow("NV12 to ARGB") << "nv12" << PixelFormat::ARGB32 << 1 << QList<int>{255};
        QTest::newRow("NV12 as it is") << "nv12" << PixelFormat::NV12 << 2 << QList<int>{81, 90};
    }

    void convertsToTheAskedFormat()
    {
        QFETCH(QString, source);
        QFETCH(quint32, to);
        QFETCH(int, planes);
        QFETCH(QList<int>, firstSamples);
        const int w = 64, h = 36;
        const DalPlugIns::Frame frame = source == "white argb" ? argbFrame(w, h, 16, 255, 255, 255)
                                        : source == "red argb" ? argbFrame(w, h, 16, 255, 0, 0)
                                                               : nv12Frame(w, h, 8, 81, 90, 240);
        TestPattern::Image out;
        QString why;
        QVERIFY2(PixelTransfer::convert(frame, to, &out, &why), qPrintable(why));
        QCOMPARE(out.subtype, to ? to : frame.pixelFormat);
        QCOMPARE(out.width, w);
        QCOMPARE(out.height, h);
        QCOMPARE(out.planes.size(), planes);
        qint64 end = 0;
        for (int i = 0; i < planes; ++i) {
            const TestPattern::Plane &p = out.planes.at(i);
            QVERIFY(p.offset >= end);
            end = p.offset + qint64(p.bytesPerRow) * p.height;
            QVERIFY2(qAbs(int(at(out, i, 0, 0)) - firstSamples.at(i)) <= 1,
                     qPrintable(QString("plane %1: %2").arg(i).arg(at(out, i, 0, 0))));
            // One colour: every sample of the plane as the first.
            const int unit = out.subtype == PixelFormat::ARGB32 ? 4 : (planes == 2 && i == 1 ? 2 : 1);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width * unit; ++x)
                    QCOMPARE(at(out, i, x, y), at(out, i, x % unit, 0));
        }
        QVERIFY(end <= out.bytes.size());
        if (out.subtype == PixelFormat::ARGB32 && source == "nv12") {
            // Y 81, Cb 90, Cr 240 in BT.709 video range: a strong red.
            QVERIFY(at(out, 0, 1, 0) > 200);
            QVERIFY(at(out, 0, 3, 0) < 60);
        }
    }

    // Frames whose bytes are fewer than their format and size need, whose
    // rows are shorter than their width, or whose format is not converted,
    // are refused with the reason.
    void refusesWhatDoesNotMatch_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<quint32>("to");
        QTest::addColumn<QString>("reason");
        QTest::newRow("ARGB one byte short") << "argb short" << PixelFormat::NV12 << "bytes for a";
        QTest::newRow("ARGB rows of 3 bytes a pixel") << "argb rows" << PixelFormat::NV12 << "ARGB rows of";
        QTest::newRow("ARGB labelled NV12 (4 bytes a pixel)") << "argb as nv12" << PixelFormat::NV12 << "4:2:0 rows";
        QTest::newRow("NV12 chroma one row short") << "nv12 short" << PixelFormat::I420 << "bytes for a";
        QTest::newRow("NV12 chroma rows shorter than the width") << "nv12 chroma rows" << PixelFormat::I420 << "4:2:0 rows";
        QTest::newRow("NV12 luma only") << "nv12 luma only" << PixelFormat::NV12 << "bytes for a";
        QTest::newRow("a format of no conversion") << "yuyv" << PixelFormat::NV12 << "pixel format";
        QTest::newRow("no size") << "zero" << PixelFormat::NV12 << "a frame of";
        QTest::newRow("to Motion JPEG") << "argb" << PixelFormat::MJPEG << "no conversion to";
        QTest::newRow("odd ARGB to NV12") << "odd argb" << PixelFormat::NV12 << "odd size";
    }

    void refusesWhatDoesNotMatch()
    {
        QFETCH(QString, fault);
        QFETCH(quint32, to);
        QFETCH(QString, reason);
        DalPlugIns::Frame f = argbFrame(64, 36, 0, 10, 20, 30);
        if (fault == "argb short") {
            f.bytes.chop(1);
        } else if (fault == "argb rows") {
            f.bytesPerRow[0] = 64 * 3;
        } else if (fault == "argb as nv12") {
            f.pixelFormat = PixelFormat::NV12;
            f.bytesPerRow[1] = 0;
        } else if (fault == "nv12 short") {
            f = nv12Frame(64, 36, 0, 81, 90, 240);
            f.bytes.chop(64);
        } else if (fault == "nv12 chroma rows") {
            f = nv12Frame(64, 36, 0, 81, 90, 240);
            f.bytesPerRow[1] = 62;
        } else if (fault == "nv12 luma only") {
            f = nv12Frame(64, 36, 0, 81, 90, 240);
            f.bytes.truncate(64 * 36);
        } else if (fault == "yuyv") {
            f.pixelFormat = PixelFormat::YUYV;
        } else if (fault == "zero") {
            f.height = 0;
        } else if (fault == "odd argb") {
            f = argbFrame(63, 35, 0, 10, 20, 30);
        }
        TestPattern::Image out;
        out.subtype = 12345;
        QString why;
        QVERIFY(!PixelTransfer::convert(f, to, &out, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        QCOMPARE(out.subtype, quint32(12345));
        if (fault != "argb" && fault != "odd argb")
            QVERIFY(!PixelTransfer::fault(f).isEmpty());
    }
};

ORBICON_TEST_MAIN(TestPixelTransfer)
#include "tst_pixeltransfer.moc"
