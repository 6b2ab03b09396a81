// The multi-source compositor: layouts probed pixel by pixel on sources of
// distinct Y, U and V, the plane operations byte by byte on small frames.
#include "MultiStreamLayout.h"
#include "StreamUtilities.h"
#include "TestMain.h"
#include "graphics/ImageConversion.h"
#include "graphics/RowBands.h"

#include <QtTest>

#include <cstring>

namespace {

// Both sides divide by four, so a quarter tile is 960 x 540 with 480 x 270 chroma and no layout
// has to round. One I420 frame takes 1920 * 1080 * 3 / 2 = 3110400 bytes, the U plane starting at
// 2073600 and the V plane at 2592000.
constexpr int W = 1920, H = 1080;

// Each component ends up as one byte through memset, so values have to stay within 0 to 255.
struct Colour
{
    int y, u, v;
};

// Source i is a solid frame whose Y, U and V all differ from every other's.
Colour sourceColour(int i) { return {40 + 30 * i, 50 + 30 * i, 60 + 30 * i}; }

// The three fills cover w * h, w * h / 4 and w * h / 4 bytes, which is the whole array, so leaving
// it uninitialized exposes nothing. A 4 x 4 frame has Y at 0 to 15, U at 16 to 19 and V at 20 to
// 23. Callers need even sides for this split to hold.
QByteArray solidI420(const Colour &c, int w = W, int h = H)
{
    QByteArray f(w * h * 3 / 2, Qt::Uninitialized);
    std::memset(f.data(), c.y, size_t(w * h));
    std::memset(f.data() + w * h, c.u, size_t(w * h / 4));
    std::memset(f.data() + w * h * 5 / 4, c.v, size_t(w * h / 4));
    return f;
}

// Strides are set to the bare width, without padding. The width and height are taken on trust
// while the buffer size comes from the real data, which lets unusableSourcesAreSkipped build a
// store that claims more than it holds.
RtspBufferStore store(const QByteArray &frame, int w = W, int h = H)
{
    RtspBufferStore s;
    s.setBufferData(frame);
    s.setWidth(w);
    s.setHeight(h);
    s.setLinesizeY(w);
    s.setLinesizeUV(w / 2);
    s.setBufferSize(frame.size());
    return s;
}

// Sources "A", "B", ... of the solid colours 0, 1, ...
StreamUtilities::Sources solidSources(int count)
{
    // Up to seven sources keep every component within a byte: source 6 is 220, 230, 240. Keys run
    // on from "A", so the index shownAt returns is also the letter's place in the alphabet.
    StreamUtilities::Sources s;
    for (int i = 0; i < count; ++i)
        s.insert(QString(QChar('A' + i)), store(solidI420(sourceColour(i))));
    return s;
}

// What the pixel at (x, y) shows: the index of the source, -1 for black
// (Y 0, U and V 128), -2 for anything else.
int shownAt(const QByteArray &out, int x, int y, int w = W, int h = H)
{
    // Read as unsigned, since a plain char may be signed and the chroma value 128 would then come
    // out negative and never match.
    const auto *p = reinterpret_cast<const uchar *>(out.constData());
    const int Y = p[y * w + x];
    // One chroma byte serves a 2 x 2 block of luma, hence the halved coordinates and stride. For
    // (1440, 270) luma is at 270 * 1920 + 1440 = 519840, and chroma at 135 * 960 + 720 = 130320
    // within each plane.
    const int U = p[w * h + (y / 2) * (w / 2) + x / 2];
    const int V = p[w * h * 5 / 4 + (y / 2) * (w / 2) + x / 2];
    // Black cannot be mistaken for a source, because the lowest source luma is 40.
    if (Y == 0 && U == 128 && V == 128)
        return -1;
    // All three planes have to agree on one index. A tile whose luma comes from one source and
    // chroma from another gives -2 instead of passing as either.
    for (int i = 0; i < 8; ++i) {
        const Colour c = sourceColour(i);
        if (Y == c.y && U == c.u && V == c.v)
            return i;
    }
    return -2;
}

// The expected value uses the result codes of shownAt: a source index, or -1 for black.
struct Probe
{
    int x, y, shown;
};

} // namespace

// QTest columns hold their values in QVariant, so these types have to be known to the meta-type
// system before addColumn and QFETCH can use them. The macro needs the complete type and has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<Probe>)
Q_DECLARE_METATYPE(GRect)

class TestCompositor : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QStringList>("sequence");
        // Besides quarter centres, many rows probe the two pixels on either side of a tile's edge,
        // so a tile that is one pixel off is caught as well as one in the wrong quarter.
        QTest::addColumn<QVector<Probe>>("probes");
        // Quarter centres: TL (480, 270), TR (1440, 270), BL (480, 810), BR (1440, 810).
        QTest::newRow("default, one source fills") << 0 << QStringList {"B"}
                                                   << QVector<Probe> {{0, 0, 1}, {1919, 1079, 1}};
        // (959, 539) is the last pixel of the top-left tile and (960, 540) the first of the
        // bottom-right one, so the pair pins the corner where the four tiles meet.
        QTest::newRow("default, three: BR black") << 0 << QStringList {"A", "B", "C"}
            << QVector<Probe> {{480, 270, 0}, {1440, 270, 1}, {480, 810, 2}, {1440, 810, -1}, {959, 539, 0}, {960, 540, -1}};
        // The fourth and fifth entries share the bottom-right quarter. E is seen there and D is
        // not, so drawing has to follow the sequence order.
        QTest::newRow("default, five: fifth on top BR") << 0 << QStringList {"A", "B", "C", "D", "E"}
            << QVector<Probe> {{480, 270, 0}, {1440, 270, 1}, {480, 810, 2}, {1440, 810, 4}};
        // An unknown key uses up its place: C stays third, at the bottom left, and does not move
        // up into the gap.
        QTest::newRow("default, missing key black") << 0 << QStringList {"A", "X", "C"}
            << QVector<Probe> {{480, 270, 0}, {1440, 270, -1}, {480, 810, 2}};
        // The probe is the first pixel of the bottom-right quarter. It would show A if a lone
        // source filled the frame as it does for layout 0, so black here tells the two layouts
        // apart.
        QTest::newRow("layout 10, one source: black") << 10 << QStringList {"A"} << QVector<Probe> {{960, 540, -1}};
        QTest::newRow("layout 10, grid") << 10 << QStringList {"A", "B", "C", "D"}
            << QVector<Probe> {{480, 270, 0}, {1440, 270, 1}, {480, 810, 2}, {1440, 810, 3}};
        // The tiles are 960 x 540 and centred vertically, starting at row 1080 / 4 = 270 and
        // ending at row 809. Rows 269 and 810 are therefore the nearest black ones.
        QTest::newRow("0 with two: dual side by side") << 0 << QStringList {"A", "B"}
            << QVector<Probe> {{480, 540, 0}, {1440, 540, 1}, {480, 100, -1}, {480, 1000, -1}, {0, 270, 0}, {0, 269, -1}, {1919, 809, 1}, {1919, 810, -1}};
        // The same tile size is centred horizontally here, on columns 480 to 1439, with A on rows
        // 0 to 539 and B on rows 540 to 1079.
        QTest::newRow("dual 1: one above the other") << 1 << QStringList {"A", "B"}
            << QVector<Probe> {{960, 270, 0}, {960, 810, 1}, {479, 270, -1}, {1440, 270, -1}, {480, 0, 0}, {1439, 1079, 1}};
        // C is available, yet the lower place stays black: the dual layout looks at the first two
        // entries and does not go on to the next one when the second is missing.
        QTest::newRow("dual 1: third not drawn") << 1 << QStringList {"A", "X", "C"}
            << QVector<Probe> {{960, 270, 0}, {960, 810, -1}};
        // The first entry fills the whole frame and the inset is drawn over one quarter of it, so
        // the three other quarters still show A.
        QTest::newRow("pipe 2: top-left") << 2 << QStringList {"A", "B"}
            << QVector<Probe> {{480, 270, 1}, {1440, 270, 0}, {480, 810, 0}, {1440, 810, 0}};
        QTest::newRow("pipe 3: top-right") << 3 << QStringList {"A", "B"}
            << QVector<Probe> {{480, 270, 0}, {1440, 270, 1}, {480, 810, 0}};
        QTest::newRow("pipe 4: bottom-left") << 4 << QStringList {"A", "B"}
            << QVector<Probe> {{480, 270, 0}, {1440, 270, 0}, {480, 810, 1}, {1440, 810, 0}};
        // B and C both go to the bottom-right inset, and the later one hides the earlier.
        QTest::newRow("pipe 5: last drawn on top") << 5 << QStringList {"A", "B", "C"}
            << QVector<Probe> {{480, 270, 0}, {1440, 810, 2}};
        // A missing background does not stop the inset; the area around it has to be black, not
        // what the buffer held before.
        QTest::newRow("pipe: first missing, inset on black") << 5 << QStringList {"X", "B"}
            << QVector<Probe> {{480, 270, -1}, {1440, 810, 1}};
        // Index 0 is the tile alone on its side, here centred at the top on columns 480 to 1439,
        // so column 479 is black. Indexes 1 and 2 take the two quarters below.
        QTest::newRow("stack 6") << 6 << QStringList {"A", "B", "C"}
            << QVector<Probe> {{960, 270, 0}, {479, 270, -1}, {480, 810, 1}, {1440, 810, 2}};
        // The probes are for the reordered sequence C, A, B: C is the lone tile at the bottom, A
        // and B take the upper quarters.
        QTest::newRow("stack 7 (last moved to front)") << 7 << QStringList {"A", "B", "C"}
            << QVector<Probe> {{960, 810, 2}, {480, 270, 0}, {1440, 270, 1}, {100, 810, -1}};
        QTest::newRow("stack 8") << 8 << QStringList {"A", "B", "C"}
            << QVector<Probe> {{480, 540, 0}, {480, 100, -1}, {1440, 270, 1}, {1440, 810, 2}};
        QTest::newRow("stack 9 (last moved to front)") << 9 << QStringList {"A", "B", "C"}
            << QVector<Probe> {{1440, 540, 2}, {1440, 100, -1}, {480, 270, 0}, {480, 810, 1}};
        // The gap keeps index 0, so B and C still go by indexes 1 and 2. D, at index 3, is seen at
        // none of the three places.
        QTest::newRow("stack 8: position by index after a gap") << 8 << QStringList {"X", "B", "C", "D"}
            << QVector<Probe> {{480, 540, -1}, {1440, 270, 1}, {1440, 810, 2}};
    }
    void layouts()
    {
        QFETCH(int, layout);
        QFETCH(QStringList, sequence);
        QFETCH(QVector<Probe>, probes);
        // All five sources are supplied to every row, and the sequence alone decides which are
        // drawn. "X" is in no set, so it stands for a missing source.
        const StreamUtilities::Sources sources = solidSources(5);
        // 0x5A is 90 in all three planes, which is neither black nor a source colour. A pixel that
        // compose leaves untouched reads as -2, so an expected black has to be really written.
        QByteArray out(W * H * 3 / 2, char(0x5A));
        // The sequence is put into layout order before composing, because compose places by index.
        // For layout 7, {A, B, C} goes in as {C, A, B}.
        QVERIFY(MultiStreamLayout::compose(sources, reinterpret_cast<uchar *>(out.data()), W, H, layout,
                                           StreamUtilities::sequenceForLayout(sequence, layout)));
        for (const Probe &p : probes)
            QVERIFY2(shownAt(out, p.x, p.y) == p.shown,
                     qPrintable(QStringLiteral("(%1, %2) shows %3, not %4").arg(p.x).arg(p.y).arg(shownAt(out, p.x, p.y)).arg(p.shown)));
    }

    void dispatch_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("argument");
        using Op = MultiStreamLayout::Operation;
        // With setting 0 the number of entries decides: two give the side-by-side dual, while
        // three stay with the default grid.
        QTest::newRow("0, two entries: dual 0") << 0 << 2 << int(Op::Dual) << 0;
        QTest::newRow("0, three: default") << 0 << 3 << int(Op::Default) << 0;
        QTest::newRow("1: dual 1") << 1 << 2 << int(Op::Dual) << 1;
        // Setting 10 keeps the grid even for two entries, which is how it differs from 0.
        QTest::newRow("10, two: default 10") << 10 << 2 << int(Op::Default) << 10;
        QTest::newRow("4: pipe") << 4 << 2 << int(Op::Pipe) << 4;
        QTest::newRow("9: stack") << 9 << 3 << int(Op::Stack) << 9;
        // -1 and 11 lie just outside the accepted settings 0 to 10. The value is handed back
        // unchanged, and the warning in unspecifiedLayoutLeavesOutput names it.
        QTest::newRow("-1: unspecified") << -1 << 2 << int(Op::Unspecified) << -1;
        QTest::newRow("11: unspecified") << 11 << 1 << int(Op::Unspecified) << 11;
    }
    void dispatch()
    {
        QFETCH(int, setting);
        QFETCH(int, count);
        QFETCH(int, operation);
        QFETCH(int, argument);
        const MultiStreamLayout::Choice c = MultiStreamLayout::choose(setting, count);
        // Compared as int so that a failure prints numbers and the columns need no enum meta-type.
        QCOMPARE(int(c.operation), operation);
        QCOMPARE(int(c.layout), argument);
    }

    void unspecifiedLayoutLeavesOutput()
    {
        QByteArray out(W * H * 3 / 2, char(0x5A));
        // The copy shares its bytes with out only until the non-const out.data() below detaches
        // it, so it keeps the original content whatever compose writes.
        const QByteArray before = out;
        // The expectation has to be registered before the call. QTest also fails the test if the
        // message never comes, so this checks the warning as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, "Get unspecified layout mode: 11");
        QVERIFY(!MultiStreamLayout::compose(solidSources(2), reinterpret_cast<uchar *>(out.data()), W, H, 11, {"A"}));
        QCOMPARE(out, before);
    }

    // The decision on sizes: a source of another size, or with short data,
    // is skipped like a missing one; an empty dictionary gives black.
    void unusableSourcesAreSkipped_data()
    {
        QTest::addColumn<int>("sourceWidth");
        QTest::addColumn<int>("sourceHeight");
        QTest::addColumn<int>("bytes");
        // This source is complete for its own size, 1382400 bytes, and is refused only because its
        // size is not that of the output.
        QTest::newRow("1280x720") << 1280 << 720 << 1280 * 720 * 3 / 2;
        QTest::newRow("claims 1080p, holds 720p") << W << H << 1280 * 720 * 3 / 2;
        // 3110399 bytes: the closest miss, which fails only if the length is checked against the
        // full frame and not against the luma plane alone.
        QTest::newRow("one byte short") << W << H << W * H * 3 / 2 - 1;
        QTest::newRow("no data") << W << H << 0;
    }
    void unusableSourcesAreSkipped()
    {
        QFETCH(int, sourceWidth);
        QFETCH(int, sourceHeight);
        QFETCH(int, bytes);
        StreamUtilities::Sources sources = solidSources(1);
        // A full 1080p frame of colour 3 is cut to the wanted length, so whatever part of Z were
        // drawn would show as 3 in a probe.
        sources.insert("Z", store(solidI420(sourceColour(3)).left(bytes), sourceWidth, sourceHeight));
        // Z stands alone, last and first, and the four layouts lead to the default, dual, pipe and
        // stack operations. With layout 0 the sequence length also switches between default and
        // dual.
        for (const QStringList &seq : {QStringList {"Z"}, QStringList {"A", "Z"}, QStringList {"Z", "A", "A"}}) {
            for (int layout : {0, 1, 3, 6}) {
                QByteArray out(W * H * 3 / 2, char(0x5A));
                MultiStreamLayout::compose(sources, reinterpret_cast<uchar *>(out.data()), W, H, layout, seq);
                // Only the coordinates of these probes count. The check is that Z is nowhere seen,
                // whether black or A is shown in its place.
                for (const Probe &p : {Probe {480, 270, 0}, Probe {1440, 270, 0}, Probe {480, 810, 0}, Probe {1440, 810, 0}, Probe {960, 540, 0}})
                    QVERIFY(shownAt(out, p.x, p.y) != 3);
            }
        }
        QByteArray out(W * H * 3 / 2, char(0x5A));
        StreamUtilities::HandleDefaultStreams({}, reinterpret_cast<uchar *>(out.data()), 0, {"A"});
        // Compared over the full frame, so each of the 0x5A bytes has to be replaced: luma by 0,
        // chroma by 128.
        QCOMPARE(out, solidI420({0, 128, 128}));
    }

    // One source, layout 0: the output is the source byte for byte.
    void defaultSingleSourceIsTheSource()
    {
        QByteArray frame(W * H * 3 / 2, Qt::Uninitialized);
        // The i / 1920 term keeps neighbouring rows apart. Without it a row would start 1920 * 7 =
        // 128 (mod 256) after the last and every second row would be equal; with it the step is
        // 129, which repeats only after 256 rows, so a shifted row shows.
        for (int i = 0; i < frame.size(); ++i)
            frame[i] = char((i * 7 + i / 1920) & 0xFF);
        StreamUtilities::Sources s;
        s.insert("rtsp://cam", store(frame));
        QByteArray out(frame.size(), '\0');
        StreamUtilities::HandleDefaultStreams(s, reinterpret_cast<uchar *>(out.data()), 0, {"rtsp://cam"});
        QCOMPARE(out, frame);
    }

    // A tile is the source decimated: tile pixel (r, c) is source (2r, 2c).
    void tilesAreDecimated()
    {
        // The frame has 192 bytes, so the values 1 to 192 are all different and none is 0. Each
        // byte in the output tells where it came from, and 0 can only mean that no source was
        // drawn there.
        const int w = 16, h = 8;
        QByteArray frame(w * h * 3 / 2, '\0');
        for (int i = 0; i < frame.size(); ++i)
            frame[i] = char(i + 1);
        StreamUtilities::Sources s;
        s.insert("A", store(frame, w, h));
        QByteArray out(frame.size(), '\0');
        StreamUtilities::HandleDualStreams(s, reinterpret_cast<uchar *>(out.data()), 0, {"A"}, w, h);
        // Index 0 of the side-by-side Dual is at (0, h/4).
        const auto *o = reinterpret_cast<const uchar *>(out.constData());
        const auto *f = reinterpret_cast<const uchar *>(frame.constData());
        // The tile is 8 x 4 and starts at row 2. For r = 1, c = 3 the output byte 3 * 16 + 3 = 51
        // has to equal source byte 2 * 16 + 6 = 38, which holds 39.
        for (int r = 0; r < h / 2; ++r)
            for (int c = 0; c < w / 2; ++c)
                QCOMPARE(int(o[(h / 4 + r) * w + c]), int(f[2 * r * w + 2 * c]));
        // Chroma is decimated in its own plane, not derived from the luma positions: the tile is 4
        // x 2, starts at chroma row h / 8 = 1 and uses the stride 8. For r = c = 1, U output byte
        // 128 + 17 takes source byte 128 + 18.
        for (int r = 0; r < h / 4; ++r)
            for (int c = 0; c < w / 4; ++c) {
                QCOMPARE(int(o[w * h + (h / 8 + r) * (w / 2) + c]), int(f[w * h + 2 * r * (w / 2) + 2 * c]));
                QCOMPARE(int(o[w * h * 5 / 4 + (h / 8 + r) * (w / 2) + c]), int(f[w * h * 5 / 4 + 2 * r * (w / 2) + 2 * c]));
            }
        // Row 0 lies above the tile, and the next check is the first pixel of the second place,
        // for which the sequence has no entry.
        QCOMPARE(int(o[0]), 0);
        QCOMPARE(int(o[(h / 4) * w + w / 2]), 0);
    }

    void divideNumber_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("y");
        QTest::addColumn<QByteArray>("u");
        // Every second row and column is kept: 00 02 04 06 from row 0, then 10 12 14 16 from row
        // 2, which starts at 2 * 8 = 0x10. U is thinned the same way, 40 42 from its row 0 and 48
        // 4a from row 2.
        QTest::newRow("2") << 2 << QByteArray::fromHex("00020406101214162022242630323436") << QByteArray::fromHex("4042484a");
        // With a step of 4 the 4 x 4 chroma planes shrink to their first byte alone.
        QTest::newRow("4") << 4 << QByteArray::fromHex("00042024") << QByteArray::fromHex("40");
    }
    // An 8 x 8 frame: luma row * 8 + column, U 0x40 + row * 4 + column,
    // V 0x40 above U.
    void divideNumber()
    {
        QFETCH(int, n);
        QFETCH(QByteArray, y);
        QFETCH(QByteArray, u);
        QByteArray f(8 * 8 * 3 / 2, '\0');
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                f[r * 8 + c] = char(r * 16 / 2 + c);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // U starts after the 64 luma bytes and V 16 bytes later, at 80.
                f[64 + r * 4 + c] = char(0x40 + r * 4 + c);
                f[80 + r * 4 + c] = char(0x80 + r * 4 + c);
            }
        // The outputs are as large as the input planes and filled with a value the frame does not
        // contain, so the end of the packed result can be seen.
        QByteArray oy(64, '\xEE'), ou(16, '\xEE'), ov(16, '\xEE');
        StreamUtilities::divideNumber(n, reinterpret_cast<const uchar *>(f.constData()), 8, 8,
                                      reinterpret_cast<uchar *>(oy.data()), reinterpret_cast<uchar *>(ou.data()),
                                      reinterpret_cast<uchar *>(ov.data()));
        QCOMPARE(oy.left(y.size()).toHex(), y.toHex());
        QCOMPARE(ou.left(u.size()).toHex(), u.toHex());
        // Changing v in the loop detaches it from u. The expected V is U plus 0x40, so mixing up
        // the two planes would fail.
        QByteArray v = u;
        for (char &b : v)
            b = char(b + 0x40);
        QCOMPARE(ov.left(v.size()).toHex(), v.toHex());
        QCOMPARE(uchar(oy.at(y.size())), uchar(0xEE)); // nothing beyond the result
    }

    void copyForHalfStream_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QByteArray>("y");
        // Half the width at full height, packed without gaps: columns 0 and 2 of each of the four
        // rows.
        QTest::newRow("8: every second column") << 8 << QByteArray::fromHex("0002101220223032");
        QTest::newRow("9: every second column") << 9 << QByteArray::fromHex("0002101220223032");
        // Full width at half the height: rows 0 and 2 complete. Both forms give 8 luma bytes from
        // the 4 x 4 frame, so only their order tells them apart.
        QTest::newRow("6: every second row") << 6 << QByteArray::fromHex("0001020320212223");
        QTest::newRow("7: every second row") << 7 << QByteArray::fromHex("0001020320212223");
        // A layout that is not a stack has to leave the output at its fill value, 0x77, which lies
        // above the highest luma in the frame, 0x33.
        QTest::newRow("5: nothing") << 5 << QByteArray(8, '\x77');
    }
    void copyForHalfStream()
    {
        QFETCH(int, layout);
        QFETCH(QByteArray, y);
        QByteArray f(4 * 4 * 3 / 2, '\0');
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                f[r * 4 + c] = char(r * 16 + c);
        QByteArray oy(8, '\x77'), ou(2, '\x77'), ov(2, '\x77');
        StreamUtilities::copyForHalfStream(reinterpret_cast<const uchar *>(f.constData()), 4, 4,
                                           reinterpret_cast<uchar *>(oy.data()), reinterpret_cast<uchar *>(ou.data()),
                                           reinterpret_cast<uchar *>(ov.data()), layout);
        QCOMPARE(oy.toHex(), y.toHex());
    }

    // Rectangle (W/2, H/2, W/2, H/2) lands in the corner the layout names.
    void placement_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        // x and y give the luma corner where the tile should land. The rectangle passed in is
        // always (8, 4, 8, 4), so a layout other than 5 and 0 has to move it.
        QTest::newRow("2: top-left") << 2 << 0 << 0;
        QTest::newRow("3: top-right") << 3 << 8 << 0;
        QTest::newRow("4: bottom-left") << 4 << 0 << 4;
        QTest::newRow("5: bottom-right") << 5 << 8 << 4;
        QTest::newRow("0: as given") << 0 << 8 << 4;
        // -1 marks a layout that is refused with a warning.
        QTest::newRow("1: refused") << 1 << -1 << -1;
        QTest::newRow("11: refused") << 11 << -1 << -1;
    }
    void placement()
    {
        QFETCH(int, layout);
        QFETCH(int, x);
        QFETCH(int, y);
        const int w = 16, h = 8;
        const QByteArray ty(8 * 4, char(200)), tu(4 * 2, char(10)), tv(4 * 2, char(20));
        QByteArray out(w * h * 3 / 2, '\0');
        // Only the refused rows expect the warning. Registering it for the others would fail them,
        // as QTest treats an expected message that does not arrive as an error.
        if (x < 0)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Receive wrong layout with %1").arg(layout)));
        StreamUtilities::copyPipeY(reinterpret_cast<const uchar *>(ty.constData()),
                                   reinterpret_cast<const uchar *>(tu.constData()),
                                   reinterpret_cast<const uchar *>(tv.constData()), w, h,
                                   reinterpret_cast<uchar *>(out.data()), layout, GRect {8, 4, 8, 4});
        // The count and the first position together fix the block: 32 bytes in all, the first at
        // the tile's corner. Bytes are cast to uchar because 200 is negative in a signed char.
        int lumaWritten = 0, first = -1;
        for (int i = 0; i < w * h; ++i)
            if (uchar(out[i]) == 200) {
                ++lumaWritten;
                if (first < 0)
                    first = i;
            }
        // A refusal leaves all three planes untouched. Returning here also keeps the negative x
        // and y out of the index sums below.
        if (x < 0) {
            QCOMPARE(out, QByteArray(w * h * 3 / 2, '\0'));
            return;
        }
        QCOMPARE(lumaWritten, 32);
        // Layout 3 gives 0 * 16 + 8 = 8, layout 5 gives 4 * 16 + 8 = 72.
        QCOMPARE(first, y * w + x);
        // U is probed at the first byte of its 4 x 2 tile and V at the last. For layout 5 these
        // are 128 + 2 * 8 + 4 = 148 and 160 + 3 * 8 + 7 = 191, the final byte of the frame.
        QCOMPARE(int(out[w * h + (y / 2) * 8 + x / 2]), 10);
        QCOMPARE(int(out[w * h * 5 / 4 + (y / 2 + 1) * 8 + x / 2 + 3]), 20);
        // 4 x 2 bytes of U and no more, so nothing spilled into the neighbouring plane.
        QCOMPARE(out.count(char(10)), 8);
    }

    void colourTable_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("v");
        QTest::addColumn<bool>("inTable");
        QTest::newRow("0 black") << 0 << 0 << 128 << 128 << true;
        QTest::newRow("1 white") << 1 << 255 << 128 << 128 << true;
        QTest::newRow("2") << 2 << 0 << 0 << 255 << true;
        QTest::newRow("7") << 7 << 255 << 0 << 255 << true;
        QTest::newRow("10 grey") << 10 << 128 << 128 << 128 << true;
        // Outside the table all three planes are filled with 0, which is not the table's black,
        // whose chroma is 128. The fill still takes place, as the buffer starts at 0x33.
        QTest::newRow("11 outside") << 11 << 0 << 0 << 0 << false;
        QTest::newRow("-1 outside") << -1 << 0 << 0 << 0 << false;
    }
    void colourTable()
    {
        QFETCH(int, index);
        QFETCH(int, y);
        QFETCH(int, u);
        QFETCH(int, v);
        QFETCH(bool, inTable);
        // An index outside the table is reported by an empty colour, and fillColor has to cope
        // with it.
        QCOMPARE(StreamUtilities::getColor(index).isEmpty(), !inTable);
        QByteArray out(4 * 4 * 3 / 2, char(0x33));
        StreamUtilities::fillColor(index, 4, 4, reinterpret_cast<uchar *>(out.data()));
        QCOMPARE(out, solidI420({y, u, v}, 4, 4));
    }

    void outline_data()
    {
        QTest::addColumn<int>("thick");
        QTest::addColumn<int>("asThick");
        QTest::newRow("1 drawn as 2") << 1 << 2;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("3") << 3 << 3;
    }
    // The outline is t + 1 pixels at the top and left, t at the bottom and right.
    void outline()
    {
        QFETCH(int, thick);
        QFETCH(int, asThick);
        const int w = 32, h = 32;
        QByteArray out(w * h * 3 / 2, '\0');
        // Colour 1 is white. The rectangle covers columns 4 to 23 and rows 6 to 21, and the probes
        // along column 10 and row 12 each cross two of its sides away from the corners.
        StreamUtilities::drawRectangleAt(GRect {4, 6, 20, 16}, w, h, reinterpret_cast<uchar *>(out.data()), 1, thick);
        const auto Y = [&](int x, int y) { return int(uchar(out[y * w + x])); };
        const int t = asThick;
        // For t = 2 rows 6, 7 and 8 are white and row 9 is not.
        for (int i = 0; i <= t; ++i)
            QCOMPARE(Y(10, 6 + i), 255);
        QCOMPARE(Y(10, 6 + t + 1), 0);
        // For t = 2 the bottom side starts at row 6 + 16 - 2 = 20, with row 19 still clear.
        QCOMPARE(Y(10, 6 + 16 - t), 255);
        QCOMPARE(Y(10, 6 + 16 - t - 1), 0);
        QCOMPARE(Y(4 + t, 12), 255);
        QCOMPARE(Y(4 + t + 1, 12), 0);
        QCOMPARE(Y(4 + 20 - t, 12), 255);
        QCOMPARE(Y(4 + 20 - t - 1, 12), 0);
        // One pixel beyond the left, right and bottom edges has to stay untouched.
        QCOMPARE(Y(3, 12), 0);
        QCOMPARE(Y(24, 12), 0);
        QCOMPARE(Y(10, 22), 0);
        // Chroma of white is 128 in both planes, drawn over the 0 around.
        const auto U = [&](int c, int r) { return int(uchar(out[w * h + r * (w / 2) + c])); };
        // Chroma column 7, row 3 belongs to luma (14, 6), on the top side. Row 7 is luma row 14,
        // inside the outline, and column 1 lies left of it.
        QCOMPARE(U(2 + 5, 3), 128);
        QCOMPARE(U(2 + 5, 3 + 4), 0);
        QCOMPARE(U(1, 3), 0);
        // Off the frame: cut, not written past the planes.
        QByteArray small(8 * 8 * 3 / 2 + 8, char(0x11));
        // The rectangle runs from (4, 4) far past an 8 x 8 frame. The 8 extra bytes behind the
        // planes show whether the drawing stopped at their end.
        StreamUtilities::drawRectangleAt(GRect {4, 4, 40, 40}, 8, 8, reinterpret_cast<uchar *>(small.data()), 1, thick);
        QCOMPARE(small.right(8), QByteArray(8, char(0x11)));
    }

    void sequenceForLayout_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QStringList>("sequence");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("7") << 7 << QStringList {"a", "b", "c"} << QStringList {"c", "a", "b"};
        QTest::newRow("9") << 9 << QStringList {"a", "b", "c"} << QStringList {"c", "a", "b"};
        QTest::newRow("8 unchanged") << 8 << QStringList {"a", "b", "c"} << QStringList {"a", "b", "c"};
        // There is no last entry to move, so an empty sequence has to come back empty.
        QTest::newRow("7, empty") << 7 << QStringList {} << QStringList {};
    }
    void sequenceForLayout()
    {
        QFETCH(int, layout);
        QFETCH(QStringList, sequence);
        QFETCH(QStringList, expected);
        QCOMPARE(StreamUtilities::sequenceForLayout(sequence, layout), expected);
    }

    void pixelBuffers()
    {
        PixelBufferRef black = StreamUtilities::GetBlackPixelBuffer();
        QVERIFY(black);
        QCOMPARE(black->pixelFormat(), Graphics::kPixelFormat420v);
        // The last pixel is addressed through bytesPerRow, since a row may be padded beyond 1920
        // bytes. Plane 1 holds U and V interleaved, so it is also 1920 bytes wide but has only 540
        // rows.
        QCOMPARE(int(black->baseAddress(0)[1919 + 1079 * black->bytesPerRow(0)]), 0);
        QCOMPARE(int(black->baseAddress(1)[1919 + 539 * black->bytesPerRow(1)]), 128);

        QByteArray warn(1920 * 1080 * 3 / 2, char(7));
        // The first byte after the luma gets a value of its own, which shows that chroma is taken
        // from offset 2073600.
        warn[1920 * 1080] = char(99);
        PixelBufferRef err = StreamUtilities::GetErrImagePixelBuffer(warn);
        QVERIFY(err);
        QCOMPARE(int(err->baseAddress(0)[0]), 7);
        QCOMPARE(int(err->baseAddress(1)[0]), 99);
        QTest::ignoreMessage(QtWarningMsg, "GetErrImagePixelBuffer Err image data found NULL");
        // One byte less than a full frame is refused with a null reference, not filled in part.
        QVERIFY(!StreamUtilities::GetErrImagePixelBuffer(warn.left(warn.size() - 1)));

        PixelBufferRef argb = StreamUtilities::GenerateARGBPixelBuffer();
        // The data is longer than the 1920 * 1080 * 4 = 8294400 bytes of the picture. The last
        // byte of the picture has to be filled, and the surplus must not be written.
        StreamUtilities::FillARGBDataIntoPixelBuffer(argb.get(), QByteArray(9000 * 1000, char(5)));
        QCOMPARE(int(argb->baseAddress(0)[8294399]), 5);
        // Filling has to release each lock that it takes.
        QCOMPARE(argb->lockCount(), 0);
    }

    // The alpha plane for a row that is no multiple of the vector width: each
    // byte the high nibbles of a pixel pair, the even pixel first.
    void argbAlphaPlaneForEveryPair()
    {
        const int w = 38, h = 4;
        QByteArray argb(w * h * 4, Qt::Uninitialized);
        // A fixed seed makes the noise the same on each run. The top byte of each step is used
        // because the low bits of such a generator repeat after a few steps.
        quint32 x = 99u;
        for (char &c : argb) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        // The conversion may change its source in place, so the expected alpha has to come from a
        // copy made beforehand.
        const QByteArray before = argb;
        // The alpha plane starts at 2 * w * h and has half a byte per pixel, w * h / 2 in all,
        // which makes the buffer 5 / 2 of w * h: 380 bytes here, the alpha from 304.
        QByteArray yuv(w * h * 5 / 2, '\0');
        QCOMPARE(StreamUtilities::ConvertARGBSource(reinterpret_cast<uchar *>(argb.data()),
                                                    reinterpret_cast<uchar *>(yuv.data()), w, h, w * 4), 0);
        for (int row = 0; row < h; ++row)
            for (int j = 0; j < w; j += 2) {
                const int even = uchar(before[(row * w + j) * 4]), odd = uchar(before[(row * w + j + 1) * 4]);
                // Alpha is byte 0 of a pixel. Alphas 0xAB and 0xCD would give 0xA0 | 0x0C = 0xAC.
                QCOMPARE(int(uchar(yuv[2 * w * h + (row * w + j) / 2])), (even & 0xF0) | (odd >> 4));
            }
    }

    // A whole frame with opaque, translucent and clear rows (and a translucent
    // pixel alone in an opaque row): the form that only reads the frame gives
    // the in-place form's bytes and leaves the frame as it was, over one band
    // of rows and over several.
    void keptSourceConversionMatchesInPlace()
    {
        QByteArray frame(W * H * 4, Qt::Uninitialized);
        quint32 x = 7u;
        for (char &c : frame) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        for (int row = 0; row < H; ++row) {
            if (row % 3 == 2)
                continue; // noise alpha
            for (int px = 0; px < W; ++px)
                frame[(row * W + px) * 4] = char(row % 3 == 0 ? 0xFF : 0);
        }
        // Row 600 is one of the opaque rows (600 % 3 == 0), so a shortcut for opaque rows has to
        // look at every pixel in the row, not only at its ends.
        frame[(600 * W + 999) * 4] = char(0x40);
        QByteArray inPlace = frame;
        QByteArray want(W * H * 5 / 2, '\0');
        QCOMPARE(StreamUtilities::ConvertARGBSource(reinterpret_cast<uchar *>(inPlace.data()),
                                                    reinterpret_cast<uchar *>(want.data()), W, H, W * 4), 0);
        QVERIFY(inPlace != frame); // the in-place form did un-premultiply
        // 1 forces a single band and 0 lifts the limit, so both runs have to give the same bytes
        // wherever the rows are split.
        for (int bands : {1, 0}) {
            RowBands::limitBands(bands);
            const QByteArray before = frame;
            QByteArray got(W * H * 5 / 2, '\0'); // past the NV12 bytes, only the alpha is written
            QCOMPARE(StreamUtilities::ConvertARGBSourceKept(reinterpret_cast<const uchar *>(frame.constData()),
                                                            reinterpret_cast<uchar *>(got.data()), W, H, W * 4), 0);
            // Lifted again before the comparison, so that a mismatch found below does not leave
            // the limit in force for later tests.
            RowBands::limitBands(0);
            QVERIFY2(got == want, qPrintable(QStringLiteral("bands %1").arg(bands)));
            QVERIFY(frame == before);
        }
        QByteArray out(16, '\0');
        // Size and stride are valid here, so the null source alone decides the result.
        QCOMPARE(StreamUtilities::ConvertARGBSourceKept(nullptr, reinterpret_cast<uchar *>(out.data()), 2, 2, 8),
                 int(ImageConversion::NullPointer));
        // The stride 12 fits three pixels, which leaves the odd width as the reason for refusal:
        // chroma and packed alpha both work on pixel pairs.
        QCOMPARE(StreamUtilities::ConvertARGBSourceKept(reinterpret_cast<const uchar *>(frame.constData()),
                                                        reinterpret_cast<uchar *>(out.data()), 3, 2, 12),
                 int(ImageConversion::InvalidParameter));
    }

    // Five colours through the extension's conversion: BT.709 full range,
    // and the alpha nibbles packed after the NV12 data.
    void argbToNv12WithAlpha()
    {
        const int w = 10, h = 2;
        const int colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {128, 128, 128}};
        QByteArray argb(w * h * 4, '\0');
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                // Each colour covers two columns and both rows, exactly one chroma block, so no
                // chroma value is mixed from two colours.
                const int *c = colours[x / 2];
                const int a = x % 2 ? 0x80 : 0xF0; // premultiplied by alpha below
                uchar *p = reinterpret_cast<uchar *>(argb.data()) + (row * w + x) * 4;
                p[0] = uchar(a);
                // Premultiplied with rounding: 255 at alpha 0x80 is stored as 128, and 128 at
                // alpha 0xF0 as 120. The conversion has to undo this before it computes Y, U and
                // V.
                for (int k = 0; k < 3; ++k)
                    p[k + 1] = uchar((c[k] * a + 127) / 255);
            }
        QByteArray yuv(w * h * 5 / 2, '\0');
        QCOMPARE(StreamUtilities::ConvertARGBSource(reinterpret_cast<uchar *>(argb.data()),
                                                    reinterpret_cast<uchar *>(yuv.data()), w, h, w * 4), 0);
        for (int b = 0; b < 5; ++b) {
            const double r = colours[b][0], g = colours[b][1], bl = colours[b][2];
            // Red gives Y = 0.2126 * 255 = 54, Cb = 128 - 54.2 / 1.8556 = 99 and Cr = 128 + 200.8
            // / 1.5748 = 255.5. The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126).
            const double ey = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
            const double ecb = 128 + (bl - ey) / 1.8556, ecr = 128 + (r - ey) / 1.5748;
            for (int x : {2 * b, 2 * b + 1})
                QVERIFY2(std::abs(int(uchar(yuv[x])) - std::max(1, int(std::lround(ey)))) <= 2,
                         qPrintable(QStringLiteral("block %1 Y %2").arg(b).arg(int(uchar(yuv[x])))));
            // Cb comes first in each interleaved pair. The upper bound is needed because pure red
            // and pure blue round to 256. The tolerance of 2 leaves room for what premultiplying
            // to whole bytes loses.
            QVERIFY(std::abs(int(uchar(yuv[w * h + 2 * b])) - std::min(255, int(std::lround(ecb)))) <= 2);
            QVERIFY(std::abs(int(uchar(yuv[w * h + 2 * b + 1])) - std::min(255, int(std::lround(ecr)))) <= 2);
            // High nibble of the even pixel's alpha, then of the odd one's.
            QCOMPARE(int(uchar(yuv[2 * w * h + b])), 0xF8);
            QCOMPARE(int(uchar(yuv[2 * w * h + w / 2 + b])), 0xF8);
        }
    }

    void convert16x9Rect_data()
    {
        QTest::addColumn<GRect>("region");
        QTest::addColumn<GRect>("cut");
        // The cut is 1.5 times the region's height, 150, and 16:9 makes it 266.7 wide. Its left
        // edge lies a third of that width before the region, its top a quarter of the region's
        // height above it.
        QTest::newRow("100x100 at 500,300") << GRect {500, 300, 100, 100} << GRect {500 - 800.0 / 9, 275, 800.0 / 3, 150};
        // 150 high would be only 266.7 wide, less than the region's 400, so the width leads
        // instead: 1.5 * 400 = 600, and 600 * 9 / 16 = 337.5 high.
        QTest::newRow("400x100: width-driven") << GRect {500, 300, 400, 100} << GRect {300, 275, 600, 337.5};
        // 1.5 * 800 = 1200 does not fit into 1080 rows.
        QTest::newRow("tall: whole frame") << GRect {500, 300, 100, 800} << GRect {0, 0, 1920, 1080};
        QTest::newRow("x 10 clamps to 0") << GRect {10, 300, 100, 100} << GRect {0, 275, 800.0 / 3, 150};
        // The cut would end at column 2077.8 and row 1125. It is moved back inside at full size,
        // to x = 1653.3 and y = 930, and not trimmed.
        QTest::newRow("right edge moves left") << GRect {1900, 1000, 100, 100} << GRect {1920 - 800.0 / 3, 930, 800.0 / 3, 150};
    }
    void convert16x9Rect()
    {
        QFETCH(GRect, region);
        QFETCH(GRect, cut);
        const GRect r = StreamUtilities::convert16x9Rect(region, {1920, 1080});
        // Thirds and ninths have no exact double, so the sides are compared within a small margin.
        QVERIFY2(std::abs(r.x - cut.x) < 1e-9 && std::abs(r.y - cut.y) < 1e-9 && std::abs(r.width - cut.width) < 1e-9 &&
                     std::abs(r.height - cut.height) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(r.x).arg(r.y).arg(r.width).arg(r.height)));
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated meta-object code has to be
// included below, after the class definition.
ORBICON_TEST_MAIN(TestCompositor)
#include "tst_compositor.moc"
