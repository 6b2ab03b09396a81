#include "ImageConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ImageConversion {

Weights weightsOf(Matrix matrix)
{
    if (matrix == Matrix::BT709)
        return {0.2126, 0.7152, 0.0722};
    return {0.299, 0.587, 0.114};
}

namespace {

bool validRange(const PixelRange &r)
{
    return r.yRangeMax > r.yBias && r.cbcrRangeMax > r.cbcrBias && r.yMax >= r.yMin && r.cbcrMax >= r.cbcrMin;
}

// Luma steps per 8-bit step and chroma steps per unit of colour difference.
double yScaleOf(const PixelRange &r) { return double(r.yRangeMax - r.yBias) / 255.0; }
double cScaleOf(const PixelRange &r) { return 2.0 * double(r.cbcrRangeMax - r.cbcrBias) / 255.0; }

int fixed16(double v) { return int(std::lround(v * 65536.0)); }

inline uchar clampTo(int v, int lo, int hi) { return uchar(std::min(std::max(v, lo), hi)); }

} // namespace

bool ArgbToYpCbCr::prepare(Matrix matrix, const PixelRange &range, ArgbToYpCbCr *out, int *error)
{
    if (!out || !validRange(range)) {
        if (error)
            *error = out ? InvalidParameter : NullPointer;
        return false;
    }
    const Weights w = weightsOf(matrix);
    const double ys = yScaleOf(range);
    const double cs = cScaleOf(range);
    out->m_y[0] = fixed16(w.kr * ys);
    out->m_y[1] = fixed16(w.kg * ys);
    out->m_y[2] = fixed16(w.kb * ys);
    const double db = 2.0 * (1.0 - w.kb);
    const double dr = 2.0 * (1.0 - w.kr);
    out->m_cb[0] = fixed16(-w.kr / db * cs);
    out->m_cb[1] = fixed16(-w.kg / db * cs);
    out->m_cb[2] = fixed16(0.5 * cs);
    out->m_cr[0] = fixed16(0.5 * cs);
    out->m_cr[1] = fixed16(-w.kg / dr * cs);
    out->m_cr[2] = fixed16(-w.kb / dr * cs);
    out->m_range = range;
    if (error)
        *error = NoError;
    return true;
}

int ArgbToYpCbCr::convert(const uchar *argb, int argbBytesPerRow, int width, int height, uchar *luma,
                          int lumaBytesPerRow, uchar *cbcr, int cbcrBytesPerRow) const
{
    if (!argb || !luma || !cbcr)
        return NullPointer;
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || argbBytesPerRow < width * 4 ||
        lumaBytesPerRow < width || cbcrBytesPerRow < width)
        return InvalidParameter;
    for (int row = 0; row < height; row += 2) {
        const uchar *s0 = argb + size_t(row) * size_t(argbBytesPerRow);
        const uchar *s1 = s0 + argbBytesPerRow;
        uchar *l0 = luma + size_t(row) * size_t(lumaBytesPerRow);
        convertLumaRow(s0, l0, width);
        convertLumaRow(s1, l0 + lumaBytesPerRow, width);
        convertChromaRows(s0, s1, cbcr + size_t(row / 2) * size_t(cbcrBytesPerRow), width);
    }
    return NoError;
}

// Plain loops over one row without branches or aliasing, so the compiler
// can vectorise them; the arithmetic is the same fixed-point formula as
// per pixel.
void ArgbToYpCbCr::convertLumaRow(const uchar *__restrict src, uchar *__restrict dst, int width) const
{
    const int yr = m_y[0], yg = m_y[1], yb = m_y[2];
    const int bias = m_range.yBias, lo = m_range.yMin, hi = m_range.yMax;
    for (int x = 0; x < width; ++x) {
        quint32 px;
        std::memcpy(&px, src + 4 * x, 4);
        const int r = int((px >> 8) & 0xFF), g = int((px >> 16) & 0xFF), b = int(px >> 24);
        const int v = bias + ((yr * r + yg * g + yb * b + 32768) >> 16);
        dst[x] = uchar(std::min(std::max(v, lo), hi));
    }
}

void ArgbToYpCbCr::convertChromaRows(const uchar *__restrict s0, const uchar *__restrict s1, uchar *__restrict dst,
                                     int width) const
{
    const int cbr = m_cb[0], cbg = m_cb[1], cbb = m_cb[2];
    const int crr = m_cr[0], crg = m_cr[1], crb = m_cr[2];
    const int bias = m_range.cbcrBias, lo = m_range.cbcrMin, hi = m_range.cbcrMax;
    for (int x = 0; x < width / 2; ++x) {
        quint32 a0, a1, b0, b1;
        std::memcpy(&a0, s0 + 8 * x, 4);
        std::memcpy(&a1, s0 + 8 * x + 4, 4);
        std::memcpy(&b0, s1 + 8 * x, 4);
        std::memcpy(&b1, s1 + 8 * x + 4, 4);
        const auto channel = [](quint32 v, int shift) { return int((v >> shift) & 0xFF); };
        const int sr = channel(a0, 8) + channel(a1, 8) + channel(b0, 8) + channel(b1, 8);
        const int sg = channel(a0, 16) + channel(a1, 16) + channel(b0, 16) + channel(b1, 16);
        const int sb = channel(a0, 24) + channel(a1, 24) + channel(b0, 24) + channel(b1, 24);
        // Sums of four: shift by 18 instead of 16, rounding to nearest.
        const int cb = bias + ((cbr * sr + cbg * sg + cbb * sb + (1 << 17)) >> 18);
        const int cr = bias + ((crr * sr + crg * sg + crb * sb + (1 << 17)) >> 18);
        dst[2 * x] = uchar(std::min(std::max(cb, lo), hi));
        dst[2 * x + 1] = uchar(std::min(std::max(cr, lo), hi));
    }
}

bool YpCbCrToArgb::prepare(Matrix matrix, const PixelRange &range, YpCbCrToArgb *out, int *error)
{
    if (!out || !validRange(range)) {
        if (error)
            *error = out ? InvalidParameter : NullPointer;
        return false;
    }
    out->m_w = weightsOf(matrix);
    out->m_range = range;
    out->m_yScale = yScaleOf(range);
    out->m_cScale = cScaleOf(range);
    if (error)
        *error = NoError;
    return true;
}

int YpCbCrToArgb::convert(const uchar *luma, int lumaBytesPerRow, const uchar *cbcr, int cbcrBytesPerRow, int width,
                          int height, uchar *argb, int argbBytesPerRow, quint8 alpha) const
{
    if (!argb || !luma || !cbcr)
        return NullPointer;
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || argbBytesPerRow < width * 4 ||
        lumaBytesPerRow < width || cbcrBytesPerRow < width)
        return InvalidParameter;
    const Weights &w = m_w;
    for (int row = 0; row < height; ++row) {
        const uchar *l = luma + size_t(row) * size_t(lumaBytesPerRow);
        const uchar *c = cbcr + size_t(row / 2) * size_t(cbcrBytesPerRow);
        uchar *d = argb + size_t(row) * size_t(argbBytesPerRow);
        for (int x = 0; x < width; ++x) {
            const double y = double(l[x] - m_range.yBias) / m_yScale;
            const double cb = double(c[(x & ~1)] - m_range.cbcrBias) / m_cScale;
            const double cr = double(c[(x & ~1) + 1] - m_range.cbcrBias) / m_cScale;
            const double rr = y + 2.0 * (1.0 - w.kr) * cr;
            const double bb = y + 2.0 * (1.0 - w.kb) * cb;
            const double gg = (y - w.kr * rr - w.kb * bb) / w.kg;
            d[x * 4] = alpha;
            d[x * 4 + 1] = clampTo(int(std::lround(rr)), 0, 255);
            d[x * 4 + 2] = clampTo(int(std::lround(gg)), 0, 255);
            d[x * 4 + 3] = clampTo(int(std::lround(bb)), 0, 255);
        }
    }
    return NoError;
}

namespace {

// (c * 255 + a / 2) / a for every alpha and colour value, capped at 255;
// alpha 0 gives 0 and alpha 255 leaves the value as it is.
const uchar *unpremultiplyTable()
{
    static const std::vector<uchar> table = [] {
        std::vector<uchar> t(256 * 256, 0);
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                t[size_t(a) * 256 + size_t(c)] = uchar(std::min(255, (c * 255 + a / 2) / a));
        return t;
    }();
    return table.data();
}

} // namespace

int unpremultiplyArgb(uchar *argb, int width, int height, int bytesPerRow)
{
    if (!argb)
        return NullPointer;
    if (width <= 0 || height <= 0 || bytesPerRow < width * 4)
        return InvalidParameter;
    const uchar *table = unpremultiplyTable();
    for (int row = 0; row < height; ++row) {
        uchar *p = argb + size_t(row) * size_t(bytesPerRow);
        for (int x = 0; x < width; ++x, p += 4) {
            const uchar *t = table + size_t(p[0]) * 256;
            p[1] = t[p[1]];
            p[2] = t[p[2]];
            p[3] = t[p[3]];
        }
    }
    return NoError;
}

} // namespace ImageConversion
