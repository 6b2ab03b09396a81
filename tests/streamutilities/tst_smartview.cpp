// The smart view: the cut-out rules, the gallery's cells, and whole
// pictures through the converters with pixels probed.
#include "DrawImageOperation.h"
#include "GroupImageOperation.h"
#include "SwiftStreamConverter.h"
#include "SwiftStreamUtilities.h"
#include "TestMain.h"

#include <QtTest>

#include <cstring>

#include <cmath>

// Test columns pass through QVariant, which needs these types declared at global scope before
// addColumn or QFETCH names them.
Q_DECLARE_METATYPE(GRect)
Q_DECLARE_METATYPE(QVector<GPoint>)

namespace {

constexpr int FW = 1920, FH = 1080;

// An absolute margin is enough, as the values compared are pixel coordinates of at most a few
// thousand.
bool near(double a, double b) { return std::abs(a - b) < 1e-6; }

QString text(const GRect &r) { return QStringLiteral("(%1, %2, %3, %4)").arg(r.x).arg(r.y).arg(r.width).arg(r.height); }

// Rows are packed, four bytes per ARGB pixel, so a full HD row is 7680 bytes.
BufferInfo frameInfo(int w = FW, int h = FH)
{
    BufferInfo info;
    info.bytesPerRow = w * 4;
    info.fullSize = {double(w), double(h)};
    return info;
}

// Ten to a row, 150 apart, with the next row 300 lower: person 10 is at (100, 400). The 80 x 80
// regions neither overlap nor leave the frame for the counts used here.
QVector<GRect> persons(int n)
{
    QVector<GRect> p;
    for (int i = 0; i < n; ++i)
        p.append({100.0 + 150 * (i % 10), 100.0 + 300 * (i / 10), 80, 80});
    return p;
}

// A 1920 x 1080 ARGB frame: blue, with red squares at the given regions.
QByteArray blueFrameWithRed(const QVector<GRect> &squares)
{
    QByteArray f(FW * FH * 4, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(f.data());
    // Bytes are in the order A, R, G, B, and all four are written for every pixel, so the array
    // may start uninitialized.
    for (int i = 0; i < FW * FH; ++i) {
        p[i * 4] = 255;
        p[i * 4 + 1] = 0;
        p[i * 4 + 2] = 0;
        p[i * 4 + 3] = 255;
    }
    // There is no clipping, so each square has to lie inside the frame. Only red and blue change,
    // as green is already 0.
    for (const GRect &s : squares)
        for (int y = int(s.y); y < int(s.y + s.height); ++y)
            for (int x = int(s.x); x < int(s.x + s.width); ++x)
                p[(y * FW + x) * 4 + 1] = 255, p[(y * FW + x) * 4 + 3] = 0;
    return f;
}

// The colour at memory column x, row y of a gallery picture.
QString colourAt(const QByteArray &picture, int x, int y)
{
    const auto *p = reinterpret_cast<const uchar *>(picture.constData()) + (y * FW + x) * 4;
    // Alpha is looked at first, so a pixel that is not opaque is never reported as a colour,
    // however close its other bytes are.
    if (p[0] != 255)
        return QStringLiteral("alpha %1").arg(p[0]);
    // The bounds leave room for the small deviations that scaling causes. A blend at an edge fits
    // none of them and comes back as numbers, which matches no expected name and shows up in the
    // failure message.
    if (p[1] > 200 && p[2] > 200 && p[3] > 200)
        return "white";
    if (p[1] > 200 && p[2] < 50 && p[3] < 50)
        return "red";
    if (p[1] < 50 && p[2] < 50 && p[3] > 200)
        return "blue";
    if (p[1] < 20 && p[2] < 20 && p[3] < 20)
        return "black";
    return QStringLiteral("%1,%2,%3").arg(p[1]).arg(p[2]).arg(p[3]);
}

struct Probe
{
    int x, y;
    const char *colour;
};

// The completion writes to locals of this function through references, so it has to run before
// handleSampleBufferWithMode returns. The counter belongs to the caller, which can then tell no
// call from one that delivered an empty picture.
QByteArray runUtilities(int mode, const QByteArray &frame, const QVector<GRect> &points, int *calls)
{
    QByteArray result;
    SwiftStreamUtilities::shared()->handleSampleBufferWithMode(mode, frame, points, [&](const QByteArray &bytes) {
        result = bytes;
        ++*calls;
    });
    return result;
}

} // namespace

Q_DECLARE_METATYPE(QVector<Probe>)
Q_DECLARE_METATYPE(GSize)

class TestSmartView : public QObject
{
    Q_OBJECT

private slots:
    void cutOuts_data()
    {
        QTest::addColumn<bool>("head");
        QTest::addColumn<GRect>("person");
        QTest::addColumn<GSize>("frame");
        QTest::addColumn<GRect>("cut");
        const GSize hd {1920, 1080};
        // The height is 1.5 * 100 = 150 and the width 150 * 16 / 9 = 266.7, with the head's left
        // edge a third of the way in.
        QTest::newRow("head 100x100") << true << GRect {500, 300, 100, 100} << hd << GRect {500 - 800.0 / 9, 275, 800.0 / 3, 150};
        QTest::newRow("head 400x100: width-driven") << true << GRect {500, 300, 400, 100} << hd << GRect {300, 275, 600, 337.5};
        QTest::newRow("head too tall: whole frame") << true << GRect {500, 300, 50, 900} << hd << GRect {0, 0, 1920, 1080};
        // A body cut-out is 1.1 times the person's height, 440, and 0.8 of that wide, 352. It is
        // centred on a width of 1.1 * 200: 800 + 110 - 176 = 734. The top stays at the person's
        // top.
        QTest::newRow("body 200x400") << false << GRect {800, 300, 200, 400} << hd << GRect {734, 300, 352, 440};
        // The cut-out has to be at least 1.1 * 300 = 330 wide. The height grows from 220 in tens
        // until 0.8 of it is enough: 410 gives 328, 420 gives 336. Half of the 200 added goes
        // above the person, so y is 200.
        QTest::newRow("body 300x200: grows to 420") << false << GRect {800, 300, 300, 200} << hd << GRect {797, 200, 336, 420};
        // 400 x 200 frame: H grows from 44 only while H + 10 fits, to 194,
        // then the cut-out is pushed up inside the frame.
        QTest::newRow("body near the bottom edge") << false << GRect {100, 150, 200, 40} << GSize {400, 200}
                                                   << GRect {132.4, 6, 155.2, 194};
        // Centring would give x = 165 - 168 = -3, and the growth y = -100. Both are raised to 0
        // and the size is kept.
        QTest::newRow("body at the left edge") << false << GRect {0, 0, 300, 200} << hd << GRect {0, 0, 336, 420};
    }
    void cutOuts()
    {
        QFETCH(bool, head);
        QFETCH(GRect, person);
        QFETCH(GSize, frame);
        QFETCH(GRect, cut);
        const GRect r = head ? DrawImageOperation::headRect(person, frame) : DrawImageOperation::bodyRect(person, frame);
        QVERIFY2(near(r.x, cut.x) && near(r.y, cut.y) && near(r.width, cut.width) && near(r.height, cut.height),
                 qPrintable(text(r)));
    }

    // Crops that finish in any order give the cut-outs in person order;
    // two of one index keep the order they came in.
    void cutOutsInIndexOrder()
    {
        QVector<ImageStore> stores;
        // Index 2 comes twice, which makes the order among equals visible and not only the
        // sorting.
        for (int index : {3, 0, 2, 1, 2}) {
            // The red byte records the arrival number, so each one-pixel image can be recognised
            // after sorting.
            const uchar px[4] = {255, uchar(stores.size()), 0, 0};
            stores.append({GraphicsImage::fromArgb(px, 1, 1, 4), index});
        }
        QString order;
        for (const GraphicsImage &img : DrawImageOperation::imagesInIndexOrder(stores))
            order += QString::number(img.constScanLine(0)[1]);
        // Index 0 arrived as number 1, index 1 as 3, index 2 as 2 and then 4, and index 3 as 0.
        QCOMPARE(order, QString("13240"));
    }

    void headCells_data()
    {
        QTest::addColumn<int>("heads");
        QTest::addColumn<GSize>("cell");
        QTest::addColumn<QVector<GPoint>>("positions"); // the first ones to check
        // Four cells and three gaps of 3 pixels fill each direction: (1920 - 9) / 4 = 477.75 and
        // (1080 - 9) / 4 = 267.75.
        const double cw = 477.75, ch = 267.75;
        // y counts up from the bottom here, so the top row is at 1080 - 267.75 = 812.25. The first
        // four heads fill it, and the fifth starts the column at the right, which leaves the lower
        // left to the full picture.
        QTest::newRow("five") << 5 << GSize {cw, ch}
            << QVector<GPoint> {{0, 812.25}, {480.75, 812.25}, {961.5, 812.25}, {1442.25, 812.25}, {1442.25, 541.5}};
        QTest::newRow("seven: right-hand column") << 7 << GSize {cw, ch}
            << QVector<GPoint> {{0, 812.25}, {480.75, 812.25}, {961.5, 812.25}, {1442.25, 812.25}, {1442.25, 541.5}, {1442.25, 270.75}, {1442.25, 0}};
        // One head more than the right-hand column can take changes the arrangement: the second
        // row now starts at the left.
        QTest::newRow("eight: rows of four") << 8 << GSize {cw, ch}
            << QVector<GPoint> {{0, 812.25}, {480.75, 812.25}, {961.5, 812.25}, {1442.25, 812.25}, {0, 541.5}, {480.75, 541.5}, {961.5, 541.5}, {1442.25, 541.5}};
        // Seventeen heads need a fifth row, so only the cell height shrinks, to (1080 - 4 * 3) / 5
        // = 213.6.
        QTest::newRow("seventeen: five rows") << 17 << GSize {cw, 213.6}
            << QVector<GPoint> {{0, 866.4}, {0, 649.8}, {0, 433.2}, {0, 216.6}, {0, 0}};
    }
    void headCells()
    {
        QFETCH(int, heads);
        QFETCH(GSize, cell);
        QFETCH(QVector<GPoint>, positions);
        GroupImageOperation op(OperationGroupMode::head(frameInfo(), persons(heads), {}));
        const GroupImageOperation::Cells cells = op.headCells(heads);
        QVERIFY(near(cells.cellSize.width, cell.width) && near(cells.cellSize.height, cell.height));
        QCOMPARE(cells.positions.size(), heads);
        const int stride = heads == 17 ? 4 : 1; // seventeen: the first of each row
        for (int i = 0; i < positions.size(); ++i) {
            const GPoint p = cells.positions.at(i * stride);
            QVERIFY2(near(p.x, positions.at(i).x) && near(p.y, positions.at(i).y),
                     qPrintable(QStringLiteral("%1: %2, %3").arg(i).arg(p.x).arg(p.y)));
        }
        if (heads == 5) {
            // The full picture gets what the top row and the right-hand column leave, less one gap
            // each: 1920 - 477.75 - 3 = 1439.25 and 1080 - 267.75 - 3 = 809.25.
            const GRect full = op.headFullRect(cells.cellSize);
            QVERIFY2(near(full.width, 1439.25) && near(full.height, 809.25) && full.x == 0 && full.y == 0, qPrintable(text(full)));
        }
    }

    // Twenty heads fill five rows; the 21st falls below the canvas.
    void headCellsBeyondTwenty()
    {
        GroupImageOperation op(OperationGroupMode::head(frameInfo(), persons(21), {}));
        const GroupImageOperation::Cells cells = op.headCells(21);
        QVERIFY(near(cells.positions.at(19).y, 0));
        // The 21st cell is at y = -216.6 and its upper edge at -3, so nothing of it can be seen. A
        // position is still returned for it, and the row count stays at five.
        QVERIFY(cells.positions.at(20).y + cells.cellSize.height <= 0);
        QCOMPARE(op.headModeYCount, 5.0);
    }

    void bodyCells_data()
    {
        QTest::addColumn<int>("bodies");
        QTest::addColumn<GSize>("cell");
        QTest::addColumn<QVector<GPoint>>("positions");
        // A body cell is 0.8 times as wide as it is high. A single one takes the full height and
        // is centred: (1920 - 864) / 2 = 528.
        QTest::newRow("one") << 1 << GSize {864, 1080} << QVector<GPoint> {{528, 0}};
        // Three cells at full height would be 2592 wide, so they are shrunk to 588 x 735. With
        // gaps of 3 the row is 1770 wide, which leaves 75 at each side.
        QTest::newRow("three: shrunk, middle row") << 3 << GSize {588, 735}
                                                   << QVector<GPoint> {{75, 173}, {666, 173}, {1257, 173}};
        // Two rows of up to three. The rows are 538 high with a gap of 3, so y is 1 and 542; the
        // last row is filled from the left and not centred.
        QTest::newRow("five") << 5 << GSize {430, 538}
            << QVector<GPoint> {{312, 542}, {745, 542}, {1178, 542}, {312, 1}, {745, 1}};
        QTest::newRow("none") << 0 << GSize {} << QVector<GPoint> {};
    }
    void bodyCells()
    {
        QFETCH(int, bodies);
        QFETCH(GSize, cell);
        QFETCH(QVector<GPoint>, positions);
        GroupImageOperation op(OperationGroupMode::body(frameInfo(), persons(bodies)));
        const GroupImageOperation::Cells cells = op.handleBodyRect(bodies, {1920, 1080});
        // Sizes and positions are whole numbers here, unlike those of the head cells, so they can
        // be compared exactly.
        QCOMPARE(cells.cellSize, cell);
        QCOMPARE(cells.positions.size(), positions.size());
        for (int i = 0; i < positions.size(); ++i)
            QCOMPARE(cells.positions.at(i), positions.at(i));
    }

    void galleries_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVector<GRect>>("points");
        QTest::addColumn<QVector<Probe>>("probes");
        // Five heads; the first one red inside its cut-out. Memory rows run
        // down from the top; cells are 478 x 268 from the top-left.
        QVector<GRect> heads {{500, 300, 100, 100}, {900, 300, 100, 100}, {1200, 300, 100, 100}, {1500, 300, 100, 100}, {300, 700, 100, 100}};
        // Head 0 starts 88.9 columns and 25 rows into its cut-out. Scaled by 477.75 / 266.7 = 1.79
        // it covers about columns 159 to 338 and rows 45 to 223, which holds the first probe and
        // leaves the second outside.
        QTest::newRow("five heads") << 0 << heads
            << QVector<Probe> {
                   {250, 130, "red"},    // head 0 in cell 0, scaled 1.79 times
                   {40, 20, "blue"},     // around it
                   {479, 100, "white"},  // the gap between cells 0 and 1
                   {100, 269, "white"},  // the gap below the top row
                   {1440, 400, "white"}, // the gap left of the right-hand column
                   {1700, 400, "red"},   // head 4 in the right-hand column
                   {412, 533, "red"},    // head 0 inside the full picture, three quarters size
                   {100, 1000, "blue"},  // the full picture's lower-left
                   {1700, 1000, "black"} // below the right-hand column
               };
        // Five bodies: cells 430 x 538, the sixth cell black.
        QVector<GRect> bodies;
        for (int i = 0; i < 5; ++i)
            bodies.append({100.0 + 350 * i, 200, 200, 400});
        QTest::newRow("five bodies") << 1 << bodies
            << QVector<Probe> {
                   {527, 300, "blue"},   // a body cell, no red in it
                   {743, 300, "white"},  // between cells 0 and 1
                   {500, 539, "white"},  // between the rows
                   {1393, 810, "black"}, // the empty sixth cell
                   {200, 300, "black"},  // left of the grid
               };
        // A gallery without persons still delivers a picture, fully black, not an empty array.
        QTest::newRow("no bodies: black") << 1 << QVector<GRect> {}
                                          << QVector<Probe> {{0, 0, "black"}, {960, 540, "black"}, {1919, 1079, "black"}};
        // Without heads there are no cells, but the full picture keeps its three-quarter size in
        // the lower left, so the upper right is black.
        QTest::newRow("no heads: the full picture") << 0 << QVector<GRect> {}
                                                    << QVector<Probe> {{100, 1000, "blue"}, {1700, 100, "black"}};
    }
    void galleries()
    {
        QFETCH(int, mode);
        QFETCH(QVector<GRect>, points);
        QFETCH(QVector<Probe>, probes);
        // Only heads 0 and 4 are painted, the two that are probed. The test for an empty list
        // comes first because at(0) and at(4) need a head gallery of five.
        const QByteArray frame = blueFrameWithRed(mode == 0 && !points.isEmpty() ? QVector<GRect> {points.at(0), points.at(4)} : QVector<GRect> {});
        int calls = 0;
        const QByteArray picture = runUtilities(mode, frame, points, &calls);
        QCOMPARE(calls, 1);
        QCOMPARE(picture.size(), FW * FH * 4);
        for (const Probe &p : probes)
            QVERIFY2(colourAt(picture, p.x, p.y) == QLatin1String(p.colour),
                     qPrintable(QStringLiteral("(%1, %2): %3, not %4").arg(p.x).arg(p.y).arg(colourAt(picture, p.x, p.y)).arg(p.colour)));
    }

    // A gallery picture that its receiver keeps stays as it was handed over
    // while later frames are drawn; one it let go is drawn into again.
    void keptGalleriesStayAsTheyWere()
    {
        const QVector<GRect> heads = persons(5);
        // Holding on to the byte array keeps a reference to the buffer that was handed over, which
        // is the situation under test.
        QByteArray kept;
        SwiftStreamUtilities::shared()->handleSampleBufferWithMode(0, blueFrameWithRed(heads), heads,
                                                                   [&](const QByteArray &b) { kept = b; });
        QCOMPARE(kept.size(), FW * FH * 4);
        // Built from pointer and length to force a deep copy. A plain assignment would share the
        // buffer with kept, and the comparison below would compare it with itself.
        const QByteArray copy(kept.constData(), kept.size());
        QByteArray later;
        // Several rounds with another picture give a reused buffer the chance to come round again.
        // Each round lets go of the one before by assigning to later.
        for (int round = 0; round < 4; ++round)
            SwiftStreamUtilities::shared()->handleSampleBufferWithMode(0, blueFrameWithRed({}), persons(9),
                                                                       [&](const QByteArray &b) { later = b; });
        QVERIFY(kept == copy);
        // The later pictures have to differ from the first, or an overwritten buffer could not be
        // noticed.
        QVERIFY(later != copy);
        QVERIFY(later.constData() != kept.constData());
    }

    // Mode 2 and unknown modes produce nothing, the completion never runs.
    void noSmartViewNoCompletion_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<bool>("isCase");
        // Mode 2 is a valid mode without a picture, while 3 and -1 are no modes at all. The
        // difference is visible only in the return value of smartViewModeFromRaw.
        QTest::newRow("none") << 2 << true;
        QTest::newRow("3") << 3 << false;
        QTest::newRow("-1") << -1 << false;
    }
    void noSmartViewNoCompletion()
    {
        QFETCH(int, raw);
        QFETCH(bool, isCase);
        int calls = 0;
        runUtilities(raw, blueFrameWithRed({}), persons(3), &calls);
        QCOMPARE(calls, 0);
        SmartViewMode mode = SmartViewMode::head;
        QCOMPARE(smartViewModeFromRaw(raw, &mode), isCase);
        PixelBufferRef argb = PixelBuffer::create(FW, FH, Graphics::kPixelFormatARGB);
        // A raw value that is no mode is cast straight to the enum, so the converter itself has to
        // cope with a value outside the named ones.
        SwiftStreamConverter::shared()->handleSampleBufferWithMode(
            isCase ? mode : SmartViewMode(raw), SampleBuffer::create(argb, {}), persons(3), [&](const QByteArray &) { ++calls; });
        QCOMPARE(calls, 0);
        // Leaving early must not keep the image locked.
        QCOMPARE(argb->lockCount(), 0);
    }

    // The sample-buffer entry: heads from a sample buffer's ARGB image; a
    // sample without an image produces nothing.
    void sampleBufferEntry()
    {
        const QVector<GRect> heads {{500, 300, 100, 100}};
        const QByteArray frame = blueFrameWithRed(heads);
        PixelBufferRef argb = PixelBuffer::create(FW, FH, Graphics::kPixelFormatARGB);
        // Copied in one block, which relies on the rows of the buffer being 7680 bytes apart,
        // without padding.
        std::memcpy(argb->baseAddress(0), frame.constData(), size_t(frame.size()));
        QByteArray picture;
        int calls = 0;
        SwiftStreamConverter::shared()->handleSampleBufferWithMode(SmartViewMode::head, SampleBuffer::create(argb, {}), heads,
                                                                   [&](const QByteArray &b) { picture = b; ++calls; });
        QCOMPARE(calls, 1);
        // A single head still goes to the top-left cell at the same scale, so the probe from the
        // gallery of five applies here too.
        QCOMPARE(colourAt(picture, 250, 130), QString("red"));
        QCOMPARE(argb->lockCount(), 0);
        SwiftStreamConverter::shared()->handleSampleBufferWithMode(SmartViewMode::head,
                                                                   SampleBuffer::createWithoutImage({}), heads,
                                                                   [&](const QByteArray &) { ++calls; });
        // The count is still the 1 from the first sample, so the one without an image did not run
        // its completion.
        QCOMPARE(calls, 1);
    }

    void smartDirectorDrawing_data()
    {
        QTest::addColumn<int>("layout");
        // Both layouts are given no streams and have to deliver an opaque black picture, not
        // nothing.
        QTest::newRow("6, no streams") << 6;
        QTest::newRow("3") << 3;
    }
    void smartDirectorDrawing()
    {
        QFETCH(int, layout);
        QByteArray picture;
        SwiftStreamConverter::shared()->startSmartDirectorWithLayout(layout, [&](const QByteArray &b) { picture = b; });
        QCOMPARE(picture.size(), 8294400);
        QByteArray black;
        // The length is passed explicitly because the bytes after 0xFF are zeros, at which a plain
        // C string would end.
        for (int i = 0; i < FW * FH; ++i)
            black.append("\xFF\0\0\0", 4);
        QVERIFY(picture == black);
    }

    void measureSpeedRunsTheClosureOnce()
    {
        int runs = 0;
        const double ms = SwiftStreamConverter::shared()->measureSpeedFor("x", [&] { ++runs; });
        QCOMPARE(runs, 1);
        // Only the sign is checked, since the time taken depends on the machine.
        QVERIFY(ms >= 0);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// has no header of its own.
ORBICON_TEST_MAIN(TestSmartView)
#include "tst_smartview.moc"
