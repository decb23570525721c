#pragma once

// The lane kernels behind FloatTrig, for the files that run them inside
// their own loops (FloatTrig.cpp, TimeScalerBins.cpp). Each vector core does
// the scalar core's double operations in its order, so a lane's bits are the
// scalar function's; lanes a core does not cover are flagged for the scalar
// functions.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "SimdKernel.h"
#if defined(VL_SIMD_AVX2)
#include <immintrin.h>
#endif

namespace VL::Detail::FloatTrigKernels
{

constexpr double kTwoOverPi = 0.6366197723675814;
// pi/2 in three parts, the first two of 32 bits: n x part is exact for
// n < 2^21, and the remainder of pi/2 after the three is 1e-37.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
// Arguments up to this magnitude are reduced by the three parts.
constexpr double kReduceLimit = 1048576.0;
// Adding it rounds a double below 2^51 in magnitude to an integer, which
// then sits in the low bits of the sum.
constexpr double kRoundMagic = 0x1.8p52;

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kTanEighthPi = 0.41421356237309503;

// sin r = r + r^3 S(r^2), cos r = 1 - r^2 / 2 + r^4 C(r^2) on |r| <= pi/4;
// atan u = u + u^3 A(u^2) on |u| <= tan(pi/8). Chebyshev fits, relative
// errors below 2e-14 (sine), 1e-15 (cosine) and 5e-15 (arc tangent).
constexpr double kSin[5] = {-0.16666666666663885, 0.008333333331079223, -0.00019841266916985966,
                            2.755599092956532e-06, -2.4805636241834762e-08};
constexpr double kCos[5] = {0.04166666666666468, -0.0013888888887277342, 2.4801585210990515e-05,
                            -2.7556369695573007e-07, 2.0700600483433117e-09};
constexpr double kAtan[9] = {-0.3333333333333093, 0.19999999997724888,  -0.14285713930378566,
                             0.11111089649211055, -0.09090255952690657, 0.07681045202742948,
                             -0.0655090730756309, 0.05168834935919362,  -0.02723288406057488};

// ---- Scalar cores -------------------------------------------------------

// sin and cos of |x| <= kReduceLimit (x >= 0); the quadrant and the reduced
// argument as the vector cores form them.
inline void SinCosReducedScalar(double inR, uint64_t inQuadrant, double& outSin, double& outCos) noexcept
{
    const double z = inR * inR;
    const double ps = kSin[0] + z * (kSin[1] + z * (kSin[2] + z * (kSin[3] + z * kSin[4])));
    const double pc = kCos[0] + z * (kCos[1] + z * (kCos[2] + z * (kCos[3] + z * kCos[4])));
    const double s = inR + (inR * z) * ps;
    const double c = (1.0 - 0.5 * z) + (z * z) * pc;
    const bool odd = (inQuadrant & 1u) != 0;
    double sine = odd ? c : s;
    double cosine = odd ? s : c;
    if ((inQuadrant & 2u) != 0)
    {
        sine = -sine;
    }
    if (((inQuadrant ^ (inQuadrant >> 1)) & 1u) != 0)
    {
        cosine = -cosine;
    }
    outSin = sine;
    outCos = cosine;
}

inline void SinCosSmallScalar(double inAbs, double& outSin, double& outCos) noexcept
{
    const double t = inAbs * kTwoOverPi + kRoundMagic;
    const double n = t - kRoundMagic;
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof(bits));
    double r = inAbs - n * kHalfPi1;
    r = r - n * kHalfPi2;
    r = r - n * kHalfPi3;
    SinCosReducedScalar(r, bits, outSin, outCos);
}

// atan2 of finite values, not both zero, as a magnitude (the sign of y is
// put on by the caller).
inline double Atan2MagnitudeScalar(double inY, double inX) noexcept
{
    const double ax = std::fabs(inX);
    const double ay = std::fabs(inY);
    const bool swap = ay > ax;
    const double big = swap ? ay : ax;
    const double small = swap ? ax : ay;
    const bool middle = small > kTanEighthPi * big;
    const double u = (middle ? small - big : small) / (middle ? small + big : big);
    const double offset = middle ? kQuarterPi : 0.0;
    const double z = u * u;
    const double p =
        kAtan[0] +
        z * (kAtan[1] +
             z * (kAtan[2] +
                  z * (kAtan[3] +
                       z * (kAtan[4] + z * (kAtan[5] + z * (kAtan[6] + z * (kAtan[7] + z * kAtan[8])))))));
    double a = offset + (u + u * (z * p));
    if (swap)
    {
        a = kHalfPi - a;
    }
    if (std::signbit(inX))
    {
        a = kPi - a;
    }
    return a;
}

#if defined(__SSE2__)
// ---- SSE2 cores, two doubles a step -------------------------------------

inline __m128d SelectSSE2(__m128d inMask, __m128d inTrue, __m128d inFalse) noexcept
{
    return _mm_or_pd(_mm_and_pd(inMask, inTrue), _mm_andnot_pd(inMask, inFalse));
}

// sin and cos of two |x| <= kReduceLimit (x >= 0).
inline void SinCosSmallSSE2(__m128d inAbs, __m128d& outSin, __m128d& outCos) noexcept
{
    const __m128d magic = _mm_set1_pd(kRoundMagic);
    const __m128d t = _mm_add_pd(_mm_mul_pd(inAbs, _mm_set1_pd(kTwoOverPi)), magic);
    const __m128d n = _mm_sub_pd(t, magic);
    __m128d r = _mm_sub_pd(inAbs, _mm_mul_pd(n, _mm_set1_pd(kHalfPi1)));
    r = _mm_sub_pd(r, _mm_mul_pd(n, _mm_set1_pd(kHalfPi2)));
    r = _mm_sub_pd(r, _mm_mul_pd(n, _mm_set1_pd(kHalfPi3)));
    const __m128d z = _mm_mul_pd(r, r);
    __m128d ps = _mm_add_pd(_mm_set1_pd(kSin[3]), _mm_mul_pd(z, _mm_set1_pd(kSin[4])));
    ps = _mm_add_pd(_mm_set1_pd(kSin[2]), _mm_mul_pd(z, ps));
    ps = _mm_add_pd(_mm_set1_pd(kSin[1]), _mm_mul_pd(z, ps));
    ps = _mm_add_pd(_mm_set1_pd(kSin[0]), _mm_mul_pd(z, ps));
    __m128d pc = _mm_add_pd(_mm_set1_pd(kCos[3]), _mm_mul_pd(z, _mm_set1_pd(kCos[4])));
    pc = _mm_add_pd(_mm_set1_pd(kCos[2]), _mm_mul_pd(z, pc));
    pc = _mm_add_pd(_mm_set1_pd(kCos[1]), _mm_mul_pd(z, pc));
    pc = _mm_add_pd(_mm_set1_pd(kCos[0]), _mm_mul_pd(z, pc));
    const __m128d s = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, z), ps));
    const __m128d c = _mm_add_pd(_mm_sub_pd(_mm_set1_pd(1.0), _mm_mul_pd(_mm_set1_pd(0.5), z)),
                                 _mm_mul_pd(_mm_mul_pd(z, z), pc));
    const __m128i q = _mm_castpd_si128(t);
    const __m128i one = _mm_set1_epi64x(1);
    // bit 0 of the quadrant as a whole-lane mask
    const __m128i oddLow = _mm_cmpeq_epi32(_mm_and_si128(q, one), _mm_set1_epi32(1));
    const __m128d odd = _mm_castsi128_pd(_mm_shuffle_epi32(oddLow, _MM_SHUFFLE(2, 2, 0, 0)));
    const __m128d sineSign = _mm_castsi128_pd(_mm_slli_epi64(_mm_srli_epi64(q, 1), 63));
    const __m128d cosineSign = _mm_castsi128_pd(_mm_slli_epi64(_mm_xor_si128(q, _mm_srli_epi64(q, 1)), 63));
    outSin = _mm_xor_pd(SelectSSE2(odd, c, s), sineSign);
    outCos = _mm_xor_pd(SelectSSE2(odd, s, c), cosineSign);
}

// Atan2MagnitudeScalar on two lanes.
inline __m128d Atan2MagnitudeSSE2(__m128d inY, __m128d inX) noexcept
{
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d ax = _mm_andnot_pd(signBit, inX);
    const __m128d ay = _mm_andnot_pd(signBit, inY);
    const __m128d swap = _mm_cmpgt_pd(ay, ax);
    const __m128d big = SelectSSE2(swap, ay, ax);
    const __m128d small = SelectSSE2(swap, ax, ay);
    const __m128d middle = _mm_cmpgt_pd(small, _mm_mul_pd(_mm_set1_pd(kTanEighthPi), big));
    const __m128d u = _mm_div_pd(SelectSSE2(middle, _mm_sub_pd(small, big), small),
                                 SelectSSE2(middle, _mm_add_pd(small, big), big));
    const __m128d offset = _mm_and_pd(middle, _mm_set1_pd(kQuarterPi));
    const __m128d z = _mm_mul_pd(u, u);
    __m128d p = _mm_add_pd(_mm_set1_pd(kAtan[7]), _mm_mul_pd(z, _mm_set1_pd(kAtan[8])));
    for (int i = 6; i >= 0; --i)
    {
        p = _mm_add_pd(_mm_set1_pd(kAtan[i]), _mm_mul_pd(z, p));
    }
    __m128d a = _mm_add_pd(offset, _mm_add_pd(u, _mm_mul_pd(u, _mm_mul_pd(z, p))));
    a = SelectSSE2(swap, _mm_sub_pd(_mm_set1_pd(kHalfPi), a), a);
    const __m128d negativeX = _mm_castsi128_pd(
        _mm_shuffle_epi32(_mm_srai_epi32(_mm_castpd_si128(inX), 31), _MM_SHUFFLE(3, 3, 1, 1)));
    return SelectSSE2(negativeX, _mm_sub_pd(_mm_set1_pd(kPi), a), a);
}

inline void WidenSSE2(__m128 inValue, __m128d& outLow, __m128d& outHigh) noexcept
{
    outLow = _mm_cvtps_pd(inValue);
    outHigh = _mm_cvtps_pd(_mm_movehl_ps(inValue, inValue));
}

inline __m128 NarrowSSE2(__m128d inLow, __m128d inHigh) noexcept
{
    return _mm_movelh_ps(_mm_cvtpd_ps(inLow), _mm_cvtpd_ps(inHigh));
}

// Four lanes of sin and cos; returns the mask (bit per lane) of the lanes
// left for the scalar function.
inline int SinCosSSE2(__m128 inX, __m128& outSin, __m128& outCos) noexcept
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 ax = _mm_andnot_ps(signBit, inX);
    const int rest = _mm_movemask_ps(_mm_cmpnle_ps(ax, _mm_set1_ps(static_cast<float>(kReduceLimit))));
    __m128d low;
    __m128d high;
    WidenSSE2(ax, low, high);
    __m128d sinLow;
    __m128d cosLow;
    __m128d sinHigh;
    __m128d cosHigh;
    SinCosSmallSSE2(low, sinLow, cosLow);
    SinCosSmallSSE2(high, sinHigh, cosHigh);
    outSin = _mm_xor_ps(NarrowSSE2(sinLow, sinHigh), _mm_and_ps(signBit, inX));
    outCos = NarrowSSE2(cosLow, cosHigh);
    return rest;
}

// Four lanes of atan2; returns the mask of the lanes left for the scalar
// function (both zero, an infinity or NaN).
inline int Atan2SSE2(__m128 inY, __m128 inX, __m128& outAngle) noexcept
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 ax = _mm_andnot_ps(signBit, inX);
    const __m128 ay = _mm_andnot_ps(signBit, inY);
    const __m128 infinity = _mm_set1_ps(__builtin_huge_valf());
    const __m128 covered = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(ax, infinity), _mm_cmplt_ps(ay, infinity)),
                                      _mm_cmpgt_ps(_mm_max_ps(ax, ay), _mm_setzero_ps()));
    const int rest = _mm_movemask_ps(covered) ^ 0xF;
    __m128d yLow;
    __m128d yHigh;
    __m128d xLow;
    __m128d xHigh;
    WidenSSE2(inY, yLow, yHigh);
    WidenSSE2(inX, xLow, xHigh);
    const __m128 magnitude = NarrowSSE2(Atan2MagnitudeSSE2(yLow, xLow), Atan2MagnitudeSSE2(yHigh, xHigh));
    outAngle = _mm_or_ps(magnitude, _mm_and_ps(signBit, inY));
    return rest;
}
#endif

#if defined(VL_SIMD_AVX2)
// ---- AVX2 cores, four doubles a step ------------------------------------

__attribute__((target("avx2"))) inline void SinCosSmallAVX2(__m256d inAbs, __m256d& outSin,
                                                            __m256d& outCos) noexcept
{
    const __m256d magic = _mm256_set1_pd(kRoundMagic);
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(inAbs, _mm256_set1_pd(kTwoOverPi)), magic);
    const __m256d n = _mm256_sub_pd(t, magic);
    __m256d r = _mm256_sub_pd(inAbs, _mm256_mul_pd(n, _mm256_set1_pd(kHalfPi1)));
    r = _mm256_sub_pd(r, _mm256_mul_pd(n, _mm256_set1_pd(kHalfPi2)));
    r = _mm256_sub_pd(r, _mm256_mul_pd(n, _mm256_set1_pd(kHalfPi3)));
    const __m256d z = _mm256_mul_pd(r, r);
    __m256d ps = _mm256_add_pd(_mm256_set1_pd(kSin[3]), _mm256_mul_pd(z, _mm256_set1_pd(kSin[4])));
    ps = _mm256_add_pd(_mm256_set1_pd(kSin[2]), _mm256_mul_pd(z, ps));
    ps = _mm256_add_pd(_mm256_set1_pd(kSin[1]), _mm256_mul_pd(z, ps));
    ps = _mm256_add_pd(_mm256_set1_pd(kSin[0]), _mm256_mul_pd(z, ps));
    __m256d pc = _mm256_add_pd(_mm256_set1_pd(kCos[3]), _mm256_mul_pd(z, _mm256_set1_pd(kCos[4])));
    pc = _mm256_add_pd(_mm256_set1_pd(kCos[2]), _mm256_mul_pd(z, pc));
    pc = _mm256_add_pd(_mm256_set1_pd(kCos[1]), _mm256_mul_pd(z, pc));
    pc = _mm256_add_pd(_mm256_set1_pd(kCos[0]), _mm256_mul_pd(z, pc));
    const __m256d s = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), ps));
    const __m256d c = _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_set1_pd(0.5), z)),
                                    _mm256_mul_pd(_mm256_mul_pd(z, z), pc));
    const __m256i q = _mm256_castpd_si256(t);
    // blendv takes bit 63 of each lane: bit 0 of the quadrant moved there
    const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(q, 63));
    const __m256d sineSign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_srli_epi64(q, 1), 63));
    const __m256d cosineSign =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_xor_si256(q, _mm256_srli_epi64(q, 1)), 63));
    outSin = _mm256_xor_pd(_mm256_blendv_pd(s, c, odd), sineSign);
    outCos = _mm256_xor_pd(_mm256_blendv_pd(c, s, odd), cosineSign);
}

__attribute__((target("avx2"))) inline __m256d Atan2MagnitudeAVX2(__m256d inY, __m256d inX) noexcept
{
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d ax = _mm256_andnot_pd(signBit, inX);
    const __m256d ay = _mm256_andnot_pd(signBit, inY);
    const __m256d swap = _mm256_cmp_pd(ay, ax, _CMP_GT_OQ);
    const __m256d big = _mm256_blendv_pd(ax, ay, swap);
    const __m256d small = _mm256_blendv_pd(ay, ax, swap);
    const __m256d middle = _mm256_cmp_pd(small, _mm256_mul_pd(_mm256_set1_pd(kTanEighthPi), big), _CMP_GT_OQ);
    const __m256d u = _mm256_div_pd(_mm256_blendv_pd(small, _mm256_sub_pd(small, big), middle),
                                    _mm256_blendv_pd(big, _mm256_add_pd(small, big), middle));
    const __m256d offset = _mm256_and_pd(middle, _mm256_set1_pd(kQuarterPi));
    const __m256d z = _mm256_mul_pd(u, u);
    __m256d p = _mm256_add_pd(_mm256_set1_pd(kAtan[7]), _mm256_mul_pd(z, _mm256_set1_pd(kAtan[8])));
    for (int i = 6; i >= 0; --i)
    {
        p = _mm256_add_pd(_mm256_set1_pd(kAtan[i]), _mm256_mul_pd(z, p));
    }
    __m256d a = _mm256_add_pd(offset, _mm256_add_pd(u, _mm256_mul_pd(u, _mm256_mul_pd(z, p))));
    a = _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(kHalfPi), a), swap);
    // blendv reads the sign bit of x itself
    return _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(kPi), a), inX);
}

__attribute__((target("avx2"))) inline __m256 NarrowAVX2(__m256d inLow, __m256d inHigh) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(inLow)), _mm256_cvtpd_ps(inHigh), 1);
}

// Eight lanes of sin and cos; returns the mask of the lanes left for the
// scalar function.
__attribute__((target("avx2"))) inline int SinCosAVX2(__m256 inX, __m256& outSin, __m256& outCos) noexcept
{
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 ax = _mm256_andnot_ps(signBit, inX);
    const int rest =
        _mm256_movemask_ps(_mm256_cmp_ps(ax, _mm256_set1_ps(static_cast<float>(kReduceLimit)), _CMP_NLE_UQ));
    __m256d sinLow;
    __m256d cosLow;
    __m256d sinHigh;
    __m256d cosHigh;
    SinCosSmallAVX2(_mm256_cvtps_pd(_mm256_castps256_ps128(ax)), sinLow, cosLow);
    SinCosSmallAVX2(_mm256_cvtps_pd(_mm256_extractf128_ps(ax, 1)), sinHigh, cosHigh);
    outSin = _mm256_xor_ps(NarrowAVX2(sinLow, sinHigh), _mm256_and_ps(signBit, inX));
    outCos = NarrowAVX2(cosLow, cosHigh);
    return rest;
}

// Eight lanes of atan2; returns the mask of the lanes left for the scalar
// function (both zero, an infinity or NaN).
__attribute__((target("avx2"))) inline int Atan2AVX2(__m256 inY, __m256 inX, __m256& outAngle) noexcept
{
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 ax = _mm256_andnot_ps(signBit, inX);
    const __m256 ay = _mm256_andnot_ps(signBit, inY);
    const __m256 infinity = _mm256_set1_ps(__builtin_huge_valf());
    const __m256 covered = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(ax, infinity, _CMP_LT_OQ), _mm256_cmp_ps(ay, infinity, _CMP_LT_OQ)),
        _mm256_cmp_ps(_mm256_max_ps(ax, ay), _mm256_setzero_ps(), _CMP_GT_OQ));
    const int rest = _mm256_movemask_ps(covered) ^ 0xFF;
    const __m256d low = Atan2MagnitudeAVX2(_mm256_cvtps_pd(_mm256_castps256_ps128(inY)),
                                           _mm256_cvtps_pd(_mm256_castps256_ps128(inX)));
    const __m256d high = Atan2MagnitudeAVX2(_mm256_cvtps_pd(_mm256_extractf128_ps(inY, 1)),
                                            _mm256_cvtps_pd(_mm256_extractf128_ps(inX, 1)));
    outAngle = _mm256_or_ps(NarrowAVX2(low, high), _mm256_and_ps(signBit, inY));
    return rest;
}
#endif

} // namespace VL::Detail::FloatTrigKernels
