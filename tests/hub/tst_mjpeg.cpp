#include "TestMain.h"

#include "MjpegCodec.h"
#include "Nv12Fixture.h"

#include <QImage>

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

        const int picture = dstWidth * dstHeight * 3 / 2;
        // A guard band past the picture shows whether the scaler wrote beyond it.
        QByteArray i420(picture + 4096, char(0x5A));
        int lumaLine = 0;
        QCOMPARE(convertNV12ToI420(reinterpret_cast<const uchar *>(nv12.constData()),
                                   reinterpret_cast<uchar *>(i420.data()), w, h, lineSize, dstWidth, dstHeight,
                                   &lumaLine),
                 0);
        QCOMPARE(lumaLine, dstWidth);
        QCOMPARE(i420.mid(picture), QByteArray(4096, char(0x5A)));
        const uchar *y = reinterpret_cast<const uchar *>(i420.constData());
        const uchar *u = y + dstWidth * dstHeight;
        const uchar *v = u + dstWidth * dstHeight / 4;
        for (int b = 0; b < 8; ++b) {
            const QPoint c = blockCentre(b, dstWidth, dstHeight);
            QVERIFY2(qAbs(int(y[c.y() * dstWidth + c.x()]) - blockLuma(b)) <= 2, qPrintable(QString::number(b)));
            const int ci = (c.y() / 2) * (dstWidth / 2) + c.x() / 2;
            QCOMPARE(int(u[ci]) > 180, b == kColourBlock);
            QCOMPARE(int(v[ci]) < 90, b == kColourBlock);
        }

        QByteArray jpeg(dstWidth * dstHeight * 2, '\0');
        int length = -7;
        QCOMPARE(encodeI420ToJpeg(y, &length, dstWidth, dstHeight, lumaLine, reinterpret_cast<uchar *>(jpeg.data()),
                                  jpeg.size()),
                 0);
        QVERIFY(length > 100 && length < jpeg.size());
        QCOMPARE(uchar(jpeg.at(0)), uchar(0xFF));
        QCOMPARE(uchar(jpeg.at(1)), uchar(0xD8));
        QImage decoded;
        QVERIFY(decoded.loadFromData(jpeg.left(length), "JPG"));
        QCOMPARE(decoded.size(), QSize(dstWidth, dstHeight));
        for (int b = 0; b < 8; ++b) {
            const QRgb px = decoded.pixel(blockCentre(b, dstWidth, dstHeight));
            if (b == kColourBlock) {
                QVERIFY2(qBlue(px) - qRed(px) > 60, qPrintable(QString::number(qBlue(px) - qRed(px))));
            } else {
                QVERIFY2(qAbs(qGray(px) - blockLuma(b)) <= 8, qPrintable(QString("%1: %2").arg(b).arg(qGray(px))));
                QVERIFY(qAbs(qBlue(px) - qRed(px)) <= 8);
            }
        }
    }

    // Consecutive frames through the kept encoder stay whole and independent.
    void keptEncoderFollowsTheFrames()
    {
        const int w = 640, h = 360;
        QByteArray jpeg(w * h * 2, '\0');
        for (int round = 0; round < 3; ++round) {
            QByteArray i420(w * h * 3 / 2, char(128));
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
        QCOMPARE(convertNV12ToI420(reinterpret_cast<const uchar *>(nv12.constData()),
                                   reinterpret_cast<uchar *>(i420.data()), w, h, w, w, h, &line),
                 0);
        QByteArray out(4096, char(0x33));
        int length = 1234;
        QCOMPARE(encodeI420ToJpeg(reinterpret_cast<const uchar *>(i420.constData()), &length, w, h, line,
                                  reinterpret_cast<uchar *>(out.data()), capacity),
                 -1);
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
        QCOMPARE(convertNV12ToI420(reinterpret_cast<const uchar *>(nv12.constData()),
                                   reinterpret_cast<uchar *>(out.data()), 1920, 1080, srcLine, dstWidth, dstHeight,
                                   &line),
                 -1);
        QCOMPARE(out, QByteArray(16, char(0x11)));
    }
};

ORBICON_TEST_MAIN_GUI(TestMjpeg)
#include "tst_mjpeg.moc"
