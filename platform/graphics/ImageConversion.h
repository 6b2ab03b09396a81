#pragma once

#include <QtGlobal>

// Pixel conversions between 32-bit A,R,G,B pixels and bi-planar 4:2:0
// Y'CbCr (luma plane, then one plane of interleaved Cb Cr at half width and
// half height), prepared once for a matrix and a pixel range and reused.
namespace ImageConversion {

// The 8-bit pixel range, in the order the conversion set-up takes it.
struct PixelRange
{
    int yBias;
    int cbcrBias;
    int yRangeMax;
    int cbcrRangeMax;
    int yMax;
    int yMin;
    int cbcrMax;
    int cbcrMin;
};

constexpr PixelRange kVideoRange {16, 128, 235, 240, 235, 16, 240, 16};
constexpr PixelRange kFullRange {0, 128, 255, 255, 255, 1, 255, 0};

enum class Matrix { BT601, BT709 };

enum Error : int { NoError = 0, InvalidParameter = -21772, NullPointer = -21773 };

// Luma and chroma weights of a matrix.
struct Weights
{
    double kr;
    double kg;
    double kb;
};
Weights weightsOf(Matrix matrix);

// A prepared ARGB to Y'CbCr 4:2:0 conversion. A 2x2 block's chroma comes
// from the mean of its four pixels; alpha is not read.
class ArgbToYpCbCr
{
public:
    // InvalidParameter (through error) for a range whose maxima are not
    // above its biases.
    static bool prepare(Matrix matrix, const PixelRange &range, ArgbToYpCbCr *out, int *error = nullptr);

    // Width and height even and positive, strides wide enough.
    int convert(const uchar *argb, int argbBytesPerRow, int width, int height, uchar *luma, int lumaBytesPerRow,
                uchar *cbcr, int cbcrBytesPerRow) const;
    // unpremultiplyArgb and then convert, two rows at a time while they are
    // in the cache; the same bytes as the two calls one after the other.
    int unpremultiplyAndConvert(uchar *argb, int argbBytesPerRow, int width, int height, uchar *luma,
                                int lumaBytesPerRow, uchar *cbcr, int cbcrBytesPerRow) const;

    // The bytes of unpremultiplyAndConvert, with the source left as it is:
    // rows with translucent pixels are unpremultiplied in a scratch copy of
    // two rows, opaque ones are read where they lie.
    int unpremultipliedConvert(const uchar *argb, int argbBytesPerRow, int width, int height, uchar *luma,
                               int lumaBytesPerRow, uchar *cbcr, int cbcrBytesPerRow) const;

private:
    int convertRows(uchar *argb, int argbBytesPerRow, int width, int height, uchar *luma, int lumaBytesPerRow,
                    uchar *cbcr, int cbcrBytesPerRow, bool unpremultiplyFirst) const;

    int m_y[3] = {};
    int m_cb[3] = {};
    int m_cr[3] = {};
    PixelRange m_range {};
};

// The reverse: each pixel from its luma and its block's chroma, alpha set to alpha.
class YpCbCrToArgb
{
public:
    static bool prepare(Matrix matrix, const PixelRange &range, YpCbCrToArgb *out, int *error = nullptr);
    int convert(const uchar *luma, int lumaBytesPerRow, const uchar *cbcr, int cbcrBytesPerRow, int width,
                int height, uchar *argb, int argbBytesPerRow, quint8 alpha) const;

private:
    Weights m_w {};
    PixelRange m_range {};
    double m_yScale = 1;
    double m_cScale = 1;
};

// Divides R, G and B by alpha in place (alpha 0 leaves 0).
int unpremultiplyArgb(uchar *argb, int width, int height, int bytesPerRow);

} // namespace ImageConversion
