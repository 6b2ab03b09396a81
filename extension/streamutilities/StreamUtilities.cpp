/*
 * Composes I420 pictures from several sources, fills pixel buffers and converts ARGB to biplanar
 * YUV with alpha. The four stream handlers share one path: paint the output black, fetch each
 * source through usableFrame, then place it whole or halved; both placements end in copyPipeY,
 * which applies the layout's mirroring and clips to the output. A missing or wrongly sized source
 * is skipped, so its area keeps what was painted before. I420 frames are packed here: w * h luma
 * bytes, then U and V with a quarter as many each. Scratch memory is kept per thread.
 */
#include "StreamUtilities.h"

#include "LogCategories.h"
#include "graphics/ArgbRowKernels.h"
#include "graphics/ImageConversion.h"
#include "graphics/RowBands.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Yuv
{
    int y, u, v;
};

// Index -> Y, U, V; 0 (black) is every layout's background.
constexpr Yuv kColorTable[] = {
    {0, 128, 128}, {255, 128, 128}, {0, 0, 255},   {0, 0, 0},     {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0}, {255, 255, 255}, {128, 128, 128},
};
constexpr int kColorCount = int(sizeof(kColorTable) / sizeof(kColorTable[0]));

Yuv colorOf(int index)
{
    if (index < 0 || index >= kColorCount)
        return {0, 0, 0};
    return kColorTable[index];
}

// The source's I420 bytes when it can be drawn into a w x h output.
const uchar *usableFrame(const StreamUtilities::Sources &sources, const QString &key, int w, int h,
                         QByteArray *keep)
{
    // The returned pointer leads into keep, so it holds only until keep is reused or destroyed.
    const auto it = sources.constFind(key);
    if (it == sources.constEnd())
        return nullptr;
    // A source of another size is skipped, since a tile is either the full frame or exactly half
    // of it and nothing here scales to fit.
    if (it->width() != w || it->height() != h)
        return nullptr;
    *keep = it->bufferData();
    if (keep->size() < w * h * 3 / 2)
        return nullptr;
    return reinterpret_cast<const uchar *>(keep->constData());
}

// Scratch planes of one half-size tile, kept per thread.
struct HalfTile
{
    std::vector<uchar> bytes;
    uchar *y = nullptr, *u = nullptr, *v = nullptr;
    // Halves the frame into one packed block and sets the pointers anew, as resize may move the
    // bytes. A 1280 x 720 frame takes 230400 luma bytes and 57600 for each chroma plane.
    void shrink(const uchar *frame, int w, int h)
    {
        const int ys = (w / 2) * (h / 2);
        const int cs = (w / 4) * (h / 4);
        bytes.resize(size_t(ys + 2 * cs) + 16);
        y = bytes.data();
        u = y + ys;
        v = u + cs;
        StreamUtilities::divideNumber(2, frame, w, h, y, u, v);
    }
};

HalfTile &scratchTile()
{
    thread_local HalfTile tile;
    return tile;
}

// x and y give the tile's place before copyPipeY mirrors it for layouts 2 to 4.
void placeHalf(const uchar *frame, int w, int h, uchar *out, long layout, double x, double y)
{
    HalfTile &t = scratchTile();
    t.shrink(frame, w, h);
    StreamUtilities::copyPipeY(t.y, t.u, t.v, w, h, out, layout, GRect {x, y, double(w / 2), double(h / 2)});
}

// A rectangle covering the whole output mirrors onto itself, so layouts 2 to 5 give the same
// picture here.
void placeFull(const uchar *frame, int w, int h, uchar *out, long layout)
{
    // The planes of an I420 frame are its three parts as they lie.
    StreamUtilities::copyPipeY(frame, frame + w * h, frame + w * h * 5 / 4, w, h, out, layout,
                               GRect {0, 0, double(w), double(h)});
}

} // namespace

// A sequence of one fills the picture; a longer one gives each source a quarter, in the order top
// left, top right, bottom left, bottom right. A skipped source leaves its corner black, because i
// still advances.
void StreamUtilities::HandleDefaultStreams(const Sources &sources, uchar *out, long layout,
                                           const QStringList &sequence, int W, int H)
{
    fillColor(0, W, H, out);
    if (sources.isEmpty())
        return;
    QByteArray keep;
    if (sequence.size() == 1) {
        if (const uchar *f = usableFrame(sources, sequence.first(), W, H, &keep))
            placeFull(f, W, H, out, layout);
        return;
    }
    for (int i = 0; i < sequence.size(); ++i) {
        const uchar *f = usableFrame(sources, sequence.at(i), W, H, &keep);
        if (!f)
            continue;
        // Layout i + 2 puts the quarter at (w/2, h/2) into corner i; from
        // index 4 on it lands bottom-right, from 8 on it is refused.
        placeHalf(f, W, H, out, long(i) + 2, W / 2, H / 2);
    }
}

void StreamUtilities::HandleDualStreams(const Sources &sources, uchar *out, long layout,
                                        const QStringList &sequence, int W, int H)
{
    fillColor(0, W, H, out);
    QByteArray keep;
    for (int i = 0; i < std::min(2, int(sequence.size())); ++i) {
        const uchar *f = usableFrame(sources, sequence.at(i), W, H, &keep);
        if (!f)
            continue;
        double x, y;
        // At 1280 x 720, layout 1 puts the tiles at (320, 0) and (320, 360); another value puts
        // them side by side at (0, 180) and (640, 180).
        if (layout == 1) {
            x = W / 4;
            y = i == 0 ? 0 : H / 2;
        } else {
            x = i == 0 ? 0 : W / 2;
            y = H / 4;
        }
        // Placement at the given position (layout 1 itself is no placement).
        placeHalf(f, W, H, out, 0, x, y);
    }
}

// The first source is the full-size background and must be drawn before the rest, which cover a
// quarter of it. Layout 2 puts that quarter top left, 3 top right, 4 bottom left and 5 bottom
// right. Later sources share the one corner, so the last usable one stays visible.
void StreamUtilities::HandlePipeStreams(const Sources &sources, uchar *out, long layout,
                                        const QStringList &sequence, int W, int H)
{
    fillColor(0, W, H, out);
    QByteArray keep;
    for (int i = 0; i < sequence.size(); ++i) {
        const uchar *f = usableFrame(sources, sequence.at(i), W, H, &keep);
        if (!f)
            continue;
        if (i == 0)
            placeFull(f, W, H, out, layout);
        else
            placeHalf(f, W, H, out, layout, W / 2, H / 2);
    }
}

void StreamUtilities::HandleStackStreams(const Sources &sources, uchar *out, long layout,
                                         const QStringList &sequence, int W, int H)
{
    fillColor(0, W, H, out);
    // This check also keeps layout - 6 within the four rows of the table.
    if (layout < 6 || layout > 9) {
        for (int i = 0; i < sequence.size(); ++i)
            qCWarning(lcExtension, "%s (Y): the layout(%ld) be set incorrectly at here", "HandleStackStreams", layout);
        return;
    }
    struct Pos
    {
        int x, y;
    };
    const int w = W, h = H;
    // One row per layout from 6 to 9. Its first entry is the lone tile (top, bottom, left, right
    // in that order), the other two are the pair opposite. copyPipeY does not mirror these
    // layouts, so the positions are final.
    const Pos table[4][3] = {
        {{w / 4, 0}, {0, h / 2}, {w / 2, h / 2}},
        {{w / 4, h / 2}, {0, 0}, {w / 2, 0}},
        {{0, h / 4}, {w / 2, 0}, {w / 2, h / 2}},
        {{w / 2, h / 4}, {0, 0}, {0, h / 2}},
    };
    QByteArray keep;
    for (int i = 0; i < std::min(3, int(sequence.size())); ++i) {
        const uchar *f = usableFrame(sources, sequence.at(i), W, H, &keep);
        if (!f)
            continue;
        const Pos p = table[layout - 6][i];
        placeHalf(f, W, H, out, layout, p.x, p.y);
    }
}

// Keeps the top-left sample of each n x n block, without averaging, and writes packed planes. The
// chroma planes are stepped by n as well: with n = 2, a 1280 x 720 frame's 640 x 360 chroma
// becomes 320 x 180.
void StreamUtilities::divideNumber(int n, const uchar *yuv, int w, int h, uchar *halveY, uchar *halveU,
                                   uchar *halveV)
{
    if (n <= 0 || !yuv)
        return;
    uchar *o = halveY;
    for (int r = 0; r < h; r += n) {
        const uchar *row = yuv + r * w;
        for (int c = 0; c < w; c += n)
            *o++ = row[c];
    }
    const int cw = w / 2, ch = h / 2;
    const uchar *u = yuv + w * h;
    const uchar *v = yuv + w * h * 5 / 4;
    uchar *ou = halveU;
    uchar *ov = halveV;
    for (int r = 0; r < ch; r += n) {
        for (int c = 0; c < cw; c += n) {
            *ou++ = u[r * cw + c];
            *ov++ = v[r * cw + c];
        }
    }
}

void StreamUtilities::copyFullYUV(const uchar *yuv, int w, int h, uchar *y, uchar *u, uchar *v)
{
    std::memcpy(y, yuv, size_t(w * h));
    std::memcpy(u, yuv + w * h, size_t(w * h / 4));
    std::memcpy(v, yuv + w * h * 5 / 4, size_t(w * h / 4));
}

// Copies a packed tile, whose luma rows lie rect.width bytes apart, into a W x H output. Layout 2
// mirrors the position in both directions, 3 only vertically, 4 only horizontally; with W 1280, a
// 640 wide tile at x 640 moves to X = 0 under layout 2.
void StreamUtilities::copyPipeY(const uchar *y, const uchar *u, const uchar *v, int W, int H, uchar *out, long layout,
                                const GRect &rect)
{
    if (layout > 9 || layout == 1) {
        qCWarning(lcExtension, "Receive wrong layout with %ld", layout);
        return;
    }
    const int x = int(rect.x), ry = int(rect.y), tw = int(rect.width), th = int(rect.height);
    int X, Y0;
    switch (layout) {
    case 2: X = W - (x + tw); Y0 = H - (ry + th); break;
    case 3: X = x; Y0 = H - (ry + th); break;
    case 4: X = W - (x + tw); Y0 = ry; break;
    default: X = x; Y0 = ry; break;
    }
    if (th <= 0 || tw <= 0)
        return;
    // Columns and rows that fall inside the output.
    const int c0 = std::max(0, -X), c1 = std::min(tw, W - X);
    // A tile 640 wide at X = 1000 in a 1280 wide output copies columns 0 to 279; at X = -100 it
    // starts with column 100. Rows outside the output are passed over.
    for (int r = 0; r < th && c1 > c0; ++r) {
        const int oy = Y0 + r;
        if (oy < 0 || oy >= H)
            continue;
        std::memcpy(out + oy * W + X + c0, y + r * tw + c0, size_t(c1 - c0));
    }
    if (th < 2)
        return;
    // Chroma repeats the copy at halved coordinates with its own clipping; an odd X of 641 lands
    // at chroma column 320.
    const int cw = W / 2, chh = H / 2;
    const int cX = X / 2, cY = Y0 / 2, ttw = tw / 2;
    const int cc0 = std::max(0, -cX), cc1 = std::min(ttw, cw - cX);
    uchar *ou = out + W * H;
    uchar *ov = out + W * H * 5 / 4;
    for (int r = 0; r < th / 2 && cc1 > cc0; ++r) {
        const int oy = cY + r;
        if (oy < 0 || oy >= chh)
            continue;
        std::memcpy(ou + oy * cw + cX + cc0, u + r * ttw + cc0, size_t(cc1 - cc0));
        std::memcpy(ov + oy * cw + cX + cc0, v + r * ttw + cc0, size_t(cc1 - cc0));
    }
}

// Halves in one direction only: layouts 8 and 9 keep every second column of all rows, 6 and 7 keep
// every second row at full width. Other layouts write nothing.
void StreamUtilities::copyForHalfStream(const uchar *yuv, int w, int h, uchar *halveY, uchar *halveU,
                                        uchar *halveV, long layout)
{
    const int cw = w / 2, ch = h / 2;
    const uchar *u = yuv + w * h;
    const uchar *v = yuv + w * h * 5 / 4;
    if (layout == 8 || layout == 9) {
        uchar *o = halveY;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; c += 2)
                *o++ = yuv[r * w + c];
        uchar *ou = halveU, *ov = halveV;
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; c += 2) {
                *ou++ = u[r * cw + c];
                *ov++ = v[r * cw + c];
            }
    } else if (layout == 6 || layout == 7) {
        for (int r = 0, o = 0; r < h; r += 2, ++o)
            std::memcpy(halveY + o * w, yuv + r * w, size_t(w));
        for (int r = 0, o = 0; r < ch; r += 2, ++o) {
            std::memcpy(halveU + o * cw, u + r * cw, size_t(cw));
            std::memcpy(halveV + o * cw, v + r * cw, size_t(cw));
        }
    }
}

void StreamUtilities::fillColor(int index, int w, int h, uchar *out)
{
    const Yuv c = colorOf(index);
    std::memset(out, c.y, size_t(w * h));
    std::memset(out + w * h, c.u, size_t(w * h / 4));
    std::memset(out + w * h + w * h / 4, c.v, size_t(w * h / 4));
}

// An unknown index gives an empty map, which the index form of drawRectangleAt reads as zeros.
QVariantMap StreamUtilities::getColor(int index)
{
    if (index < 0 || index >= kColorCount)
        return {};
    const Yuv c = kColorTable[index];
    return {{QStringLiteral("y"), c.y}, {QStringLiteral("u"), c.u}, {QStringLiteral("v"), c.v}};
}

// Draws a frame rather than a filled box and clips it pixel by pixel, so rect may reach outside
// the picture. The thickness is at least 2, so that half of it still leaves a chroma line.
void StreamUtilities::drawRectangleAt(const GRect &rect, int W, int H, uchar *out, int colorY, int colorU,
                                      int colorV, int thick)
{
    const int t = std::max(thick, 2);
    const int x = int(rect.x), y = int(rect.y), rw = int(rect.width), rh = int(rect.height);
    for (int i = 0; i < rh; ++i) {
        const int oy = y + i;
        if (oy < 0 || oy >= H)
            continue;
        for (int j = 0; j < rw; ++j) {
            const int ox = x + j;
            if (ox < 0 || ox >= W)
                continue;
            // Pixels strictly inside both spans are left alone: with t = 2 and rh = 10, rows 3 to
            // 7 are interior.
            if (t < i && i < rh - t && t < j && j < rw - t)
                continue;
            out[oy * W + ox] = uchar(colorY);
        }
    }
    const int t2 = t / 2;
    const int cw = W / 2, ch = H / 2;
    const int cx = x / 2, cy = y / 2;
    for (int r = 0; r < rh / 2; ++r) {
        const int oy = cy + r;
        if (oy < 0 || oy >= ch)
            continue;
        for (int c = 0; c < rw / 2; ++c) {
            const int ox = cx + c;
            if (ox < 0 || ox >= cw)
                continue;
            if (t2 < r && r < rh / 2 - t2 && t2 < c && c < rw / 2 - t2)
                continue;
            out[W * H + oy * cw + ox] = uchar(colorU);
            out[W * H * 5 / 4 + oy * cw + ox] = uchar(colorV);
        }
    }
}

void StreamUtilities::drawRectangleAt(const GRect &rect, int W, int H, uchar *out, int colorIndex, int thick)
{
    const QVariantMap c = getColor(colorIndex);
    drawRectangleAt(rect, W, H, out, c.value(QStringLiteral("y")).toInt(), c.value(QStringLiteral("u")).toInt(),
                    c.value(QStringLiteral("v")).toInt(), thick);
}

PixelBufferRef StreamUtilities::GeneratePixelBuffer()
{
    return PixelBuffer::create(kFrameWidth, kFrameHeight, Graphics::kPixelFormat420v);
}

PixelBufferRef StreamUtilities::GenerateARGBPixelBuffer()
{
    return PixelBuffer::create(kFrameWidth, kFrameHeight, Graphics::kPixelFormatARGB);
}

PixelBufferRef StreamUtilities::GetBlackPixelBuffer()
{
    PixelBufferRef buffer = GeneratePixelBuffer();
    if (!buffer)
        return nullptr;
    buffer->lockBaseAddress(false);
    // Goes row by row because bytesPerRow may exceed the width. In the chroma plane 128 is
    // neutral, and a row there holds width bytes, as Cb and Cr alternate at half resolution.
    for (int r = 0; r < buffer->height(); ++r)
        std::memset(buffer->baseAddress(0) + r * buffer->bytesPerRow(0), 0, size_t(buffer->width()));
    for (int r = 0; r < buffer->planeHeight(1); ++r)
        std::memset(buffer->baseAddress(1) + r * buffer->bytesPerRow(1), 128, size_t(buffer->width()));
    buffer->unlockBaseAddress();
    return buffer;
}

// Expects packed NV12 of the fixed frame size: luma, then half as many chroma bytes. Shorter data
// gives null, and bytes beyond that size are ignored.
PixelBufferRef StreamUtilities::GetErrImagePixelBuffer(const QByteArray &nv12)
{
    const int luma = kFrameWidth * kFrameHeight;
    if (nv12.size() < luma * 3 / 2) {
        qCWarning(lcExtension, "%s Err image data found NULL", "GetErrImagePixelBuffer");
        return nullptr;
    }
    PixelBufferRef buffer = GeneratePixelBuffer();
    if (!buffer)
        return nullptr;
    const auto *src = reinterpret_cast<const uchar *>(nv12.constData());
    buffer->lockBaseAddress(false);
    std::memcpy(buffer->baseAddress(0), src, size_t(luma));
    std::memcpy(buffer->baseAddress(1), src + luma, size_t(luma / 2));
    buffer->unlockBaseAddress();
    return buffer;
}

void StreamUtilities::FillARGBDataIntoPixelBuffer(PixelBuffer *buffer, const QByteArray &argb)
{
    if (!buffer)
        return;
    buffer->lockBaseAddress(false);
    // The smaller size bounds the copy: surplus input is dropped, and short input leaves the rest
    // of the buffer as it was.
    std::memcpy(buffer->baseAddress(0), argb.constData(), std::min(buffer->dataSize(), size_t(argb.size())));
    buffer->unlockBaseAddress();
}

namespace {

// ARGB to NV12 and the alpha nibbles, in place (the source un-premultiplied)
// or from a source that is only read.
int convertArgb(uchar *argb, uchar *yuv, int w, int h, int bytesPerRow, bool inPlace)
{
    // Prepared once per process and reused.
    static ImageConversion::ArgbToYpCbCr conversion;
    static int prepareError = 0;
    static std::once_flag once;
    // A failed preparation is remembered in prepareError and makes each later call fail too, since
    // call_once does not run the block again.
    std::call_once(once, [] {
        ImageConversion::ArgbToYpCbCr::prepare(ImageConversion::Matrix::BT709, ImageConversion::kFullRange,
                                               &conversion, &prepareError);
    });
    int error = prepareError;
    if (error == 0 && (!argb || !yuv))
        error = ImageConversion::NullPointer;
    // One chroma pair covers 2 x 2 pixels, so odd sizes are refused.
    if (error == 0 && (w <= 0 || h <= 0 || w % 2 || h % 2 || bytesPerRow < w * 4))
        error = ImageConversion::InvalidParameter;
    // Two rows at a time, so unpremultiplying, converting and the alpha
    // nibbles read them from the cache; bands of rows run at once.
    if (error == 0) {
        // yuv must hold 2.5 * w * h bytes. At 1280 x 720 luma starts at 0, chroma at 921600 and
        // alpha, half a byte per pixel, at 1843200; the stretch from the end of chroma at 1382400
        // up to the alpha is not written here.
        uchar *alpha = yuv + size_t(2) * size_t(w) * size_t(h);
        uchar *cbcr = yuv + size_t(w) * size_t(h);
        std::atomic<int> bandError {0};
        // first has to be even, or two bands would write the same chroma row.
        RowBands::run(h, 2, qint64(w) * h, [&](int first, int end) {
            for (int row = first; row < end; row += 2) {
                uchar *strip = argb + size_t(row) * size_t(bytesPerRow);
                uchar *luma = yuv + size_t(row) * size_t(w);
                uchar *chroma = cbcr + size_t(row / 2) * size_t(w);
                const int e = inPlace ? conversion.unpremultiplyAndConvert(strip, bytesPerRow, w, 2, luma, w, chroma, w)
                                      : conversion.unpremultipliedConvert(strip, bytesPerRow, w, 2, luma, w, chroma, w);
                // The failing band stops here while others may go on, so the output can be partly
                // written when an error is returned.
                if (e != 0) {
                    bandError.store(e);
                    return;
                }
                for (int r = 0; r < 2; ++r)
                    ArgbRowKernels::alphaNibbles(strip + size_t(r) * size_t(bytesPerRow),
                                                 alpha + size_t(row + r) * size_t(w) / 2, w);
            }
        });
        error = bandError.load();
    }
    if (error != 0)
        qCWarning(lcExtension, "%s : failed with : %zd", "ConvertARGBSource", ssize_t(error));
    return error;
}

} // namespace

// The colours in argb are overwritten by the unpremultiplying step; ConvertARGBSourceKept is for a
// source still needed afterwards.
int StreamUtilities::ConvertARGBSource(uchar *argb, uchar *yuv, int w, int h, int bytesPerRow)
{
    return convertArgb(argb, yuv, w, h, bytesPerRow, true);
}

// The cast only lets both forms share convertArgb; it holds as long as the branch for inPlace
// false leaves argb unwritten.
int StreamUtilities::ConvertARGBSourceKept(const uchar *argb, uchar *yuv, int w, int h, int bytesPerRow)
{
    return convertArgb(const_cast<uchar *>(argb), yuv, w, h, bytesPerRow, false);
}

// Grows rect by half, then extends one side to the frame's aspect. In 1280 x 720, a 200 x 200 rect
// at (400, 300) becomes 300 high and so 533.3 wide, placed at (222.2, 250). A 600 x 200 rect lets
// the width lead and becomes 900 x 506.25.
GRect StreamUtilities::convert16x9Rect(const GRect &rect, const GSize &full)
{
    const double a = full.width / full.height;
    const double w1 = 1.5 * rect.width;
    const double h1 = 1.5 * rect.height;
    const double t = h1 * a;
    double width, height;
    if (t < w1) {
        width = w1;
        height = w1 / a;
    } else if (t >= full.width) {
        width = full.width;
        height = full.height;
    } else {
        width = t;
        height = h1;
    }
    double x = rect.x - width / 3;
    double y = rect.y - rect.height / 4;
    // A rectangle over an edge is moved, not shrunk.
    if (x < 0)
        x = 0;
    else if (x + width > full.width)
        x = full.width - width;
    if (y < 0)
        y = 0;
    else if (y + height > full.height)
        y = full.height - height;
    return {x, y, width, height};
}

// Moves the last source to the front for layouts 7 and 9: a, b, c becomes c, a, b.
// HandleStackStreams gives the first entry the lone tile, so the last source ends up at the bottom
// or on the right while the others keep their order.
QStringList StreamUtilities::sequenceForLayout(const QStringList &sequence, long layout)
{
    if ((layout != 7 && layout != 9) || sequence.isEmpty())
        return sequence;
    QStringList moved = sequence;
    moved.prepend(moved.takeLast());
    return moved;
}

// Turns I420 into NV12 in place. The chroma is copied out first, since writing pair i at 2 * i
// would overwrite U values not yet read.
void StreamUtilities::interleaveChroma(uchar *yuv, int w, int h)
{
    const int luma = w * h;
    const int quarter = luma / 4;
    thread_local std::vector<uchar> chroma;
    chroma.assign(yuv + luma, yuv + luma + 2 * quarter);
    const uchar *u = chroma.data();
    const uchar *v = u + quarter;
    uchar *o = yuv + luma;
    for (int i = 0; i < quarter; ++i) {
        o[2 * i] = u[i];
        o[2 * i + 1] = v[i];
    }
}
