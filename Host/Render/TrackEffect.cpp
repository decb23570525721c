/*
 * Turns the project's description of one effect into a filter with its parameters, delay and
 * settle time. TrackEffect::Make picks a builder by kind, and each builder creates the effect,
 * hands it over as an IAudioFilter and asks that same object for the rest. Only the LV2 path can
 * fail; its error goes back to the caller unchanged.
 */
#include "Host/Render/TrackEffect.h"

#include <vector>

#include "Host/Effect/BiquadFilter.h"
#include "Host/Effect/LookAheadLimiter.h"
#include "Host/Effect/Lv2Effect.h"
#include "Host/Render/ProjectParameter.h"

namespace VL::Host
{

namespace
{

// Every control input is a parameter: the project's automation or the
// plugin's default. The latency is read with the controls at their values
// at the timeline's start.
Outcome<TrackEffect> MakeLv2(const EffectSpec& inEffect, unsigned int inChannels,
                             const FrameRate& inSampleRate)
{
    Outcome<InterfaceRef<Lv2Effect>> made =
        Lv2Effect::Create(inEffect.mLv2Uri, inChannels, inSampleRate.GetValue());
    if (!made)
    {
        return made.GetError();
    }
    Lv2Effect& effect = **made;
    // One slot per plugin parameter, null until the project supplies a value; BindParameters
    // receives the nulls too.
    std::vector<InterfaceRef<Kit::AutomationParameter>> given(effect.GetNumParameters());
    for (const Lv2ControlSpec& control : inEffect.mLv2Controls)
    {
        // The first the project gives for a control counts.
        if (control.mParameter < given.size() && !given[control.mParameter])
        {
            given[control.mParameter] = MakeParameter(control.mValue);
        }
    }
    TrackEffect track;
    track.mFilter = InterfaceRef<IAudioFilter>(&effect);
    track.mParameters = effect.BindParameters(given);
    // Measured after BindParameters, since the latency may depend on the control values.
    // mSettleFrames stays empty for a plugin.
    track.mLatencyFrames = inEffect.mBypass ? 0 : effect.MeasureLatency();
    return track;
}

TrackEffect MakeLimiter(const EffectSpec& inEffect, unsigned int inChannels, const FrameRate& inSampleRate)
{
    InterfaceRef<LookAheadLimiter> limiter = Kit::MakeRef<LookAheadLimiter>(
        inChannels, inEffect.mLookAheadSeconds, inEffect.mCeilingDb, inEffect.mReleaseMs);
    TrackEffect track;
    track.mFilter = InterfaceRef<IAudioFilter>(limiter.Get());
    track.mParameters = limiter->MakeParameters();
    track.mLatencyFrames = inEffect.mBypass ? 0 : limiter->GetLatencyFrames(inSampleRate);
    // Set even when the effect is bypassed, unlike the latency.
    track.mSettleFrames = limiter->GetSettleFrames(inSampleRate);
    return track;
}

// Serves the three filter kinds, which differ only in inType. The latency keeps its default of 0.
TrackEffect MakeBiquad(const EffectSpec& inEffect, BiquadType inType, const FrameRate& inSampleRate)
{
    InterfaceRef<BiquadFilter> biquad =
        Kit::MakeRef<BiquadFilter>(inType, inEffect.mFrequency, inEffect.mQ, inEffect.mGainDb);
    TrackEffect track;
    track.mFilter = InterfaceRef<IAudioFilter>(biquad.Get());
    track.mParameters = biquad->MakeParameters();
    track.mSettleFrames = biquad->GetSettleFrames(inSampleRate);
    return track;
}

} // namespace

Outcome<TrackEffect> TrackEffect::Make(const EffectSpec& inEffect, unsigned int inChannels,
                                       const FrameRate& inSampleRate)
{
    switch (inEffect.mKind)
    {
    case EffectKind::kLv2:
        return MakeLv2(inEffect, inChannels, inSampleRate);
    case EffectKind::kLimiter:
        return MakeLimiter(inEffect, inChannels, inSampleRate);
    case EffectKind::kLowPass:
        return MakeBiquad(inEffect, BiquadType::kLowPass, inSampleRate);
    case EffectKind::kHighPass:
        return MakeBiquad(inEffect, BiquadType::kHighPass, inSampleRate);
    case EffectKind::kPeaking:
        // Leaves the switch for the return below, so that the function ends in a return on every
        // path.
        break;
    }
    return MakeBiquad(inEffect, BiquadType::kPeaking, inSampleRate);
}

} // namespace VL::Host
