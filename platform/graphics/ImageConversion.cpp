#include "ImageConversion.h"

#include <algorithm>
#include <cmath>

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
    const PixelRange &r = m_range;
    const int yr = m_y[0], yg = m_y[1], yb = m_y[2];
    for (int row = 0; row < height; row += 2) {
        const uchar *s0 = argb + size_t(row) * size_t(argbBytesPerRow);
        const uchar *s1 = s0 + argbBytesPerRow;
        uchar *l0 = luma + size_t(row) * size_t(lumaBytesPerRow);
        uchar *l1 = l0 + lumaBytesPerRow;
        uchar *c = cbcr + size_t(row / 2) * size_t(cbcrBytesPerRow);
        for (int x = 0; x < width; x += 2) {
            const uchar *p00 = s0 + x * 4, *p01 = p00 + 4, *p10 = s1 + x * 4, *p11 = p10 + 4;
            const auto lum = [&](const uchar *p) {
                return clampTo(r.yBias + ((yr * p[1] + yg * p[2] + yb * p[3] + 32768) >> 16), r.yMin, r.yMax);
            };
            l0[x] = lum(p00);
            l0[x + 1] = lum(p01);
            l1[x] = lum(p10);
            l1[x + 1] = lum(p11);
            const int sr = p00[1] + p01[1] + p10[1] + p11[1];
            const int sg = p00[2] + p01[2] + p10[2] + p11[2];
            const int sb = p00[3] + p01[3] + p10[3] + p11[3];
            // Sums of four: shift by 18 instead of 16, rounding to nearest.
            const int cb = (m_cb[0] * sr + m_cb[1] * sg + m_cb[2] * sb + (1 << 17)) >> 18;
            const int cr = (m_cr[0] * sr + m_cr[1] * sg + m_cr[2] * sb + (1 << 17)) >> 18;
            c[x] = clampTo(r.cbcrBias + cb, r.cbcrMin, r.cbcrMax);
            c[x + 1] = clampTo(r.cbcrBias + cr, r.cbcrMin, r.cbcrMax);
        }
    }
    return NoError;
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

int unpremultiplyArgb(uchar *argb, int width, int height, int bytesPerRow)
{
    if (!argb)
        return NullPointer;
    if (width <= 0 || height <= 0 || bytesPerRow < width * 4)
        return InvalidParameter;
    for (int row = 0; row < height; ++row) {
        uchar *p = argb + size_t(row) * size_t(bytesPerRow);
        for (int x = 0; x < width; ++x, p += 4) {
            const int a = p[0];
            if (a == 255)
                continue;
            if (a == 0) {
                p[1] = p[2] = p[3] = 0;
                continue;
            }
            for (int k = 1; k < 4; ++k)
                p[k] = uchar(std::min(255, (p[k] * 255 + a / 2) / a));
        }
    }
    return NoError;
}

} // namespace ImageConversion
