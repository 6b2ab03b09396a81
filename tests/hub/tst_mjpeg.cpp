/*
 * Exercises the path from a raw NV12 frame to a JPEG: a source picture is converted and scaled
 * into I420 by convertNV12ToI420, and encodeI420ToJpeg then compresses the result, using the luma
 * line length the conversion reported. Success is judged by reading pixels back, from the I420
 * planes and from the JPEG decoded with QImage. Refusals are judged by a return of -1 and by
 * marker bytes that must stay unchanged. Test functions with a _data partner run once per row of
 * it, and each run builds its own buffers.
 */
#include "TestMain.h"

#include "MjpegCodec.h"
#include "Nv12Fixture.h"

#include <QImage>

#include <cstring>
#include <memory>

using namespace Nv12Fixture;

class TestMjpeg : public QObject
{
    Q_OBJECT

private slots:
    void convertsAndEncodes_data()
    {
        QTest::addColumn<int>("lineSize");
        QTest::addColumn<int>("dstWidth");
        QTest::addColumn<int>("dstHeight");
        // Lines of 1952 bytes carry 32 bytes of padding after the 1920 pixels, so a conversion
        // that took the width for the line length would shift each row and miss the blocks checked
        // later.
        QTest::newRow("1080p line 1920 to 640x360") << 1920 << 640 << 360;
        QTest::newRow("1080p line 1952 to 640x360") << 1952 << 640 << 360;
        QTest::newRow("1080p line 1952 to 1280x720") << 1952 << 1280 << 720;
        QTest::newRow("1080p line 1952, same size") << 1952 << 1920 << 1080;
    }

    void convertsAndEncodes()
    {
        QFETCH(int, lineSize);
        QFETCH(int, dstWidth);
        QFETCH(int, dstHeight);
        const int w = 1920, h = 1080;
        const QByteArray nv12 = make(w, h, lineSize);

        // One luma byte per pixel plus two quarter-size chroma planes: 640x360 gives 230400 + 2 *
        // 57600 = 345600 bytes. The division is exact because the destination sizes here are even.
        const int picture = dstWidth * dstHeight * 3 / 2;
        // A guard band past the picture shows whether the scaler wrote beyond it.
        QByteArray i420(picture + 4096, char(0x5A));
        int lumaLine = 0;
        QCOMPARE(convertNV12ToI420(reinterpret_cast<const uchar *>(nv12.constData()), nv12.size(),
                                   reinterpret_cast<uchar *>(i420.data()), i420.size(), w, h, lineSize, dstWidth, dstHeight,
                                   &lumaLine),
                 0);
        // The plane offsets and pixel indexes below assume rows without padding, which this check
        // establishes.
        QCOMPARE(lumaLine, dstWidth);
        QCOMPARE(i420.mid(picture), QByteArray(4096, char(0x5A)));
        const uchar *y = reinterpret_cast<const uchar *>(i420.constData());
        const uchar *u = y + dstWidth * dstHeight;
        const uchar *v = u + dstWidth * dstHeight / 4;
        for (int b = 0; b < 8; ++b) {
            const QPoint c = blockCentre(b, dstWidth, dstHeight);
            QVERIFY2(qAbs(int(y[c.y() * dstWidth + c.x()]) - blockLuma(b)) <= 2, qPrintable(QString::number(b)));
            // Chroma is halved in both directions, so luma point (80, 90) in a 640 wide picture
            // maps to 45 * 320 + 40 = 14440.
            const int ci = (c.y() / 2) * (dstWidth / 2) + c.x() / 2;
            // Comparing two booleans tests both directions: the colour block must have high U and
            // low V, and the other blocks must not. Swapped or misplaced chroma planes therefore
            // fail.
            QCOMPARE(int(u[ci]) > 180, b == kColourBlock);
            QCOMPARE(int(v[ci]) < 90, b == kColourBlock);
        }

        QByteArray jpeg(dstWidth * dstHeight * 2, '\0');
        // A start value that cannot pass the range check below, so the encoder has to set the
        // length itself.
        int length = -7;
        QCOMPARE(encodeI420ToJpeg(y, &length, dstWidth, dstHeight, lumaLine, reinterpret_cast<uchar *>(jpeg.data()),
                                  jpeg.size()),
                 0);
        QVERIFY(length > 100 && length < jpeg.size());
        // FF D8 is the start-of-image marker that opens a JPEG stream.
        QCOMPARE(uchar(jpeg.at(0)), uchar(0xFF));
        QCOMPARE(uchar(jpeg.at(1)), uchar(0xD8));
        QImage decoded;
        // Only the reported bytes go to the decoder, so the length has to cover a usable image
        // without help from the rest of the buffer.
        QVERIFY(decoded.loadFromData(jpeg.left(length), "JPG"));
        QCOMPARE(decoded.size(), QSize(dstWidth, dstHeight));
        for (int b = 0; b < 8; ++b) {
            const QRgb px = decoded.pixel(blockCentre(b, dstWidth, dstHeight));
            if (b == kColourBlock) {
                // High U with low V means much blue and little red, so the difference shows that
                // the chroma survived the encoding in the right order.
                QVERIFY2(qBlue(px) - qRed(px) > 60, qPrintable(QString::number(qBlue(px) - qRed(px))));
            } else {
                // Neutral blocks decode to a gray close to their luma. The tolerance is wider than
                // the 2 allowed before encoding because JPEG is lossy.
                QVERIFY2(qAbs(qGray(px) - blockLuma(b)) <= 8, qPrintable(QString("%1: %2").arg(b).arg(qGray(px))));
                QVERIFY(qAbs(qBlue(px) - qRed(px)) <= 8);
            }
        }
    }

    // Consecutive frames through the kept encoder stay whole and independent.
    void keptEncoderFollowsTheFrames()
    {
        const int w = 640, h = 360;
        // Shared by the three rounds, so each frame is written over the bytes of the one before.
        QByteArray jpeg(w * h * 2, '\0');
        for (int round = 0; round < 3; ++round) {
            QByteArray i420(w * h * 3 / 2, char(128));
            // Luma becomes 40, 110 and 180 in turn, while both chroma planes keep the neutral 128.
            // The steps of 70 far exceed the tolerance of 6, so a picture left over from an
            // earlier round would be noticed.
            memset(i420.data(), 40 + round * 70, size_t(w * h));
            int length = 0;
            QCOMPARE(encodeI420ToJpeg(reinterpret_cast<const uchar *>(i420.constData()), &length, w, h, w,
                                      reinterpret_cast<uchar *>(jpeg.data()), jpeg.size()),
                     0);
            QImage decoded;
            QVERIFY(decoded.loadFromData(jpeg.left(length), "JPG"));
            QVERIFY(qAbs(qGray(decoded.pixel(w / 2, h / 2)) - (40 + round * 70)) <= 6);
        }
    }

    void refusesWhatDoesNotFit_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::newRow("100 bytes") << 100;
        QTest::newRow("one byte") << 1;
        QTest::newRow("none") << 0;
    }

    void refusesWhatDoesNotFit()
    {
        QFETCH(int, capacity);
        const int w = 640, h = 360;
        const QByteArray nv12 = make(w, h, w);
        QByteArray i420(w * h * 3 / 2, '\0');
        int line = 0;
        // The conversion has to succeed first, so that the encoder gets a valid picture and the
        // capacity is what it refuses.
        QCOMPARE(convertNV12ToI420(reinterpret_cast<const uchar *>(nv12.constData()), nv12.size(),
                                   reinterpret_cast<uchar *>(i420.data()), i420.size(), w, h, w, w, h, &line),
                 0);
        // The buffer really holds 4096 bytes although the encoder is told of 100 at most, so a
        // write beyond the stated capacity lands in memory the test can inspect.
        QByteArray out(4096, char(0x33));
        int length = 1234;
        QCOMPARE(encodeI420ToJpeg(reinterpret_cast<const uchar *>(i420.constData()), &length, w, h, line,
                                  reinterpret_cast<uchar *>(out.data()), capacity),
                 -1);
        // On failure the caller's length keeps its earlier value.
        QCOMPARE(length, 1234);
        QCOMPARE(out, QByteArray(4096, char(0x33)));
    }

    void refusesBadGeometry_data()
    {
        QTest::addColumn<int>("srcLine");
        QTest::addColumn<int>("dstWidth");
        QTest::addColumn<int>("dstHeight");
        QTest::newRow("line shorter than the width") << 1000 << 640 << 360;
        QTest::newRow("zero destination width") << 1920 << 0 << 360;
        QTest::newRow("negative destination height") << 1920 << 640 << -2;
    }

    void refusesBadGeometry()
    {
        QFETCH(int, srcLine);
        QFETCH(int, dstWidth);
        QFETCH(int, dstHeight);
        const QByteArray nv12 = make(1920, 1080, 1920);
        QByteArray out(16, char(0x11));
        int line = -5;
        QCOMPARE(convertNV12ToI420(reinterpret_cast<const uchar *>(nv12.constData()), nv12.size(),
                                   reinterpret_cast<uchar *>(out.data()), out.size(), 1920, 1080, srcLine, dstWidth, dstHeight,
                                   &line),
                 -1);
        QCOMPARE(out, QByteArray(16, char(0x11)));
    }

    // Pictures whose bytes do not hold what the geometry says: nothing is
    // read past the source or written past the destination, and nothing at
    // all is written. The first row is the virtual camera's 1920x1080 ARGB
    // frame of 7680-byte lines taken for NV12.
    void refusesPicturesLargerThanTheirBuffers_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("srcBytes");
        QTest::addColumn<int>("dstWidth");
        QTest::addColumn<int>("dstHeight");
        QTest::addColumn<int>("dstBytes");
        // At 7680 bytes a line, NV12 needs 1080 + 540 lines, or 12441600 bytes, but the buffer
        // holds 8294400.
        QTest::newRow("ARGB lines, luma-sized buffer") << 1920 << 1080 << 7680 << 7680 * 1080 << 640 << 360 << 640 * 360 * 3 / 2;
        QTest::newRow("ARGB lines, same size") << 1920 << 1080 << 7680 << 7680 * 1080 << 1920 << 1080 << 1920 * 1080 * 3 / 2;
        // The source needs 640 * (360 + 180) = 345600 bytes and has one fewer, while the
        // destination is exactly large enough, leaving the source as the only reason to refuse.
        QTest::newRow("chroma one byte short, scaled") << 640 << 360 << 640 << 640 * 540 - 1 << 320 << 180 << 320 * 270;
        QTest::newRow("chroma one byte short, same size") << 640 << 360 << 640 << 640 * 540 - 1 << 640 << 360 << 640 * 540;
        QTest::newRow("luma only") << 640 << 360 << 640 << 640 * 360 << 640 << 360 << 640 * 540;
        // 361 luma lines need 181 chroma lines, 346880 bytes in all. Taking three halves of the
        // luma size gives 346560, half a line too few.
        QTest::newRow("odd height lacks its last chroma line") << 640 << 361 << 640 << 640 * 361 * 3 / 2 << 640 << 361 << 640 * 361 * 2;
        // The byte count suffices here, but 641 pixels need 321 chroma pairs, or 642 bytes, which
        // do not fit a 641-byte line.
        QTest::newRow("odd width, chroma pair past the line") << 641 << 360 << 641 << 641 * 540 << 641 << 360 << 641 * 360 * 2;
        QTest::newRow("destination one byte short, scaled") << 640 << 360 << 640 << 640 * 540 << 320 << 180 << 320 * 270 - 1;
        QTest::newRow("destination one byte short, same size") << 640 << 360 << 640 << 640 * 540 << 640 << 360 << 640 * 540 - 1;
        QTest::newRow("no source bytes") << 640 << 360 << 640 << 0 << 640 << 360 << 640 * 540;
    }

    void refusesPicturesLargerThanTheirBuffers()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, line);
        QFETCH(int, srcBytes);
        QFETCH(int, dstWidth);
        QFETCH(int, dstHeight);
        QFETCH(int, dstBytes);
        // Exactly the bytes claimed, on the heap, so a read past them is a
        // read past the allocation.
        std::unique_ptr<uchar[]> src(new uchar[size_t(qMax(srcBytes, 1))]);
        // At least one byte is allocated and filled even for the row without source bytes, while
        // the call below is still told 0.
        memset(src.get(), 0x40, size_t(qMax(srcBytes, 1)));
        // The 64 extra bytes are not mentioned to the conversion, and comparing the whole array
        // covers both them and the destination proper.
        QByteArray dst(dstBytes + 64, char(0x11));
        int lumaLine = -5;
        QCOMPARE(convertNV12ToI420(src.get(), srcBytes, reinterpret_cast<uchar *>(dst.data()), dstBytes, width, height,
                                   line, dstWidth, dstHeight, &lumaLine),
                 -1);
        QCOMPARE(dst, QByteArray(dstBytes + 64, char(0x11)));
        QCOMPARE(lumaLine, -5);
    }

    // The same pictures with the bytes they need are converted.
    void convertsPicturesThatFitExactly_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("dstWidth");
        QTest::addColumn<int>("dstHeight");
        QTest::newRow("640x360, same size") << 640 << 360 << 640 << 640 << 360;
        QTest::newRow("640x360 scaled") << 640 << 360 << 640 << 320 << 180;
        QTest::newRow("odd height") << 640 << 361 << 640 << 640 << 361;
        // The 642 bytes of chroma pairs fit here because the line is padded to 672.
        QTest::newRow("odd width, padded line") << 641 << 360 << 672 << 320 << 180;
    }

    void convertsPicturesThatFitExactly()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, line);
        QFETCH(int, dstWidth);
        QFETCH(int, dstHeight);
        const qint64 srcBytes = nv12Bytes(height, line);
        // Chroma lines round up: height 361 with 640-byte lines gives 640 * 542 = 346880.
        QCOMPARE(srcBytes, qint64(line) * (height + (height + 1) / 2));
        std::unique_ptr<uchar[]> src(new uchar[size_t(srcBytes)]);
        memset(src.get(), 0x60, size_t(srcBytes));
        // Each chroma side rounds up on its own, so 640x361 needs 231040 + 2 * 320 * 181 = 346880
        // bytes.
        const int dstBytes = dstWidth * dstHeight + 2 * ((dstWidth + 1) / 2) * ((dstHeight + 1) / 2);
        QByteArray dst(dstBytes, '\0');
        int lumaLine = 0;
        QCOMPARE(convertNV12ToI420(src.get(), srcBytes, reinterpret_cast<uchar *>(dst.data()), dst.size(), width,
                                   height, line, dstWidth, dstHeight, &lumaLine),
                 0);
        QCOMPARE(lumaLine, dstWidth);
        // A flat source stays flat when scaled, so the first and last luma bytes show that the
        // plane was filled from end to end.
        QCOMPARE(uchar(dst.at(0)), uchar(0x60));
        QCOMPARE(uchar(dst.at(dstWidth * dstHeight - 1)), uchar(0x60));
    }
};

// The moc output has to be included below because the Q_OBJECT class is defined in this source
// file and not in a header.
ORBICON_TEST_MAIN_GUI(TestMjpeg)
#include "tst_mjpeg.moc"
