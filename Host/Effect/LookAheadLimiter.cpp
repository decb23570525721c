#include "Host/Effect/LookAheadLimiter.h"

#include <algorithm>
#include <cmath>

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Host
{

namespace
{

// Step 3's time constant in frames.
double ReleaseFrames(float inReleaseMs, double inSampleRate)
{
    return std::max(1.0, inReleaseMs * 0.001 * inSampleRate);
}

} // namespace

LookAheadLimiter::LookAheadLimiter(unsigned int inNumChannels, double inLookAheadSeconds, float inCeilingDb,
                                   float inReleaseMs)
    : mNumChannels(inNumChannels), mLookAheadSeconds(std::max(0.0, inLookAheadSeconds)),
      mCeilingDb(inCeilingDb), mReleaseMs(inReleaseMs)
{
}

unsigned int LookAheadLimiter::GetLatencyFrames(const FrameRate& inSampleRate) const
{
    // At a rate of 48000, a look-ahead of 0.005 s gives 240 frames, and so a window of 241.
    return static_cast<unsigned int>(std::lround(mLookAheadSeconds * inSampleRate.GetValue()));
}

int64_t LookAheadLimiter::GetSettleFrames(const FrameRate& inSampleRate) const
{
    const double releaseFrames =
        ReleaseFrames(mReleaseMs.load(std::memory_order_relaxed), inSampleRate.GetValue());
    // A one-pole step s moves 1 - r to (1 - s)(1 - r) = e^(-1/R)(1 - r): from
    // 1 to u / s (u = 2^-32, below which the unit steps lead) takes
    // R ln(s / u) frames, the unit steps then at most 1 / s < R + 1 more. One
    // release time more leaves room for the rounding of each step.
    const double step = 1.0 - std::exp(-1.0 / releaseFrames);
    const double releaseTimes = std::log(step * static_cast<double>(kGainUnit)) + 2.0;
    const int64_t window = GetLatencyFrames(inSampleRate) + 1;
    return static_cast<int64_t>(std::ceil(releaseTimes * releaseFrames)) + 1 + 2 * window;
}

void LookAheadLimiter::SetParameter(unsigned int inIndex, float inValue)
{
    if (inIndex == kCeilingDb)
    {
        mCeilingDb.store(inValue, std::memory_order_relaxed);
    }
    else if (inIndex == kReleaseMs)
    {
        mReleaseMs.store(inValue, std::memory_order_relaxed);
    }
}

float LookAheadLimiter::GetParameter(unsigned int inIndex)
{
    switch (inIndex)
    {
    case kCeilingDb:
        return mCeilingDb.load(std::memory_order_relaxed);
    case kReleaseMs:
        return mReleaseMs.load(std::memory_order_relaxed);
    default:
        return 0.0f;
    }
}

Ferro::ParamQueryResult LookAheadLimiter::QueryParameter(unsigned int)
{
    return {};
}

InterfaceRef<IAudioFilter> LookAheadLimiter::Clone()
{
    InterfaceRef<LookAheadLimiter> clone = Kit::MakeRef<LookAheadLimiter>(
        mNumChannels, mLookAheadSeconds, GetParameter(kCeilingDb), GetParameter(kReleaseMs));
    return InterfaceRef<IAudioFilter>(clone.Get());
}

void LookAheadLimiter::Initialize(unsigned int, FrameRate inSampleRate)
{
    mSampleRate = inSampleRate.GetValue();
    mWindow = GetLatencyFrames(inSampleRate) + 1;
    mFrame = 0;
    mReleased = 1.0;
    mGainRing.assign(mWindow, kGainUnit);
    mGainSum = static_cast<int64_t>(mWindow) * kGainUnit;
    mMinFrames.assign(mWindow, 0);
    mMinGains.assign(mWindow, 1.0);
    mMinHead = 0;
    mMinCount = 0;
    mDelay.assign(static_cast<std::size_t>(mNumChannels) * mWindow, 0.0f);
}

float LookAheadLimiter::NextGain(float inPeak)
{
    // 1.
    const double needed = inPeak > mCeiling ? mCeiling / inPeak : 1.0;
    // 2. Entries older than the window leave at the front, entries not below
    // the new one at the back: the front is the window's minimum.
    if (mMinCount > 0 && mMinFrames[mMinHead] + mWindow <= mFrame)
    {
        mMinHead = (mMinHead + 1) % mWindow;
        --mMinCount;
    }
    while (mMinCount > 0 && mMinGains[(mMinHead + mMinCount - 1) % mWindow] >= needed)
    {
        --mMinCount;
    }
    const unsigned int back = (mMinHead + mMinCount) % mWindow;
    mMinFrames[back] = mFrame;
    mMinGains[back] = needed;
    ++mMinCount;
    const double windowMinimum = mMinGains[mMinHead];
    // 3.
    // At least one unit of step 4 a frame, and 1 at most: the rise reaches 1
    // exactly instead of stopping a few steps of rounding below it, so that
    // renders with different pasts come to the same state.
    const double released = std::min(1.0, std::max(mReleased + mReleaseStep * (1.0 - mReleased),
                                                   mReleased + 1.0 / static_cast<double>(kGainUnit)));
    mReleased = std::min(windowMinimum, released);
    // 4.
    const unsigned int slot = static_cast<unsigned int>(mFrame % mWindow);
    // In whole units, rounded down: the running sum is exact, so it holds
    // the same whatever came before the window, and the mean stays at most
    // every gain it averages.
    const int64_t gain = static_cast<int64_t>(std::floor(mReleased * static_cast<double>(kGainUnit)));
    mGainSum += gain - mGainRing[slot];
    mGainRing[slot] = gain;
    ++mFrame;
    return static_cast<float>(
        std::min(1.0, static_cast<double>(mGainSum) / static_cast<double>(kGainUnit) / mWindow));
}

void LookAheadLimiter::Process(AudioBuffer& ioBuffer)
{
    if (mDelay.empty())
    {
        return; // not initialised
    }
    mCeiling = std::pow(10.0, std::min(0.0f, mCeilingDb.load(std::memory_order_relaxed)) / 20.0);
    const double releaseFrames = ReleaseFrames(mReleaseMs.load(std::memory_order_relaxed), mSampleRate);
    mReleaseStep = 1.0 - std::exp(-1.0 / releaseFrames);

    const unsigned int channels = std::min(ioBuffer.GetNumChannels(), mNumChannels);
    const unsigned int frames = ioBuffer.GetNumFrames();
    for (unsigned int i = 0; i < frames; ++i)
    {
        float peak = 0.0f;
        for (unsigned int c = 0; c < channels; ++c)
        {
            peak = std::max(peak, std::fabs(ioBuffer.GetChannel(c)[i]));
        }
        const uint64_t frame = mFrame;
        const float gain = NextGain(peak);
        // 5. Write this frame, then read the one L frames older.
        const unsigned int write = static_cast<unsigned int>(frame % mWindow);
        const unsigned int read = static_cast<unsigned int>((frame + 1) % mWindow);
        for (unsigned int c = 0; c < channels; ++c)
        {
            float* line = &mDelay[static_cast<std::size_t>(c) * mWindow];
            float& sample = ioBuffer.GetChannel(c)[i];
            line[write] = sample;
            sample = line[read] * gain;
        }
    }
}

} // namespace VL::Host
