/*
 * Paints a synthetic camera picture in memory and wraps it as a capture frame. render() works out
 * one row of colours each for scene, sky and floor, in RGB and in YCbCr, then picks one of the
 * three for every picture line and packs it into the planes of the chosen format. Nothing is kept
 * between calls, so the same arguments give the same picture bytes. frameOf() copies no pixels:
 * its pointers lead into the image, which must outlive the frame and stay unchanged meanwhile.
 */
#include "TestPattern.h"

#include <cmath>

namespace {
const quint8 kBars[8][3] = {
    {235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
    {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16},
};
// The scene column a picture column shows, and the scene row of a picture
// row (outside [0, height): sky above, floor below).
int sceneX(int x, int width, const TestPattern::View &view)
{
    // Distances from the picture's centre shrink by scale. With width 640, scale 2 and no pan, x 0
    // gives 320 - 160 = 160 and x 639 gives 479, so the middle half fills the picture.
    const double wx = width / 2.0 + view.panX * width + (x - width / 2.0) / view.scale;
    const long long column = static_cast<long long>(std::floor(wx));
    // The remainder of a negative number is negative in C++, hence the second step: column -10 at
    // width 640 becomes 630.
    return int(((column % width) + width) % width);
}

int sceneY(int y, int height, const TestPattern::View &view)
{
    // Rows count downwards, so looking up subtracts. With height 480 and tiltY 0.5, row 0 maps to
    // -240 (sky) and row 240 to scene row 0.
    const double wy = height / 2.0 - view.tiltY * height + (y - height / 2.0) / view.scale;
    // Clamped while still a double, since converting a value beyond int's range is undefined. The
    // ends, -1 and height, are enough to tell sky from floor.
    return int(qBound(-1.0, std::floor(wy), double(height)));
}

// The values index rowRgb and rowYcc in render(), so their order must match the order in which
// those rows are filled.
enum class RowKind { Scene, Sky, Floor };
} // namespace

const quint8 TestPattern::kSky[3] = {120, 170, 220};
const quint8 TestPattern::kFloor[3] = {96, 64, 32};

int TestPattern::barX(quint64 frameIndex, int width)
{
    if (width <= 0)
        return 0;
    // At width 1920 the step is 30, so the bar is back at the left edge after 64 frames.
    return int((frameIndex * quint64(step(width))) % quint64(width));
}

void TestPattern::rgbAt(quint64 frameIndex, int width, int x, quint8 rgb[3])
{
    const int bx = barX(frameIndex, width);
    // The bar is cut off at the right edge and does not wrap: at bx 1890 of 1920, only 30 of its
    // 120 columns show.
    if (x >= bx && x < bx + barWidth(width)) {
        rgb[0] = rgb[1] = rgb[2] = 255;
        return;
    }
    const int bar = qBound(0, x * 8 / qMax(1, width), 7);
    rgb[0] = kBars[bar][0];
    rgb[1] = kBars[bar][1];
    rgb[2] = kBars[bar][2];
}

void TestPattern::toYCbCr(const quint8 rgb[3], quint8 ycc[3])
{
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    // Weights are in 1/256, and 128 rounds to nearest before the shift. White (255, 255, 255)
    // gives (56100 + 128) >> 8 = 219, plus 16 = 235; its chroma weights cancel out to 128.
    ycc[0] = quint8(qBound(0, ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, 255));
    ycc[1] = quint8(qBound(0, ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128, 255));
    ycc[2] = quint8(qBound(0, ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128, 255));
}

TestPattern::Image TestPattern::render(quint64 frameIndex, int width, int height, quint32 subtype, int rowPadding)
{
    return render(frameIndex, width, height, subtype, rowPadding, View());
}

TestPattern::Image TestPattern::render(quint64 frameIndex, int width, int height, quint32 subtype, int rowPadding,
                                      const View &view)
{
    Image img;
    img.subtype = subtype;
    img.width = width;
    img.height = height;
    // An empty picture has neither planes nor bytes; the code below relies on at least one row and
    // column.
    if (width <= 0 || height <= 0)
        return img;
    // Chroma counts round up, so an odd last column or row keeps a sample: width 5 gives 3.
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;

    auto addPlane = [&](int w, int bytesPerSample, int h) {
        Plane p;
        // Read before the bytes are appended, so planes lie back to back. NV12 at 640x480 without
        // padding puts its second plane at 307200, of 460800 bytes in all.
        p.offset = img.bytes.size();
        p.width = w;
        p.height = h;
        p.bytesPerRow = w * bytesPerSample + rowPadding;
        img.planes.append(p);
        img.bytes.append(QByteArray(p.bytesPerRow * h, '\0'));
    };

    if (subtype == PixelFormat::ARGB32) {
        addPlane(width, 4, height);
    } else if (subtype == PixelFormat::NV12 || subtype == PixelFormat::NV12Full) {
        addPlane(width, 1, height);
        addPlane(cw, 2, ch);
    } else if (subtype == PixelFormat::YUYV) {
        addPlane(width, 2, height); // packed Y0 Cb Y1 Cr, chroma of the even pixel
    } else {
        // Any other format falls back to I420. The image's subtype says so, and callers must go by
        // that, not by what they asked for.
        img.subtype = PixelFormat::I420;
        addPlane(width, 1, height);
        addPlane(cw, 1, ch);
        addPlane(cw, 1, ch);
    }

    // The scene's lines are all alike: one row of colours each for the
    // scene, the sky and the floor, and which one every line shows.
    QVector<quint8> rowRgb[3], rowYcc[3];
    for (int k = 0; k < 3; ++k) {
        rowRgb[k].resize(width * 3);
        rowYcc[k].resize(width * 3);
    }
    // A zero, negative or NaN scale drops the whole view, pan and tilt included, which keeps
    // sceneX() and sceneY() from dividing by it.
    const View v = view.scale > 0 ? view : View();
    for (int x = 0; x < width; ++x) {
        rgbAt(frameIndex, width, v.isHome() ? x : sceneX(x, width, v), &rowRgb[0][x * 3]);
        for (int c = 0; c < 3; ++c) {
            rowRgb[1][x * 3 + c] = kSky[c];
            rowRgb[2][x * 3 + c] = kFloor[c];
        }
        for (int k = 0; k < 3; ++k)
            toYCbCr(&rowRgb[k][x * 3], &rowYcc[k][x * 3]);
    }
    QVector<RowKind> kinds(height, RowKind::Scene);
    if (!v.isHome()) {
        for (int y = 0; y < height; ++y) {
            const int sy = sceneY(y, height, v);
            kinds[y] = sy < 0 ? RowKind::Sky : sy >= height ? RowKind::Floor : RowKind::Scene;
        }
    }

    // Taken only after the last addPlane(), because appending may move the bytes.
    uchar *data = reinterpret_cast<uchar *>(img.bytes.data());
    const Plane &p0 = img.planes[0];
    for (int y = 0; y < height; ++y) {
        uchar *row = data + p0.offset + y * p0.bytesPerRow;
        const quint8 *lineRgb = rowRgb[int(kinds[y])].constData();
        const quint8 *lineYcc = rowYcc[int(kinds[y])].constData();
        for (int x = 0; x < width; ++x) {
            if (img.subtype == PixelFormat::ARGB32) {
                row[x * 4] = 255;
                row[x * 4 + 1] = lineRgb[x * 3];
                row[x * 4 + 2] = lineRgb[x * 3 + 1];
                row[x * 4 + 3] = lineRgb[x * 3 + 2];
            } else if (img.subtype == PixelFormat::YUYV) {
                row[x * 2] = lineYcc[x * 3];
                // Even bytes pairs share the even pixel's chroma: x 4 reads index 13, its Cb, and
                // x 5 reads index 14, the Cr of pixel 4.
                row[x * 2 + 1] = lineYcc[(x & ~1) * 3 + 1 + (x & 1)];
            } else {
                row[x] = lineYcc[x * 3];
            }
        }
    }
    // The packed formats have a single plane, so there is no planes[1] for the chroma loop.
    if (img.subtype == PixelFormat::ARGB32 || img.subtype == PixelFormat::YUYV)
        return img;

    for (int y = 0; y < ch; ++y) {
        // Chroma is taken from the top left pixel of each 2x2 block, not averaged.
        const quint8 *lineYcc = rowYcc[int(kinds[qMin(height - 1, y * 2)])].constData();
        for (int x = 0; x < cw; ++x) {
            const quint8 cb = lineYcc[qMin(width - 1, x * 2) * 3 + 1];
            const quint8 cr = lineYcc[qMin(width - 1, x * 2) * 3 + 2];
            if (img.subtype == PixelFormat::I420) {
                data[img.planes[1].offset + y * img.planes[1].bytesPerRow + x] = cb;
                data[img.planes[2].offset + y * img.planes[2].bytesPerRow + x] = cr;
            } else {
                uchar *pair = data + img.planes[1].offset + y * img.planes[1].bytesPerRow + x * 2;
                pair[0] = cb;
                pair[1] = cr;
            }
        }
    }
    return img;
}

CaptureFrame TestPattern::frameOf(const Image &img, quint64 sequence)
{
    CaptureFrame f;
    f.subtype = img.subtype;
    f.format.width = img.width;
    f.format.height = img.height;
    f.format.subtype = img.subtype;
    f.width = img.width;
    f.height = img.height;
    f.baseAddress = reinterpret_cast<const unsigned char *>(img.bytes.constData());
    f.dataSize = size_t(img.bytes.size());
    f.sequence = sequence;
    for (const Plane &p : img.planes) {
        CapturePlane cp;
        cp.base = f.baseAddress + p.offset;
        cp.bytesPerRow = p.bytesPerRow;
        cp.width = p.width;
        cp.height = p.height;
        f.planes.append(cp);
    }
    return f;
}
