// Drawing contexts, images, pixel buffers and the pixel conversions.
#include "TestMain.h"
#include "graphics/ArgbRowKernels.h"
#include "graphics/BitmapContext.h"
#include "graphics/FrameMemory.h"
#include "graphics/GraphicsImage.h"
#include "graphics/ImageConversion.h"
#include "graphics/PixelBuffer.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>

// Exercises the graphics code by building small frames in memory, running one operation on them
// and comparing the resulting bytes with values worked out by hand or by a second, plainer
// calculation. Qt Test runs a slot once for each row its matching _data slot adds, and QFETCH
// reads the columns by name, so column names and types must agree in both. GRect is registered as
// a metatype because table columns carry it. Two pieces of state outlive a single test: the shared
// FrameMemory pool and the switch that allows the AVX2 kernels, so a test that turns the switch
// off has to turn it on again.
Q_DECLARE_METATYPE(GRect)
Q_DECLARE_METATYPE(QVector<GRect>)

namespace {

using Argb = Graphics::Argb;

// Packs pixels as four bytes in the order alpha, red, green, blue with no row padding, so the
// stride of the result is width times 4.
QByteArray argbPixels(const QVector<Argb> &pixels)
{
    QByteArray bytes;
    for (const Argb &p : pixels)
        bytes.append(char(p.a)).append(char(p.r)).append(char(p.g)).append(char(p.b));
    return bytes;
}

// Row 0 is the first row in memory, which is the top of the picture. A test that draws with y
// counted from the bottom must convert first: in a canvas of height h, y becomes row h - 1 - y.
Argb pixelAt(const uchar *base, int bytesPerRow, int x, int row)
{
    const uchar *p = base + row * bytesPerRow + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Text form for QCOMPARE, so that a failing comparison prints all four channels in alpha, red,
// green, blue order.
QString str(const Argb &p) { return QStringLiteral("%1,%2,%3,%4").arg(p.a).arg(p.r).arg(p.g).arg(p.b); }

// Full-range BT.709 as the textbook writes it.
struct Expected
{
    double y, cb, cr;
};
// Takes channels from 0 to 255. The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which
// bring each colour difference to at most 127.5 either side of 128. Pure red gives y = 54.2, cb =
// 98.8 and cr = 255.5. The results are neither rounded nor limited, so callers pass them through
// clamp255.
Expected bt709(double r, double g, double b)
{
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {y, 128 + (b - y) / 1.8556, 128 + (r - y) / 1.5748};
}

// Rounds before limiting: red's cr of 255.5 rounds to 256 and is then cut to 255. Luma checks pass
// lo = 1, so black is compared with 1 rather than 0, and with their tolerance of one step they
// accept 0 to 2.
int clamp255(double v, int lo = 0) { return std::min(255, std::max(lo, int(std::lround(v)))); }

} // namespace

class TestGraphics : public QObject
{
    Q_OBJECT

private slots:
    // The three primaries push chroma towards its ends, while white, grey and black must leave it
    // neutral at 128.
    void argbToNv12FiveColours_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::newRow("red") << 255 << 0 << 0;
        QTest::newRow("green") << 0 << 255 << 0;
        QTest::newRow("blue") << 0 << 0 << 255;
        QTest::newRow("white") << 255 << 255 << 255;
        QTest::newRow("grey") << 128 << 128 << 128;
        QTest::newRow("black") << 0 << 0 << 0;
    }
    void argbToNv12FiveColours()
    {
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        // A 4 x 2 frame: the left block in the colour, the right one grey,
        // so a block that bleeds into its neighbour shows.
        const Argb c {255, quint8(r), quint8(g), quint8(b)}, grey {255, 128, 128, 128};
        // Two identical rows of four pixels, so each 2 x 2 chroma block holds a single colour and
        // averaging inside a block cannot alter the expected value.
        const QByteArray src = argbPixels({c, c, grey, grey, c, c, grey, grey});
        ImageConversion::ArgbToYpCbCr conv;
        QVERIFY(ImageConversion::ArgbToYpCbCr::prepare(ImageConversion::Matrix::BT709, ImageConversion::kFullRange,
                                                       &conv));
        // One luma byte per pixel makes 8. Chroma has one Cb, Cr pair per 2 x 2 block, so two
        // blocks need 4 bytes.
        uchar luma[8], cbcr[4];
        QCOMPARE(conv.convert(reinterpret_cast<const uchar *>(src.constData()), 16, 4, 2, luma, 4, cbcr, 4), 0);
        const Expected e = bt709(r, g, b);
        // Indices 0 and 1 are the left block's pixels in the first row, 4 and 5 those in the
        // second, because the luma stride is 4.
        for (int i : {0, 1, 4, 5})
            QVERIFY2(std::abs(luma[i] - clamp255(e.y, 1)) <= 1, qPrintable(QString::number(luma[i])));
        QVERIFY2(std::abs(cbcr[0] - clamp255(e.cb)) <= 1, qPrintable(QString::number(cbcr[0])));
        QVERIFY2(std::abs(cbcr[1] - clamp255(e.cr)) <= 1, qPrintable(QString::number(cbcr[1])));
        // Grey has equal channels, so its luma is 128 and both colour differences are zero. No
        // rounding is involved, hence an exact comparison here instead of a tolerance.
        QCOMPARE(int(luma[2]), 128);
        QCOMPARE(int(cbcr[2]), 128);
        QCOMPARE(int(cbcr[3]), 128);

        // And back: within a step of the colour.
        ImageConversion::YpCbCrToArgb back;
        QVERIFY(ImageConversion::YpCbCrToArgb::prepare(ImageConversion::Matrix::BT709, ImageConversion::kFullRange,
                                                       &back));
        uchar out[32];
        // Y, Cb and Cr carry no alpha, so the caller supplies one value for the whole frame. Using
        // 200 instead of 255 shows that the argument reaches the output.
        QCOMPARE(back.convert(luma, 4, cbcr, 4, 4, 2, out, 16, 200), 0);
        const Argb p = pixelAt(out, 16, 0, 0);
        QCOMPARE(int(p.a), 200);
        // One chroma step moves blue by about 1.86 and red by about 1.57. A chroma value one step
        // off together with a luma value one step off therefore shifts either by less than 3.
        QVERIFY2(std::abs(p.r - r) <= 3 && std::abs(p.g - g) <= 3 && std::abs(p.b - b) <= 3, qPrintable(str(p)));
    }

    // The starting point is a valid 4 x 2 frame with a stride of 16, and each row spoils one
    // value. The short stride is 12, where four pixels need 16 bytes.
    void conversionRefusesBadInput_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("argbStride");
        QTest::newRow("odd width") << 3 << 2 << 16;
        QTest::newRow("odd height") << 4 << 3 << 16;
        QTest::newRow("short stride") << 4 << 2 << 12;
        QTest::newRow("zero") << 0 << 2 << 16;
    }
    void conversionRefusesBadInput()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, argbStride);
        ImageConversion::ArgbToYpCbCr conv;
        QVERIFY(ImageConversion::ArgbToYpCbCr::prepare(ImageConversion::Matrix::BT709, ImageConversion::kFullRange,
                                                       &conv));
        // The arrays are large enough for each size in the table, so a conversion that wrongly
        // went ahead would still stay inside them and show up as a failed comparison.
        uchar src[64] = {}, luma[16], cbcr[16];
        QCOMPARE(conv.convert(src, argbStride, width, height, luma, 4, cbcr, 4), int(ImageConversion::InvalidParameter));
        // The sizes are still the bad ones from the table, so this also fixes the order of the
        // checks: a null source is reported before a wrong dimension.
        QCOMPARE(conv.convert(nullptr, argbStride, width, height, luma, 4, cbcr, 4), int(ImageConversion::NullPointer));
        const ImageConversion::PixelRange broken {128, 128, 100, 255, 255, 0, 255, 0};
        // An unusable range is refused while preparing, before there are pixels to convert. The
        // function returns false and puts the reason in the optional last argument, which starts
        // at 0 so that the code has to come from the call.
        int error = 0;
        QVERIFY(!ImageConversion::ArgbToYpCbCr::prepare(ImageConversion::Matrix::BT709, broken, &conv, &error));
        QCOMPARE(error, int(ImageConversion::InvalidParameter));
    }

    // Expected values follow (c * 255 + a / 2) / a in whole numbers. For half, (16320 + 64) / 128
    // = 128; for quarter, (4080 + 32) / 64 = 64. Alpha 0 yields 0 instead of a division, and 20
    // over alpha 10 would be 510, so it is capped.
    void unpremultiply_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("expected");
        QTest::newRow("opaque") << 255 << 77 << 77;
        QTest::newRow("half") << 128 << 64 << 128;
        QTest::newRow("quarter") << 64 << 16 << 64;
        QTest::newRow("transparent") << 0 << 9 << 0;
        QTest::newRow("over-bright clamps") << 10 << 20 << 255;
    }
    void unpremultiply()
    {
        QFETCH(int, a);
        QFETCH(int, c);
        QFETCH(int, expected);
        // One row of two pixels, changed in place. The first has the same value in its three
        // colour channels and the second is opaque, so both cases meet within one call.
        uchar px[8] = {uchar(a), uchar(c), uchar(c), uchar(c), 255, 1, 2, 3};
        QCOMPARE(ImageConversion::unpremultiplyArgb(px, 2, 1, 8), 0);
        QCOMPARE(int(px[0]), a);
        QCOMPARE(int(px[1]), expected);
        QCOMPARE(int(px[3]), expected);
        QCOMPARE(int(px[5]), 1); // the opaque neighbour is untouched
    }

    // Every alpha with every colour value, in one frame: the same as
    // dividing by alpha with rounding, capped at 255.
    void unpremultiplyEveryAlphaAndValue()
    {
        QByteArray frame(256 * 256 * 4, Qt::Uninitialized);
        auto *px = reinterpret_cast<uchar *>(frame.data());
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                // Alpha is the row and the colour value the column. The other two channels hold c
                // reversed and c with some bits flipped; both run through all 256 values too, so
                // each channel meets every pair, and within a pixel the three inputs always
                // differ, which helps to expose swapped channels.
                uchar *p = px + (a * 256 + c) * 4;
                p[0] = uchar(a);
                p[1] = uchar(c);
                p[2] = uchar(255 - c);
                p[3] = uchar(c ^ 0x5A);
            }
        QCOMPARE(ImageConversion::unpremultiplyArgb(px, 256, 256, 256 * 4), 0);
        // Adding a / 2 before the whole-number division rounds to nearest: alpha 128 with value 1
        // gives 319 / 128 = 2, where plain division would give 1. Alpha 0 is taken out first
        // because it cannot be a divisor.
        const auto expect = [](int a, int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                const uchar *p = px + (a * 256 + c) * 4;
                if (p[0] != a || p[1] != expect(a, c) || p[2] != expect(a, 255 - c) || p[3] != expect(a, c ^ 0x5A))
                    QFAIL(qPrintable(QStringLiteral("alpha %1 value %2: %3,%4,%5").arg(a).arg(c).arg(p[1]).arg(p[2]).arg(p[3])));
            }
    }

    // The row loops give what the 16-bit fixed-point formula gives pixel by
    // pixel and block by block, for both matrices and ranges, widths that
    // are no multiple of a vector and padded rows; padding stays untouched.
    void argbToYpCbCrMatchesThePixelFormula_data()
    {
        // Each matrix meets both ranges once. Widths 34 and 1922 leave two pixels over after
        // groups of eight or sixteen, so the code for the end of a row runs as well.
        QTest::addColumn<bool>("bt709");
        QTest::addColumn<bool>("fullRange");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("padding");
        QTest::newRow("709 full, 1080p") << true << true << 1920 << 1080 << 0;
        QTest::newRow("709 video, 34x6 padded") << true << false << 34 << 6 << 12;
        QTest::newRow("601 full, 2x2") << false << true << 2 << 2 << 0;
        QTest::newRow("601 video, 1922x4 padded") << false << false << 1922 << 4 << 40;
    }
    void argbToYpCbCrMatchesThePixelFormula()
    {
        QFETCH(bool, bt709);
        QFETCH(bool, fullRange);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, padding);
        const ImageConversion::Matrix matrix = bt709 ? ImageConversion::Matrix::BT709 : ImageConversion::Matrix::BT601;
        const ImageConversion::PixelRange range = fullRange ? ImageConversion::kFullRange : ImageConversion::kVideoRange;
        const int argbStride = width * 4 + padding, lumaStride = width + padding;
        QByteArray src(argbStride * height, Qt::Uninitialized);
        // A fixed seed makes the noise the same on each run, so a failure can be repeated. The top
        // byte is used because the low bits of such a generator repeat after a short period.
        quint32 x = 12345u + quint32(width);
        for (char &c : src) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        // The extremes, so clamping is met at both ends.
        std::memset(src.data(), 0, 8);
        // Together with the line before, this makes a black 2 x 2 block, so chroma as well as luma
        // meets zero input. The white run that follows covers two pixels of the first row; at
        // width 2 its length works out as 0, since black already fills the row.
        std::memset(src.data() + argbStride, 0, 8);
        std::memset(src.data() + 8, 0xFF, std::min(8, width * 4 - 8));
        ImageConversion::ArgbToYpCbCr conv;
        QVERIFY(ImageConversion::ArgbToYpCbCr::prepare(matrix, range, &conv));
        // The outputs start as 0xEE so that the padding check at the end can tell a byte nobody
        // wrote from one that was overwritten.
        QByteArray luma(lumaStride * height, char(0xEE)), cbcr(lumaStride * height / 2, char(0xEE));
        const auto *s = reinterpret_cast<const uchar *>(src.constData());
        QCOMPARE(conv.convert(s, argbStride, width, height, reinterpret_cast<uchar *>(luma.data()), lumaStride,
                              reinterpret_cast<uchar *>(cbcr.data()), lumaStride),
                 0);

        const ImageConversion::Weights w = ImageConversion::weightsOf(matrix);
        // Scales from the 0 to 255 input to the chosen range. Chroma has a factor of 2 because its
        // weights reach only 0.5: full blue gives 255 * 0.5 * cs, which is exactly cbcrRangeMax -
        // cbcrBias.
        const double ys = (range.yRangeMax - range.yBias) / 255.0, cs = 2.0 * (range.cbcrRangeMax - range.cbcrBias) / 255.0;
        const auto fx = [](double v) { return int(std::lround(v * 65536.0)); };
        // Each weight is rounded to a whole number of 1/65536 parts once, here. Rounding at
        // another point, such as after adding weights together, could give results one step away
        // from the converter's, and this test allows no tolerance.
        const int yk[3] = {fx(w.kr * ys), fx(w.kg * ys), fx(w.kb * ys)};
        const double db = 2.0 * (1.0 - w.kb), dr = 2.0 * (1.0 - w.kr);
        // Cb is (b - y) / db. With y written out, red and green get their negated weights over db,
        // while blue gets (1 - kb) / db, which is always 0.5. Cr works the same way with red in
        // blue's place.
        const int cbk[3] = {fx(-w.kr / db * cs), fx(-w.kg / db * cs), fx(0.5 * cs)};
        const int crk[3] = {fx(0.5 * cs), fx(-w.kg / dr * cs), fx(-w.kb / dr * cs)};
        const auto at = [&](int px, int row) { return s + row * argbStride + px * 4; };
        const auto clampTo = [](int v, int lo, int hi) { return std::min(std::max(v, lo), hi); };
        for (int row = 0; row < height; ++row)
            for (int px = 0; px < width; ++px) {
                const uchar *p = at(px, row);
                // Index 0 is alpha and takes no part, so the random alpha values must not affect
                // luma. Adding 32768, half of 65536, makes the shift round to nearest. The bias is
                // added after the shift and the limits come last.
                const int want = clampTo(range.yBias + ((yk[0] * p[1] + yk[1] * p[2] + yk[2] * p[3] + 32768) >> 16),
                                         range.yMin, range.yMax);
                const int got = uchar(luma.at(row * lumaStride + px));
                if (got != want)
                    QFAIL(qPrintable(QStringLiteral("luma %1,%2: %3, not %4").arg(px).arg(row).arg(got).arg(want)));
            }
        for (int row = 0; row < height; row += 2)
            for (int px = 0; px < width; px += 2) {
                int sum[3] = {};
                // The four pixels of a block are summed per channel and not averaged first, which
                // keeps the fraction until the single rounding below.
                for (const uchar *p : {at(px, row), at(px + 1, row), at(px, row + 1), at(px + 1, row + 1)})
                    for (int k = 0; k < 3; ++k)
                        sum[k] += p[k + 1];
                // The shift of 18 is 16 for the fixed point and 2 for dividing the sum of four
                // pixels by 4, so the rounding term is 1 << 17, half of 1 << 18. The sum can be
                // negative, and the shift then rounds downwards as the converter must.
                const int cb = clampTo(range.cbcrBias + ((cbk[0] * sum[0] + cbk[1] * sum[1] + cbk[2] * sum[2] + (1 << 17)) >> 18),
                                       range.cbcrMin, range.cbcrMax);
                const int cr = clampTo(range.cbcrBias + ((crk[0] * sum[0] + crk[1] * sum[1] + crk[2] * sum[2] + (1 << 17)) >> 18),
                                       range.cbcrMin, range.cbcrMax);
                // Chroma has half as many rows but the same number of bytes per row, because two
                // pixels share two bytes. The even px is therefore the offset of Cb itself, with
                // Cr right after it: row 2, px 4 gives lumaStride + 4.
                const int at0 = row / 2 * lumaStride + px;
                if (uchar(cbcr.at(at0)) != cb || uchar(cbcr.at(at0 + 1)) != cr)
                    QFAIL(qPrintable(QStringLiteral("chroma %1,%2: %3,%4, not %5,%6")
                                         .arg(px).arg(row).arg(uchar(cbcr.at(at0))).arg(uchar(cbcr.at(at0 + 1))).arg(cb).arg(cr)));
            }
        for (int row = 0; row < height; ++row)
            for (int k = width; k < lumaStride; ++k) {
                QCOMPARE(uchar(luma.at(row * lumaStride + k)), uchar(0xEE));
                // The chroma plane has only height / 2 rows, so without this test the read would
                // run past its end.
                if (row < height / 2)
                    QCOMPARE(uchar(cbcr.at(row * lumaStride + k)), uchar(0xEE));
            }
    }

    // Rows may be longer than the pixels need but not shorter: four pixels take 16 bytes, so 32 is
    // accepted and 12 refused. The 16-bit row has a stride of 32, enough for its wider components,
    // so depth alone is the reason for its refusal.
    void contextRefusesLayouts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bitsPerComponent");
        QTest::addColumn<int>("bytesPerRow");
        QTest::addColumn<uint>("bitmapInfo");
        QTest::addColumn<bool>("made");
        QTest::newRow("argb") << 4 << 8 << 16 << 0x4002u << true;
        QTest::newRow("padded rows") << 4 << 8 << 32 << 0x4002u << true;
        QTest::newRow("16 bits") << 4 << 16 << 32 << 0x4002u << false;
        QTest::newRow("alpha last") << 4 << 8 << 16 << 0x2001u << false;
        QTest::newRow("short rows") << 4 << 8 << 12 << 0x4002u << false;
        QTest::newRow("no width") << 0 << 8 << 16 << 0x4002u << false;
    }
    void contextRefusesLayouts()
    {
        QFETCH(int, width);
        QFETCH(int, bitsPerComponent);
        QFETCH(int, bytesPerRow);
        QFETCH(uint, bitmapInfo);
        QFETCH(bool, made);
        // With no memory passed in, an accepted layout still yields a context. A refused one comes
        // back as null, not as an exception.
        auto c = BitmapContext::create(nullptr, width, 2, bitsPerComponent, bytesPerRow,
                                       Graphics::ColorSpace::DeviceRGB, bitmapInfo);
        QCOMPARE(bool(c), made);
    }

    // Drawing counts y upwards from the bottom; memory rows run down.
    void fillUsesBottomLeftOrigin()
    {
        QByteArray mem(4 * 4 * 4, '\0');
        auto c = BitmapContext::create(mem.data(), 4, 4, 8, 16, Graphics::ColorSpace::DeviceRGB, 0x4002);
        QVERIFY(c);
        // The context writes straight into the caller's array, so the results are read from mem.
        // The rectangle is x, y, width, height: two pixels wide on the lowest line, which is
        // memory row 3. The checks after it look at both pixels and at their neighbours to the
        // right and above.
        c->fill({0, 0, 2, 1}, Argb {255, 10, 20, 30});
        const auto *m = reinterpret_cast<const uchar *>(mem.constData());
        QCOMPARE(str(pixelAt(m, 16, 0, 3)), QString("255,10,20,30"));
        QCOMPARE(str(pixelAt(m, 16, 1, 3)), QString("255,10,20,30"));
        QCOMPARE(str(pixelAt(m, 16, 2, 3)), QString("0,0,0,0"));
        QCOMPARE(str(pixelAt(m, 16, 0, 2)), QString("0,0,0,0"));
        // Translucent colours are stored premultiplied; outside is clipped.
        c->fill({3, 3, 5, 5}, Argb {128, 255, 0, 0});
        QCOMPARE(str(pixelAt(m, 16, 3, 0)), QString("128,128,0,0"));
    }

    void drawScalesAndClips()
    {
        // 2 x 2 picture, memory rows top to bottom: red green / blue white.
        const Argb red {255, 255, 0, 0}, green {255, 0, 255, 0}, blue {255, 0, 0, 255}, white {255, 255, 255, 255};
        const QByteArray px = argbPixels({red, green, blue, white});
        const GraphicsImage img = GraphicsImage::fromArgb(reinterpret_cast<const uchar *>(px.constData()), 2, 2, 8);
        QVERIFY(!img.isNull());
        auto c = BitmapContext::create(nullptr, 8, 8, 8, 32, Graphics::ColorSpace::DeviceRGB, 0x4002);
        c->draw(img, {4, 4, 4, 4}); // the top-right quarter, twice the size
        const uchar *m = c->data();
        QCOMPARE(str(pixelAt(m, 32, 4, 0)), str(red));
        QCOMPARE(str(pixelAt(m, 32, 7, 0)), str(green));
        QCOMPARE(str(pixelAt(m, 32, 4, 3)), str(blue));
        QCOMPARE(str(pixelAt(m, 32, 7, 3)), str(white));
        QCOMPARE(str(pixelAt(m, 32, 3, 0)), QString("0,0,0,0"));
        QCOMPARE(str(pixelAt(m, 32, 4, 4)), QString("0,0,0,0"));
        // Same size, partly outside the canvas at the bottom-left: the
        // picture's top-right pixel lands in the canvas's bottom-left corner.
        c->draw(img, {-1, -1, 2, 2});
        QCOMPARE(str(pixelAt(m, 32, 0, 7)), str(green));
        QCOMPARE(str(pixelAt(m, 32, 1, 7)), QString("0,0,0,0"));
        // Entirely outside: nothing changes.
        const QByteArray before(reinterpret_cast<const char *>(m), 8 * 32);
        c->draw(img, {8, 0, 4, 4});
        c->draw(img, {0, -10, 4, 4});
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(m), 8 * 32), before);
    }

    // Fills that leave out what is painted over them later, and pictures
    // drawn together, against the plain fills and draws one after another:
    // the same bytes, for pictures apart, overlapping and partly outside.
    void paintingOnceMatchesPaintingOver_data()
    {
        QTest::addColumn<QVector<GRect>>("cells");
        // The fractions matter: fills, left-out areas and pictures have to round their edges
        // alike, or a strip would be left unpainted or painted twice. In the overlapping row the
        // order of drawing shows too, since the later picture must end up on top.
        QTest::newRow("apart") << QVector<GRect> {{1, 1, 7, 5}, {9.4, 1, 7, 5}, {1, 7.5, 7.6, 5}, {9, 7, 3, 3}};
        QTest::newRow("overlapping") << QVector<GRect> {{1, 1, 9, 9}, {5, 5, 9, 9}, {3, 12, 4, 3}};
        QTest::newRow("partly outside") << QVector<GRect> {{-3, -2, 8, 8}, {14, 10, 8, 8}, {6, 6, 2, 2}};
        QTest::newRow("none") << QVector<GRect> {};
    }
    void paintingOnceMatchesPaintingOver()
    {
        QFETCH(QVector<GRect>, cells);
        const int w = 20, h = 16;
        // A 3 x 2 picture whose bytes step by 40 from 255, so its pixels differ and its alpha
        // ranges from 255 down to 31. Drawing must replace what lies beneath, because the left-out
        // areas hold other bytes than the filled ones and mixing them in would make the results
        // differ.
        QByteArray px(3 * 2 * 4, Qt::Uninitialized);
        for (int i = 0; i < px.size(); ++i)
            px[i] = char(40 * i + 255);
        const GraphicsImage img = GraphicsImage::fromArgb(reinterpret_cast<const uchar *>(px.constData()), 3, 2, 12);
        const GRect white {0.6, 0.4, 17.2, 14.3};
        const Argb black {255, 0, 0, 0}, light {255, 250, 240, 230};
        // Different starting bytes, so a pixel that neither way paints cannot pass as equal.
        QByteArray plain(w * h * 4, char(0x11)), once(w * h * 4, char(0x22));
        auto a = BitmapContext::create(plain.data(), w, h, 8, w * 4, Graphics::ColorSpace::DeviceRGB, 0x4002);
        auto b = BitmapContext::create(once.data(), w, h, 8, w * 4, Graphics::ColorSpace::DeviceRGB, 0x4002);
        a->fill({0, 0, double(w), double(h)}, black);
        a->fill(white, light);
        for (const GRect &c : cells)
            a->draw(img, c);
        std::vector<GRect> later(cells.begin(), cells.end());
        // The two lists run in parallel, one image per rectangle, and stay equally long when there
        // are no cells.
        std::vector<GraphicsImage> images(size_t(cells.size()), img);
        // The order is the same as for the plain canvas, but each fill is told what will cover it
        // later: black leaves out the light area, and light leaves out the cells.
        b->fill({0, 0, double(w), double(h)}, black, {white});
        b->fill(white, light, later);
        b->drawEach(images, later);
        QCOMPARE(once, plain);
        // What is left out is left alone.
        QByteArray untouched(w * h * 4, char(0x33));
        auto c = BitmapContext::create(untouched.data(), w, h, 8, w * 4, Graphics::ColorSpace::DeviceRGB, 0x4002);
        c->fill({0, 0, double(w), double(h)}, black, {{2, 2, 4, 4}});
        // Memory row h - 3 is y = 2 and the column is 3, which lies inside the left-out rectangle.
        // Byte 0 is the alpha of the top-left pixel, outside it, so black has set it to 0xFF.
        QCOMPARE(untouched.at((h - 3) * w * 4 + 3 * 4), char(0x33));
        QCOMPARE(untouched.at(0), char(0xFF));
    }

    void cropUsesTopLeftOrigin_data()
    {
        QTest::addColumn<GRect>("rect");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("firstPixel"); // index into the 4 x 3 picture, -1: null
        // Edges are widened outwards: 0.5 to 1.5 becomes 0 to 2. They are then cut to the picture,
        // so an origin of -3 with size 4 leaves one pixel. A start at x = 4, the picture's width,
        // or a zero width leaves nothing and gives a null image.
        QTest::newRow("one pixel") << GRect {1, 0, 1, 1} << 1 << 1 << 1;
        QTest::newRow("widened to whole pixels") << GRect {0.5, 0.5, 1, 1} << 2 << 2 << 0;
        QTest::newRow("cut to the picture") << GRect {2, 1, 10, 10} << 2 << 2 << 6;
        QTest::newRow("negative origin") << GRect {-3, -3, 4, 4} << 1 << 1 << 0;
        QTest::newRow("outside") << GRect {4, 0, 2, 2} << 0 << 0 << -1;
        QTest::newRow("empty") << GRect {1, 1, 0, 2} << 0 << 0 << -1;
    }
    void cropUsesTopLeftOrigin()
    {
        QFETCH(GRect, rect);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, firstPixel);
        QVector<Argb> pixels;
        // The red byte of each pixel holds its index, so reading one byte tells which source pixel
        // a crop begins with. Starting at column 2, row 1 gives 1 * 4 + 2 = 6.
        for (int i = 0; i < 12; ++i)
            pixels.append(Argb {255, quint8(i), 0, 0});
        const QByteArray px = argbPixels(pixels);
        const GraphicsImage img = GraphicsImage::fromArgb(reinterpret_cast<const uchar *>(px.constData()), 4, 3, 16);
        const GraphicsImage cut = img.cropped(rect);
        QCOMPARE(cut.isNull(), firstPixel < 0);
        if (firstPixel < 0)
            return;
        QCOMPARE(cut.width(), width);
        QCOMPARE(cut.height(), height);
        QCOMPARE(int(cut.constScanLine(0)[1]), firstPixel);
        // The source is four pixels wide, so the index grows by 4 per row whatever the crop's
        // width: the crop starting at 6 with two rows must show 10 in its last.
        QCOMPARE(int(cut.constScanLine(height - 1)[1]), firstPixel + (height - 1) * 4);
    }

    void pixelBufferPlanes_data()
    {
        QTest::addColumn<uint>("format");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("planes");
        QTest::addColumn<int>("row0");
        QTest::addColumn<int>("size");
        // Luma takes 1920 * 1080 = 2073600 bytes and interleaved chroma 1920 * 540 = 1036800,
        // together 3110400. An alignment of 64 adds nothing because 1920 is 30 * 64. An unknown
        // format gives a null buffer.
        QTest::newRow("420v") << uint(Graphics::kPixelFormat420v) << 1 << 2 << 1920 << 3110400;
        QTest::newRow("420v padded") << uint(Graphics::kPixelFormat420v) << 64 << 2 << 1920 << 3110400;
        QTest::newRow("ARGB") << uint(Graphics::kPixelFormatARGB) << 1 << 1 << 7680 << 8294400;
        QTest::newRow("unknown") << uint(Graphics::fourCC('y', 'u', 'v', 's')) << 1 << 0 << 0 << 0;
    }
    void pixelBufferPlanes()
    {
        QFETCH(uint, format);
        QFETCH(int, alignment);
        QFETCH(int, planes);
        QFETCH(int, row0);
        QFETCH(int, size);
        PixelBufferRef b = PixelBuffer::create(1920, 1080, format, alignment);
        QCOMPARE(bool(b), planes > 0);
        if (!b)
            return;
        QCOMPARE(b->planeCount(), planes);
        QCOMPARE(b->bytesPerRow(0), row0);
        QCOMPARE(int(b->dataSize()), size);
        if (planes == 2) {
            QCOMPARE(b->planeHeight(1), 540);
            // The chroma plane starts directly after the last luma row, so both planes form one
            // continuous block.
            QCOMPARE(b->baseAddress(1) - b->baseAddress(0), 1920 * 1080);
        }
    }

    // An odd side keeps its last chroma column and row.
    void oddSizedBiPlanarBuffers_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("chromaRow");
        QTest::addColumn<int>("chromaRows");
        // Halves round up, and each chroma column takes two bytes. A 3 x 3 frame has 2 columns and
        // 2 rows of chroma, so 4 bytes per row and 9 + 8 = 17 bytes in all.
        QTest::newRow("3x3") << 3 << 3 << 4 << 2;
        QTest::newRow("641x10") << 641 << 10 << 642 << 5;
        QTest::newRow("4x5") << 4 << 5 << 4 << 3;
        QTest::newRow("4x2") << 4 << 2 << 4 << 1;
    }
    void oddSizedBiPlanarBuffers()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, chromaRow);
        QFETCH(int, chromaRows);
        PixelBufferRef b = PixelBuffer::create(width, height, Graphics::kPixelFormat420v);
        QVERIFY(b);
        QCOMPARE(b->bytesPerRow(1), chromaRow);
        QCOMPARE(b->planeHeight(1), chromaRows);
        const size_t size = size_t(width * height + chromaRow * chromaRows);
        QCOMPARE(b->dataSize(), size);
        QCOMPARE(PixelBuffer::frameSize(width, height, Graphics::kPixelFormat420v), size);
        std::vector<uchar> memory(size);
        // frameSize is the exact minimum for wrap: that many bytes are accepted and one fewer is
        // refused. The release callback does nothing because the vector frees its own memory.
        QVERIFY(PixelBuffer::wrap(memory.data(), size, width, height, Graphics::kPixelFormat420v, [] {}));
        QVERIFY(!PixelBuffer::wrap(memory.data(), size - 1, width, height, Graphics::kPixelFormat420v, [] {}));
    }

    void wrappedMemoryIsGivenBack()
    {
        std::vector<uchar> memory(PixelBuffer::frameSize(4, 2, Graphics::kPixelFormat420v));
        int released = 0;
        {
            // The buffer uses the caller's memory in place, so chroma sits at 4 * 2 = 8 bytes in.
            // The callback may run only when the last reference goes, which the inner scope brings
            // about, and memory must live at least until then.
            PixelBufferRef b = PixelBuffer::wrap(memory.data(), memory.size(), 4, 2, Graphics::kPixelFormat420v,
                                                 [&released] { ++released; });
            QVERIFY(b);
            QCOMPARE(b->baseAddress(1), memory.data() + 8);
            QCOMPARE(released, 0);
        }
        QCOMPARE(released, 1);
        // Too small: refused, and nothing is given back for it.
        QVERIFY(!PixelBuffer::wrap(memory.data(), memory.size() - 1, 4, 2, Graphics::kPixelFormat420v,
                                   [&released] { ++released; }));
        QCOMPARE(released, 1);
    }

    // Unpremultiplying and converting two rows at a time gives the bytes of
    // the two whole-frame steps, padding included.
    void unpremultiplyAndConvertMatchesTheTwoSteps()
    {
        const int width = 1922, height = 6, padding = 12;
        const int argbStride = width * 4 + padding;
        QByteArray src(argbStride * height, Qt::Uninitialized);
        quint32 x = 777u;
        for (char &c : src) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        // Opaque and fully transparent runs beside the noise.
        for (int i = 0; i < 64; ++i) {
            src[i * 4] = char(0xFF);
            src[argbStride + i * 4] = 0;
        }
        ImageConversion::ArgbToYpCbCr conv;
        QVERIFY(ImageConversion::ArgbToYpCbCr::prepare(ImageConversion::Matrix::BT709, ImageConversion::kFullRange, &conv));
        // Both ways change their input in place, so each gets its own copy and src stays as the
        // reference. Row padding holds noise as well, so comparing a with b covers it.
        QByteArray a = src, b = src;
        QByteArray lumaA(width * height, char(0xEE)), cbcrA(width * height / 2, char(0xEE));
        QByteArray lumaB = lumaA, cbcrB = cbcrA;
        auto *pa = reinterpret_cast<uchar *>(a.data());
        auto *pb = reinterpret_cast<uchar *>(b.data());
        QCOMPARE(ImageConversion::unpremultiplyArgb(pa, width, height, argbStride), 0);
        QCOMPARE(conv.convert(pa, argbStride, width, height, reinterpret_cast<uchar *>(lumaA.data()), width,
                              reinterpret_cast<uchar *>(cbcrA.data()), width),
                 0);
        QCOMPARE(conv.unpremultiplyAndConvert(pb, argbStride, width, height, reinterpret_cast<uchar *>(lumaB.data()),
                                              width, reinterpret_cast<uchar *>(cbcrB.data()), width),
                 0);
        QVERIFY(a == b);
        QVERIFY(lumaA == lumaB);
        QVERIFY(cbcrA == cbcrB);
        // Guards against an empty success: if neither way changed its pixels, the comparisons
        // above would hold without proving anything.
        QVERIFY(a != src); // something was unpremultiplied
        QCOMPARE(conv.unpremultiplyAndConvert(pb, argbStride, width + 1, height, reinterpret_cast<uchar *>(lumaB.data()),
                                              width, reinterpret_cast<uchar *>(cbcrB.data()), width),
                 int(ImageConversion::InvalidParameter));
    }

    // The plain and the vector forms of the row kernels give the same bytes
    // (the vector one only where the processor has it).
    void rowKernelFormsAgree()
    {
        // Without the vector form both runs would use the plain code and agree trivially, so the
        // test is skipped instead of passing.
        if (!ArgbRowKernels::usesAvx2())
            QSKIP("this processor has no AVX2: only the plain form runs");
        const int width = 1922, height = 4;
        QByteArray src(width * 4 * height, Qt::Uninitialized);
        quint32 x = 4242u;
        for (char &c : src) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        for (int i = 0; i < 300; ++i)
            src[i * 4] = char(i % 3 == 0 ? 0xFF : i % 3 == 1 ? 0 : 1);
        ImageConversion::ArgbToYpCbCr conv;
        QVERIFY(ImageConversion::ArgbToYpCbCr::prepare(ImageConversion::Matrix::BT601, ImageConversion::kVideoRange, &conv));
        struct Out
        {
            QByteArray argb, luma, cbcr, alpha;
        };
        // Each run starts from a fresh copy of src because the pixels are changed in place. The
        // outputs start as zeros in both runs, so bytes left unwritten are equal and do not upset
        // the comparison.
        const auto run = [&](bool avx2) {
            ArgbRowKernels::allowAvx2(avx2);
            Out o {src, QByteArray(width * height, '\0'), QByteArray(width * height / 2, '\0'),
                   QByteArray(width * height / 2, '\0')};
            auto *p = reinterpret_cast<uchar *>(o.argb.data());
            conv.unpremultiplyAndConvert(p, width * 4, width, height, reinterpret_cast<uchar *>(o.luma.data()), width,
                                         reinterpret_cast<uchar *>(o.cbcr.data()), width);
            for (int row = 0; row < height; ++row)
                ArgbRowKernels::alphaNibbles(p + row * width * 4, reinterpret_cast<uchar *>(o.alpha.data()) + row * width / 2,
                                             width);
            // The setting outlives this function, so it is switched back on here for whatever runs
            // next.
            ArgbRowKernels::allowAvx2(true);
            return o;
        };
        const Out plain = run(false), vector = run(true);
        QVERIFY(plain.argb == vector.argb);
        QVERIFY(plain.luma == vector.luma);
        QVERIFY(plain.cbcr == vector.cbcr);
        QVERIFY(plain.alpha == vector.alpha);
    }

    // Reused frame memory: a block comes back only once every image, crop
    // and buffer over it is gone, and a new pixel buffer still reads as zeros.
    void frameMemoryIsReusedOnlyWhenFree()
    {
        const int w = 64, h = 32;
        std::vector<uchar> source(size_t(w) * h * 4);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = uchar(i * 7 + 3);
        GraphicsImage crop;
        const uchar *block = nullptr;
        {
            const GraphicsImage image = GraphicsImage::fromArgb(source.data(), w, h, w * 4);
            // The address identifies the block later on. It is only compared once the image is
            // gone, never read through.
            block = image.constScanLine(0);
            crop = image.cropped({8, 4, 16, 8});
        }
        // The crop still holds the block: a take of that size is another one.
        std::vector<uchar> other = FrameMemory::shared().take(size_t(w) * h * 4);
        QVERIFY(other.data() != block);
        std::fill(other.begin(), other.end(), uchar(0xEE));
        // Filling the new block with 0xEE would spoil the crop if they shared memory. The crop
        // starts at column 8, row 4 and is 16 x 8, so its row 7 is source row 11 and byte 63 is
        // the last byte of its last pixel.
        QCOMPARE(crop.constScanLine(0)[0], source[(size_t(4) * w + 8) * 4]);
        QCOMPARE(crop.constScanLine(7)[63], source[(size_t(11) * w + 8) * 4 + 63]);
        FrameMemory::shared().give(std::move(other));
        crop = GraphicsImage();
        // Both blocks now wait; the image's own comes back to a take.
        std::vector<uchar> first = FrameMemory::shared().take(size_t(w) * h * 4);
        std::vector<uchar> second = FrameMemory::shared().take(size_t(w) * h * 4);
        // The pool promises no order, so the block may come from either take. Moving a vector
        // keeps its storage, which is why the address still identifies the block.
        QVERIFY(first.data() == block || second.data() == block);
        FrameMemory::shared().give(std::move(first));
        FrameMemory::shared().give(std::move(second));

        // A pixel buffer made over a dirty recycled block reads as zeros.
        std::vector<uchar> dirty = FrameMemory::shared().take(size_t(w) * h * 4);
        std::fill(dirty.begin(), dirty.end(), uchar(0xAB));
        FrameMemory::shared().give(std::move(dirty));
        // The buffer needs 64 * 32 * 4 bytes, the size just given back, so it can receive the
        // dirty block and has to clear it.
        PixelBufferRef buffer = PixelBuffer::create(w, h, Graphics::kPixelFormatARGB);
        QVERIFY(buffer);
        const uchar *p = buffer->baseAddress(0);
        QVERIFY(std::all_of(p, p + buffer->dataSize(), [](uchar c) { return c == 0; }));
    }

    void frameMemoryKeepsABoundedAmount()
    {
        // Forty blocks of 4 MiB offer 160 MiB to a pool limited to 96 MiB, so some have to be let
        // go. The check is an upper limit only, because the shared pool may already hold blocks
        // from earlier tests.
        for (int i = 0; i < 40; ++i)
            FrameMemory::shared().give(std::vector<uchar>(size_t(4) << 20));
        QVERIFY(FrameMemory::shared().keptBytes() <= size_t(96) << 20);
        // A block larger than the whole pool is not kept.
        FrameMemory::shared().give(std::vector<uchar>(size_t(100) << 20));
        QVERIFY(FrameMemory::shared().keptBytes() <= size_t(96) << 20);
    }

    void canvasPackedBytesSkipRowPadding()
    {
        // Width 5 takes 20 bytes and the stride is 36, leaving 16 bytes of padding per row. Three
        // rows use 108 of the 120 bytes. The padding keeps the value 0x55, so any of it copied
        // into the packed result would break the comparison of all 15 pixels.
        std::vector<uchar> memory(size_t(6) * 4 * 3 + 16 * 3, 0x55);
        auto context = BitmapContext::create(memory.data(), 5, 3, Graphics::kBitsPerComponent, 6 * 4 + 16 - 4,
                                             Graphics::ColorSpace::DeviceRGB, Graphics::kBitmapInfoARGB);
        QVERIFY(context);
        context->fill({0, 0, 5, 3}, Graphics::Argb {255, 10, 20, 30});
        const QByteArray bytes = context->packedBytes();
        QCOMPARE(bytes.size(), 5 * 3 * 4);
        for (int i = 0; i < 15; ++i)
            QCOMPARE(bytes.mid(i * 4, 4), QByteArray("\xff\x0a\x14\x1e", 4));
    }
};


// The moc output is included after this because the Q_OBJECT class is declared in a .cpp file, and
// its generated code needs the full class definition above it.
ORBICON_TEST_MAIN(TestGraphics)
#include "tst_graphics.moc"
