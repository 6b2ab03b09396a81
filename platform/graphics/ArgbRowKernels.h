#pragma once

#include <QtGlobal>

// Row kernels of the ARGB conversions, in a plain and an AVX2 form; the AVX2
// form is chosen once, when the processor has it. Both give the same bytes.
namespace ArgbRowKernels {

// The fixed-point coefficients and the range one conversion uses.
struct Coefficients
{
    int y[3];
    int cb[3];
    int cr[3];
    int yBias, yMin, yMax;
    int cbcrBias, cbcrMin, cbcrMax;
};

// R, G and B of n pixels divided by their alpha in place: (c * 255 + a / 2) / a,
// at most 255; alpha 0 gives 0.
void unpremultiply(uchar *row, int n);
// True when every one of the n pixels has alpha 255 (unpremultiplying
// them would change nothing).
bool opaque(const uchar *row, int n);
// Luma of two rows and the chroma of their 2x2 blocks; width even.
void lumaAndChroma(const Coefficients &k, const uchar *s0, const uchar *s1, uchar *l0, uchar *l1, uchar *cbcr,
                   int width);

// The high nibbles of the alpha of each pixel pair, the even pixel's first:
// width / 2 bytes.
void alphaNibbles(const uchar *row, uchar *out, int width);

bool usesAvx2();
// Tests run both forms: false keeps the plain one until set again.
void allowAvx2(bool allowed);

} // namespace ArgbRowKernels
