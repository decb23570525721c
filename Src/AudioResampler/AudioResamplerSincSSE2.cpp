// The sinc resampler's SSE2 frame kernel: four frames at a time, two
// channels per register (see the lane layout in the header).

#include "AudioResampler/AudioResamplerSinc.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace VL
{

void AudioResamplerSinc::ProduceBatchSSE2(const PlannedFrame* inFrames, int inCount, AudioBuffer& outOutput)
{
    const int taps = 2 * mSideTaps + 2;
    const std::size_t lanes = mLaneCount;
    // Each frame's coefficients, as the one-at-a-time loop forms them.
    // Missing frames of a short batch repeat the last one and are not stored.
    const double* window[kSSE2Batch];
    const double* coefficients[kSSE2Batch];
    for (int f = 0; f < kSSE2Batch; ++f)
    {
        const PlannedFrame& frame = inFrames[f < inCount ? f : inCount - 1];
        const float* row = mRows.data() + static_cast<std::size_t>(frame.mPhase + 1) * taps;
        double* c = mCoefficients.data() + static_cast<std::size_t>(f) * taps;
        if (mIntegerMode)
        {
            for (int t = 0; t < taps; ++t)
            {
                c[t] = row[t];
            }
        }
        else
        {
            // h[j + 1] is the row of the phase before.
            const float* next = row - taps;
            const float fraction = frame.mFraction;
            const double complement = 1.0 - static_cast<double>(fraction);
            for (int t = 0; t < taps; ++t)
            {
                c[t] = static_cast<double>(row[t]) * complement + static_cast<double>(fraction * next[t]);
            }
        }
        window[f] = WideFrame(frame.mFirst + 1);
        coefficients[f] = c;
    }
    for (std::size_t pair = 0; pair < lanes; pair += 2)
    {
        // Two channels per register, one sum per frame, each in tap order.
        __m128d sums[kSSE2Batch];
#pragma GCC unroll 4
        for (int f = 0; f < kSSE2Batch; ++f)
        {
            sums[f] = _mm_setzero_pd();
        }
        if (mIntegerMode)
        {
            // The exact double product rounded once to float is the float
            // product.
            for (int t = 0; t < taps; ++t)
            {
                const std::size_t at = static_cast<std::size_t>(t) * lanes + pair;
#pragma GCC unroll 4
                for (int f = 0; f < kSSE2Batch; ++f)
                {
                    const __m128d product =
                        _mm_mul_pd(_mm_set1_pd(coefficients[f][t]), _mm_loadu_pd(window[f] + at));
                    sums[f] = _mm_add_pd(sums[f], _mm_cvtps_pd(_mm_cvtpd_ps(product)));
                }
            }
        }
        else
        {
            for (int t = 0; t < taps; ++t)
            {
                const std::size_t at = static_cast<std::size_t>(t) * lanes + pair;
#pragma GCC unroll 4
                for (int f = 0; f < kSSE2Batch; ++f)
                {
                    sums[f] = _mm_add_pd(
                        sums[f], _mm_mul_pd(_mm_set1_pd(coefficients[f][t]), _mm_loadu_pd(window[f] + at)));
                }
            }
        }
        // Indexed only by constants, so that the sums stay in registers.
        alignas(16) float values[4 * kSSE2Batch];
#pragma GCC unroll 4
        for (int f = 0; f < kSSE2Batch; ++f)
        {
            _mm_store_ps(values + 4 * f, _mm_cvtpd_ps(sums[f]));
        }
        const unsigned int channel = static_cast<unsigned int>(pair);
        for (int f = 0; f < inCount; ++f)
        {
            AudioBuffer& target = inFrames[f].mToOverflow ? mOverflow : outOutput;
            target.GetChannel(channel)[inFrames[f].mIndex] = values[4 * f];
            if (channel + 1 < mNumChannels)
            {
                target.GetChannel(channel + 1)[inFrames[f].mIndex] = values[4 * f + 1];
            }
        }
    }
}

} // namespace VL

#endif
