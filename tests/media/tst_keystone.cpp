/*
 * Tests the keystone correction from two sides: the pixel warp in MacOpenCVBridge, and
 * IfVZirProcess, which decides the vertices in use. The warp tests fill a frame whose bytes encode
 * row and column, let doCorrection change it in place and compare it with an untouched copy. The
 * corrector tests pass a quad and a mode to setVertices, then read back the current vertices and
 * the two stage lists.
 */
#include "TestMain.h"

#include "IfVZirProcess.h"
#include "MacOpenCVWrapper.h"

#include <QImage>

// The perspective warp on a real 1920x1080 frame and the keystone
// corrector's vertex rules.
namespace {

// A frame whose every row has its own grey level: rows can be followed
// through the warp. Pixel bytes: B, G, R, 0x80 (the warp keeps all four).
QByteArray rowFrame()
{
    // The row goes into byte 0 and the column into byte 1, scaled with integer division: row 390
    // gives 390 * 255 / 1079 = 92, column 660 gives 660 * 255 / 1919 = 87. About four neighbouring
    // rows share a value, so comparisons by value need a tolerance.
    QByteArray frame(1920 * 1080 * 4, '\0');
    uchar *d = reinterpret_cast<uchar *>(frame.data());
    for (int y = 0; y < 1080; ++y) {
        const uchar v = uchar(y * 255 / 1079);
        for (int x = 0; x < 1920; ++x) {
            uchar *p = d + (y * 1920 + x) * 4;
            p[0] = v;
            p[1] = uchar(x * 255 / 1919);
            p[2] = 40;
            p[3] = 0x80;
        }
    }
    return frame;
}

const uchar *pixel(const QByteArray &frame, int x, int y)
{
    return reinterpret_cast<const uchar *>(frame.constData()) + (y * 1920 + x) * 4;
}

// No pixel of rowFrame can pass for this black, since its bytes 2 and 3 hold 40 and 0x80. A match
// therefore means that the warp wrote the pixel.
bool opaqueBlack(const QByteArray &frame, int x, int y)
{
    const uchar *p = pixel(frame, x, y);
    // A,R,G,B bytes, as the cameras deliver them.
    return p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 0;
}

// Corners run clockwise from the top left; the warp test relies on index 0 being top left and
// index 2 bottom right.
QList<QPoint> quad(int x0, int y0, int x1, int y1)
{
    return {QPoint(x0, y0), QPoint(x1, y0), QPoint(x1, y1), QPoint(x0, y1)};
}

} // namespace

class TestKeystone : public QObject
{
    Q_OBJECT

private slots:
    void refusedVerticesLeaveTheFrame_data()
    {
        QTest::addColumn<QList<QPoint>>("vertices");
        // A box is refused when its width or height is 0 or negative, and when it exceeds the
        // frame, here by a single pixel: 1921 against 1920, 1081 against 1080.
        QTest::newRow("dx 0") << quad(100, 100, 100, 500);
        QTest::newRow("dy 0") << quad(100, 100, 500, 100);
        QTest::newRow("dx 1921") << QList<QPoint>{QPoint(0, 0), QPoint(1921, 0), QPoint(1921, 1000), QPoint(0, 1000)};
        QTest::newRow("dy 1081") << QList<QPoint>{QPoint(0, 0), QPoint(100, 0), QPoint(100, 1081), QPoint(0, 1081)};
        QTest::newRow("negative box") << quad(500, 500, 100, 100);
        QTest::newRow("three points") << QList<QPoint>{QPoint(0, 0), QPoint(10, 0), QPoint(10, 10)};
        // The brackets make the extra point a fifth element of the list; without them it would be
        // streamed into the row as a second column.
        QTest::newRow("five points") << (quad(10, 10, 500, 400) << QPoint(3, 3));
        QTest::newRow("none") << QList<QPoint>{};
    }

    void refusedVerticesLeaveTheFrame()
    {
        QFETCH(QList<QPoint>, vertices);
        const QByteArray before = rowFrame();
        QByteArray frame = before;
        uchar *out = MacOpenCVBridge().doCorrection(reinterpret_cast<uchar *>(frame.data()), 1920, 1080, vertices);
        QCOMPARE(out, reinterpret_cast<uchar *>(frame.data()));
        QVERIFY(frame == before);
    }

    void theFullFrameQuadChangesNothing()
    {
        const QByteArray before = rowFrame();
        QByteArray frame = before;
        MacOpenCVBridge().doCorrection(reinterpret_cast<uchar *>(frame.data()), 1920, 1080,
                                       IfVZirProcess::fullFrameQuad());
        // Every pixel of the warp is its source pixel; the alpha byte too.
        int differing = 0;
        // Counts bytes, not pixels, and allows a difference of 1 for rounding. The cast through
        // uchar matters where char is signed: a step from 127 to 128 would otherwise look like
        // 255.
        for (int i = 0; i < frame.size(); ++i)
            differing += qAbs(int(uchar(frame[i])) - int(uchar(before[i]))) > 1;
        QCOMPARE(differing, 0);
    }

    void warpsIntoTheCentredRectangle_data()
    {
        QTest::addColumn<QList<QPoint>>("vertices");
        QTest::addColumn<QRect>("picture");
        // One scale factor makes the quad fill the frame in one direction, then it is centred. 600
        // x 300 grows to 1920 x 960, leaving (1080 - 960) / 2 = 60 rows above; 300 x 1000 grows to
        // 324 x 1080, leaving (1920 - 324) / 2 = 798 columns at the left.
        QTest::newRow("default quad: wide") << quad(660, 390, 1260, 690) << QRect(0, 60, 1920, 960);
        QTest::newRow("tall quad") << quad(100, 0, 400, 1000) << QRect(798, 0, 324, 1080);
    }

    void warpsIntoTheCentredRectangle()
    {
        QFETCH(QList<QPoint>, vertices);
        QFETCH(QRect, picture);
        const QByteArray before = rowFrame();
        QByteArray frame = before;
        MacOpenCVBridge().doCorrection(reinterpret_cast<uchar *>(frame.data()), 1920, 1080, vertices);
        // Outside the picture: opaque black, whatever the frame held.
        for (int y = 0; y < 1080; y += 7) {
            for (int x = 0; x < 1920; x += 13) {
                if (!picture.contains(x, y))
                    QVERIFY2(opaqueBlack(frame, x, y), qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
        }
        QVERIFY(!opaqueBlack(frame, picture.left(), picture.top()));
        QVERIFY(!opaqueBlack(frame, picture.right(), picture.bottom()));
        // The picture's top row comes from the quad's top row, its bottom
        // row from the quad's bottom row.
        const int topGrey = pixel(before, 0, vertices.at(0).y())[0];
        // The lower vertex is an exclusive edge: for y = 690 the last source row is 689, with grey
        // 162. Column 0 will do, since the grey depends on the row alone.
        const int bottomGrey = pixel(before, 0, vertices.at(2).y() - 1)[0];
        QVERIFY(qAbs(pixel(frame, picture.center().x(), picture.top())[0] - topGrey) <= 2);
        QVERIFY(qAbs(pixel(frame, picture.center().x(), picture.bottom())[0] - bottomGrey) <= 2);
        // Its left column from the quad's left edge.
        const int leftX = pixel(before, vertices.at(0).x(), 0)[1];
        QVERIFY(qAbs(pixel(frame, picture.left(), picture.center().y())[1] - leftX) <= 2);
    }

    void setVerticesRules_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<QPoint>>("given");
        QTest::addColumn<QList<QPoint>>("current");
        QTest::addColumn<QList<QPoint>>("stages");
        const QList<QPoint> full = IfVZirProcess::fullFrameQuad();
        // Mode 1 ignores the given quad and puts the full frame into the vertices and both stage
        // lists. Mode 0 takes the list as it is, even an empty one, and fills no stage list.
        QTest::newRow("automatic") << 1 << quad(1, 2, 300, 400) << full << full;
        QTest::newRow("given") << 0 << quad(1, 2, 300, 400) << quad(1, 2, 300, 400) << QList<QPoint>{};
        QTest::newRow("empty turns correction off") << 0 << QList<QPoint>{} << QList<QPoint>{} << QList<QPoint>{};
    }

    void setVerticesRules()
    {
        QFETCH(int, mode);
        QFETCH(QList<QPoint>, given);
        QFETCH(QList<QPoint>, current);
        QFETCH(QList<QPoint>, stages);
        IfVZirProcess corrector;
        corrector.setVertices(given, mode);
        // The repeated call shows that the lists are replaced, not appended to.
        corrector.setVertices(given, mode);
        QCOMPARE(corrector.vertices(), current);
        QCOMPARE(corrector.stage1(), stages);
        QCOMPARE(corrector.stage2(), stages);
        // Correction off: frames pass untouched.
        if (current.isEmpty()) {
            const QByteArray before = rowFrame();
            QByteArray frame = before;
            corrector.doCorrection(reinterpret_cast<uchar *>(frame.data()), 1920, 1080);
            QVERIFY(frame == before);
        }
    }

    void autoscanStatus_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("taken"); // "given", "full frame" or "none"
        // The automatic mode left its full-frame stage lists; the hand-set
        // quad in use is then replaced by the stage's list.
        QTest::newRow("Stage1 after automatic mode") << 1 << "Stage1" << false << "full frame";
        QTest::newRow("Stage2 after automatic mode") << 1 << "Stage2" << false << "full frame";
        QTest::newRow("lower-case stage1") << 0 << "stage1" << false << "given";
        // Mode 0 left the Stage2 list empty, and that empty list is taken over too, so the quad is
        // lost.
        QTest::newRow("Stage2 while empty") << 0 << "Stage2" << false << "none";
        QTest::newRow("other text") << 0 << "Stage3" << false << "given";
    }

    void autoscanStatus()
    {
        QFETCH(int, mode);
        QFETCH(QString, stage);
        QFETCH(bool, result);
        QFETCH(QString, taken);
        IfVZirProcess fullFrame;
        fullFrame.setVertices({}, 1);
        IfVZirProcess corrector;
        const QList<QPoint> given = quad(5, 6, 700, 500);
        corrector.setVertices(given, mode);
        // The first call filled the stage lists; this one brings the hand-set quad back into use
        // and leaves those lists alone, which the full-frame rows depend on.
        if (mode != 0)
            corrector.setVertices(given, 0);
        QCOMPARE(corrector.vertices(), given);
        QCOMPARE(corrector.checkAutoscanVertices(stage), result);
        const QList<QPoint> expected =
            taken == QLatin1String("given") ? given : taken == QLatin1String("full frame") ? fullFrame.vertices()
                                                                                           : QList<QPoint>();
        // Guards the table: if the expected list equalled the given quad, a row that expects a
        // replacement would pass without one.
        QVERIFY(expected != given || taken == QLatin1String("given"));
        QCOMPARE(corrector.vertices(), expected);
        // The scan never runs here: a start always reports the shortfall.
        QCOMPARE(corrector.startDetector(), 3072);
        QCOMPARE(corrector.startDetector(), 3072);
    }
};

ORBICON_TEST_MAIN_GUI(TestKeystone)
#include "tst_keystone.moc"
