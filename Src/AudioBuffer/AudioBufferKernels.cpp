/*
 * Adds, scales and converts blocks of samples with plain loops, four-wide SSE2 loops and
 * eight-wide AVX2 loops. MixAligned, ScaleAligned and CopyScaleAligned ask HasAVX2() on each call
 * and pass the block to the AVX2 or the SSE2 form. A wide form handles the full vectors and hands
 * the samples left over to its scalar twin, which applies the same operation. The int32 conversion
 * has no AVX2 form and works in place on the caller's memory. Where an instruction set is not
 * compiled in, the same names forward to the scalar loops, so callers need no conditional code.
 */
#include "AudioBuffer/AudioBufferKernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VL_SIMD_AVX2)
#include <immintrin.h>
#endif

namespace VL::Detail
{

namespace
{
// A power of two, so multiplying a converted int32 by it only moves the exponent and loses no
// bits: 0x40000000 gives exactly 0.5 and INT32_MIN exactly -1.0.
constexpr double kInt32Scale = 0x1p-31; // 4.656612873077393e-10

// A float holds 24 significant bits and an int32 may need 31, so the work is done in double and
// rounded once, in the final cast. INT32_MAX lies closer to 1.0f than to the float below it, so
// the result range is -1.0 to 1.0 with both ends included.
inline float Int32ToFloat(int32_t inValue) noexcept
{
    return static_cast<float>(static_cast<double>(inValue) * kInt32Scale);
}
} // namespace

// The __restrict qualifiers promise that the two buffers do not overlap; breaking that is
// undefined behaviour. Sums are not clamped, so they may leave the range -1 to 1.
void MixScalar(float* __restrict ioDestination, const float* __restrict inSource,
               unsigned int inCount) noexcept
{
    for (unsigned int i = 0; i < inCount; ++i)
    {
        ioDestination[i] += inSource[i];
    }
}

void ScaleScalar(float* ioSamples, float inGain, unsigned int inCount) noexcept
{
    for (unsigned int i = 0; i < inCount; ++i)
    {
        ioSamples[i] *= inGain;
    }
}

// Source and destination may be the same buffer, since each sample is read before its own slot is
// written. A destination that starts a few samples after the source would overwrite input still to
// be read.
void CopyScaleScalar(float* outDestination, const float* inSource, float inScale,
                     unsigned int inCount) noexcept
{
    for (unsigned int i = 0; i < inCount; ++i)
    {
        outDestination[i] = inScale * inSource[i];
    }
}

// Afterwards the int32 slots hold float bit patterns, so a second call on the same block would
// convert those patterns as if they were integers.
void ConvertInt32ToFloat32Scalar(int32_t* ioSamples, uint64_t inCount) noexcept
{
    for (uint64_t i = 0; i < inCount; ++i)
    {
        const float value = Int32ToFloat(ioSamples[i]);
        // Copying the bytes puts the float into the int32 slot without writing through a float
        // pointer, which the aliasing rules would not allow here.
        std::memcpy(&ioSamples[i], &value, sizeof(float));
    }
}

#if defined(__SSE2__)

// The four-wide loops are unrolled: a one-step loop this small ran at the
// mercy of its code placement (Bench/AudioBufferBench on an EPYC host: gain
// 390 ns or 240 ns per 2 x 1024 block depending on loop alignment; unrolled
// 177 ns). Unrolling changes no operation, so the bits stay the scalar twin's.

void MixSSE2(float* __restrict ioDestination, const float* __restrict inSource, unsigned int inCount) noexcept
{
    const unsigned int steps = inCount / 4;
#pragma GCC unroll 4
    for (unsigned int s = 0; s < steps; ++s)
    {
        // The aligned load faults on an address that is not a multiple of 16, so both pointers
        // must meet that before the call.
        const __m128 sum = _mm_add_ps(_mm_load_ps(ioDestination + 4 * s), _mm_load_ps(inSource + 4 * s));
        _mm_store_ps(ioDestination + 4 * s, sum);
    }
    // With inCount 10, two steps cover samples 0 to 7 and the scalar loop takes 8 and 9. Below
    // four samples it does all the work.
    MixScalar(ioDestination + 4 * steps, inSource + 4 * steps, inCount % 4);
}

void ScaleSSE2(float* ioSamples, float inGain, unsigned int inCount) noexcept
{
    const __m128 gain = _mm_set1_ps(inGain);
    const unsigned int steps = inCount / 4;
#pragma GCC unroll 4
    for (unsigned int s = 0; s < steps; ++s)
    {
        _mm_store_ps(ioSamples + 4 * s, _mm_mul_ps(_mm_load_ps(ioSamples + 4 * s), gain));
    }
    ScaleScalar(ioSamples + 4 * steps, inGain, inCount % 4);
}

void CopyScaleSSE2(float* outDestination, const float* inSource, float inScale, unsigned int inCount) noexcept
{
    const __m128 scale = _mm_set1_ps(inScale);
    const unsigned int steps = inCount / 4;
#pragma GCC unroll 4
    for (unsigned int s = 0; s < steps; ++s)
    {
        _mm_store_ps(outDestination + 4 * s, _mm_mul_ps(scale, _mm_load_ps(inSource + 4 * s)));
    }
    CopyScaleScalar(outDestination + 4 * steps, inSource + 4 * steps, inScale, inCount % 4);
}

void ConvertInt32ToFloat32(int32_t* ioSamples, uint64_t inCount) noexcept
{
    // Each int32 widens exactly to double, the power-of-two scale is exact, and
    // the one rounding to float is the scalar path's rounding.
    const __m128d scale = _mm_set1_pd(kInt32Scale);
    const uint64_t steps = inCount / 4;
    for (uint64_t s = 0; s < steps; ++s)
    {
        int32_t* group = ioSamples + 4 * s;
        // Unaligned access, unlike the other SSE2 kernels here, so any valid int32 pointer will
        // do.
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
        const __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(values), scale);
        // The widening reads only the two low lanes, so the shuffle first swaps the halves: a, b,
        // c, d becomes c, d, a, b.
        const __m128d high =
            _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(values, _MM_SHUFFLE(1, 0, 3, 2))), scale);
        // Each narrowing leaves its two floats in the low half; joining the low halves restores
        // the order a, b, c, d.
        const __m128 floats = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        _mm_storeu_ps(reinterpret_cast<float*>(group), floats);
    }
    ConvertInt32ToFloat32Scalar(ioSamples + 4 * steps, inCount % 4);
}

#else

void MixSSE2(float* __restrict ioDestination, const float* __restrict inSource, unsigned int inCount) noexcept
{
    MixScalar(ioDestination, inSource, inCount);
}

void ScaleSSE2(float* ioSamples, float inGain, unsigned int inCount) noexcept
{
    ScaleScalar(ioSamples, inGain, inCount);
}

void CopyScaleSSE2(float* outDestination, const float* inSource, float inScale, unsigned int inCount) noexcept
{
    CopyScaleScalar(outDestination, inSource, inScale, inCount);
}

void ConvertInt32ToFloat32(int32_t* ioSamples, uint64_t inCount) noexcept
{
    ConvertInt32ToFloat32Scalar(ioSamples, inCount);
}

#endif

#if defined(VL_SIMD_AVX2)

// Eight samples a step: SSE2's four-wide steps leave half of what the load
// and store ports could take (Mix ran at 0.46 of memcpy's frame rate in
// cache, memcpy itself moving 32 bytes a step).
__attribute__((target("avx2"))) void MixAVX2(float* __restrict ioDestination,
                                             const float* __restrict inSource, unsigned int inCount) noexcept
{
    // Thirty-two samples a step, all loads before the stores: a store that
    // the next loads would otherwise follow can look like their source when
    // the two buffers lie a multiple of 4 KiB apart, and hold them up.
    unsigned int i = 0;
    // With inCount 45, this loop takes samples 0 to 31, the next one 32 to 39 and the scalar loop
    // the last five.
    for (; i + 32 <= inCount; i += 32)
    {
        const __m256 d0 = _mm256_loadu_ps(ioDestination + i);
        const __m256 d1 = _mm256_loadu_ps(ioDestination + i + 8);
        const __m256 d2 = _mm256_loadu_ps(ioDestination + i + 16);
        const __m256 d3 = _mm256_loadu_ps(ioDestination + i + 24);
        const __m256 s0 = _mm256_loadu_ps(inSource + i);
        const __m256 s1 = _mm256_loadu_ps(inSource + i + 8);
        const __m256 s2 = _mm256_loadu_ps(inSource + i + 16);
        const __m256 s3 = _mm256_loadu_ps(inSource + i + 24);
        _mm256_storeu_ps(ioDestination + i, _mm256_add_ps(d0, s0));
        _mm256_storeu_ps(ioDestination + i + 8, _mm256_add_ps(d1, s1));
        _mm256_storeu_ps(ioDestination + i + 16, _mm256_add_ps(d2, s2));
        _mm256_storeu_ps(ioDestination + i + 24, _mm256_add_ps(d3, s3));
    }
    for (; i + 8 <= inCount; i += 8)
    {
        _mm256_storeu_ps(ioDestination + i,
                         _mm256_add_ps(_mm256_loadu_ps(ioDestination + i), _mm256_loadu_ps(inSource + i)));
    }
    MixScalar(ioDestination + i, inSource + i, inCount - i);
}

// Unaligned loads are used because buffers aligned to 16 bytes may still miss the 32 bytes an
// aligned AVX load demands.
__attribute__((target("avx2"))) void ScaleAVX2(float* ioSamples, float inGain, unsigned int inCount) noexcept
{
    const __m256 gain = _mm256_set1_ps(inGain);
    const unsigned int steps = inCount / 8;
#pragma GCC unroll 4
    for (unsigned int s = 0; s < steps; ++s)
    {
        _mm256_storeu_ps(ioSamples + 8 * s, _mm256_mul_ps(_mm256_loadu_ps(ioSamples + 8 * s), gain));
    }
    ScaleScalar(ioSamples + 8 * steps, inGain, inCount % 8);
}

__attribute__((target("avx2"))) void CopyScaleAVX2(float* outDestination, const float* inSource,
                                                   float inScale, unsigned int inCount) noexcept
{
    const __m256 scale = _mm256_set1_ps(inScale);
    const unsigned int steps = inCount / 8;
#pragma GCC unroll 4
    for (unsigned int s = 0; s < steps; ++s)
    {
        _mm256_storeu_ps(outDestination + 8 * s, _mm256_mul_ps(scale, _mm256_loadu_ps(inSource + 8 * s)));
    }
    CopyScaleScalar(outDestination + 8 * steps, inSource + 8 * steps, inScale, inCount % 8);
}

#else

void MixAVX2(float* __restrict ioDestination, const float* __restrict inSource, unsigned int inCount) noexcept
{
    MixScalar(ioDestination, inSource, inCount);
}

void ScaleAVX2(float* ioSamples, float inGain, unsigned int inCount) noexcept
{
    ScaleScalar(ioSamples, inGain, inCount);
}

void CopyScaleAVX2(float* outDestination, const float* inSource, float inScale, unsigned int inCount) noexcept
{
    CopyScaleScalar(outDestination, inSource, inScale, inCount);
}

#endif

// Both pointers must be 16-byte aligned even though the AVX2 kernel accepts any address: a
// misaligned buffer would work on a processor with AVX2 and fault on one that takes the SSE2 path.
void MixAligned(float* __restrict ioDestination, const float* __restrict inSource,
                unsigned int inCount) noexcept
{
    if (HasAVX2())
    {
        MixAVX2(ioDestination, inSource, inCount);
    }
    else
    {
        MixSSE2(ioDestination, inSource, inCount);
    }
}

void ScaleAligned(float* ioSamples, float inGain, unsigned int inCount) noexcept
{
    if (HasAVX2())
    {
        ScaleAVX2(ioSamples, inGain, inCount);
    }
    else
    {
        ScaleSSE2(ioSamples, inGain, inCount);
    }
}

// The alignment rule covers source and destination alike, because the SSE2 path uses aligned
// access for both.
void CopyScaleAligned(float* outDestination, const float* inSource, float inScale,
                      unsigned int inCount) noexcept
{
    if (HasAVX2())
    {
        CopyScaleAVX2(outDestination, inSource, inScale, inCount);
    }
    else
    {
        CopyScaleSSE2(outDestination, inSource, inScale, inCount);
    }
}

} // namespace VL::Detail
