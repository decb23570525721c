#include "Host/Effect/BiquadFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Host
{

namespace
{

// The state on a grid of 2^-40 (240 dB below full scale), toward zero: two
// renders whose states differ come to the same state within a few time
// constants and stay there, where rounding alone would keep them an ulp
// apart for good; a render that starts earlier then gives the same samples
// bit for bit. Toward zero, a state without input dies out instead of
// circling a few steps of the grid.
constexpr double kSilent = 0x1.0p-30;

double Quantize(double inValue)
{
    constexpr double kGrid = 0x1.0p40;
    return std::trunc(inValue * kGrid) / kGrid;
}

} // namespace

BiquadFilter::BiquadFilter(BiquadType inType, float inFrequency, float inQ, float inGainDb) : mType(inType)
{
    mParameters[kFrequency].store(inFrequency);
    mParameters[kQ].store(inQ);
    mParameters[kGainDb].store(inGainDb);
}

void BiquadFilter::SetParameter(unsigned int inIndex, float inValue)
{
    if (inIndex < kParameterCount)
    {
        mParameters[inIndex].store(inValue, std::memory_order_relaxed);
        mDirty.store(true, std::memory_order_release);
    }
}

float BiquadFilter::GetParameter(unsigned int inIndex)
{
    return inIndex < kParameterCount ? mParameters[inIndex].load(std::memory_order_relaxed) : 0.0f;
}

Ferro::ParamQueryResult BiquadFilter::QueryParameter(unsigned int)
{
    return {};
}

InterfaceRef<IAudioFilter> BiquadFilter::Clone()
{
    InterfaceRef<BiquadFilter> clone =
        Kit::MakeRef<BiquadFilter>(mType, GetParameter(kFrequency), GetParameter(kQ), GetParameter(kGainDb));
    return InterfaceRef<IAudioFilter>(clone.Get());
}

void BiquadFilter::Initialize(unsigned int, FrameRate inSampleRate)
{
    mSampleRate = inSampleRate.GetValue();
    mState.fill(ChannelState{});
    mDirty.store(true, std::memory_order_release);
}

BiquadFilter::Coefficients BiquadFilter::Design(double inSampleRate) const
{
    const double frequency = mParameters[kFrequency].load(std::memory_order_relaxed);
    const double q = mParameters[kQ].load(std::memory_order_relaxed);
    const double gainDb = mParameters[kGainDb].load(std::memory_order_relaxed);
    if (!(frequency > 0.0 && frequency < inSampleRate / 2.0 && q > 0.0 && std::isfinite(gainDb)))
    {
        return Coefficients{};
    }
    const double w0 = 2.0 * std::numbers::pi * frequency / inSampleRate;
    const double cosW0 = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    switch (mType)
    {
    case BiquadType::kLowPass:
        b0 = (1.0 - cosW0) / 2.0;
        b1 = 1.0 - cosW0;
        b2 = b0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW0;
        a2 = 1.0 - alpha;
        break;
    case BiquadType::kHighPass:
        b0 = (1.0 + cosW0) / 2.0;
        b1 = -(1.0 + cosW0);
        b2 = b0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW0;
        a2 = 1.0 - alpha;
        break;
    case BiquadType::kPeaking:
    {
        const double a = std::pow(10.0, gainDb / 40.0);
        b0 = 1.0 + alpha * a;
        b1 = -2.0 * cosW0;
        b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a;
        a1 = -2.0 * cosW0;
        a2 = 1.0 - alpha / a;
        break;
    }
    }
    return Coefficients{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

int64_t BiquadFilter::GetSettleFrames(const FrameRate& inSampleRate) const
{
    const Coefficients c = Design(inSampleRate.GetValue());
    // The poles of 1 + a1 z^-1 + a2 z^-2: a difference between two states
    // shrinks by their largest radius a frame.
    const double discriminant = c.mA1 * c.mA1 - 4.0 * c.mA2;
    const double radius =
        discriminant < 0.0 ? std::sqrt(c.mA2) : (std::fabs(c.mA1) + std::sqrt(discriminant)) / 2.0;
    if (radius <= 0.0)
    {
        return 0;
    }
    if (!(radius < 1.0))
    {
        return std::numeric_limits<int64_t>::max();
    }
    constexpr double kDecayBits = 8.0 + 40.0 + 16.0;
    return static_cast<int64_t>(std::ceil(kDecayBits * std::numbers::ln2 / -std::log(radius)));
}

void BiquadFilter::Process(AudioBuffer& ioBuffer)
{
    if (mDirty.exchange(false, std::memory_order_acquire))
    {
        mCoefficients = Design(mSampleRate);
    }
    const Coefficients c = mCoefficients;
    const unsigned int channels = std::min(ioBuffer.GetNumChannels(), kMaxChannels);
    const unsigned int frames = ioBuffer.GetNumFrames();
    for (unsigned int channel = 0; channel < channels; ++channel)
    {
        float* samples = ioBuffer.GetChannel(channel);
        ChannelState& state = mState[channel];
        for (unsigned int i = 0; i < frames; ++i)
        {
            const double x = samples[i];
            const double y = c.mB0 * x + state.mZ1;
            state.mZ1 = Quantize(c.mB1 * x - c.mA1 * y + state.mZ2);
            state.mZ2 = Quantize(c.mB2 * x - c.mA2 * y);
            if (x == 0.0 && std::fabs(state.mZ1) < kSilent && std::fabs(state.mZ2) < kSilent)
            {
                // Fed silence, a state this small may hold a step of the grid
                // for good: it ends.
                state = ChannelState{};
            }
            samples[i] = static_cast<float>(y);
        }
        // A sample that was not finite leaves a state that would make every
        // later one NaN: the next block starts from silence instead.
        if (!std::isfinite(state.mZ1) || !std::isfinite(state.mZ2))
        {
            state = ChannelState{};
        }
    }
}

} // namespace VL::Host
