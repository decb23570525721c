/*
 * Gives arc tangent, sine and cosine of floats, one value at a time or over arrays. The scalar
 * forms sort out special arguments, take the magnitude to a double core, round the result once to
 * float and put the sign back on last. The array forms run the chosen vector kernel over whole
 * groups of lanes, redo the lanes it flags through the scalar forms, then finish the tail the same
 * way. Nothing here keeps state between calls; the one table is constant.
 */
#include "AudioTimeScaler/FloatTrig.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "AudioTimeScaler/FloatTrigKernels.h"

namespace VL::Detail::FloatTrig
{

namespace
{
using namespace FloatTrigKernels;

// 2/pi to 256 bits after the point, behind a word of zeros (the bits before
// the point): bit i after the point is bit 63 + i of the table, counted from
// the top of word 0. The largest float reads up to bit 293.
constexpr uint64_t kTwoOverPiBits[5] = {0x0000000000000000ULL, 0xA2F9836E4E441529ULL, 0xFC2757D1F534DDC0ULL,
                                        0xDB6295993C439041ULL, 0xFE5163ABDEBBC561ULL};

// Returns the 64 table bits that start at inBit, joined from two neighbouring words. The largest
// finite float asks for bits 166 and 230, so word + 1 stays within the five words.
inline uint64_t TableWord(unsigned int inBit) noexcept
{
    const unsigned int word = inBit / 64;
    const unsigned int shift = inBit % 64;
    // An aligned read needs its own case, because shifting a 64-bit value right by 64 is
    // undefined.
    return shift == 0 ? kTwoOverPiBits[word]
                      : (kTwoOverPiBits[word] << shift) | (kTwoOverPiBits[word + 1] >> (64 - shift));
}

// sin and cos of a finite |x| > kReduceLimit, x = m 2^e with m an integer
// below 2^24: x 2/pi mod 4 is m times the 128 bits of 2/pi from 2^-(e-1) on,
// modulo 2^128 (the bits before add multiples of 4, the bits after less than
// 2^-100); its top two bits are the quadrant, the rest the fraction.
void SinCosLarge(float inAbs, double& outSin, double& outCos) noexcept
{
    uint32_t bits;
    std::memcpy(&bits, &inAbs, sizeof(bits));
    const int e = static_cast<int>((bits >> 23) & 0xFFu) - 150; // >= -3 here
    // Puts back the implicit leading one; the argument is above 2^20 and so is never denormal.
    const uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    // The bit of weight 2^-(e-1), times 2^e, has weight 2, which makes it the upper quadrant bit.
    // For x = 2^21, e is -2 and the read starts at bit 60.
    const unsigned int first = static_cast<unsigned int>(e - 1 + 63);
    const uint64_t high = TableWord(first);
    const uint64_t low = TableWord(first + 64);
    // m * high may wrap in 64 bits: what is lost has weight 2^128 or more, a multiple of 4 in the
    // quadrant count.
    const unsigned __int128 product =
        (static_cast<unsigned __int128>(m * high) << 64) + static_cast<unsigned __int128>(m) * low;
    uint64_t quadrant = static_cast<uint64_t>(product >> 126);
    unsigned __int128 fraction = product << 2;
    bool negative = false;
    if ((fraction >> 127) != 0)
    {
        // Nearer the next multiple of pi/2: reduce towards it.
        ++quadrant;
        // Negating modulo 2^128 gives one minus the fraction: 0.75 becomes 0.25 with r negative,
        // which keeps |r| within pi/4, where the polynomials fit. A quadrant of 4 is harmless, as
        // only its low two bits are read.
        fraction = -fraction;
        negative = true;
    }
    double r = 0.0;
    if (fraction != 0)
    {
        const uint64_t top = static_cast<uint64_t>(fraction >> 64);
        // Counting the zeros of a zero word is undefined, hence the nonzero check around this and
        // the test of the top half.
        const int zeros =
            top != 0 ? __builtin_clzll(top) : 64 + __builtin_clzll(static_cast<uint64_t>(fraction));
        // Normalising first keeps full double precision when x lies close to a multiple of pi/2. A
        // fraction of 0.25 has one leading zero, so leading is 2^63 and the scale 2^-65.
        const uint64_t leading = static_cast<uint64_t>((fraction << zeros) >> 64);
        r = std::ldexp(static_cast<double>(leading), -64 - zeros) * kHalfPi;
    }
    if (negative)
    {
        r = -r;
    }
    SinCosReducedScalar(r, quadrant, outSin, outCos);
}

// sin and cos of |x| in double (x is finite).
inline void SinCosAbs(float inAbs, double& outSin, double& outCos) noexcept
{
    if (static_cast<double>(inAbs) <= kReduceLimit)
    {
        SinCosSmallScalar(inAbs, outSin, outCos);
    }
    else
    {
        SinCosLarge(inAbs, outSin, outCos);
    }
}

// atan2 where both are zero, either is infinite or either is NaN.
float Atan2Special(float inY, float inX) noexcept
{
    if (std::isnan(inX) || std::isnan(inY))
    {
        return inX + inY;
    }
    double a;
    if (std::isinf(inY))
    {
        a = std::isinf(inX) ? (inX > 0.0f ? kQuarterPi : 3.0 * kQuarterPi) : kHalfPi;
    }
    else if (std::isinf(inX))
    {
        a = inX > 0.0f ? 0.0 : kPi;
    }
    else
    {
        // Both are zero here, and the sign of x still decides: Atan2(-0, -0) is -pi.
        a = std::signbit(inX) ? kPi : 0.0;
    }
    return std::copysign(static_cast<float>(a), inY);
}
} // namespace

float Atan2(float inY, float inX) noexcept
{
    const float ax = std::fabs(inX);
    const float ay = std::fabs(inY);
    const float infinity = std::numeric_limits<float>::infinity();
    // Written as a negated test so that a NaN, which fails every comparison, also takes the
    // special path.
    if (!(ax < infinity && ay < infinity && (ax > 0.0f || ay > 0.0f)))
    {
        return Atan2Special(inY, inX);
    }
    const float magnitude = static_cast<float>(Atan2MagnitudeScalar(inY, inX));
    return std::copysign(magnitude, inY);
}

void SinCos(float inX, float& outSin, float& outCos) noexcept
{
    if (!std::isfinite(inX))
    {
        // Infinity minus itself and NaN minus itself are both NaN.
        outSin = outCos = inX - inX;
        return;
    }
    double s;
    double c;
    SinCosAbs(std::fabs(inX), s, c);
    // copysign sees the sign of -0, which inX < 0 would miss, so the sine of -0 stays -0.
    outSin = std::copysign(1.0f, inX) < 0.0f ? -static_cast<float>(s) : static_cast<float>(s);
    outCos = static_cast<float>(c);
}

float Sin(float inX) noexcept
{
    float s;
    float c;
    SinCos(inX, s, c);
    return s;
}

float Cos(float inX) noexcept
{
    float s;
    float c;
    SinCos(inX, s, c);
    return c;
}

#if defined(VL_SIMD_AVX2)
namespace
{
// Handles whole groups of eight and returns how many values are done: 16 for a count of 21. The
// outputs must not overlap the inputs, since flagged lanes read their inputs again after the
// store.
__attribute__((target("avx2"))) int Atan2BlockAVX2(const float* inY, const float* inX, float* outAngle,
                                                   int inCount) noexcept
{
    int i = 0;
    for (; i + 8 <= inCount; i += 8)
    {
        __m256 angle;
        int rest = Atan2AVX2(_mm256_loadu_ps(inY + i), _mm256_loadu_ps(inX + i), angle);
        _mm256_storeu_ps(outAngle + i, angle);
        // Each pass clears the lowest set bit: a mask of 0b100100 redoes lanes 2 and 5.
        for (; rest != 0; rest &= rest - 1)
        {
            const int lane = i + __builtin_ctz(static_cast<unsigned int>(rest));
            outAngle[lane] = Atan2(inY[lane], inX[lane]);
        }
    }
    return i;
}

__attribute__((target("avx2"))) int SinCosBlockAVX2(const float* inX, float* outSin, float* outCos,
                                                    int inCount) noexcept
{
    int i = 0;
    for (; i + 8 <= inCount; i += 8)
    {
        __m256 s;
        __m256 c;
        int rest = SinCosAVX2(_mm256_loadu_ps(inX + i), s, c);
        _mm256_storeu_ps(outSin + i, s);
        _mm256_storeu_ps(outCos + i, c);
        for (; rest != 0; rest &= rest - 1)
        {
            const int lane = i + __builtin_ctz(static_cast<unsigned int>(rest));
            SinCos(inX[lane], outSin[lane], outCos[lane]);
        }
    }
    return i;
}
} // namespace
#endif

#if defined(__SSE2__)
namespace
{
int Atan2BlockSSE2(const float* inY, const float* inX, float* outAngle, int inCount) noexcept
{
    int i = 0;
    for (; i + 4 <= inCount; i += 4)
    {
        __m128 angle;
        int rest = Atan2SSE2(_mm_loadu_ps(inY + i), _mm_loadu_ps(inX + i), angle);
        _mm_storeu_ps(outAngle + i, angle);
        for (; rest != 0; rest &= rest - 1)
        {
            const int lane = i + __builtin_ctz(static_cast<unsigned int>(rest));
            outAngle[lane] = Atan2(inY[lane], inX[lane]);
        }
    }
    return i;
}

int SinCosBlockSSE2(const float* inX, float* outSin, float* outCos, int inCount) noexcept
{
    int i = 0;
    for (; i + 4 <= inCount; i += 4)
    {
        __m128 s;
        __m128 c;
        int rest = SinCosSSE2(_mm_loadu_ps(inX + i), s, c);
        _mm_storeu_ps(outSin + i, s);
        _mm_storeu_ps(outCos + i, c);
        for (; rest != 0; rest &= rest - 1)
        {
            const int lane = i + __builtin_ctz(static_cast<unsigned int>(rest));
            SinCos(inX[lane], outSin[lane], outCos[lane]);
        }
    }
    return i;
}
} // namespace
#endif

void Atan2(const float* inY, const float* inX, float* outAngle, int inCount, Kernel inKernel) noexcept
{
    int i = 0;
#if defined(VL_SIMD_AVX2)
    if (inKernel == Kernel::kAVX2)
    {
        i = Atan2BlockAVX2(inY, inX, outAngle, inCount);
    }
#endif
#if defined(__SSE2__)
    if (inKernel == Kernel::kSSE2)
    {
        i = Atan2BlockSSE2(inY, inX, outAngle, inCount);
    }
#endif
    (void)inKernel;
    // Starts where the vector block stopped, or at 0 if no block ran, so a kernel not built in
    // still gets every value.
    for (; i < inCount; ++i)
    {
        outAngle[i] = Atan2(inY[i], inX[i]);
    }
}

void SinCos(const float* inX, float* outSin, float* outCos, int inCount, Kernel inKernel) noexcept
{
    int i = 0;
#if defined(VL_SIMD_AVX2)
    if (inKernel == Kernel::kAVX2)
    {
        i = SinCosBlockAVX2(inX, outSin, outCos, inCount);
    }
#endif
#if defined(__SSE2__)
    if (inKernel == Kernel::kSSE2)
    {
        i = SinCosBlockSSE2(inX, outSin, outCos, inCount);
    }
#endif
    (void)inKernel;
    for (; i < inCount; ++i)
    {
        SinCos(inX[i], outSin[i], outCos[i]);
    }
}

} // namespace VL::Detail::FloatTrig
