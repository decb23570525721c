/*
 * Measures peak, energy and overs of one channel without keeping state. A running peak is passed
 * in and handed back, so calls chain over blocks, while sums and counts cover one call and are
 * added up by the caller. Peak and Measure take eight samples a step under SSE2 and leave their
 * lanes and the leftover samples to the scalar code. Measure repeats the arithmetic of the three
 * single functions, so a change to the lanes or to the order of additions in one place must be
 * made in the other too.
 */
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
        // Shorter inputs skip the vector set-up; the scalar call at the end then takes them whole,
        // with i still 0.
        if (inCount >= 8)
        {
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
            __m128 first = _mm_setzero_ps();
            __m128 second = _mm_setzero_ps();
            for (; i + 8 <= inCount; i += 8)
            {
                // The order of operands matters: the running maximum comes second, so a NaN sample
                // yields the maximum so far. Swapped, the NaN would enter the lane.
                first = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(inSamples + i), magnitude), first);
                second = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(inSamples + i + 4), magnitude), second);
            }
            float lanes[4];
            _mm_storeu_ps(lanes, _mm_max_ps(first, second));
            // The caller's peak joins here, not in the lanes, which start from zero; the four lane
            // maxima are folded as if they were samples.
            inPeak = PeakScalar(lanes, 4, inPeak);
        }
#endif
        return PeakScalar(inSamples + i, inCount - i, inPeak);
    }

    // The scalar twin of Peak.
    static float PeakScalar(const float* inSamples, std::size_t inCount, float inPeak)
    {
        constexpr uint32_t kInfinity = 0x7F800000u;
        // The bits of inPeak go in unmasked, so it must be non-negative and not a NaN: a set sign
        // bit would outrank every magnitude.
        uint32_t largest = Bits(inPeak);
        for (std::size_t i = 0; i < inCount; ++i)
        {
            const uint32_t magnitude = Bits(inSamples[i]) & 0x7FFFFFFFu;
            // With the sign off, patterns above infinity's are NaNs; they count as 0 and cannot
            // win. Infinity itself is kept.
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
                // The square of a float is exact in double (24 bits times 24 fit in 53), so
                // rounding comes from the additions alone. A NaN is not passed over here: it makes
                // the sum NaN.
                partial[k] += x * x;
            }
        }
        for (; i < inCount; ++i)
        {
            const double x = inSamples[i];
            // The leftovers all go to the first partial sum. With 11 samples, partial[0] takes
            // samples 0, 8, 9 and 10.
            partial[0] += x * x;
        }
        // The pairing is fixed because floating-point addition depends on its order; Measure adds
        // up in the same one.
        return ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
               ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    }

    // Samples with |x| > 1.
    static uint64_t OverFullScale(const float* inSamples, std::size_t inCount)
    {
        uint32_t over = 0;
        for (std::size_t i = 0; i < inCount; ++i)
        {
            // 0x3F800000 is 1.0f, so a sample at exactly full scale does not count but infinity
            // does. NaN has larger bits too, and the comparison with itself excludes it.
            over +=
                (Bits(inSamples[i]) & 0x7FFFFFFFu) > 0x3F800000u && inSamples[i] == inSamples[i] ? 1u : 0u;
        }
        return over;
    }

    // Peak, SumOfSquares and OverFullScale in one pass over the samples,
    // each with the bits the three give on their own.
    struct Levels
    {
        float mPeak;
        double mSumOfSquares;
        uint64_t mOverFullScale;
    };
    static Levels Measure(const float* inSamples, std::size_t inCount, float inPeak)
    {
#if defined(__SSE2__)
        if (inCount >= 8)
        {
            // The part that fills whole steps of eight: 8 of 11 samples, leaving three for the
            // scalar code below.
            const std::size_t whole = inCount / 8 * 8;
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
            const __m128i one = _mm_set1_epi32(0x3F800000);
            const __m128i infinity = _mm_set1_epi32(0x7F800000);
            __m128 peak0 = _mm_setzero_ps(), peak1 = _mm_setzero_ps();
            // Lanes k and k + 1 of SumOfSquares' partial sums, pair by pair.
            __m128d sum01 = _mm_setzero_pd(), sum23 = _mm_setzero_pd();
            __m128d sum45 = _mm_setzero_pd(), sum67 = _mm_setzero_pd();
            __m128i over = _mm_setzero_si128();
            for (std::size_t i = 0; i < whole; i += 8)
            {
                const __m128 a = _mm_loadu_ps(inSamples + i);
                const __m128 b = _mm_loadu_ps(inSamples + i + 4);
                const __m128 absA = _mm_and_ps(a, magnitude);
                const __m128 absB = _mm_and_ps(b, magnitude);
                peak0 = _mm_max_ps(absA, peak0);
                peak1 = _mm_max_ps(absB, peak1);
                const __m128d d0 = _mm_cvtps_pd(a);
                // The conversion reads the lower two floats, so movehl first brings the upper two
                // down. That puts samples 2 and 3 of the eight in sum23, as in SumOfSquares.
                const __m128d d1 = _mm_cvtps_pd(_mm_movehl_ps(a, a));
                const __m128d d2 = _mm_cvtps_pd(b);
                const __m128d d3 = _mm_cvtps_pd(_mm_movehl_ps(b, b));
                sum01 = _mm_add_pd(sum01, _mm_mul_pd(d0, d0));
                sum23 = _mm_add_pd(sum23, _mm_mul_pd(d1, d1));
                sum45 = _mm_add_pd(sum45, _mm_mul_pd(d2, d2));
                sum67 = _mm_add_pd(sum67, _mm_mul_pd(d3, d3));
                // Over full scale and not NaN; |x|'s bits compare as signed.
                const __m128i bitsA = _mm_castps_si128(absA);
                const __m128i bitsB = _mm_castps_si128(absB);
                // A comparison gives -1 in a lane that holds, so subtracting it adds one. The
                // andnot clears lanes whose bits lie above infinity's, the NaNs.
                over = _mm_sub_epi32(
                    over, _mm_andnot_si128(_mm_cmpgt_epi32(bitsA, infinity), _mm_cmpgt_epi32(bitsA, one)));
                over = _mm_sub_epi32(
                    over, _mm_andnot_si128(_mm_cmpgt_epi32(bitsB, infinity), _mm_cmpgt_epi32(bitsB, one)));
            }
            float peaks[4];
            _mm_storeu_ps(peaks, _mm_max_ps(peak0, peak1));
            double partial[8];
            _mm_storeu_pd(partial, sum01);
            _mm_storeu_pd(partial + 2, sum23);
            _mm_storeu_pd(partial + 4, sum45);
            _mm_storeu_pd(partial + 6, sum67);
            uint32_t counts[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(counts), over);
            // The lane counts are widened before they are added, so their total cannot wrap at 32
            // bits.
            Levels levels{PeakScalar(peaks, 4, inPeak), 0.0,
                          static_cast<uint64_t>(counts[0]) + counts[1] + counts[2] + counts[3]};
            for (std::size_t i = whole; i < inCount; ++i)
            {
                const double x = inSamples[i];
                // Into partial[0], as SumOfSquares does with its leftovers; another lane could
                // change the last bits of the result.
                partial[0] += x * x;
            }
            levels.mPeak = PeakScalar(inSamples + whole, inCount - whole, levels.mPeak);
            levels.mSumOfSquares = ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
                                   ((partial[4] + partial[5]) + (partial[6] + partial[7]));
            levels.mOverFullScale += OverFullScale(inSamples + whole, inCount - whole);
            return levels;
        }
#endif
        // Reached with fewer than eight samples, or for any count without SSE2.
        return {Peak(inSamples, inCount, inPeak), SumOfSquares(inSamples, inCount),
                OverFullScale(inSamples, inCount)};
    }

private:
    static uint32_t Bits(float inValue)
    {
        uint32_t bits;
        // memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
        std::memcpy(&bits, &inValue, sizeof bits);
        return bits;
    }
};

} // namespace VL::Host
