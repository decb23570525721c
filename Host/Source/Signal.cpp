#include "Host/Source/Signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VL::Host
{

namespace
{

uint64_t Mix64(uint64_t inValue)
{
    inValue += 0x9E3779B97F4A7C15ull;
    inValue = (inValue ^ (inValue >> 30)) * 0xBF58476D1CE4E5B9ull;
    inValue = (inValue ^ (inValue >> 27)) * 0x94D049BB133111EBull;
    return inValue ^ (inValue >> 31);
}

} // namespace

Signal::Signal(const SignalSettings& inSettings, const FrameRate& inSampleRate)
    : mSettings(inSettings), mSampleRate(inSampleRate),
      mNumFrames(static_cast<int64_t>(std::llround(inSettings.mDuration * inSampleRate.GetValue())))
{
}

double Signal::SweepPhase(double inSeconds) const
{
    // Cycles elapsed at inSeconds, of a frequency rising exponentially from
    // f0 to f1 over the duration T: f0 T (k^(t/T) - 1) / ln k with k = f1/f0.
    const double f0 = mSettings.mFrequency;
    const double f1 = mSettings.mEndFrequency;
    const double duration = mSettings.mDuration;
    if (f0 <= 0.0 || f1 <= 0.0 || f0 == f1 || duration <= 0.0)
    {
        return f0 * inSeconds;
    }
    const double logRatio = std::log(f1 / f0);
    return f0 * duration * (std::exp(logRatio * inSeconds / duration) - 1.0) / logRatio;
}

float Signal::At(int64_t inFrame, unsigned int inChannel) const
{
    if (inFrame < 0 || inFrame >= mNumFrames || inChannel >= mSettings.mNumChannels)
    {
        return 0.0f;
    }
    const double rate = mSampleRate.GetValue();
    switch (mSettings.mShape)
    {
    case SignalShape::kSine:
    {
        // The fraction of the cycle only, so that late frames keep precision.
        const double cycles = std::fmod(mSettings.mFrequency * static_cast<double>(inFrame) / rate, 1.0);
        return static_cast<float>(mSettings.mAmplitude * std::sin(2.0 * std::numbers::pi * cycles));
    }
    case SignalShape::kSweep:
    {
        const double cycles = std::fmod(SweepPhase(static_cast<double>(inFrame) / rate), 1.0);
        return static_cast<float>(mSettings.mAmplitude * std::sin(2.0 * std::numbers::pi * cycles));
    }
    case SignalShape::kNoise:
    {
        const uint64_t bits =
            Mix64(mSettings.mSeed ^ Mix64(static_cast<uint64_t>(inFrame) * 16u + inChannel));
        // The top 24 bits as a uniform value in [-1, 1).
        const double uniform = static_cast<double>(bits >> 40) / 8388608.0 - 1.0;
        return static_cast<float>(mSettings.mAmplitude * uniform);
    }
    case SignalShape::kSilence:
        break;
    }
    return 0.0f;
}

void Signal::Read(int64_t inFirstFrame, float* const* outChannels, unsigned int inNumChannels,
                  unsigned int inNumFrames) const
{
    // Tones are the same on every channel the signal has: computed once.
    const bool sameOnEveryChannel = mSettings.mShape != SignalShape::kNoise;
    for (unsigned int c = 0; c < inNumChannels; ++c)
    {
        float* out = outChannels[c];
        if (sameOnEveryChannel && c > 0 && c < mSettings.mNumChannels)
        {
            std::copy_n(outChannels[0], inNumFrames, out);
            continue;
        }
        for (unsigned int i = 0; i < inNumFrames; ++i)
        {
            out[i] = At(inFirstFrame + i, c);
        }
    }
}

} // namespace VL::Host
