/*
 * Paints fills and pictures into an A,R,G,B pixel buffer and hands out copies of the result. Every
 * drawing call first goes through toPixels(), which flips y and rounds the edges, then clips to
 * the canvas itself before touching memory. Painting replaces pixels rather than blending them, so
 * later calls win and their order matters. The two batch forms, fill() with paintedLater and
 * drawEach(), save work but must leave the same bytes as painting one after the other.
 */
#include "BitmapContext.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include <cmath>
#include <cstring>

std::unique_ptr<BitmapContext> BitmapContext::create(void *data, int width, int height, int bitsPerComponent,
                                                     int bytesPerRow, Graphics::ColorSpace space,
                                                     quint32 bitmapInfo)
{
    Q_UNUSED(space);
    // Refusing a short bytesPerRow matters because every later row offset and copy assumes that
    // width * 4 bytes fit in a row.
    if (bitsPerComponent != Graphics::kBitsPerComponent || bitmapInfo != Graphics::kBitmapInfoARGB || width <= 0 ||
        height <= 0 || bytesPerRow < width * 4)
        return nullptr;
    // Plain new is used because the constructor is private and std::make_unique could not reach
    // it. Memory passed in is not owned, so it must outlive the context.
    std::unique_ptr<BitmapContext> context(new BitmapContext(static_cast<uchar *>(data), width, height, bytesPerRow));
    if (!data) {
        context->m_own.assign(size_t(bytesPerRow) * size_t(height), 0);
        // m_data now points into m_own, so that vector must not be resized while the context
        // lives.
        context->m_data = context->m_own.data();
    }
    return context;
}

BitmapContext::BitmapContext(uchar *data, int width, int height, int bytesPerRow)
    : m_data(data), m_width(width), m_height(height), m_bytesPerRow(bytesPerRow)
{
}

// The result is not clipped: it may be negative or reach past the canvas, and callers cut it
// themselves. draw() needs the uncut size to scale correctly.
bool BitmapContext::toPixels(const GRect &rect, int *x0, int *y0, int *x1, int *y1) const
{
    // Written as a negated comparison so that a NaN size is refused as well.
    if (!(rect.width > 0) || !(rect.height > 0))
        return false;
    // Drawing y runs up; memory rows run down.
    const double left = std::round(rect.x);
    // Edges are rounded, not the size, so two rectangles sharing an edge meet without a gap or an
    // overlap.
    const double right = std::round(rect.x + rect.width);
    // On a canvas 100 high, a rectangle with y = 10 and height 20 covers memory rows 70 up to, but
    // not including, 90.
    const double top = std::round(double(m_height) - (rect.y + rect.height));
    const double bottom = std::round(double(m_height) - rect.y);
    *x0 = int(std::max(left, -1e9));
    *x1 = int(std::min(right, 1e9));
    *y0 = int(std::max(top, -1e9));
    *y1 = int(std::min(bottom, 1e9));
    // A thin rectangle can round away: x = 0.1 with width 0.3 gives columns 0 to 0, so nothing is
    // drawn.
    return *x1 > *x0 && *y1 > *y0;
}

void BitmapContext::fill(const GRect &rect, Graphics::Argb colour)
{
    int x0, y0, x1, y1;
    if (!toPixels(rect, &x0, &y0, &x1, &y1))
        return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, m_width);
    y1 = std::min(y1, m_height);
    if (x1 <= x0 || y1 <= y0)
        return;
    // Premultiplied, as the canvas holds it.
    const auto pm = [&colour](quint8 c) { return quint8((c * colour.a + 127) / 255); };
    const uchar px[4] = {colour.a, pm(colour.r), pm(colour.g), pm(colour.b)};
    const int n = x1 - x0;
    uchar *first = m_data + size_t(y0) * size_t(m_bytesPerRow) + size_t(x0) * 4;
    // Only the first row is built pixel by pixel; the others are copied from it whole.
    for (int i = 0; i < n; ++i)
        std::memcpy(first + size_t(i) * 4, px, 4);
    for (int y = y0 + 1; y < y1; ++y)
        std::memcpy(m_data + size_t(y) * size_t(m_bytesPerRow) + size_t(x0) * 4, first, size_t(n) * 4);
}

// Skipped pixels keep their old content, so each listed rectangle really has to be painted
// afterwards. One meant for a null image would stay unpainted, because draw() returns early for
// it.
void BitmapContext::fill(const GRect &rect, Graphics::Argb colour, const std::vector<GRect> &paintedLater)
{
    int x0, y0, x1, y1;
    if (!toPixels(rect, &x0, &y0, &x1, &y1))
        return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, m_width);
    y1 = std::min(y1, m_height);
    if (x1 <= x0 || y1 <= y0)
        return;
    // The left-out pixels, as draw() and fill() cut them to the canvas.
    std::vector<cv::Rect> holes;
    for (const GRect &r : paintedLater) {
        int a0, b0, a1, b1;
        if (!toPixels(r, &a0, &b0, &a1, &b1))
            continue;
        // Cutting each hole to the filled area means the spans below never start before x0 or end
        // after x1.
        const cv::Rect hole = cv::Rect(a0, b0, a1 - a0, b1 - b0) & cv::Rect(x0, y0, x1 - x0, y1 - y0);
        if (!hole.empty())
            holes.push_back(hole);
    }
    const auto pm = [&colour](quint8 c) { return quint8((c * colour.a + 127) / 255); };
    const uchar px[4] = {colour.a, pm(colour.r), pm(colour.g), pm(colour.b)};
    std::vector<uchar> pattern(size_t(x1 - x0) * 4);
    for (size_t i = 0; i < pattern.size(); i += 4)
        std::memcpy(pattern.data() + i, px, 4);
    std::vector<std::pair<int, int>> cuts;
    for (int y = y0; y < y1; ++y) {
        cuts.clear();
        for (const cv::Rect &h : holes)
            if (y >= h.y && y < h.y + h.height)
                cuts.emplace_back(h.x, h.x + h.width);
        // Sorting by left edge lets a single pass from left to right find the gaps.
        std::sort(cuts.begin(), cuts.end());
        uchar *row = m_data + size_t(y) * size_t(m_bytesPerRow);
        int x = x0;
        for (const auto &c : cuts) {
            if (c.first > x)
                std::memcpy(row + size_t(x) * 4, pattern.data(), size_t(c.first - x) * 4);
            // Taking the maximum copes with overlapping and nested holes. Filling 0 to 100 with
            // cuts 10-30, 20-25 and 50-60 writes 0-10, 30-50 and 60-100.
            x = std::max(x, c.second);
        }
        if (x < x1)
            std::memcpy(row + size_t(x) * 4, pattern.data(), size_t(x1 - x) * 4);
    }
}

void BitmapContext::draw(const GraphicsImage &image, const GRect &rect)
{
    int x0, y0, x1, y1;
    if (image.isNull() || !toPixels(rect, &x0, &y0, &x1, &y1))
        return;
    const int dw = x1 - x0;
    const int dh = y1 - y0;
    const int cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
    const int cx1 = std::min(x1, m_width), cy1 = std::min(y1, m_height);
    if (cx1 <= cx0 || cy1 <= cy0)
        return;
    // The cast is needed only because cv::Mat takes a mutable pointer; the source is just read.
    // Neither Mat owns its memory.
    const cv::Mat src(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constScanLine(0)),
                      size_t(image.bytesPerRow()));
    cv::Mat canvas(m_height, m_width, CV_8UC4, m_data, size_t(m_bytesPerRow));
    if (cx0 == x0 && cy0 == y0 && cx1 == x1 && cy1 == y1) {
        // The target already has the right size and type, so OpenCV writes straight into the
        // canvas instead of allocating a new buffer.
        cv::Mat target = canvas(cv::Rect(x0, y0, dw, dh));
        if (dw == image.width() && dh == image.height())
            src.copyTo(target);
        else
            cv::resize(src, target, target.size(), 0, 0, cv::INTER_LINEAR);
        return;
    }
    // Partly outside: scale whole, keep the visible part.
    cv::Mat scaled;
    // Scaling the whole picture keeps the visible pixels as they would be on a larger canvas. The
    // temporary takes dw * dh pixels, however little of it shows.
    cv::resize(src, scaled, cv::Size(dw, dh), 0, 0, cv::INTER_LINEAR);
    scaled(cv::Rect(cx0 - x0, cy0 - y0, cx1 - cx0, cy1 - cy0))
        .copyTo(canvas(cv::Rect(cx0, cy0, cx1 - cx0, cy1 - cy0)));
}

void BitmapContext::drawEach(const std::vector<GraphicsImage> &images, const std::vector<GRect> &rects)
{
    // Extra images or rectangles without a partner are ignored.
    const size_t n = std::min(images.size(), rects.size());
    std::vector<cv::Rect> areas;
    areas.reserve(n);
    bool apart = true;
    for (size_t i = 0; i < n && apart; ++i) {
        int x0, y0, x1, y1;
        if (!toPixels(rects[i], &x0, &y0, &x1, &y1))
            continue;
        const cv::Rect area(x0, y0, x1 - x0, y1 - y0);
        // Areas are compared uncut, so pictures that overlap only outside the canvas also count as
        // overlapping; that merely costs the parallel run.
        for (const cv::Rect &other : areas)
            apart = apart && (area & other).empty();
        areas.push_back(area);
    }
    // Overlapping pictures must go in order, as the last one has to end on top.
    if (!apart || n < 2) {
        for (size_t i = 0; i < n; ++i)
            draw(images[i], rects[i]);
        return;
    }
    // One dispatch for all of them: OpenCV runs the scaling inside it on the
    // calling worker, instead of handing each small picture out on its own.
    cv::parallel_for_(cv::Range(0, int(n)), [&](const cv::Range &range) {
        for (int i = range.start; i < range.end; ++i)
            draw(images[size_t(i)], rects[size_t(i)]);
    });
}

GraphicsImage BitmapContext::makeImage() const
{
    return GraphicsImage::fromArgb(m_data, m_width, m_height, m_bytesPerRow);
}

QByteArray BitmapContext::packedBytes() const
{
    const size_t row = size_t(m_width) * 4;
    // Left uninitialised because both paths below write every byte.
    QByteArray bytes(int(row * size_t(m_height)), Qt::Uninitialized);
    uchar *out = reinterpret_cast<uchar *>(bytes.data());
    if (size_t(m_bytesPerRow) == row) {
        std::memcpy(out, m_data, row * size_t(m_height));
        return bytes;
    }
    // Drops the padding: with width 3 and 16 bytes per row, 12 bytes are copied and 4 skipped.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(out + row * size_t(y), m_data + size_t(y) * size_t(m_bytesPerRow), row);
    return bytes;
}
