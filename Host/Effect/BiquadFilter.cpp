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

// Poles closer together than this (a double pole, about) run in the direct
// form: the normal forms' output weights grow as one over the distance.
constexpr double kMinPoleDistance = 1e-4;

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
        // Stored after the value, with release against the acquire in Process, so a block that
        // sees the flag also sees the value.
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

BiquadFilter::Section BiquadFilter::Section::Realize(const Coefficients& inCoefficients)
{
    const Coefficients& c = inCoefficients;
    Section section;
    section.mCoefficients = c;
    section.mObserve[0][0] = 1.0;
    section.mObserve[0][1] = 0.0;
    section.mObserve[1][0] = -c.mA1;
    section.mObserve[1][1] = 1.0;
    // H(z) = b0 + (B1 z + B2) / (z^2 + a1 z + a2).
    const double b1 = c.mB1 - c.mB0 * c.mA1;
    const double b2 = c.mB2 - c.mB0 * c.mA2;
    const double discriminant = c.mA1 * c.mA1 - 4.0 * c.mA2;
    const double split = std::sqrt(std::fabs(discriminant)) / 2.0;
    if (!(split > kMinPoleDistance / 2.0) || !std::isfinite(split))
    {
        return section;
    }
    const double centre = -c.mA1 / 2.0;
    if (discriminant < 0.0)
    {
        // (B1 z + B2) / ((z - mP1)^2 + mP2^2) = mC1 (z - mP1) + mC2 mP2 over
        // the same.
        section.mForm = Form::kRotation;
        section.mP1 = centre;
        section.mP2 = split;
        section.mC1 = b1;
        section.mC2 = (b2 + b1 * centre) / split;
        section.mObserve[0][0] = section.mC1;
        section.mObserve[0][1] = section.mC2;
        section.mObserve[1][0] = section.mC1 * section.mP1 + section.mC2 * section.mP2;
        section.mObserve[1][1] = section.mC2 * section.mP1 - section.mC1 * section.mP2;
    }
    else
    {
        // Partial fractions: mC1 / (z - mP1) + mC2 / (z - mP2).
        section.mForm = Form::kParallel;
        section.mP1 = centre + split;
        section.mP2 = centre - split;
        section.mC1 = (b1 * section.mP1 + b2) / (section.mP1 - section.mP2);
        section.mC2 = (b1 * section.mP2 + b2) / (section.mP2 - section.mP1);
        section.mObserve[0][0] = section.mC1;
        section.mObserve[0][1] = section.mC2;
        section.mObserve[1][0] = section.mC1 * section.mP1;
        section.mObserve[1][1] = section.mC2 * section.mP2;
    }
    return section;
}

BiquadFilter::ChannelState BiquadFilter::Section::Translate(const ChannelState& inState,
                                                            const Section& inOther) const
{
    if (inState.mS1 == 0.0 && inState.mS2 == 0.0)
    {
        return {};
    }
    const double y0 = mObserve[0][0] * inState.mS1 + mObserve[0][1] * inState.mS2;
    const double y1 = mObserve[1][0] * inState.mS1 + mObserve[1][1] * inState.mS2;
    const double(&m)[2][2] = inOther.mObserve;
    const double determinant = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const ChannelState state{Quantize((y0 * m[1][1] - m[0][1] * y1) / determinant),
                             Quantize((m[0][0] * y1 - m[1][0] * y0) / determinant)};
    return std::isfinite(state.mS1) && std::isfinite(state.mS2) ? state : ChannelState{};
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
    const unsigned int channels = std::min(ioBuffer.GetNumChannels(), kMaxChannels);
    if (mDirty.exchange(false, std::memory_order_acquire))
    {
        const Section next = Section::Realize(Design(mSampleRate));
        for (ChannelState& state : mState)
        {
            state = mSection.Translate(state, next);
        }
        mSection = next;
    }
    const Section& section = mSection;
    const Coefficients& c = section.mCoefficients;
    const unsigned int frames = ioBuffer.GetNumFrames();
    for (unsigned int channel = 0; channel < channels; ++channel)
    {
        float* samples = ioBuffer.GetChannel(channel);
        ChannelState& state = mState[channel];
        for (unsigned int i = 0; i < frames; ++i)
        {
            const double x = samples[i];
            double y = 0.0;
            switch (section.mForm)
            {
            case Section::Form::kDirect:
                y = c.mB0 * x + state.mS1;
                state.mS1 = Quantize(c.mB1 * x - c.mA1 * y + state.mS2);
                state.mS2 = Quantize(c.mB2 * x - c.mA2 * y);
                break;
            case Section::Form::kRotation:
            {
                y = c.mB0 * x + section.mC1 * state.mS1 + section.mC2 * state.mS2;
                const double s1 = Quantize(section.mP1 * state.mS1 - section.mP2 * state.mS2 + x);
                state.mS2 = Quantize(section.mP2 * state.mS1 + section.mP1 * state.mS2);
                state.mS1 = s1;
                break;
            }
            case Section::Form::kParallel:
                y = c.mB0 * x + section.mC1 * state.mS1 + section.mC2 * state.mS2;
                state.mS1 = Quantize(section.mP1 * state.mS1 + x);
                state.mS2 = Quantize(section.mP2 * state.mS2 + x);
                break;
            }
            if (x == 0.0 && std::fabs(state.mS1) < kSilent && std::fabs(state.mS2) < kSilent)
            {
                // Fed silence, a state this small may hold a step of the grid
                // for good: it ends.
                state = ChannelState{};
            }
            samples[i] = static_cast<float>(y);
        }
        // A sample that was not finite leaves a state that would make every
        // later one NaN: the next block starts from silence instead.
        if (!std::isfinite(state.mS1) || !std::isfinite(state.mS2))
        {
            state = ChannelState{};
        }
    }
}

} // namespace VL::Host
