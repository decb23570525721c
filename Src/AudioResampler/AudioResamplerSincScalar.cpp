// The sinc resampler's scalar frame kernel: one frame at a time, straight
// from the ring and the table; the reference the wide kernels match.

#include "AudioResampler/AudioResamplerSinc.h"

namespace VL
{

namespace
{
// Ring position inPosition; before the ring has come round once, a position
// below 0 lies before the stream's first frame: silence.
float Tap(const float* inRing, int inPosition, int inMask)
{
    return inPosition < 0 ? 0.0f : inRing[inPosition & inMask];
}
} // namespace

void AudioResamplerSinc::ProduceBatchScalar(const PlannedFrame* inFrames, int inCount, AudioBuffer& outOutput)
{
    const int taps = 2 * mSideTaps + 2;
    const int mask = static_cast<int>(mRingFrames) - 1;
    const float* const h = mTable.data() + mHalf;
    for (int f = 0; f < inCount; ++f)
    {
        const PlannedFrame& frame = inFrames[f];
        const int first = frame.mFirst;
        AudioBuffer& target = frame.mToOverflow ? mOverflow : outOutput;
        const float* coefficients = h + (mTableBase - frame.mPhase);
        if (mIntegerMode)
        {
            for (unsigned int channel = 0; channel < mNumChannels; ++channel)
            {
                const float* ring = mRing.GetChannel(channel);
                double sum = 0.0;
                for (int t = 1; t <= taps; ++t)
                {
                    const float product = coefficients[t * mPhases] * Tap(ring, first + t, mask);
                    sum += static_cast<double>(product);
                }
                target.GetChannel(channel)[frame.mIndex] = static_cast<float>(sum);
            }
            continue;
        }
        const float fraction = frame.mFraction;
        const double complement = 1.0 - static_cast<double>(fraction);
        for (unsigned int channel = 0; channel < mNumChannels; ++channel)
        {
            const float* ring = mRing.GetChannel(channel);
            double sum = 0.0;
            for (int t = 1; t <= taps; ++t)
            {
                const float* entry = coefficients + t * mPhases;
                const double coefficient =
                    static_cast<double>(entry[0]) * complement + static_cast<double>(fraction * entry[1]);
                sum += coefficient * static_cast<double>(Tap(ring, first + t, mask));
            }
            target.GetChannel(channel)[frame.mIndex] = static_cast<float>(sum);
        }
    }
}

} // namespace VL
