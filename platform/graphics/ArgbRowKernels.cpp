/*
 * Works on rows of four-byte pixels in A, R, G, B order: dividing colour by alpha, testing for
 * full opacity, turning two rows into luma plus shared chroma, and packing alpha into nibbles.
 * Each public function asks usesAvx2() on every call and goes either to an AVX2 routine or to the
 * plain loop. The AVX2 routines take eight pixels at a time and hand the remainder to the plain
 * routine, so a change to the arithmetic has to be made in both, or one row would mix two results.
 * The lookup table and the AVX2 switch are shared by all threads.
 */
#include "ArgbRowKernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORBICON_HAVE_X86 1
#endif

namespace ArgbRowKernels {

namespace {

// (c * 255 + a / 2) / a for every alpha and colour value, capped at 255.
const uchar *unpremultiplyTable()
{
    // Built on first use; the language makes that initialisation thread-safe, and the table is
    // only read afterwards.
    static const std::vector<uchar> table = [] {
        std::vector<uchar> t(256 * 256, 0);
        // Starts at 1 to avoid dividing by zero; the row for alpha 0 keeps its zeros, so such
        // pixels become black. For alpha 128 and colour 64 the entry is (16320 + 64) / 128 = 128.
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                t[size_t(a) * 256 + size_t(c)] = uchar(std::min(255, (c * 255 + a / 2) / a));
        return t;
    }();
    return table.data();
}

void unpremultiplyPlain(uchar *p, int n)
{
    const uchar *table = unpremultiplyTable();
    for (int x = 0; x < n; ++x, p += 4) {
        // Alpha picks a row of 256 entries and the colour byte indexes it, so each channel costs
        // one lookup. Alpha itself is left as it was.
        const uchar *t = table + size_t(p[0]) * 256;
        p[1] = t[p[1]];
        p[2] = t[p[2]];
        p[3] = t[p[3]];
    }
}

// Stops at the first pixel that is not opaque. With n = 0 the answer is true, which opaqueAvx2()
// relies on when no pixels remain.
bool opaquePlain(const uchar *p, int n)
{
    for (int x = 0; x < n; ++x)
        if (p[4 * x] != 0xFF)
            return false;
    return true;
}

inline int clampTo(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

inline int lumaOf(const Coefficients &k, quint32 px)
{
    // The pixel was loaded as a little-endian word, so alpha sits in the low byte and blue in the
    // top one.
    const int r = int((px >> 8) & 0xFF), g = int((px >> 16) & 0xFF), b = int(px >> 24);
    // The weights are scaled by 65536; adding 32768 before the shift rounds to nearest. The clamp
    // comes after the bias, so yMin and yMax are limits on the final byte.
    return clampTo(k.yBias + ((k.y[0] * r + k.y[1] * g + k.y[2] * b + 32768) >> 16), k.yMin, k.yMax);
}

// One 2x2 block: the chroma of the sums of its four pixels (shift by 18
// instead of 16, rounding to nearest).
inline void chromaOf(const Coefficients &k, int sr, int sg, int sb, uchar *out)
{
    // The inputs are sums of four values, up to 1020 each, so the shift takes out both the 16
    // fraction bits and the division by four. Averaging before weighting would round twice.
    out[0] = uchar(clampTo(k.cbcrBias + ((k.cb[0] * sr + k.cb[1] * sg + k.cb[2] * sb + (1 << 17)) >> 18), k.cbcrMin,
                           k.cbcrMax));
    out[1] = uchar(clampTo(k.cbcrBias + ((k.cr[0] * sr + k.cr[1] * sg + k.cr[2] * sb + (1 << 17)) >> 18), k.cbcrMin,
                           k.cbcrMax));
}

void lumaAndChromaPlain(const Coefficients &k, const uchar *s0, const uchar *s1, uchar *l0, uchar *l1, uchar *cbcr,
                        int from, int width)
{
    // Both from and width must be even: each step reads and writes two pixels per row, and an odd
    // width would run one pixel past the end.
    for (int x = from; x < width; x += 2) {
        quint32 a0, a1, b0, b1;
        std::memcpy(&a0, s0 + 4 * x, 4);
        std::memcpy(&a1, s0 + 4 * x + 4, 4);
        std::memcpy(&b0, s1 + 4 * x, 4);
        std::memcpy(&b1, s1 + 4 * x + 4, 4);
        l0[x] = uchar(lumaOf(k, a0));
        l0[x + 1] = uchar(lumaOf(k, a1));
        l1[x] = uchar(lumaOf(k, b0));
        l1[x + 1] = uchar(lumaOf(k, b1));
        const auto ch = [](quint32 v, int shift) { return int((v >> shift) & 0xFF); };
        // One Cb, Cr pair serves two columns, so the chroma row is as many bytes long as the
        // picture is wide and x is also the offset of the pair.
        chromaOf(k, ch(a0, 8) + ch(a1, 8) + ch(b0, 8) + ch(b1, 8), ch(a0, 16) + ch(a1, 16) + ch(b0, 16) + ch(b1, 16),
                 ch(a0, 24) + ch(a1, 24) + ch(b0, 24) + ch(b1, 24), cbcr + x);
    }
}

void alphaNibblesPlain(const uchar *p, uchar *o, int from, int width)
{
    // Alphas 0xAB and 0xCD give the byte 0xAC. A last pixel without a partner is dropped.
    for (int j = from; j + 1 < width; j += 2)
        o[j / 2] = uchar((p[j * 4] & 0xF0) | (p[(j + 1) * 4] >> 4));
}

#ifdef ORBICON_HAVE_X86

// Lets these functions use AVX2 while the rest of the file is built for the baseline processor.
// They may therefore run only after usesAvx2() has returned true.
#define ORBICON_AVX2 __attribute__((target("avx2")))

// One colour channel of eight pixels divided by alpha. The float quotient
// can only fall short of the true one, by at most one, when that is a whole
// number; the remainder puts it right.
ORBICON_AVX2 inline __m256i unpremultipliedChannel(__m256i v, __m256i a, __m256i half, __m256i aMinusOne,
                                                   __m256 inverse, int shift)
{
    const __m256i ff = _mm256_set1_epi32(0xFF);
    const __m256i c255 = _mm256_set1_epi32(255);
    const __m256i c = _mm256_and_si256(_mm256_srli_epi32(v, shift), ff);
    const __m256i num = _mm256_add_epi32(_mm256_mullo_epi32(c, c255), half);
    // The numerator is at most 255 * 255 + 127, which a float holds exactly; the error comes from
    // the rounded inverse and from truncation.
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(num), inverse));
    const __m256i r = _mm256_sub_epi32(num, _mm256_mullo_epi32(q, a));
    // The comparison gives -1 where the remainder is still a or more, so subtracting it adds one
    // to the quotient. For alpha 0 the result is meaningless and the caller has to clear it.
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, aMinusOne));
    return _mm256_slli_epi32(_mm256_min_epi32(q, c255), shift);
}

// Fixed-point weights applied to three channels, shifted, biased and clamped.
ORBICON_AVX2 inline __m256i weighted(__m256i k0, __m256i k1, __m256i k2, __m256i c0, __m256i c1, __m256i c2,
                                     __m256i rounding, int shift, __m256i bias, __m256i lo, __m256i hi)
{
    __m256i s = _mm256_add_epi32(_mm256_mullo_epi32(k0, c0), _mm256_mullo_epi32(k1, c1));
    s = _mm256_add_epi32(s, _mm256_add_epi32(_mm256_mullo_epi32(k2, c2), rounding));
    // The arithmetic shift keeps the sign, as chroma sums can be negative; a logical shift would
    // turn them into huge positive values and clamp them to the upper limit.
    s = _mm256_add_epi32(bias, _mm256_srai_epi32(s, shift));
    return _mm256_min_epi32(_mm256_max_epi32(s, lo), hi);
}

ORBICON_AVX2 void unpremultiplyAvx2(uchar *p, int n)
{
    const __m256i ff = _mm256_set1_epi32(0xFF);
    const __m256i c255 = _mm256_set1_epi32(255);
    const __m256i zero = _mm256_setzero_si256();
    const __m256 one = _mm256_set1_ps(1.0f);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i *at = reinterpret_cast<__m256i *>(p + 4 * x);
        const __m256i v = _mm256_loadu_si256(at);
        const __m256i a = _mm256_and_si256(v, ff);
        // The mask is -1 only when all eight alphas are 255. One translucent pixel sends the whole
        // group through the division, which is harmless because (c * 255 + 127) / 255 is c again.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, c255)) == -1)
            continue; // opaque: nothing changes
        // One reciprocal per pixel serves all three channels. Alpha 0 gives infinity here, and
        // those lanes are wiped before the store.
        const __m256 inverse = _mm256_div_ps(one, _mm256_cvtepi32_ps(a));
        const __m256i half = _mm256_srli_epi32(a, 1);
        const __m256i aMinusOne = _mm256_sub_epi32(a, _mm256_set1_epi32(1));
        const __m256i rgb = _mm256_or_si256(unpremultipliedChannel(v, a, half, aMinusOne, inverse, 8),
                                            _mm256_or_si256(unpremultipliedChannel(v, a, half, aMinusOne, inverse, 16),
                                                            unpremultipliedChannel(v, a, half, aMinusOne, inverse, 24)));
        __m256i out = _mm256_or_si256(a, rgb);
        out = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, zero), out); // alpha 0: all 0
        _mm256_storeu_si256(at, out);
    }
    // At most seven pixels remain; the table holds the same formula, so the seam does not show.
    unpremultiplyPlain(p + 4 * x, n - x);
}

ORBICON_AVX2 bool opaqueAvx2(const uchar *p, int n)
{
    const __m256i ff = _mm256_set1_epi32(0xFF);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 4 * x));
        // Comparing whole 32-bit lanes gives all ones only if every alpha matches, so anything but
        // -1 means a pixel that is not opaque.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(v, ff), ff)) != -1)
            return false;
    }
    return opaquePlain(p + 4 * x, n - x);
}

ORBICON_AVX2 void lumaAndChromaAvx2(const Coefficients &k, const uchar *s0, const uchar *s1,
                                                        uchar *l0, uchar *l1, uchar *cbcr, int width)
{
    const __m256i ff = _mm256_set1_epi32(0xFF);
    const __m256i yr = _mm256_set1_epi32(k.y[0]), yg = _mm256_set1_epi32(k.y[1]), yb = _mm256_set1_epi32(k.y[2]);
    const __m256i cbr = _mm256_set1_epi32(k.cb[0]), cbg = _mm256_set1_epi32(k.cb[1]), cbb = _mm256_set1_epi32(k.cb[2]);
    const __m256i crr = _mm256_set1_epi32(k.cr[0]), crg = _mm256_set1_epi32(k.cr[1]), crb = _mm256_set1_epi32(k.cr[2]);
    const __m256i yBias = _mm256_set1_epi32(k.yBias), yLo = _mm256_set1_epi32(k.yMin), yHi = _mm256_set1_epi32(k.yMax);
    const __m256i cBias = _mm256_set1_epi32(k.cbcrBias), cLo = _mm256_set1_epi32(k.cbcrMin),
                  cHi = _mm256_set1_epi32(k.cbcrMax);
    const __m256i yRound = _mm256_set1_epi32(32768), cRound = _mm256_set1_epi32(1 << 17);
    // 32-bit groups: row 0's pixels 0-3 and 4-7, then row 1's.
    const __m256i lumaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // hadd works within each 128-bit half, so the real block sums land in lanes 0, 1, 4 and 5;
    // this order brings them to the front. The other lanes hold only the result for zero sums and
    // are never stored.
    const __m256i chromaOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s0 + 4 * x));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s1 + 4 * x));
        const __m256i r0 = _mm256_and_si256(_mm256_srli_epi32(v0, 8), ff);
        const __m256i g0 = _mm256_and_si256(_mm256_srli_epi32(v0, 16), ff);
        // Blue is the top byte, so the shift alone isolates it and no mask is needed.
        const __m256i b0 = _mm256_srli_epi32(v0, 24);
        const __m256i r1 = _mm256_and_si256(_mm256_srli_epi32(v1, 8), ff);
        const __m256i g1 = _mm256_and_si256(_mm256_srli_epi32(v1, 16), ff);
        const __m256i b1 = _mm256_srli_epi32(v1, 24);
        const __m256i y0 = weighted(yr, yg, yb, r0, g0, b0, yRound, 16, yBias, yLo, yHi);
        const __m256i y1 = weighted(yr, yg, yb, r1, g1, b1, yRound, 16, yBias, yLo, yHi);
        // To bytes: each 128-bit half packs its four of each row.
        const __m256i y8 = _mm256_packus_epi16(_mm256_packus_epi32(y0, y1), _mm256_setzero_si256());
        const __m256i ys = _mm256_permutevar8x32_epi32(y8, lumaOrder);
        const __m128i both = _mm256_castsi256_si128(ys);
        // Row 0's eight luma bytes are in the low 64 bits and row 1's in the high 64, hence the
        // unpack before the second store.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(l0 + x), both);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(l1 + x), _mm_unpackhi_epi64(both, both));

        // Block sums: the two rows, then neighbouring pixels.
        const __m256i sr = _mm256_hadd_epi32(_mm256_add_epi32(r0, r1), _mm256_setzero_si256());
        const __m256i sg = _mm256_hadd_epi32(_mm256_add_epi32(g0, g1), _mm256_setzero_si256());
        const __m256i sb = _mm256_hadd_epi32(_mm256_add_epi32(b0, b1), _mm256_setzero_si256());
        const __m256i cb = weighted(cbr, cbg, cbb, sr, sg, sb, cRound, 18, cBias, cLo, cHi);
        const __m256i cr = weighted(crr, crg, crb, sr, sg, sb, cRound, 18, cBias, cLo, cHi);
        // Blocks 0,1 in the low half and 2,3 in the high half; Cb then Cr.
        const __m256i pairs = _mm256_permutevar8x32_epi32(_mm256_or_si256(cb, _mm256_slli_epi32(cr, 8)), chromaOrder);
        const __m128i p4 = _mm256_castsi256_si128(pairs);
        // Each lane holds Cb in its low byte and Cr in the next, at most 65535, so the unsigned
        // pack does not saturate. Eight bytes are written: four pairs for eight columns.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cbcr + x), _mm_packus_epi32(p4, p4));
    }
    // x is a multiple of eight here, so the plain loop starts on a block boundary.
    lumaAndChromaPlain(k, s0, s1, l0, l1, cbcr, x, width);
}

ORBICON_AVX2 void alphaNibblesAvx2(const uchar *p, uchar *o, int width)
{
    // In each 64-bit pair: the even pixel's alpha high nibble in bits 4-7,
    // the odd one's moved down into bits 0-3; then the pairs' low bytes.
    const __m256i highNibble = _mm256_set1_epi64x(0xF0);
    const __m256i lowNibble = _mm256_set1_epi64x(0x0F);
    // Picks bytes 0 and 8 of each 128-bit half, the finished byte of each pixel pair, and zeroes
    // the rest.
    const __m256i lowBytes = _mm256_setr_epi8(0, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 8, -1,
                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    int j = 0;
    for (; j + 8 <= width; j += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 4 * j));
        const __m256i t = _mm256_or_si256(_mm256_and_si256(v, highNibble),
                                          _mm256_and_si256(_mm256_srli_epi64(v, 36), lowNibble));
        const __m256i s = _mm256_shuffle_epi8(t, lowBytes);
        // Each half contributes two bytes in its lowest 16 bits; joined, they are the output for
        // eight pixels in their original order.
        const quint32 four = quint32(_mm256_extract_epi16(s, 0)) | (quint32(_mm256_extract_epi16(s, 8)) << 16);
        std::memcpy(o + j / 2, &four, 4);
    }
    alphaNibblesPlain(p, o, j, width);
}

#undef ORBICON_AVX2
#endif

} // namespace

namespace {
// Atomic because it may be switched while other threads convert rows.
std::atomic<bool> g_avx2Allowed {true};
}

bool usesAvx2()
{
#ifdef ORBICON_HAVE_X86
    // The processor is asked once; only the switch is read again on later calls.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Relaxed order is enough, since no other data is published through the flag and either answer
    // leads to the same bytes.
    return avx2 && g_avx2Allowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void allowAvx2(bool allowed)
{
    g_avx2Allowed.store(allowed, std::memory_order_relaxed);
}

void unpremultiply(uchar *row, int n)
{
#ifdef ORBICON_HAVE_X86
    if (usesAvx2())
        return unpremultiplyAvx2(row, n);
#endif
    unpremultiplyPlain(row, n);
}

bool opaque(const uchar *row, int n)
{
#ifdef ORBICON_HAVE_X86
    if (usesAvx2())
        return opaqueAvx2(row, n);
#endif
    return opaquePlain(row, n);
}

void lumaAndChroma(const Coefficients &k, const uchar *s0, const uchar *s1, uchar *l0, uchar *l1, uchar *cbcr,
                   int width)
{
#ifdef ORBICON_HAVE_X86
    if (usesAvx2())
        return lumaAndChromaAvx2(k, s0, s1, l0, l1, cbcr, width);
#endif
    lumaAndChromaPlain(k, s0, s1, l0, l1, cbcr, 0, width);
}

void alphaNibbles(const uchar *row, uchar *out, int width)
{
#ifdef ORBICON_HAVE_X86
    if (usesAvx2())
        return alphaNibblesAvx2(row, out, width);
#endif
    alphaNibblesPlain(row, out, 0, width);
}

} // namespace ArgbRowKernels
