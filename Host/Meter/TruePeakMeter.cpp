#include "Host/Meter/TruePeakMeter.h"

#include <algorithm>
#include <cmath>

#include "Host/Meter/SampleLevels.h"
#include "Src/SimdKernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VL_SIMD_AVX2)
#include <immintrin.h>
#endif

namespace VL::Host
{

namespace
{

using Coefficients = TruePeakMeter::Coefficients;

// The kernels, TruePeakMeter::Kernel; this one is the twin the others match.
float OversampledPeakScalar(const Coefficients& inH, const float* inX, unsigned int inCount, float inPeak)
{
    float sums[TruePeakMeter::kPhases - 1][TruePeakMeter::kChunkFrames];
    float peak = inPeak;
    for (unsigned int from = 0; from < inCount; from += TruePeakMeter::kChunkFrames)
    {
        const unsigned int count = std::min(TruePeakMeter::kChunkFrames, inCount - from);
        for (unsigned int p = 1; p < TruePeakMeter::kPhases; ++p)
        {
            float* y = sums[p - 1];
            std::fill_n(y, count, 0.0f);
            for (unsigned int j = 0; j < TruePeakMeter::kTaps; ++j)
            {
                const float h = inH[p][j];
                const float* x = inX + from + j;
                for (unsigned int m = 0; m < count; ++m)
                {
                    y[m] += h * x[m];
                }
            }
            peak = SampleLevels::Peak(y, count, peak);
        }
    }
    return peak;
}

#if defined(__SSE2__)
// Sixteen outputs of the three phases a step, held in twelve registers while
// the taps go by, each lane summing as the scalar form does.
float OversampledPeakSSE2(const Coefficients& inH, const float* inX, unsigned int inCount, float inPeak)
{
    static_assert(TruePeakMeter::kPhases == 4);
    const __m128 kMagnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 largest = _mm_setzero_ps();
    unsigned int m = 0;
    for (; m + 16 <= inCount; m += 16)
    {
        __m128 y[3][4];
        for (auto& phase : y)
        {
            for (__m128& lanes : phase)
            {
                lanes = _mm_setzero_ps();
            }
        }
        for (unsigned int j = 0; j < TruePeakMeter::kTaps; ++j)
        {
            const float* x = inX + m + j;
            const __m128 x0 = _mm_loadu_ps(x);
            const __m128 x1 = _mm_loadu_ps(x + 4);
            const __m128 x2 = _mm_loadu_ps(x + 8);
            const __m128 x3 = _mm_loadu_ps(x + 12);
            for (unsigned int p = 0; p < 3; ++p)
            {
                const __m128 h = _mm_set1_ps(inH[p + 1][j]);
                y[p][0] = _mm_add_ps(y[p][0], _mm_mul_ps(h, x0));
                y[p][1] = _mm_add_ps(y[p][1], _mm_mul_ps(h, x1));
                y[p][2] = _mm_add_ps(y[p][2], _mm_mul_ps(h, x2));
                y[p][3] = _mm_add_ps(y[p][3], _mm_mul_ps(h, x3));
            }
        }
        // maxps keeps its second operand when the first is NaN.
        for (const auto& phase : y)
        {
            for (const __m128& lanes : phase)
            {
                largest = _mm_max_ps(_mm_and_ps(lanes, kMagnitude), largest);
            }
        }
    }
    float lanes[4];
    _mm_storeu_ps(lanes, largest);
    const float peak = SampleLevels::Peak(lanes, 4, inPeak);
    return m < inCount ? OversampledPeakScalar(inH, inX + m, inCount - m, peak) : peak;
}
#endif

#if defined(VL_SIMD_AVX2)
// Twenty-four outputs of the three phases a step in nine registers; the rest
// as SSE2 does them.
__attribute__((target("avx2"))) float OversampledPeakAVX2(const Coefficients& inH, const float* inX,
                                                          unsigned int inCount, float inPeak)
{
    const __m256 kMagnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 largest = _mm256_setzero_ps();
    unsigned int m = 0;
    for (; m + 24 <= inCount; m += 24)
    {
        __m256 y[3][3];
        for (auto& phase : y)
        {
            for (__m256& lanes : phase)
            {
                lanes = _mm256_setzero_ps();
            }
        }
        for (unsigned int j = 0; j < TruePeakMeter::kTaps; ++j)
        {
            const float* x = inX + m + j;
            const __m256 x0 = _mm256_loadu_ps(x);
            const __m256 x1 = _mm256_loadu_ps(x + 8);
            const __m256 x2 = _mm256_loadu_ps(x + 16);
            for (unsigned int p = 0; p < 3; ++p)
            {
                const __m256 h = _mm256_set1_ps(inH[p + 1][j]);
                y[p][0] = _mm256_add_ps(y[p][0], _mm256_mul_ps(h, x0));
                y[p][1] = _mm256_add_ps(y[p][1], _mm256_mul_ps(h, x1));
                y[p][2] = _mm256_add_ps(y[p][2], _mm256_mul_ps(h, x2));
            }
        }
        for (const auto& phase : y)
        {
            for (const __m256& lanes : phase)
            {
                largest = _mm256_max_ps(_mm256_and_ps(lanes, kMagnitude), largest);
            }
        }
    }
    float lanes[8];
    _mm256_storeu_ps(lanes, largest);
    const float peak = SampleLevels::Peak(lanes, 8, inPeak);
    return m < inCount ? OversampledPeakSSE2(inH, inX + m, inCount - m, peak) : peak;
}
#endif

TruePeakMeter::Kernel ChooseKernel(Detail::SimdKernel inKernel)
{
    switch (inKernel)
    {
#if defined(VL_SIMD_AVX2)
    case Detail::SimdKernel::kAVX2:
        return OversampledPeakAVX2;
#endif
#if defined(__SSE2__)
    case Detail::SimdKernel::kSSE2:
        return OversampledPeakSSE2;
#endif
    default:
        return OversampledPeakScalar;
    }
}

} // namespace

TruePeakMeter::TruePeakMeter(unsigned int inNumChannels)
    : TruePeakMeter(inNumChannels, Detail::GetBestKernel())
{
}

TruePeakMeter::TruePeakMeter(unsigned int inNumChannels, Detail::SimdKernel inKernel)
    : mKernel(ChooseKernel(Detail::IsKernelAvailable(inKernel) ? inKernel : Detail::SimdKernel::kScalar)),
      mHistory(inNumChannels, std::vector<float>(kTaps - 1 + kChunkFrames, 0.0f)),
      mHistoryPeaks(inNumChannels, 0.0f), mPeaks(inNumChannels, 0.0f)
{
    // Phase p lies p / 4 of a sample after the sixteenth of the taps' samples.
    constexpr double kHalfWidth = kTaps / 2;
    constexpr double kKaiserBeta = 8.0;
    for (unsigned int p = 1; p < kPhases; ++p)
    {
        double taps[kTaps];
        double sum = 0.0;
        for (unsigned int j = 0; j < kTaps; ++j)
        {
            const double t = static_cast<double>(p) / kPhases - (static_cast<double>(j) - (kHalfWidth - 1.0));
            const double sinc = std::sin(M_PI * t) / (M_PI * t);
            const double r = t / kHalfWidth;
            const double window =
                std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) /
                std::cyl_bessel_i(0.0, kKaiserBeta);
            taps[j] = sinc * window;
            sum += taps[j];
        }
        // Unit gain at DC: the window alone leaves each phase a little off.
        for (unsigned int j = 0; j < kTaps; ++j)
        {
            mCoefficients[p][j] = static_cast<float>(taps[j] / sum);
        }
        double gain = 0.0;
        for (unsigned int j = 0; j < kTaps; ++j)
        {
            gain += std::fabs(static_cast<double>(mCoefficients[p][j]));
        }
        mGainBound = std::max(mGainBound, gain * kRoundingMargin);
    }
}

void TruePeakMeter::Add(const float* const* inChannels, unsigned int inNumFrames)
{
    if (inNumFrames == 0)
    {
        return;
    }
    constexpr unsigned int kKept = kTaps - 1;
    static_assert(kChunkFrames >= kKept, "a stretch's taps reach back into the stretch before only");
    for (std::size_t c = 0; c < mHistory.size(); ++c)
    {
        const float* in = inChannels[c];
        float* history = mHistory[c].data();
        float peak = mPeaks[c];
        // The largest |x| of the stretch before (at first, of the history).
        float before = mHistoryPeaks[c];
        for (unsigned int from = 0; from < inNumFrames; from += kChunkFrames)
        {
            const unsigned int count = std::min(kChunkFrames, inNumFrames - from);
            const float stretch = SampleLevels::Peak(in + from, count, 0.0f);
            peak = std::max(peak, stretch);
            // No value between these samples can pass the peak found so far
            // when the largest |x| under the taps, times mGainBound, does not:
            // the usual case once the loudest passage has been heard.
            const float window = std::max(before, stretch);
            before = stretch;
            if (static_cast<double>(window) * mGainBound <= static_cast<double>(peak))
            {
                continue;
            }
            const float* x = in + from - std::min(from, kKept);
            if (from < kKept)
            {
                // The first stretch: after the history, in the room behind it.
                std::copy_n(in, count, history + kKept);
                x = history;
            }
            peak = mKernel(mCoefficients, x, count, peak);
        }
        mPeaks[c] = peak;
        if (inNumFrames >= kKept)
        {
            std::copy_n(in + inNumFrames - kKept, kKept, history);
        }
        else
        {
            std::copy(history + inNumFrames, history + kKept, history);
            std::copy_n(in, inNumFrames, history + kKept - inNumFrames);
        }
        mHistoryPeaks[c] = SampleLevels::Peak(history, kKept, 0.0f);
    }
}

float TruePeakMeter::GetPeak() const
{
    float peak = 0.0f;
    for (unsigned int c = 0; c < mPeaks.size(); ++c)
    {
        peak = std::max(peak, GetPeak(c));
    }
    return peak;
}

float TruePeakMeter::GetPeak(unsigned int inChannel) const
{
    // The taps are 16 samples late: the values among the last samples and
    // just after them are summed only as silence follows, here, from the
    // kept samples and kTaps - 1 zeros.
    constexpr unsigned int kKept = kTaps - 1;
    float tail[kKept + kKept] = {};
    std::copy_n(mHistory[inChannel].data(), kKept, tail);
    const float peak = mPeaks[inChannel];
    if (static_cast<double>(mHistoryPeaks[inChannel]) * mGainBound <= static_cast<double>(peak))
    {
        return peak;
    }
    return mKernel(mCoefficients, tail, kKept, peak);
}

} // namespace VL::Host
