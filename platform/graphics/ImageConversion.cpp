/*
 * Converts 8-bit pixels between A,R,G,B and bi-planar Y'CbCr 4:2:0, and unpremultiplies ARGB. Each
 * direction is set up once by prepare, which turns a matrix and a pixel range into factors that
 * the const conversions then read. Encoding uses integer factors on pairs of rows through
 * ArgbRowKernels; decoding goes pixel by pixel in doubles. Bad arguments come back as error codes
 * before a pixel is written.
 */
#include "ImageConversion.h"

#include "ArgbRowKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ImageConversion {

// The three weights of either matrix add up to 1, which the chroma factors and the decoder's green
// depend on.
Weights weightsOf(Matrix matrix)
{
    if (matrix == Matrix::BT709)
        return {0.2126, 0.7152, 0.0722};
    return {0.299, 0.587, 0.114};
}

namespace {

// Keeps both scales above zero, since the decoder divides by them, and both clamp intervals in
// order.
bool validRange(const PixelRange &r)
{
    return r.yRangeMax > r.yBias && r.cbcrRangeMax > r.cbcrBias && r.yMax >= r.yMin && r.cbcrMax >= r.cbcrMin;
}

// Luma steps per 8-bit step and chroma steps per unit of colour difference.
double yScaleOf(const PixelRange &r) { return double(r.yRangeMax - r.yBias) / 255.0; }
// Colour differences run from -0.5 to 0.5, hence the 2. Video range gives 2 * (240 - 128) / 255 =
// 0.878, so pure blue lands at 0.5 * 0.878 * 255 + 128 = 240.
double cScaleOf(const PixelRange &r) { return 2.0 * double(r.cbcrRangeMax - r.cbcrBias) / 255.0; }

// 65536 stands for 1.0: BT.601 red in video range is 0.299 * 219 / 255 = 0.2568, kept as 16829.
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
    // B - Y' reaches at most 1 - kb, so dividing by twice that keeps Cb within half a unit; Cr
    // does the same with kr. For BT.601 db is 1.772.
    const double db = 2.0 * (1.0 - w.kb);
    const double dr = 2.0 * (1.0 - w.kr);
    // The three factors of a chroma row sum to zero but for rounding, so a grey pixel comes out at
    // the chroma bias.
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
    // Only read: the rows are not unpremultiplied.
    return convertRows(const_cast<uchar *>(argb), argbBytesPerRow, width, height, luma, lumaBytesPerRow, cbcr,
                       cbcrBytesPerRow, false);
}

int ArgbToYpCbCr::unpremultiplyAndConvert(uchar *argb, int argbBytesPerRow, int width, int height, uchar *luma,
                                          int lumaBytesPerRow, uchar *cbcr, int cbcrBytesPerRow) const
{
    return convertRows(argb, argbBytesPerRow, width, height, luma, lumaBytesPerRow, cbcr, cbcrBytesPerRow, true);
}

// Works on two rows at a time, because a chroma row needs both. One translucent pixel in either
// row sends the pair through the scratch copy.
int ArgbToYpCbCr::unpremultipliedConvert(const uchar *argb, int argbBytesPerRow, int width, int height, uchar *luma,
                                         int lumaBytesPerRow, uchar *cbcr, int cbcrBytesPerRow) const
{
    if (!argb || !luma || !cbcr)
        return NullPointer;
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || argbBytesPerRow < width * 4 ||
        lumaBytesPerRow < width || cbcrBytesPerRow < width)
        return InvalidParameter;
    // One buffer per thread, so concurrent calls don't share it; it keeps its capacity from call
    // to call.
    thread_local std::vector<uchar> scratch;
    const size_t rowBytes = size_t(width) * 4;
    for (int row = 0; row < height; row += 2) {
        const uchar *s0 = argb + size_t(row) * size_t(argbBytesPerRow);
        const uchar *s1 = s0 + argbBytesPerRow;
        uchar *l0 = luma + size_t(row) * size_t(lumaBytesPerRow);
        uchar *c = cbcr + size_t(row / 2) * size_t(cbcrBytesPerRow);
        if (ArgbRowKernels::opaque(s0, width) && ArgbRowKernels::opaque(s1, width)) {
            convertRows(const_cast<uchar *>(s0), argbBytesPerRow, width, 2, l0, lumaBytesPerRow, c, cbcrBytesPerRow,
                        false);
            continue;
        }
        scratch.resize(2 * rowBytes);
        std::memcpy(scratch.data(), s0, rowBytes);
        std::memcpy(scratch.data() + rowBytes, s1, rowBytes);
        convertRows(scratch.data(), int(rowBytes), width, 2, l0, lumaBytesPerRow, c, cbcrBytesPerRow, true);
    }
    return NoError;
}

int ArgbToYpCbCr::convertRows(uchar *argb, int argbBytesPerRow, int width, int height, uchar *luma,
                              int lumaBytesPerRow, uchar *cbcr, int cbcrBytesPerRow, bool unpremultiplyFirst) const
{
    if (!argb || !luma || !cbcr)
        return NullPointer;
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || argbBytesPerRow < width * 4 ||
        lumaBytesPerRow < width || cbcrBytesPerRow < width)
        return InvalidParameter;
    const ArgbRowKernels::Coefficients k {{m_y[0], m_y[1], m_y[2]},
                                          {m_cb[0], m_cb[1], m_cb[2]},
                                          {m_cr[0], m_cr[1], m_cr[2]},
                                          m_range.yBias,
                                          m_range.yMin,
                                          m_range.yMax,
                                          m_range.cbcrBias,
                                          m_range.cbcrMin,
                                          m_range.cbcrMax};
    for (int row = 0; row < height; row += 2) {
        uchar *s0 = argb + size_t(row) * size_t(argbBytesPerRow);
        uchar *s1 = s0 + argbBytesPerRow;
        if (unpremultiplyFirst) {
            // This changes the caller's rows, so running it twice over the same pixels would
            // divide by alpha twice.
            ArgbRowKernels::unpremultiply(s0, width);
            ArgbRowKernels::unpremultiply(s1, width);
        }
        uchar *l0 = luma + size_t(row) * size_t(lumaBytesPerRow);
        // Rows 0 and 1 share chroma row 0, rows 2 and 3 share row 1; the even height checked above
        // means s1 exists.
        ArgbRowKernels::lumaAndChroma(k, s0, s1, l0, l0 + lumaBytesPerRow, cbcr + size_t(row / 2) * size_t(cbcrBytesPerRow),
                                      width);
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
            // Undoes the bias and the scale: video luma 235 gives 219 / (219 / 255) = 255.
            const double y = double(l[x] - m_range.yBias) / m_yScale;
            // Clearing the low bit finds the pair: pixels 4 and 5 both read Cb at byte 4 and Cr at
            // byte 5.
            const double cb = double(c[(x & ~1)] - m_range.cbcrBias) / m_cScale;
            const double cr = double(c[(x & ~1) + 1] - m_range.cbcrBias) / m_cScale;
            const double rr = y + 2.0 * (1.0 - w.kr) * cr;
            const double bb = y + 2.0 * (1.0 - w.kb) * cb;
            // Green is what remains of Y' = kr R + kg G + kb B once red and blue are known, taken
            // before they are rounded and clamped.
            const double gg = (y - w.kr * rr - w.kb * bb) / w.kg;
            d[x * 4] = alpha;
            // Some Y'CbCr triples lie outside RGB, such as luma under the bias with neutral
            // chroma, which goes negative; a bare cast to uchar would wrap them.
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
    for (int row = 0; row < height; ++row)
        ArgbRowKernels::unpremultiply(argb + size_t(row) * size_t(bytesPerRow), width);
    return NoError;
}

} // namespace ImageConversion
