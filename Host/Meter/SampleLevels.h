#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VL::Host
{

// Level sums over a channel, kept in vector lanes: the peak as the largest
// bit pattern of |x| (non-negative floats order as their bits do; SSE2's
// maxps orders them alike and keeps its second operand for a NaN), the
// squares in eight partial sums the compiler vectorises.
struct SampleLevels
{
    // The larger of inPeak and every |x|; NaN is passed over, as std::max
    // passes it.
    static float Peak(const float* inSamples, std::size_t inCount, float inPeak)
    {
        std::size_t i = 0;
#if defined(__SSE2__)
        if (inCount >= 8)
        {
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
            __m128 first = _mm_setzero_ps();
            __m128 second = _mm_setzero_ps();
            for (; i + 8 <= inCount; i += 8)
            {
                first = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(inSamples + i), magnitude), first);
                second = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(inSamples + i + 4), magnitude), second);
            }
            float lanes[4];
            _mm_storeu_ps(lanes, _mm_max_ps(first, second));
            inPeak = PeakScalar(lanes, 4, inPeak);
        }
#endif
        return PeakScalar(inSamples + i, inCount - i, inPeak);
    }

    // The scalar twin of Peak.
    static float PeakScalar(const float* inSamples, std::size_t inCount, float inPeak)
    {
        constexpr uint32_t kInfinity = 0x7F800000u;
        uint32_t largest = Bits(inPeak);
        for (std::size_t i = 0; i < inCount; ++i)
        {
            const uint32_t magnitude = Bits(inSamples[i]) & 0x7FFFFFFFu;
            const uint32_t kept = magnitude > kInfinity ? 0u : magnitude;
            largest = kept > largest ? kept : largest;
        }
        float peak;
        std::memcpy(&peak, &largest, sizeof peak);
        return peak;
    }

    // The sum of x^2 in double.
    static double SumOfSquares(const float* inSamples, std::size_t inCount)
    {
        constexpr std::size_t kLanes = 8;
        double partial[kLanes] = {};
        std::size_t i = 0;
        for (; i + kLanes <= inCount; i += kLanes)
        {
            for (std::size_t k = 0; k < kLanes; ++k)
            {
                const double x = inSamples[i + k];
                partial[k] += x * x;
            }
        }
        for (; i < inCount; ++i)
        {
            const double x = inSamples[i];
            partial[0] += x * x;
        }
        return ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
               ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    }

    // Samples with |x| > 1.
    static uint64_t OverFullScale(const float* inSamples, std::size_t inCount)
    {
        uint32_t over = 0;
        for (std::size_t i = 0; i < inCount; ++i)
        {
            over +=
                (Bits(inSamples[i]) & 0x7FFFFFFFu) > 0x3F800000u && inSamples[i] == inSamples[i] ? 1u : 0u;
        }
        return over;
    }

private:
    static uint32_t Bits(float inValue)
    {
        uint32_t bits;
        std::memcpy(&bits, &inValue, sizeof bits);
        return bits;
    }
};

} // namespace VL::Host
