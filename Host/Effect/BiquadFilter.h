#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "AudioRender/IAudioFilter.h"
#include "Host/Effect/EffectParameters.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

enum class BiquadType
{
    kLowPass,
    kHighPass,
    kPeaking
};

// A second-order filter (the well-known cookbook designs) for up to
// kMaxChannels channels, each with its own state.
//
// The poles run in a normal form (Section): a pair of complex poles as a
// rotation scaled by their radius, two real ones side by side, so that the
// difference between two states only ever shrinks. With the state on a grid,
// two renders with different pasts then meet bit for bit as soon as that
// difference has decayed below the grid, which the poles' radius gives
// (GetSettleFrames); in the transposed direct form a difference grows before
// it decays and, at low cut-offs, keeps a step of the grid alive for
// seconds (a high-pass at 80 Hz: 80,000 to 440,000 frames, against 5,000).
//
// Parameters: 0 frequency in Hz, 1 Q, 2 gain in dB (peaking only). A
// frequency at or above Nyquist, or a Q at or below 0, makes the filter pass
// the signal unchanged rather than blow up.
//
// Threads: SetParameter may come from any thread; the render thread picks the
// new coefficients up at its next block. Initialize allocates nothing, and
// nor does Process.
class BiquadFilter : public Kit::RefCounted<BiquadFilter, IAudioFilter>
{
public:
    static constexpr InterfaceID kIID{
        0x6F1D2A93, 0x3C44, 0x4E07, {0xB1, 0x8A, 0x52, 0x7E, 0x0D, 0xC6, 0x19, 0x34}};
    static constexpr unsigned int kMaxChannels = 16;
    enum Parameter : unsigned int
    {
        kFrequency = 0,
        kQ = 1,
        kGainDb = 2,
        kParameterCount = 3
    };

    BiquadFilter(BiquadType inType, float inFrequency, float inQ, float inGainDb = 0.0f);

    BiquadType GetType() const { return mType; }
    // How many frames of the same input bring two renders whose states
    // differ to the same state at inSampleRate, with the parameters as they
    // are: the time a difference of 2^8 (48 dB over full scale) takes to
    // decay past the state's grid by a further 2^16, from the poles' radius.
    // A filter that passes the signal unchanged needs none.
    int64_t GetSettleFrames(const FrameRate& inSampleRate) const;

    // A filter renderer's parameters for this filter: frequency, Q and gain,
    // each a constant at its value now.
    EffectParameters MakeParameters() { return ConstantParameters(*this, kParameterCount); }

    // IAudioFilter
    void SetParameter(unsigned int inIndex, float inValue) override;
    float GetParameter(unsigned int inIndex) override;
    Ferro::ParamQueryResult QueryParameter(unsigned int inIndex) override;
    InterfaceRef<IAudioFilter> Clone() override;
    bool IsStateful() override { return true; }
    void Initialize(unsigned int inMaxFrames, FrameRate inSampleRate) override;
    void Process(AudioBuffer& ioBuffer) override;
    void Terminate() override {}

private:
    struct Coefficients
    {
        double mB0 = 1.0, mB1 = 0.0, mB2 = 0.0, mA1 = 0.0, mA2 = 0.0;
    };
    struct ChannelState
    {
        double mS1 = 0.0, mS2 = 0.0;
    };
    // How the coefficients run, frame by frame:
    //   kDirect (a double pole, or none): transposed direct form II,
    //     y = b0 x + s1, s1' = b1 x - a1 y + s2, s2' = b2 x - a2 y;
    //   kRotation (poles p, p* = mP1 +- i mP2):
    //     y = b0 x + mC1 s1 + mC2 s2, s1' = mP1 s1 - mP2 s2 + x,
    //     s2' = mP2 s1 + mP1 s2;
    //   kParallel (real poles mP1, mP2):
    //     y = b0 x + mC1 s1 + mC2 s2, s1' = mP1 s1 + x, s2' = mP2 s2 + x.
    // New states are put on the grid. mObserve maps a state to the next two
    // outputs without input: a state keeps what it means for the output
    // when the coefficients change (as the direct form's does).
    struct Section
    {
        enum class Form
        {
            kDirect,
            kRotation,
            kParallel
        };
        Form mForm = Form::kDirect;
        Coefficients mCoefficients;
        double mP1 = 0.0, mP2 = 0.0, mC1 = 0.0, mC2 = 0.0;
        double mObserve[2][2] = {{1.0, 0.0}, {0.0, 1.0}};

        static Section Realize(const Coefficients& inCoefficients);
        // inState, as this section means it, in inOther's terms.
        ChannelState Translate(const ChannelState& inState, const Section& inOther) const;
    };

    Coefficients Design(double inSampleRate) const;

    const BiquadType mType;
    // Written by SetParameter on any thread, read by the render thread when
    // mDirty says so; each value stands alone, so relaxed order is enough
    // with the acquire/release of mDirty.
    std::array<std::atomic<float>, kParameterCount> mParameters;
    std::atomic<bool> mDirty{true};
    double mSampleRate = 48000.0;
    Section mSection;
    std::array<ChannelState, kMaxChannels> mState{};
};

} // namespace VL::Host
