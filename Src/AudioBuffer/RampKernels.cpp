/*
 * Applies a gain that changes linearly along a block, either in place, while copying, or while
 * adding into a destination. RampGain, RampCopyScale and RampMix pick the AVX2 or SSE2 kernel on
 * each call, and each kernel leaves the samples after its last full vector to the scalar loop.
 * Each gain is computed from the sample's position instead of by adding the step to the previous
 * gain, so rounding errors do not pile up and a block can be split between loops. The caller's
 * ramp is never changed, so carrying it on into a following block is left to the caller.
 */
#include "AudioBuffer/RampKernels.h"

#include "SimdKernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VL_SIMD_AVX2)
#include <immintrin.h>
#endif

namespace VL::Detail
{

void RampGainScalar(float* ioSamples, const GainRamp& inRamp, unsigned int inCount) noexcept
{
    for (unsigned int i = 0; i < inCount; ++i)
    {
        ioSamples[i] = ioSamples[i] * inRamp.At(i);
    }
}

// Working in place with equal pointers is fine, but partly overlapping buffers are not: the wide
// forms read several samples before writing, so their results could differ from this loop's.
void RampCopyScaleScalar(float* outDestination, const float* inSource, const GainRamp& inRamp,
                         unsigned int inCount) noexcept
{
    for (unsigned int i = 0; i < inCount; ++i)
    {
        outDestination[i] = inRamp.At(i) * inSource[i];
    }
}

// The scaled source is added to what the destination already holds, so the destination must
// contain valid samples beforehand. The sum is not clamped.
void RampMixScalar(float* ioDestination, const float* inSource, const GainRamp& inRamp,
                   unsigned int inCount) noexcept
{
    for (unsigned int i = 0; i < inCount; ++i)
    {
        ioDestination[i] = ioDestination[i] + inSource[i] * inRamp.At(i);
    }
}

#if defined(__SSE2__)

namespace
{

// The gains of positions first + 4s .. first + 4s + 3: the positions as
// floats (whole numbers below 2^24, so exact, and moved on exactly), then the
// scalar twin's product and sum.
struct RampSSE2
{
    __m128 mStart;
    __m128 mStep;
    // Positions of the four samples that the coming call of Next() serves, lowest in lane 0. A
    // ramp with mFirst 100 begins with 100, 101, 102, 103.
    __m128 mPositions;

    // The offsets are added as integers before the conversion to float. _mm_set_epi32 takes its
    // highest lane first, so 3, 2, 1, 0 puts offset 0 in the lane that meets the first sample in
    // memory.
    explicit RampSSE2(const GainRamp& inRamp) noexcept
        : mStart(_mm_set1_ps(inRamp.mStart)), mStep(_mm_set1_ps(inRamp.mStep)),
          mPositions(_mm_cvtepi32_ps(
              _mm_add_epi32(_mm_set1_epi32(static_cast<int>(inRamp.mFirst)), _mm_set_epi32(3, 2, 1, 0))))
    {
    }

    // Returns the gains for the current four positions and then moves on by four, so a loop must
    // call it exactly once per step, in sample order. With start 0 and step 0.25 from position 0,
    // the first call gives 0, 0.25, 0.5, 0.75 and the second begins at 1.0.
    __m128 Next() noexcept
    {
        const __m128 gain = _mm_add_ps(mStart, _mm_mul_ps(mStep, mPositions));
        mPositions = _mm_add_ps(mPositions, _mm_set1_ps(4.0f));
        return gain;
    }
};

} // namespace

void RampGainSSE2(float* ioSamples, const GainRamp& inRamp, unsigned int inCount) noexcept
{
    RampSSE2 ramp(inRamp);
    const unsigned int steps = inCount / 4;
    for (unsigned int s = 0; s < steps; ++s)
    {
        float* at = ioSamples + 4 * s;
        _mm_storeu_ps(at, _mm_mul_ps(_mm_loadu_ps(at), ramp.Next()));
    }
    // The scalar loop counts from zero again, so it needs a ramp moved on by the samples already
    // done. With inCount 10, it gets After(8) and handles samples 8 and 9.
    RampGainScalar(ioSamples + 4 * steps, inRamp.After(4 * steps), inCount % 4);
}

void RampCopyScaleSSE2(float* outDestination, const float* inSource, const GainRamp& inRamp,
                       unsigned int inCount) noexcept
{
    RampSSE2 ramp(inRamp);
    const unsigned int steps = inCount / 4;
    for (unsigned int s = 0; s < steps; ++s)
    {
        _mm_storeu_ps(outDestination + 4 * s, _mm_mul_ps(ramp.Next(), _mm_loadu_ps(inSource + 4 * s)));
    }
    RampCopyScaleScalar(outDestination + 4 * steps, inSource + 4 * steps, inRamp.After(4 * steps),
                        inCount % 4);
}

void RampMixSSE2(float* ioDestination, const float* inSource, const GainRamp& inRamp,
                 unsigned int inCount) noexcept
{
    RampSSE2 ramp(inRamp);
    const unsigned int steps = inCount / 4;
    for (unsigned int s = 0; s < steps; ++s)
    {
        float* at = ioDestination + 4 * s;
        // The gain is fetched once and used for this group only; a second Next() here would skip
        // four positions.
        const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(inSource + 4 * s), ramp.Next());
        _mm_storeu_ps(at, _mm_add_ps(_mm_loadu_ps(at), scaled));
    }
    RampMixScalar(ioDestination + 4 * steps, inSource + 4 * steps, inRamp.After(4 * steps), inCount % 4);
}

#else

// Without SSE2 the names stay defined, so the dispatchers at the end need no conditional code.
void RampGainSSE2(float* ioSamples, const GainRamp& inRamp, unsigned int inCount) noexcept
{
    RampGainScalar(ioSamples, inRamp, inCount);
}

void RampCopyScaleSSE2(float* outDestination, const float* inSource, const GainRamp& inRamp,
                       unsigned int inCount) noexcept
{
    RampCopyScaleScalar(outDestination, inSource, inRamp, inCount);
}

void RampMixSSE2(float* ioDestination, const float* inSource, const GainRamp& inRamp,
                 unsigned int inCount) noexcept
{
    RampMixScalar(ioDestination, inSource, inRamp, inCount);
}

#endif

#if defined(VL_SIMD_AVX2)

namespace
{

// Two gains of eight a step, each from its own positions, so that the two
// products and sums of a step do not wait on each other.
struct RampAVX2
{
    __m256 mStart;
    __m256 mStep;
    __m256 mPositions;

    __attribute__((target("avx2"))) explicit RampAVX2(const GainRamp& inRamp) noexcept
        : mStart(_mm256_set1_ps(inRamp.mStart)), mStep(_mm256_set1_ps(inRamp.mStep)),
          mPositions(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(inRamp.mFirst)),
                                                         _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0))))
    {
    }

    // Gives the gains inStep vectors ahead without moving the ramp. From positions 0 to 7, At(1)
    // covers 8 to 15, and the calls within one step may come in any order.
    __attribute__((target("avx2"))) __m256 At(int inStep) const noexcept
    {
        const __m256 positions = _mm256_add_ps(mPositions, _mm256_set1_ps(8.0f * static_cast<float>(inStep)));
        return _mm256_add_ps(mStart, _mm256_mul_ps(mStep, positions));
    }

    // Counts in vectors of eight, not in samples: Advance(2) moves the positions on by 16. It must
    // match the number of vectors the loop has just handled.
    __attribute__((target("avx2"))) void Advance(int inSteps) noexcept
    {
        mPositions = _mm256_add_ps(mPositions, _mm256_set1_ps(8.0f * static_cast<float>(inSteps)));
    }
};

} // namespace

__attribute__((target("avx2"))) void RampGainAVX2(float* ioSamples, const GainRamp& inRamp,
                                                  unsigned int inCount) noexcept
{
    RampAVX2 ramp(inRamp);
    const unsigned int steps = inCount / 8;
    unsigned int s = 0;
    // The advance sits in the loop header so that it runs only after both gains of the step have
    // been taken. With inCount 45, steps is 5 and the loop runs for s = 0 and s = 2.
    for (; s + 2 <= steps; s += 2, ramp.Advance(2))
    {
        float* at = ioSamples + 8 * s;
        const __m256 first = _mm256_mul_ps(_mm256_loadu_ps(at), ramp.At(0));
        const __m256 second = _mm256_mul_ps(_mm256_loadu_ps(at + 8), ramp.At(1));
        _mm256_storeu_ps(at, first);
        _mm256_storeu_ps(at + 8, second);
    }
    // An odd number of vectors leaves one over. The ramp has already moved past the pairs, so
    // At(0) is right for it: with five vectors, it covers samples 32 to 39.
    if (s < steps)
    {
        float* at = ioSamples + 8 * s;
        _mm256_storeu_ps(at, _mm256_mul_ps(_mm256_loadu_ps(at), ramp.At(0)));
    }
    // After() starts from the caller's unchanged ramp, so it takes the full count of samples done,
    // 40 of 45 in the example above.
    RampGainScalar(ioSamples + 8 * steps, inRamp.After(8 * steps), inCount % 8);
}

__attribute__((target("avx2"))) void RampCopyScaleAVX2(float* outDestination, const float* inSource,
                                                       const GainRamp& inRamp, unsigned int inCount) noexcept
{
    RampAVX2 ramp(inRamp);
    const unsigned int steps = inCount / 8;
    unsigned int s = 0;
    for (; s + 2 <= steps; s += 2, ramp.Advance(2))
    {
        const __m256 first = _mm256_mul_ps(ramp.At(0), _mm256_loadu_ps(inSource + 8 * s));
        const __m256 second = _mm256_mul_ps(ramp.At(1), _mm256_loadu_ps(inSource + 8 * s + 8));
        _mm256_storeu_ps(outDestination + 8 * s, first);
        _mm256_storeu_ps(outDestination + 8 * s + 8, second);
    }
    // Reached with s equal to steps when the count of vectors is even, in which case nothing is
    // left for this branch.
    if (s < steps)
    {
        _mm256_storeu_ps(outDestination + 8 * s,
                         _mm256_mul_ps(ramp.At(0), _mm256_loadu_ps(inSource + 8 * s)));
    }
    RampCopyScaleScalar(outDestination + 8 * steps, inSource + 8 * steps, inRamp.After(8 * steps),
                        inCount % 8);
}

__attribute__((target("avx2"))) void RampMixAVX2(float* ioDestination, const float* inSource,
                                                 const GainRamp& inRamp, unsigned int inCount) noexcept
{
    RampAVX2 ramp(inRamp);
    const unsigned int steps = inCount / 8;
    // One vector per pass, so the ramp moves on by one and At(0) is always the gain wanted.
    for (unsigned int s = 0; s < steps; ++s, ramp.Advance(1))
    {
        float* at = ioDestination + 8 * s;
        const __m256 scaled = _mm256_mul_ps(_mm256_loadu_ps(inSource + 8 * s), ramp.At(0));
        _mm256_storeu_ps(at, _mm256_add_ps(_mm256_loadu_ps(at), scaled));
    }
    RampMixScalar(ioDestination + 8 * steps, inSource + 8 * steps, inRamp.After(8 * steps), inCount % 8);
}

#else

void RampGainAVX2(float* ioSamples, const GainRamp& inRamp, unsigned int inCount) noexcept
{
    RampGainScalar(ioSamples, inRamp, inCount);
}

void RampCopyScaleAVX2(float* outDestination, const float* inSource, const GainRamp& inRamp,
                       unsigned int inCount) noexcept
{
    RampCopyScaleScalar(outDestination, inSource, inRamp, inCount);
}

void RampMixAVX2(float* ioDestination, const float* inSource, const GainRamp& inRamp,
                 unsigned int inCount) noexcept
{
    RampMixScalar(ioDestination, inSource, inRamp, inCount);
}

#endif

// Both kernels use unaligned loads and stores, so no alignment is asked of the caller. A count of
// zero touches no sample.
void RampGain(float* ioSamples, const GainRamp& inRamp, unsigned int inCount) noexcept
{
    if (IsKernelAvailable(SimdKernel::kAVX2))
    {
        RampGainAVX2(ioSamples, inRamp, inCount);
    }
    else
    {
        RampGainSSE2(ioSamples, inRamp, inCount);
    }
}

void RampCopyScale(float* outDestination, const float* inSource, const GainRamp& inRamp,
                   unsigned int inCount) noexcept
{
    if (IsKernelAvailable(SimdKernel::kAVX2))
    {
        RampCopyScaleAVX2(outDestination, inSource, inRamp, inCount);
    }
    else
    {
        RampCopyScaleSSE2(outDestination, inSource, inRamp, inCount);
    }
}

// The source is only read; the destination is both input and output.
void RampMix(float* ioDestination, const float* inSource, const GainRamp& inRamp,
             unsigned int inCount) noexcept
{
    if (IsKernelAvailable(SimdKernel::kAVX2))
    {
        RampMixAVX2(ioDestination, inSource, inRamp, inCount);
    }
    else
    {
        RampMixSSE2(ioDestination, inSource, inRamp, inCount);
    }
}

} // namespace VL::Detail
