#include "AudioTimeScaler/RealFFT.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VL_SIMD_AVX2)
#include <immintrin.h>
// The target("avx2") attribute of GCC and Clang compiles single functions for AVX2 while the rest
// keeps the build's baseline. Whether the processor can run them is settled at run time by
// IsKernelAvailable.
#define VL_FFT_AVX2 1
#endif

namespace VL::Detail
{

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;

// One butterfly of a stage: (a, b) <- (a + w b, a - w b) with w = c -+ i s.
template <bool kForward>
inline void ButterflyScalar(float* __restrict re, float* __restrict im, unsigned int a, unsigned int b,
                            float c, float s) noexcept
{
    // All four inputs are read before the first store because a and b are overwritten in place.
    // Forward, (br + i bi)(c - i s) = (br c + bi s) + i (bi c - br s); the inverse flips the sign
    // of s.
    const float br = re[b];
    const float bi = im[b];
    const float tr = kForward ? br * c + bi * s : br * c - bi * s;
    const float ti = kForward ? bi * c - br * s : bi * c + br * s;
    const float ar = re[a];
    const float ai = im[a];
    re[b] = ar - tr;
    im[b] = ai - ti;
    re[a] = ar + tr;
    im[a] = ai + ti;
}

// Runs all stages on data in bit-reversed order and leaves it in natural order. The stage of
// half-span h joins neighbouring blocks of h values into blocks of 2h: with inHalf = 4, h = 1
// pairs (0,1) and (2,3), then h = 2 pairs (0,2) and (1,3).
template <bool kForward>
void StagesScalar(float* __restrict re, float* __restrict im, const float* cosines, const float* sines,
                  unsigned int inHalf) noexcept
{
    for (unsigned int h = 1; h < inHalf; h *= 2)
    {
        for (unsigned int base = 0; base < inHalf; base += 2 * h)
        {
            for (unsigned int j = 0; j < h; ++j)
            {
                // The twiddles of stage h lie at h ... 2h - 1 of one shared table: entry 1 for h =
                // 1, entries 2 and 3 for h = 2, entries 4 to 7 for h = 4.
                ButterflyScalar<kForward>(re, im, base + j, base + j + h, cosines[h + j], sines[h + j]);
            }
        }
    }
}

#if defined(__SSE2__)
// The scalar butterfly on four lanes, with the same operations in the same
// order.
template <bool kForward>
inline void ButterflySSE2(__m128& ioAr, __m128& ioAi, __m128& ioBr, __m128& ioBi, __m128 inC,
                          __m128 inS) noexcept
{
    const __m128 tr = kForward ? _mm_add_ps(_mm_mul_ps(ioBr, inC), _mm_mul_ps(ioBi, inS))
                               : _mm_sub_ps(_mm_mul_ps(ioBr, inC), _mm_mul_ps(ioBi, inS));
    const __m128 ti = kForward ? _mm_sub_ps(_mm_mul_ps(ioBi, inC), _mm_mul_ps(ioBr, inS))
                               : _mm_add_ps(_mm_mul_ps(ioBi, inC), _mm_mul_ps(ioBr, inS));
    // The differences come first: writing the sums into ioAr and ioAi earlier would destroy the
    // values that the subtractions need.
    ioBr = _mm_sub_ps(ioAr, tr);
    ioBi = _mm_sub_ps(ioAi, ti);
    ioAr = _mm_add_ps(ioAr, tr);
    ioAi = _mm_add_ps(ioAi, ti);
}

// Four consecutive complex values, split into real and imaginary lanes.
struct QuadSSE2
{
    __m128 mRe;
    __m128 mIm;
};

// _mm_load_ps needs an address that is a multiple of 16 bytes, so both pointers must stand at an
// index divisible by four in a 16-byte aligned array. StoreQuadSSE2 has the same rule.
inline QuadSSE2 LoadQuadSSE2(const float* inRe, const float* inIm) noexcept
{
    return {_mm_load_ps(inRe), _mm_load_ps(inIm)};
}

inline void StoreQuadSSE2(float* outRe, float* outIm, const QuadSSE2& inQuad) noexcept
{
    _mm_store_ps(outRe, inQuad.mRe);
    _mm_store_ps(outIm, inQuad.mIm);
}

// The butterfly on two quads, with the twiddles at inCos and inSin.
template <bool kForward>
inline void ButterflySSE2(QuadSSE2& ioA, QuadSSE2& ioB, const float* inCos, const float* inSin) noexcept
{
    ButterflySSE2<kForward>(ioA.mRe, ioA.mIm, ioB.mRe, ioB.mIm, _mm_load_ps(inCos), _mm_load_ps(inSin));
}

// The stages of half-span 1 and 2 on blocks of four: four blocks are
// transposed so that each register holds one position of every block, and
// the butterflies run across blocks.
template <bool kForward>
void FirstStagesSSE2(float* __restrict re, float* __restrict im, const float* cosines, const float* sines,
                     unsigned int inHalf) noexcept
{
    // Entry 1 is the twiddle of stage 1; entries 2 and 3 are those of stage 2 for j = 0 and 1.
    // Each fills a whole register because the lanes hold the same position of different blocks.
    const __m128 c1 = _mm_set1_ps(cosines[1]);
    const __m128 s1 = _mm_set1_ps(sines[1]);
    const __m128 c2 = _mm_set1_ps(cosines[2]);
    const __m128 s2 = _mm_set1_ps(sines[2]);
    const __m128 c3 = _mm_set1_ps(cosines[3]);
    const __m128 s3 = _mm_set1_ps(sines[3]);
    // Each pass takes 16 values, so inHalf must be a multiple of 16.
    for (unsigned int base = 0; base < inHalf; base += 16)
    {
        __m128 r0 = _mm_load_ps(re + base);
        __m128 r1 = _mm_load_ps(re + base + 4);
        __m128 r2 = _mm_load_ps(re + base + 8);
        __m128 r3 = _mm_load_ps(re + base + 12);
        __m128 i0 = _mm_load_ps(im + base);
        __m128 i1 = _mm_load_ps(im + base + 4);
        __m128 i2 = _mm_load_ps(im + base + 8);
        __m128 i3 = _mm_load_ps(im + base + 12);
        // After this r0 holds values 0, 4, 8 and 12 of the group, r1 holds 1, 5, 9 and 13, and so
        // on.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
        // Stage 1 pairs positions (0,1) and (2,3) of each block, then stage 2 pairs (0,2) and
        // (1,3). Stage 2 reads the results of stage 1, so the two pairs of calls can't be swapped.
        ButterflySSE2<kForward>(r0, i0, r1, i1, c1, s1);
        ButterflySSE2<kForward>(r2, i2, r3, i3, c1, s1);
        ButterflySSE2<kForward>(r0, i0, r2, i2, c2, s2);
        ButterflySSE2<kForward>(r1, i1, r3, i3, c3, s3);
        // A transpose undoes itself, so the second one restores memory order before the stores.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
        _mm_store_ps(re + base, r0);
        _mm_store_ps(re + base + 4, r1);
        _mm_store_ps(re + base + 8, r2);
        _mm_store_ps(re + base + 12, r3);
        _mm_store_ps(im + base, i0);
        _mm_store_ps(im + base + 4, i1);
        _mm_store_ps(im + base + 8, i2);
        _mm_store_ps(im + base + 12, i3);
    }
}

// Two stages at a time (h and 2h): each butterfly of the second takes the
// outputs of two of the first, so they stay in registers between.
template <bool kForward>
void TwoStagesSSE2(float* __restrict re, float* __restrict im, const float* cosines, const float* sines,
                   unsigned int inHalf, unsigned int h) noexcept
{
    // A group of 4h values holds two output blocks of stage h, which stage 2h merges into one. The
    // caller must ensure 2h < inHalf, so that whole groups fit.
    for (unsigned int base = 0; base < inHalf; base += 4 * h)
    {
        for (unsigned int j = 0; j < h; j += 4)
        {
            float* const ra = re + base + j;
            float* const ia = im + base + j;
            QuadSSE2 a = LoadQuadSSE2(ra, ia);
            QuadSSE2 b = LoadQuadSSE2(ra + h, ia + h);
            QuadSSE2 c = LoadQuadSSE2(ra + 2 * h, ia + 2 * h);
            QuadSSE2 d = LoadQuadSSE2(ra + 3 * h, ia + 3 * h);
            ButterflySSE2<kForward>(a, b, cosines + h + j, sines + h + j);
            ButterflySSE2<kForward>(c, d, cosines + h + j, sines + h + j);
            ButterflySSE2<kForward>(a, c, cosines + 2 * h + j, sines + 2 * h + j);
            // In stage 2h, b stands at offset h + j of its block, so its twiddle is entry 2h + (h
            // + j) = 3h + j; for h = 4 and j = 0 that is entry 12.
            ButterflySSE2<kForward>(b, d, cosines + 3 * h + j, sines + 3 * h + j);
            StoreQuadSSE2(ra, ia, a);
            StoreQuadSSE2(ra + h, ia + h, b);
            StoreQuadSSE2(ra + 2 * h, ia + 2 * h, c);
            StoreQuadSSE2(ra + 3 * h, ia + 3 * h, d);
        }
    }
}

// Same stages as StagesScalar, each with the widest step that fits. With inHalf = 32 these are 1
// and 2 on transposed blocks, 4 and 8 together, then 16 alone; with inHalf = 8 they are 1 and 2
// per sample, then 4 alone.
template <bool kForward>
void StagesSSE2(float* __restrict re, float* __restrict im, const float* cosines, const float* sines,
                unsigned int inHalf) noexcept
{
    unsigned int h = 1;
    if (inHalf >= 16)
    {
        FirstStagesSSE2<kForward>(re, im, cosines, sines, inHalf);
        h = 4;
    }
    else
    {
        // Too small to transpose: per sample.
        for (; h < inHalf && h < 4; h *= 2)
        {
            for (unsigned int base = 0; base < inHalf; base += 2 * h)
            {
                for (unsigned int j = 0; j < h; ++j)
                {
                    ButterflyScalar<kForward>(re, im, base + j, base + j + h, cosines[h + j], sines[h + j]);
                }
            }
        }
    }
    // re, im and the stage tables are 16-byte aligned, and base, h and j are
    // multiples of four from here on.
    for (; 2 * h < inHalf; h *= 4)
    {
        TwoStagesSSE2<kForward>(re, im, cosines, sines, inHalf, h);
    }
    // A last single stage when the count of stages left was odd.
    if (h < inHalf)
    {
        // Here 2h equals inHalf, so this loop runs once and joins the two halves of the array.
        for (unsigned int base = 0; base < inHalf; base += 2 * h)
        {
            for (unsigned int j = 0; j < h; j += 4)
            {
                float* const ra = re + base + j;
                float* const ia = im + base + j;
                QuadSSE2 a = LoadQuadSSE2(ra, ia);
                QuadSSE2 b = LoadQuadSSE2(ra + h, ia + h);
                ButterflySSE2<kForward>(a, b, cosines + h + j, sines + h + j);
                StoreQuadSSE2(ra, ia, a);
                StoreQuadSSE2(ra + h, ia + h, b);
            }
        }
    }
}
#endif

#if defined(VL_FFT_AVX2)
// The scalar butterfly on eight lanes, with the same operations in the same
// order.
template <bool kForward>
__attribute__((target("avx2"))) inline void ButterflyAVX2(__m256& ioAr, __m256& ioAi, __m256& ioBr,
                                                          __m256& ioBi, __m256 inC, __m256 inS) noexcept
{
    const __m256 tr = kForward ? _mm256_add_ps(_mm256_mul_ps(ioBr, inC), _mm256_mul_ps(ioBi, inS))
                               : _mm256_sub_ps(_mm256_mul_ps(ioBr, inC), _mm256_mul_ps(ioBi, inS));
    const __m256 ti = kForward ? _mm256_sub_ps(_mm256_mul_ps(ioBi, inC), _mm256_mul_ps(ioBr, inS))
                               : _mm256_add_ps(_mm256_mul_ps(ioBi, inC), _mm256_mul_ps(ioBr, inS));
    ioBr = _mm256_sub_ps(ioAr, tr);
    ioBi = _mm256_sub_ps(ioAi, ti);
    ioAr = _mm256_add_ps(ioAr, tr);
    ioAi = _mm256_add_ps(ioAi, ti);
}

// Transposes the 4 x 4 blocks of both 128-bit lanes of four registers.
__attribute__((target("avx2"))) inline void TransposeLanesAVX2(__m256& r0, __m256& r1, __m256& r2,
                                                               __m256& r3) noexcept
{
    // Unpack and shuffle work inside each 128-bit lane. With rows a, b, c, d, t0 is a0 b0 a1 b1
    // and t1 is c0 d0 c1 d1; their low halves joined give column 0, a0 b0 c0 d0, and their high
    // halves column 1.
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// The stages of half-span 1 and 2 on eight blocks of four at once: each
// 128-bit lane does what the SSE2 form does for four blocks.
template <bool kForward>
__attribute__((target("avx2"))) void FirstStagesAVX2(float* __restrict re, float* __restrict im,
                                                     const float* cosines, const float* sines,
                                                     unsigned int inHalf) noexcept
{
    const __m256 c1 = _mm256_set1_ps(cosines[1]);
    const __m256 s1 = _mm256_set1_ps(sines[1]);
    const __m256 c2 = _mm256_set1_ps(cosines[2]);
    const __m256 s2 = _mm256_set1_ps(sines[2]);
    const __m256 c3 = _mm256_set1_ps(cosines[3]);
    const __m256 s3 = _mm256_set1_ps(sines[3]);
    // A pass covers 32 values, so inHalf must be a multiple of 32.
    for (unsigned int base = 0; base < inHalf; base += 32)
    {
        // The unaligned forms are needed because the arrays are only promised to be 16-byte
        // aligned, while _mm256_load_ps demands 32.
        __m256 r0 = _mm256_loadu_ps(re + base);
        __m256 r1 = _mm256_loadu_ps(re + base + 8);
        __m256 r2 = _mm256_loadu_ps(re + base + 16);
        __m256 r3 = _mm256_loadu_ps(re + base + 24);
        __m256 i0 = _mm256_loadu_ps(im + base);
        __m256 i1 = _mm256_loadu_ps(im + base + 8);
        __m256 i2 = _mm256_loadu_ps(im + base + 16);
        __m256 i3 = _mm256_loadu_ps(im + base + 24);
        // r0 now holds values 0, 8, 16, 24 in its low lane and 4, 12, 20, 28 in its high lane. The
        // mixed block order does no harm, as every block gets the same twiddles and the second
        // transpose restores it.
        TransposeLanesAVX2(r0, r1, r2, r3);
        TransposeLanesAVX2(i0, i1, i2, i3);
        ButterflyAVX2<kForward>(r0, i0, r1, i1, c1, s1);
        ButterflyAVX2<kForward>(r2, i2, r3, i3, c1, s1);
        ButterflyAVX2<kForward>(r0, i0, r2, i2, c2, s2);
        ButterflyAVX2<kForward>(r1, i1, r3, i3, c3, s3);
        TransposeLanesAVX2(r0, r1, r2, r3);
        TransposeLanesAVX2(i0, i1, i2, i3);
        _mm256_storeu_ps(re + base, r0);
        _mm256_storeu_ps(re + base + 8, r1);
        _mm256_storeu_ps(re + base + 16, r2);
        _mm256_storeu_ps(re + base + 24, r3);
        _mm256_storeu_ps(im + base, i0);
        _mm256_storeu_ps(im + base + 8, i1);
        _mm256_storeu_ps(im + base + 16, i2);
        _mm256_storeu_ps(im + base + 24, i3);
    }
}

// Puts two places of the array into one register, one per lane. The cast leaves the high lane
// undefined until the insert fills it.
__attribute__((target("avx2"))) inline __m256 LoadHalvesAVX2(const float* inLow, const float* inHigh) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(inLow)), _mm_loadu_ps(inHigh), 1);
}

// Counterpart of LoadHalvesAVX2: given the same two pointers, it puts the values back where they
// came from.
__attribute__((target("avx2"))) inline void StoreHalvesAVX2(float* outLow, float* outHigh,
                                                            __m256 inValue) noexcept
{
    _mm_storeu_ps(outLow, _mm256_castps256_ps128(inValue));
    _mm_storeu_ps(outHigh, _mm256_extractf128_ps(inValue, 1));
}

// The stages of half-span 4 and 8 (one four-wide step per group of 16) for
// two groups at once, one per 128-bit lane.
template <bool kForward>
__attribute__((target("avx2"))) void StagesFourAndEightAVX2(float* __restrict re, float* __restrict im,
                                                            const float* cosines, const float* sines,
                                                            unsigned int inHalf) noexcept
{
    // The broadcast copies four entries into both lanes, since both groups of 16 use the same
    // twiddles: entries 4 to 7 for h = 4, then 8 to 11 and 12 to 15 for the two halves of h = 8.
    const __m256 c1 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(cosines + 4));
    const __m256 s1 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(sines + 4));
    const __m256 c2 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(cosines + 8));
    const __m256 s2 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(sines + 8));
    const __m256 c3 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(cosines + 12));
    const __m256 s3 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(sines + 12));
    for (unsigned int base = 0; base < inHalf; base += 32)
    {
        float* const r = re + base;
        float* const i = im + base;
        // a, b, c and d are the quarters of a group of 16. The low lane takes the first group, the
        // high lane the second, so a holds values 0 to 3 and 16 to 19.
        __m256 ar = LoadHalvesAVX2(r, r + 16);
        __m256 ai = LoadHalvesAVX2(i, i + 16);
        __m256 br = LoadHalvesAVX2(r + 4, r + 20);
        __m256 bi = LoadHalvesAVX2(i + 4, i + 20);
        __m256 cr = LoadHalvesAVX2(r + 8, r + 24);
        __m256 ci = LoadHalvesAVX2(i + 8, i + 24);
        __m256 dr = LoadHalvesAVX2(r + 12, r + 28);
        __m256 di = LoadHalvesAVX2(i + 12, i + 28);
        // h = 4 joins a with b and c with d; h = 8 then joins a with c and b with d, the pattern
        // of TwoStagesSSE2.
        ButterflyAVX2<kForward>(ar, ai, br, bi, c1, s1);
        ButterflyAVX2<kForward>(cr, ci, dr, di, c1, s1);
        ButterflyAVX2<kForward>(ar, ai, cr, ci, c2, s2);
        ButterflyAVX2<kForward>(br, bi, dr, di, c3, s3);
        StoreHalvesAVX2(r, r + 16, ar);
        StoreHalvesAVX2(i, i + 16, ai);
        StoreHalvesAVX2(r + 4, r + 20, br);
        StoreHalvesAVX2(i + 4, i + 20, bi);
        StoreHalvesAVX2(r + 8, r + 24, cr);
        StoreHalvesAVX2(i + 8, i + 24, ci);
        StoreHalvesAVX2(r + 12, r + 28, dr);
        StoreHalvesAVX2(i + 12, i + 28, di);
    }
}

// The four-wide stages eight-wide: the first two on transposed blocks, h = 4
// and 8 on two groups at once, and from h = 16 eight butterflies a step.
template <bool kForward>
__attribute__((target("avx2"))) void StagesAVX2(float* __restrict re, float* __restrict im,
                                                const float* cosines, const float* sines,
                                                unsigned int inHalf) noexcept
{
    // Smaller sizes go to the four-wide code, so everything below can rely on inHalf being a
    // multiple of 64.
    if (inHalf < 64)
    {
        StagesSSE2<kForward>(re, im, cosines, sines, inHalf);
        return;
    }
    FirstStagesAVX2<kForward>(re, im, cosines, sines, inHalf);
    StagesFourAndEightAVX2<kForward>(re, im, cosines, sines, inHalf);
    unsigned int h = 16;
    // From h = 16 on, h is a multiple of eight, so j can step by eight. With inHalf = 512 the
    // pairs are (16, 32) and (64, 128), which leaves h = 256 for the single stage below.
    for (; 2 * h < inHalf; h *= 4)
    {
        for (unsigned int base = 0; base < inHalf; base += 4 * h)
        {
            for (unsigned int j = 0; j < h; j += 8)
            {
                float* const ra = re + base + j;
                float* const ia = im + base + j;
                __m256 ar = _mm256_loadu_ps(ra);
                __m256 ai = _mm256_loadu_ps(ia);
                __m256 br = _mm256_loadu_ps(ra + h);
                __m256 bi = _mm256_loadu_ps(ia + h);
                __m256 cr = _mm256_loadu_ps(ra + 2 * h);
                __m256 ci = _mm256_loadu_ps(ia + 2 * h);
                __m256 dr = _mm256_loadu_ps(ra + 3 * h);
                __m256 di = _mm256_loadu_ps(ia + 3 * h);
                const __m256 c1 = _mm256_loadu_ps(cosines + h + j);
                const __m256 s1 = _mm256_loadu_ps(sines + h + j);
                ButterflyAVX2<kForward>(ar, ai, br, bi, c1, s1);
                ButterflyAVX2<kForward>(cr, ci, dr, di, c1, s1);
                ButterflyAVX2<kForward>(ar, ai, cr, ci, _mm256_loadu_ps(cosines + 2 * h + j),
                                        _mm256_loadu_ps(sines + 2 * h + j));
                ButterflyAVX2<kForward>(br, bi, dr, di, _mm256_loadu_ps(cosines + 3 * h + j),
                                        _mm256_loadu_ps(sines + 3 * h + j));
                _mm256_storeu_ps(ra, ar);
                _mm256_storeu_ps(ia, ai);
                _mm256_storeu_ps(ra + h, br);
                _mm256_storeu_ps(ia + h, bi);
                _mm256_storeu_ps(ra + 2 * h, cr);
                _mm256_storeu_ps(ia + 2 * h, ci);
                _mm256_storeu_ps(ra + 3 * h, dr);
                _mm256_storeu_ps(ia + 3 * h, di);
            }
        }
    }
    // Taken when the number of stages is odd: inHalf = 128 has seven, and h = 64 is left after the
    // pair (16, 32).
    if (h < inHalf)
    {
        for (unsigned int base = 0; base < inHalf; base += 2 * h)
        {
            for (unsigned int j = 0; j < h; j += 8)
            {
                float* const ra = re + base + j;
                float* const ia = im + base + j;
                __m256 ar = _mm256_loadu_ps(ra);
                __m256 ai = _mm256_loadu_ps(ia);
                __m256 br = _mm256_loadu_ps(ra + h);
                __m256 bi = _mm256_loadu_ps(ia + h);
                ButterflyAVX2<kForward>(ar, ai, br, bi, _mm256_loadu_ps(cosines + h + j),
                                        _mm256_loadu_ps(sines + h + j));
                _mm256_storeu_ps(ra, ar);
                _mm256_storeu_ps(ia, ai);
                _mm256_storeu_ps(ra + h, br);
                _mm256_storeu_ps(ia + h, bi);
            }
        }
    }
}

// Reverses all eight lanes across the 128-bit boundary. The untangling loops use it to line up
// values that run down from H - k with those that run up from k.
__attribute__((target("avx2"))) inline __m256 ReversedAVX2(__m256 inValue) noexcept
{
    return _mm256_permutevar8x32_ps(inValue, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The forward untangling for k = 1 ... inEnd - 1 eight at a time (k, N - k
// and the mirrored H - k, N - H + k), the scalar loop's operations per k;
// returns the first k left for the scalar loop.
__attribute__((target("avx2"))) unsigned int
UntangleForwardAVX2(float* ioData, const float* re, const float* im, const float* cosines, const float* sines,
                    unsigned int n, unsigned int inHalf, unsigned int inEnd) noexcept
{
    const __m256 half = _mm256_set1_ps(0.5f);
    unsigned int k = 1;
    // The last step moves back to end at inEnd, doing a few k again (the same
    // values again: nothing it reads is written) instead of a scalar tail.
    for (; k < inEnd && inEnd >= 9; k += 8)
    {
        k = std::min(k, inEnd - 8);
        const unsigned int m = inHalf - k; // lanes hold k + i and m - i
        const __m256 rk = _mm256_loadu_ps(re + k);
        const __m256 ik = _mm256_loadu_ps(im + k);
        const __m256 rm = ReversedAVX2(_mm256_loadu_ps(re + m - 7));
        const __m256 imm = ReversedAVX2(_mm256_loadu_ps(im + m - 7));
        const __m256 er = _mm256_mul_ps(_mm256_add_ps(rk, rm), half);
        const __m256 ei = _mm256_mul_ps(_mm256_sub_ps(ik, imm), half);
        const __m256 orr = _mm256_mul_ps(_mm256_add_ps(ik, imm), half);
        const __m256 oi = _mm256_mul_ps(_mm256_sub_ps(rm, rk), half);
        const __m256 c = _mm256_loadu_ps(cosines + k);
        const __m256 s = _mm256_loadu_ps(sines + k);
        const __m256 tr = _mm256_add_ps(_mm256_mul_ps(orr, c), _mm256_mul_ps(oi, s));
        const __m256 ti = _mm256_sub_ps(_mm256_mul_ps(oi, c), _mm256_mul_ps(orr, s));
        _mm256_storeu_ps(ioData + k, _mm256_add_ps(er, tr));
        _mm256_storeu_ps(ioData + n - k - 7, ReversedAVX2(_mm256_add_ps(ei, ti)));
        _mm256_storeu_ps(ioData + m - 7, ReversedAVX2(_mm256_sub_ps(er, tr)));
        _mm256_storeu_ps(ioData + n - m, _mm256_sub_ps(ti, ei));
    }
    return k;
}

// z[j] = x[2j] + i x[2j + 1] in bit-reversed order, eight at a time: each
// (x[2r], x[2r + 1]) pair is one 64-bit load (the processor's gather
// instruction was slower here). Returns the first j left for the scalar
// loop.
__attribute__((target("avx2"))) unsigned int GatherForwardAVX2(const float* inData, float* re, float* im,
                                                               const uint32_t* reverse,
                                                               unsigned int inHalf) noexcept
{
    // The double type only carries two floats as 64 bits; no arithmetic is done on it. Index r
    // here means floats 2r and 2r + 1.
    const double* pairs = reinterpret_cast<const double*>(inData);
    unsigned int j = 0;
    for (; j + 8 <= inHalf; j += 8)
    {
        const uint32_t* r = reverse + j;
        // r0 i0 r1 i1 | r2 i2 r3 i3 and r4 i4 r5 i5 | r6 i6 r7 i7
        const __m256d first = _mm256_insertf128_pd(
            _mm256_castpd128_pd256(_mm_loadh_pd(_mm_load_sd(pairs + r[0]), pairs + r[1])),
            _mm_loadh_pd(_mm_load_sd(pairs + r[2]), pairs + r[3]), 1);
        const __m256d second = _mm256_insertf128_pd(
            _mm256_castpd128_pd256(_mm_loadh_pd(_mm_load_sd(pairs + r[4]), pairs + r[5])),
            _mm_loadh_pd(_mm_load_sd(pairs + r[6]), pairs + r[7]), 1);
        // r0 r1 r4 r5 | r2 r3 r6 r7, then in order
        const __m256 reals =
            _mm256_shuffle_ps(_mm256_castpd_ps(first), _mm256_castpd_ps(second), _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 imaginaries =
            _mm256_shuffle_ps(_mm256_castpd_ps(first), _mm256_castpd_ps(second), _MM_SHUFFLE(3, 1, 3, 1));
        // The shuffles leave the 64-bit pairs in the order 0, 2, 1, 3 because they work per lane.
        // The selector 0xD8 picks quarters 0, 2, 1, 3 and so puts them back in sequence.
        _mm256_storeu_ps(re + j, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(reals), 0xD8)));
        _mm256_storeu_ps(im + j,
                         _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(imaginaries), 0xD8)));
    }
    return j;
}

// x[2j] = re[j] / N and x[2j + 1] = im[j] / N (the scale is exact or the
// scalar loop's product), eight j at a time; returns the first j left.
__attribute__((target("avx2"))) unsigned int InterleaveInverseAVX2(float* outData, const float* re,
                                                                   const float* im, float inScale,
                                                                   unsigned int inHalf) noexcept
{
    const __m256 scale = _mm256_set1_ps(inScale);
    unsigned int j = 0;
    for (; j + 8 <= inHalf; j += 8)
    {
        const __m256 r = _mm256_mul_ps(_mm256_loadu_ps(re + j), scale);
        const __m256 i = _mm256_mul_ps(_mm256_loadu_ps(im + j), scale);
        const __m256 low = _mm256_unpacklo_ps(r, i);  // r0 i0 r1 i1 | r4 i4 r5 i5
        const __m256 high = _mm256_unpackhi_ps(r, i); // r2 i2 r3 i3 | r6 i6 r7 i7
        // Selector 0x20 joins the two low lanes into pairs 0 to 3, and 0x31 the two high lanes
        // into pairs 4 to 7.
        _mm256_storeu_ps(outData + 2 * j, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(outData + 2 * j + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    return j;
}

// Transposes eight rows of eight.
__attribute__((target("avx2"))) inline void Transpose8AVX2(__m256* ioRows) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps(ioRows[0], ioRows[1]);
    const __m256 t1 = _mm256_unpackhi_ps(ioRows[0], ioRows[1]);
    const __m256 t2 = _mm256_unpacklo_ps(ioRows[2], ioRows[3]);
    const __m256 t3 = _mm256_unpackhi_ps(ioRows[2], ioRows[3]);
    const __m256 t4 = _mm256_unpacklo_ps(ioRows[4], ioRows[5]);
    const __m256 t5 = _mm256_unpackhi_ps(ioRows[4], ioRows[5]);
    const __m256 t6 = _mm256_unpacklo_ps(ioRows[6], ioRows[7]);
    const __m256 t7 = _mm256_unpackhi_ps(ioRows[6], ioRows[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    ioRows[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    ioRows[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    ioRows[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    ioRows[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    ioRows[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    ioRows[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    ioRows[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    ioRows[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// outData[reverse[j]] = inData[j] for j < 2^inBits (inBits >= 6), in blocks
// of 8 x 8: with j = (a, b, c), a and c of three bits, the reversal is
// (c', b', a'), so rows a' of a block, transposed, are rows c' of the result.
__attribute__((target("avx2"))) void BitReverseAVX2(const float* __restrict inData, float* __restrict outData,
                                                    const uint32_t* reverse, unsigned int inBits) noexcept
{
    constexpr unsigned int kReverse3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const unsigned int rowShift = inBits - 3;
    const unsigned int middles = 1u << (inBits - 6);
    for (unsigned int b = 0; b < middles; ++b)
    {
        const unsigned int from = b << 3;
        const unsigned int to = reverse[from]; // b' << 3
        __m256 rows[8];
        for (unsigned int i = 0; i < 8; ++i)
        {
            rows[i] = _mm256_loadu_ps(inData + (kReverse3[i] << rowShift) + from);
        }
        Transpose8AVX2(rows);
        for (unsigned int c = 0; c < 8; ++c)
        {
            _mm256_storeu_ps(outData + (kReverse3[c] << rowShift) + to, rows[c]);
        }
    }
}

// z[j] = x[2j] + i x[2j + 1] in bit-reversed order for 2^inBits values
// (inBits >= 6), by the blocks of BitReverseAVX2: each row of eight z is
// read as sixteen x and split into its real and imaginary parts.
__attribute__((target("avx2"))) void GatherForwardBlocksAVX2(const float* __restrict inData,
                                                             float* __restrict re, float* __restrict im,
                                                             const uint32_t* reverse,
                                                             unsigned int inBits) noexcept
{
    constexpr unsigned int kReverse3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const unsigned int rowShift = inBits - 3;
    const unsigned int middles = 1u << (inBits - 6);
    for (unsigned int b = 0; b < middles; ++b)
    {
        const unsigned int from = b << 3;
        const unsigned int to = reverse[from];
        __m256 reals[8];
        __m256 imaginaries[8];
        for (unsigned int i = 0; i < 8; ++i)
        {
            const float* pair = inData + 2 * ((kReverse3[i] << rowShift) + from);
            const __m256 first = _mm256_loadu_ps(pair);
            const __m256 second = _mm256_loadu_ps(pair + 8);
            reals[i] = _mm256_castpd_ps(_mm256_permute4x64_pd(
                _mm256_castps_pd(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))), 0xD8));
            imaginaries[i] = _mm256_castpd_ps(_mm256_permute4x64_pd(
                _mm256_castps_pd(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))), 0xD8));
        }
        Transpose8AVX2(reals);
        for (unsigned int c = 0; c < 8; ++c)
        {
            _mm256_storeu_ps(re + (kReverse3[c] << rowShift) + to, reals[c]);
        }
        Transpose8AVX2(imaginaries);
        for (unsigned int c = 0; c < 8; ++c)
        {
            _mm256_storeu_ps(im + (kReverse3[c] << rowShift) + to, imaginaries[c]);
        }
    }
}

// Z of the inverse for k ... k + 7 (lanes k + i) and m ... m - 7 (lanes
// m - i, m = inHalf - k), the scalar loop's operations per k: the values the
// scalar loop stores at k are mReK/mImK, at m mReM/mImM.
struct UntangledEightAVX2
{
    __m256 mReK;
    __m256 mImK;
    __m256 mReM;
    __m256 mImM;
};

__attribute__((target("avx2"), always_inline)) inline UntangledEightAVX2
UntangleEightAVX2(const float* inData, const float* cosines, const float* sines, unsigned int n,
                  unsigned int inHalf, unsigned int k) noexcept
{
    const unsigned int m = inHalf - k; // lanes hold k + i and m - i
    const __m256 xk = _mm256_loadu_ps(inData + k);
    const __m256 xm = ReversedAVX2(_mm256_loadu_ps(inData + m - 7));
    const __m256 xnk = ReversedAVX2(_mm256_loadu_ps(inData + n - k - 7));
    const __m256 xnm = _mm256_loadu_ps(inData + n - m);
    const __m256 er = _mm256_add_ps(xk, xm);
    const __m256 ei = _mm256_sub_ps(xnk, xnm);
    const __m256 dr = _mm256_sub_ps(xk, xm);
    const __m256 di = _mm256_add_ps(xnk, xnm);
    const __m256 c = _mm256_loadu_ps(cosines + k);
    const __m256 s = _mm256_loadu_ps(sines + k);
    const __m256 orr = _mm256_sub_ps(_mm256_mul_ps(dr, c), _mm256_mul_ps(di, s));
    const __m256 oi = _mm256_add_ps(_mm256_mul_ps(dr, s), _mm256_mul_ps(di, c));
    return {_mm256_sub_ps(er, oi), _mm256_add_ps(ei, orr), _mm256_add_ps(er, oi), _mm256_sub_ps(orr, ei)};
}

// The inverse's rebuilding of Z in natural order into outRe and outIm for
// k = 1 ... inEnd - 1 and H - k, eight k at a time, the scalar loop's
// operations per k; returns the first k left for the scalar loop.
__attribute__((target("avx2"))) unsigned int UntangleInverseNaturalAVX2(const float* inData, float* outRe,
                                                                        float* outIm, const float* cosines,
                                                                        const float* sines, unsigned int n,
                                                                        unsigned int inHalf,
                                                                        unsigned int inEnd) noexcept
{
    unsigned int k = 1;
    // The last step moves back to end at inEnd, doing a few k again (the same
    // values again: nothing it reads is written) instead of a scalar tail.
    for (; k < inEnd && inEnd >= 9; k += 8)
    {
        k = std::min(k, inEnd - 8);
        const unsigned int m = inHalf - k;
        const UntangledEightAVX2 z = UntangleEightAVX2(inData, cosines, sines, n, inHalf, k);
        _mm256_storeu_ps(outRe + k, z.mReK);
        _mm256_storeu_ps(outIm + k, z.mImK);
        _mm256_storeu_ps(outRe + m - 7, ReversedAVX2(z.mReM));
        _mm256_storeu_ps(outIm + m - 7, ReversedAVX2(z.mImM));
    }
    return k;
}

// The inverse's rebuilding of Z for k = 1 ... inEnd - 1 eight at a time, the
// scalar loop's operations per k, each value then stored at its
// bit-reversed place; returns the first k left for the scalar loop.
__attribute__((target("avx2"))) unsigned int
UntangleInverseAVX2(const float* inData, float* re, float* im, const uint32_t* reverse, const float* cosines,
                    const float* sines, unsigned int n, unsigned int inHalf, unsigned int inEnd) noexcept
{
    unsigned int k = 1;
    for (; k + 8 <= inEnd; k += 8)
    {
        const unsigned int m = inHalf - k;
        const UntangledEightAVX2 z = UntangleEightAVX2(inData, cosines, sines, n, inHalf, k);
        alignas(32) float reK[8];
        alignas(32) float imK[8];
        alignas(32) float reM[8];
        alignas(32) float imM[8];
        _mm256_store_ps(reK, z.mReK);
        _mm256_store_ps(imK, z.mImK);
        _mm256_store_ps(reM, z.mReM);
        _mm256_store_ps(imM, z.mImM);
        for (unsigned int i = 0; i < 8; ++i)
        {
            const unsigned int rk = reverse[k + i];
            const unsigned int rm = reverse[m - i];
            re[rk] = reK[i];
            im[rk] = imK[i];
            re[rm] = reM[i];
            im[rm] = imM[i];
        }
    }
    return k;
}
#endif
} // namespace

bool RealFFT::Setup(unsigned int inSize)
{
    if (inSize == 0 || (inSize & (inSize - 1)) != 0)
    {
        return false;
    }
    mSize = inSize;
    mHalf = inSize / 2;
    if (inSize < 4)
    {
        return true; // sizes 1 and 2 are done directly
    }
    const unsigned int half = mHalf;
    if (!mBitReverse.Allocate(half) || !mStageCos.Allocate(half) || !mStageSin.Allocate(half) ||
        !mCos.Allocate(inSize / 4 + 1) || !mSin.Allocate(inSize / 4 + 1) || !mReal.Allocate(half) ||
        !mNaturalReal.Allocate(half) || !mNaturalImaginary.Allocate(half) || !mImaginary.Allocate(half))
    {
        mSize = 0;
        return false;
    }
    unsigned int bits = 0;
    while ((1u << bits) < half)
    {
        ++bits;
    }
    for (unsigned int j = 0; j < half; ++j)
    {
        unsigned int reversed = 0;
        for (unsigned int bit = 0; bit < bits; ++bit)
        {
            reversed |= ((j >> bit) & 1u) << (bits - 1 - bit);
        }
        mBitReverse[j] = reversed;
    }
    // Stage of half-span h: w_j = e^(-2 pi i j / 2h), j < h.
    for (unsigned int h = 1; h < half; h *= 2)
    {
        for (unsigned int j = 0; j < h; ++j)
        {
            const double angle = kTwoPi * j / (2.0 * h);
            mStageCos[h + j] = static_cast<float>(std::cos(angle));
            mStageSin[h + j] = static_cast<float>(std::sin(angle));
        }
    }
    for (unsigned int k = 0; k <= inSize / 4; ++k)
    {
        const double angle = kTwoPi * k / inSize;
        mCos[k] = static_cast<float>(std::cos(angle));
        mSin[k] = static_cast<float>(std::sin(angle));
    }
    return true;
}

// Expects the work arrays filled in bit-reversed order and leaves the result there in natural
// order. The direction becomes a template argument, so the sign is not tested in the inner loops.
void RealFFT::Butterflies(Direction inDirection, Kernel inKernel) const noexcept
{
    float* re = mReal.Get();
    float* im = mImaginary.Get();
#if defined(VL_FFT_AVX2)
    if (inKernel == Kernel::kAVX2)
    {
        if (inDirection == Direction::kForward)
        {
            StagesAVX2<true>(re, im, mStageCos.Get(), mStageSin.Get(), mHalf);
        }
        else
        {
            StagesAVX2<false>(re, im, mStageCos.Get(), mStageSin.Get(), mHalf);
        }
        return;
    }
#endif
#if defined(__SSE2__)
    // kAVX2 gets this far only in a build without the AVX2 code; it then takes the SSE2 path, or
    // the scalar one where SSE2 is missing too.
    if (inKernel == Kernel::kSSE2 || inKernel == Kernel::kAVX2)
    {
        if (inDirection == Direction::kForward)
        {
            StagesSSE2<true>(re, im, mStageCos.Get(), mStageSin.Get(), mHalf);
        }
        else
        {
            StagesSSE2<false>(re, im, mStageCos.Get(), mStageSin.Get(), mHalf);
        }
        return;
    }
#else
    (void)inKernel;
#endif
    if (inDirection == Direction::kForward)
    {
        StagesScalar<true>(re, im, mStageCos.Get(), mStageSin.Get(), mHalf);
    }
    else
    {
        StagesScalar<false>(re, im, mStageCos.Get(), mStageSin.Get(), mHalf);
    }
}

void RealFFT::Forward(float* ioData, Kernel inKernel) const noexcept
{
    const unsigned int n = mSize;
    if (n < 4)
    {
        if (n == 2)
        {
            const float x0 = ioData[0];
            const float x1 = ioData[1];
            ioData[0] = x0 + x1;
            ioData[1] = x0 - x1;
        }
        return;
    }
    const unsigned int half = mHalf;
    float* re = mReal.Get();
    float* im = mImaginary.Get();
    const uint32_t* reverse = mBitReverse.Get();
    // z[j] = x[2j] + i x[2j + 1], gathered in bit-reversed order.
    unsigned int gathered = 0;
#if defined(VL_FFT_AVX2)
    if (inKernel == Kernel::kAVX2 && half >= 64)
    {
        GatherForwardBlocksAVX2(ioData, re, im, reverse, static_cast<unsigned int>(__builtin_ctz(half)));
        gathered = half;
    }
    else if (inKernel == Kernel::kAVX2)
    {
        gathered = GatherForwardAVX2(ioData, re, im, reverse, half);
    }
#endif
    for (unsigned int j = gathered; j < half; ++j)
    {
        const unsigned int r = reverse[j];
        re[j] = ioData[2 * r];
        im[j] = ioData[2 * r + 1];
    }
    Butterflies(Direction::kForward, inKernel);

    // Untangle Z into X: with E = (Z[k] + conj Z[H - k]) / 2,
    // O = (Z[k] - conj Z[H - k]) / 2i and T = e^(-2 pi i k / N) O:
    // X[k] = E + T and X[H - k] = conj(E - T).
    ioData[0] = re[0] + im[0];
    ioData[half] = re[0] - im[0];
    const float* cosines = mCos.Get();
    const float* sines = mSin.Get();
    const unsigned int quarter = half / 2;
    unsigned int first = 1;
#if defined(VL_FFT_AVX2)
    if (inKernel == Kernel::kAVX2)
    {
        first = UntangleForwardAVX2(ioData, re, im, cosines, sines, n, half, quarter);
    }
#endif
    for (unsigned int k = first; k < quarter; ++k)
    {
        const unsigned int m = half - k;
        const float er = (re[k] + re[m]) * 0.5f;
        const float ei = (im[k] - im[m]) * 0.5f;
        const float orr = (im[k] + im[m]) * 0.5f;
        const float oi = (re[m] - re[k]) * 0.5f;
        const float c = cosines[k];
        const float s = sines[k];
        const float tr = orr * c + oi * s;
        const float ti = oi * c - orr * s;
        ioData[k] = er + tr;
        ioData[n - k] = ei + ti;
        ioData[m] = er - tr;
        ioData[n - m] = ti - ei;
    }
    // k = H/2 pairs with itself: X = conj Z there.
    ioData[quarter] = re[quarter];
    ioData[n - quarter] = -im[quarter];
}

void RealFFT::Inverse(float* ioData, Kernel inKernel) const noexcept
{
    const unsigned int n = mSize;
    if (n < 4)
    {
        if (n == 2)
        {
            const float x0 = ioData[0];
            const float x1 = ioData[1];
            ioData[0] = (x0 + x1) * 0.5f;
            ioData[1] = (x0 - x1) * 0.5f;
        }
        return;
    }
    const unsigned int half = mHalf;
    float* re = mReal.Get();
    float* im = mImaginary.Get();
    const uint32_t* reverse = mBitReverse.Get();
    const float* cosines = mCos.Get();
    const float* sines = mSin.Get();
    const unsigned int quarter = half / 2;

    // Z2 = 2 Z, rebuilt from X: E2 = X[k] + conj X[H - k] and
    // O2 = (X[k] - conj X[H - k]) e^(2 pi i k / N); Z2 = E2 + i O2, placed
    // at the bit-reversed positions for the butterflies. The AVX2 kernel
    // writes Z2 in natural order and moves it to those positions in blocks
    // (storing each value at its place was a third of the transform).
    bool natural = false;
    float* zr = re;
    float* zi = im;
#if defined(VL_FFT_AVX2)
    if (inKernel == Kernel::kAVX2 && half >= 64)
    {
        natural = true;
        zr = mNaturalReal.Get();
        zi = mNaturalImaginary.Get();
    }
#endif
    {
        const float x0 = ioData[0];
        const float xh = ioData[half];
        zr[0] = x0 + xh;
        zi[0] = x0 - xh;
    }
    unsigned int first = 1;
#if defined(VL_FFT_AVX2)
    if (natural)
    {
        first = UntangleInverseNaturalAVX2(ioData, zr, zi, cosines, sines, n, half, quarter);
    }
    else if (inKernel == Kernel::kAVX2)
    {
        first = UntangleInverseAVX2(ioData, re, im, reverse, cosines, sines, n, half, quarter);
    }
#endif
    for (unsigned int k = first; k < quarter; ++k)
    {
        const unsigned int m = half - k;
        const float er = ioData[k] + ioData[m];
        const float ei = ioData[n - k] - ioData[n - m];
        const float dr = ioData[k] - ioData[m];
        const float di = ioData[n - k] + ioData[n - m];
        const float c = cosines[k];
        const float s = sines[k];
        const float orr = dr * c - di * s;
        const float oi = dr * s + di * c;
        const unsigned int rk = natural ? k : reverse[k];
        const unsigned int rm = natural ? m : reverse[m];
        zr[rk] = er - oi;
        zi[rk] = ei + orr;
        zr[rm] = er + oi;
        zi[rm] = orr - ei;
    }
    {
        const unsigned int rq = natural ? quarter : reverse[quarter];
        zr[rq] = 2.0f * ioData[quarter];
        zi[rq] = -2.0f * ioData[n - quarter];
    }
#if defined(VL_FFT_AVX2)
    if (natural)
    {
        const auto bits = static_cast<unsigned int>(__builtin_ctz(half));
        BitReverseAVX2(zr, re, reverse, bits);
        BitReverseAVX2(zi, im, reverse, bits);
    }
#endif
    Butterflies(Direction::kInverse, inKernel);

    const float scale = 1.0f / static_cast<float>(n);
    unsigned int interleaved = 0;
#if defined(VL_FFT_AVX2)
    if (inKernel == Kernel::kAVX2)
    {
        interleaved = InterleaveInverseAVX2(ioData, re, im, scale, half);
    }
#endif
    for (unsigned int j = interleaved; j < half; ++j)
    {
        ioData[2 * j] = re[j] * scale;
        ioData[2 * j + 1] = im[j] * scale;
    }
}

} // namespace VL::Detail
