/*
 * Drives a real GLWidget with synthetic 1920x1080 frames and checks what it stores and what
 * reaches a lambda standing in as the frame sink. Frames go in through updateImage, a tick
 * (onUpdateImage or handleSmartGalleryImage) makes the widget produce output, and pixels of that
 * output are probed at places where the source has a different colour, so an untouched copy is
 * told apart from a transformed one. The crop and tile arithmetic is tested separately, as pure
 * functions of CGRectExtension. Vertices or gallery rects have to be set before the tick that is
 * meant to use them.
 */
#include "TestMain.h"

#include "CGRectExtension.h"
#include "GLWidget.h"
#include "NoVideoImage.h"

#include <QImage>

// The preview widget: its frame store, the gallery geometry and the two
// feeds of the virtual camera, with the relay replaced by a sink.
namespace {

const QSizeF kFull(1920, 1080);

// Truncates rather than rounds, so the expected tables hold whole parts: a column at 961.5 is
// listed as 961.
QList<int> xs(const CGRectExtension::Layout &l)
{
    QList<int> out;
    for (const QPointF &p : l.origins)
        out << int(p.x());
    return out;
}

QList<int> ys(const CGRectExtension::Layout &l)
{
    QList<int> out;
    for (const QPointF &p : l.origins)
        out << int(p.y());
    return out;
}

// A 1920x1080 frame: left half red, right half blue.
QByteArray halvesFrame()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            image.setPixel(x, y, x < 960 ? qRgb(250, 0, 0) : qRgb(0, 0, 250));
    // A 32-bit row takes 1920 * 4 bytes with no padding, so the result can be indexed as one flat
    // pixel array, as at() does. The QByteArray copies the pixels, which lets it outlive the local
    // image.
    return QByteArray(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
}

// Forces the alpha byte to opaque because RGB32 leaves it without meaning, while the qRgb()
// colours compared against carry 0xFF. There is no bounds check: the caller has to make sure first
// that the frame holds 1920 * 1080 * 4 bytes.
QRgb at(const QByteArray &frame, int x, int y)
{
    return reinterpret_cast<const QRgb *>(frame.constData())[y * 1920 + x] | 0xFF000000u;
}

} // namespace

class TestGLWidget : public QObject
{
    Q_OBJECT

private slots:
    void cropShapes_data()
    {
        QTest::addColumn<bool>("head");
        QTest::addColumn<QRectF>("given");
        QTest::addColumn<QRectF>("crop");
        // The head is 120 high, the crop 1.5 times that, 180, and its width 180 * 16 / 9 = 320.
        // The crop starts a third of its own width left of the head and 30 above it.
        QTest::newRow("head 16:9") << true << QRectF(900, 300, 100, 120) << QRectF(900 - 320.0 / 3, 270, 320, 180);
        // A body crop is 1.1 times the body's height, 660, and four fifths of that wide, 528; its
        // top stays at the body's top.
        QTest::newRow("body 4:5") << false << QRectF(800, 200, 300, 600) << QRectF(701, 200, 528, 660);
        // Here 10 - 320 / 3 and 0 - 30 are both negative, so the crop is moved to 0, 0 and keeps
        // its full size instead of being cut.
        QTest::newRow("head at the left edge") << true << QRectF(10, 0, 100, 120) << QRectF(0, 0, 320, 180);
        QTest::newRow("body at the right edge") << false << QRectF(1800, 500, 200, 500)
                                                << QRectF(1920 - 440, 500, 440, 550);
    }

    void cropShapes()
    {
        QFETCH(bool, head);
        QFETCH(QRectF, given);
        QFETCH(QRectF, crop);
        const QRectF got = head ? CGRectExtension::convert16x9(given, kFull) : CGRectExtension::convert4x5(given, kFull);
        // The tolerance is needed because an x such as 900 - 320 / 3 has no exact binary value.
        QVERIFY2(qAbs(got.x() - crop.x()) < 0.01 && qAbs(got.y() - crop.y()) < 0.01
                     && qAbs(got.width() - crop.width()) < 0.01 && qAbs(got.height() - crop.height()) < 0.01,
                 qPrintable(QString("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    void tileGrids_data()
    {
        QTest::addColumn<bool>("head");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("cell");
        QTest::addColumn<QList<int>>("x");
        QTest::addColumn<QList<int>>("y");
        // Four columns with gaps of 3: (1920 - 9) / 4 = 477.75 wide, so columns step by 480.75.
        // The fifth head sits alone in the second row and is expected in the last column, not the
        // first.
        QTest::newRow("5 heads") << true << 5 << QSize(477, 267) << QList<int>{0, 480, 961, 1442, 1442}
                                 << QList<int>{0, 0, 0, 0, 270};
        // Seventeen heads need a fifth row, so the cell height drops to (1080 - 12) / 5 = 213.6
        // and rows step by 216.6. Unlike with 5 heads, the lone last tile starts at the left.
        QTest::newRow("17 heads, rows") << true << 17 << QSize(477, 213)
                                        << QList<int>{0, 480, 961, 1442, 0, 480, 961, 1442, 0, 480, 961, 1442,
                                                      0, 480, 961, 1442, 0}
                                        << QList<int>{0, 0, 0, 0, 216, 216, 216, 216, 433, 433, 433, 433,
                                                      649, 649, 649, 649, 866};
        // One centred row: 3 * 588 + 2 * 3 = 1770 leaves 75 on either side, and (1080 - 736) / 2 =
        // 172 above.
        QTest::newRow("3 bodies") << false << 3 << QSize(588, 736) << QList<int>{75, 666, 1257}
                                  << QList<int>{172, 172, 172};
        QTest::newRow("4 bodies") << false << 4 << QSize(430, 538) << QList<int>{529, 962, 529, 962}
                                  << QList<int>{3, 3, 544, 544};
        QTest::newRow("no bodies") << false << 0 << QSize(0, 0) << QList<int>{} << QList<int>{};
    }

    void tileGrids()
    {
        QFETCH(bool, head);
        QFETCH(int, count);
        QFETCH(QSize, cell);
        QFETCH(QList<int>, x);
        QFETCH(QList<int>, y);
        const CGRectExtension::Layout l = head ? CGRectExtension::handleHeadRectWithSmartPoints(count, kFull)
                                               : CGRectExtension::handleBodyRectWithBodyRect(count, kFull);
        QCOMPARE(QSize(int(l.cell.width()), int(l.cell.height())), cell);
        QCOMPARE(xs(l), x);
        QCOMPARE(ys(l), y);
    }

    void placeholderStoresKeepTheFirst()
    {
        GLWidget w;
        QByteArray frame(16, 'x');
        w.updateImage(2, 2, GLWidget::kFrameBytes, frame.size(), reinterpret_cast<const uchar *>(frame.constData()));
        QCOMPARE(w.frameBytes(), frame);
        w.updateImage(504, 280, GLWidget::kPlaceholder, 560000, nullptr);
        // The stored size follows the dimensions, 504 * 280 * 4 = 564480, and not the 560000
        // passed as the length.
        QCOMPARE(w.frameBytes().size(), 504 * 280 * 4);
        // Clears the pending flag, so that the check after the second placeholder can tell whether
        // that call set it again.
        w.displayCurrentImage();
        QVERIFY(!w.isFramePending());
        // A second placeholder changes nothing, not even the pending flag.
        w.updateImage(100, 100, GLWidget::kPlaceholder, 40000, nullptr);
        QCOMPARE(QSize(w.frameWidth(), w.frameHeight()), QSize(504, 280));
        QVERIFY(!w.isFramePending());
    }

    // The placeholder is the "cannotStartVideo" picture fitted to the frame
    // size, row for row, not another picture's bytes laid at another width.
    void placeholderIsTheFittedPicture()
    {
        const QImage picture = NoVideoImage::shared().picture;
        QVERIFY(!picture.isNull());
        // Were the sizes equal, no scaling would take place and the comparison below would prove
        // nothing about the fitting.
        QVERIFY(picture.size() != QSize(504, 280));
        GLWidget w;
        w.updateImage(504, 280, GLWidget::kPlaceholder, 560000, nullptr);
        // Has to stay alive as long as the QImage below, which wraps this buffer without copying
        // it.
        const QByteArray bytes = w.frameBytes();
        QCOMPARE(bytes.size(), 504 * 280 * 4);
        const QImage shown(reinterpret_cast<const uchar *>(bytes.constData()), 504, 280, QImage::Format_RGB32);
        const QImage expected = picture.scaled(504, 280, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Corners and centre match the picture's own.
        for (const QPoint &p : {QPoint(2, 2), QPoint(501, 2), QPoint(2, 277), QPoint(501, 277), QPoint(252, 140)})
            QCOMPARE(QColor(shown.pixel(p)), QColor(expected.pixel(p)));
        // Images of different formats compare unequal, so the scaled picture is first brought to
        // the format of the stored bytes.
        QCOMPARE(shown, expected.convertToFormat(QImage::Format_RGB32));
    }

    void keystoneFeedSendsOnlyRealFrames()
    {
        GLWidget w;
        QList<QByteArray> sent;
        w.setFrameSink([&sent](const QByteArray &f, int rowByte) {
            // A failed QCOMPARE leaves just this lambda, so the frame is not recorded and the
            // count checked later is off as well.
            QCOMPARE(rowByte, 0);
            sent << f;
        });
        w.setKeystoneVertices({QPoint(0, 0), QPoint(960, 0), QPoint(960, 540), QPoint(0, 540)}, false);
        w.onUpdateImage();
        QVERIFY(sent.isEmpty()); // the start buffer is no frame
        w.updateImage(504, 280, GLWidget::kPlaceholder, 560000, nullptr);
        w.onUpdateImage();
        QVERIFY(sent.isEmpty());
        const QByteArray frame = halvesFrame();
        w.updateImage(1920, 1080, GLWidget::kFrameBytes, frame.size(), reinterpret_cast<const uchar *>(frame.constData()));
        w.onUpdateImage();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().size(), 1920 * 1080 * 4);
        // The top-left quarter (all red) fills the whole picture.
        QCOMPARE(qRed(at(sent.first(), 1800, 1000)), 250);
        QCOMPARE(qBlue(at(sent.first(), 1800, 1000)), 0);
    }

    // Ticks without a new frame send the same correction of the source:
    // the stored frame is never warped again. The top half stretched to the
    // whole picture puts a source row 400 (red) at row 800; a second warp
    // would put row 200 (green) there.
    void keystoneWarpsEachSourceOnce()
    {
        QImage image(1920, 1080, QImage::Format_RGB32);
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x)
                image.setPixel(x, y, y < 270 ? qRgb(0, 250, 0) : y < 540 ? qRgb(250, 0, 0) : qRgb(0, 0, 250));
        const QByteArray frame(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
        GLWidget w;
        QList<QByteArray> sent;
        w.setFrameSink([&sent](const QByteArray &f, int) { sent << f; });
        w.setKeystoneVertices({QPoint(0, 0), QPoint(1920, 0), QPoint(1920, 540), QPoint(0, 540)}, false);
        w.updateImage(1920, 1080, GLWidget::kFrameBytes, frame.size(), reinterpret_cast<const uchar *>(frame.constData()));
        for (int tick = 0; tick < 20; ++tick)
            w.onUpdateImage();
        // A tick sends even when nothing changed; what must not happen again is the warp.
        QCOMPARE(sent.size(), 20);
        QCOMPARE(qRed(at(sent.first(), 960, 800)), 250);
        for (const QByteArray &f : sent)
            QVERIFY(f == sent.first());
        QVERIFY(w.frameBytes() == frame);
        // New vertices warp the same source again, once: the whole frame
        // leaves row 800 blue.
        w.setKeystoneVertices({QPoint(0, 0), QPoint(1920, 0), QPoint(1920, 1080), QPoint(0, 1080)}, false);
        // Now row 800 comes from source row 800, in the blue band that starts at 540.
        w.onUpdateImage();
        w.onUpdateImage();
        QCOMPARE(qBlue(at(sent.last(), 960, 800)), 250);
        QVERIFY(sent.last() == sent.at(sent.size() - 2));
        // A new source frame is warped in its turn.
        w.setKeystoneVertices({QPoint(0, 0), QPoint(1920, 0), QPoint(1920, 540), QPoint(0, 540)}, false);
        // With the half-height vertices back, row 800 shows source row 400: red if the old frame
        // were still used, green once the new one is. Refilling the image leaves the earlier frame
        // alone, as that holds its own copy.
        image.fill(qRgb(0, 250, 0));
        const QByteArray green(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
        w.updateImage(1920, 1080, GLWidget::kFrameBytes, green.size(), reinterpret_cast<const uchar *>(green.constData()));
        w.onUpdateImage();
        QCOMPARE(qGreen(at(sent.last(), 960, 800)), 250);
    }

    void galleryComposition_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<QRect>>("rects");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("default view: left edge black above the overview") << 0 << QList<QRect>{} << QPoint(10, 100)
                                                                            << qRgb(0, 0, 0);
        QTest::newRow("default view: overview left half red") << 0 << QList<QRect>{} << QPoint(300, 500)
                                                              << qRgb(250, 0, 0);
        // The source is blue at this point, so black shows that the overview does not reach it.
        QTest::newRow("default view: right of the overview black") << 0 << QList<QRect>{} << QPoint(1700, 500)
                                                                   << qRgb(0, 0, 0);
        QTest::newRow("body mode without crops: the frame") << 2 << QList<QRect>{} << QPoint(1700, 500)
                                                            << qRgb(0, 0, 250);
        // The rect lies wholly in the blue half, while the tile's centre, x 960, is where the
        // plain frame changes colour.
        QTest::newRow("one blue body fills its tile") << 2 << QList<QRect>{QRect(1400, 300, 200, 500)}
                                                      << QPoint(960, 540) << qRgb(0, 0, 250);
        QTest::newRow("the body tile's white outline") << 2 << QList<QRect>{QRect(1400, 300, 200, 500)}
                                                       << QPoint(960, 3) << qRgb(255, 255, 255);
    }

    void galleryComposition()
    {
        QFETCH(int, mode);
        QFETCH(QList<QRect>, rects);
        QFETCH(QPoint, probe);
        QFETCH(QRgb, colour);
        // A class-wide switch, not a property of one widget; no test here turns it off again.
        GLWidget::setComposesGallery(true);
        GLWidget w;
        QByteArray out;
        w.setFrameSink([&out](const QByteArray &f, int) { out = f; });
        const QByteArray frame = halvesFrame();
        w.updateImage(1920, 1080, GLWidget::kFrameBytes, frame.size(), reinterpret_cast<const uchar *>(frame.constData()));
        if (!rects.isEmpty())
            w.setSmartGalleryRects({GalleryEntry{2, {QRect(0, 0, 5, 5)}}, GalleryEntry{0, rects}}, mode, 0);
        else
            w.setSmartGalleryRects({}, mode, 0);
        QCOMPARE(w.cropList().size(), rects.isEmpty() ? 0 : 1);
        w.handleSmartGalleryImage();
        // Also catches a sink that was never called: out would be empty, and at() below would read
        // past its end.
        QCOMPARE(out.size(), 1920 * 1080 * 4);
        QCOMPARE(at(out, probe.x(), probe.y()), colour);
    }

    void galleryFeedStopEmptiesTheLists()
    {
        GLWidget w;
        // The right-hand head is given first on purpose, so that keeping the input order would
        // fail the check on x below.
        w.setSmartGalleryRects({GalleryEntry{1, {QRect(100, 100, 50, 60), QRect(10, 100, 50, 60)}}}, 1, 1);
        QCOMPARE(w.cropList().size(), 1);
        // Sorted by x: the crop of the left head first.
        QVERIFY(w.cropList().first().rects.at(0).x() < w.cropList().first().rects.at(1).x());
        QCOMPARE(w.tileList().first().rects.size(), 2);
        w.setSmartGalleryFeed(true);
        QVERIFY(w.isSmartGalleryFeedOn());
        w.setSmartGalleryFeed(false);
        QVERIFY(w.cropList().isEmpty());
        QVERIFY(w.tileList().isEmpty());
    }
};

ORBICON_TEST_MAIN_GUI(TestGLWidget)
#include "tst_glwidget.moc"
