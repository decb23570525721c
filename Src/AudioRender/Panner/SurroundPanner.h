#pragma once

// Shared part of the two surround panners (mono and stereo to 5.1): x
// (left-right), y (front-rear), z (centre share) and e (LFE level) are
// parameters 0 to 3 (x, y, z clamped to 0 ... 1 with NaN as 0.5, a NaN level
// taken as 0); a change of any of them recomputes all gains with
// kComputeGains(x, y, z). The LFE channel carries the feed through a 120 Hz
// low-pass whose history runs on from block to block, which is why one
// instance cannot serve two places of a graph. A silent block leaves the
// history as it was.
//
// Self supplies RequireParameterCount (see ParametricPanner) and
// Place(input, output, gains, LFE level, filter), which writes all six
// channels of a non-silent block.

#include <cmath>

#include "AudioRender/Panner/LFEFilter.h"
#include "AudioRender/Panner/PanLaws.h"
#include "AudioRender/Panner/ParametricPanner.h"

namespace VL::Detail
{

template <class Self, AudioChannelType kInput, SurroundGains (*kComputeGains)(float, float, float) noexcept>
class SurroundPanner : public ParametricPanner<Self, kInput, kAudioChannelType_51, true, 4>
{
    using Base = ParametricPanner<Self, kInput, kAudioChannelType_51, true, 4>;

public:
    // The LFE low-pass is designed for the rate; a rate of 0, below 0 or not
    // finite would give a filter of NaNs, so such a panner is not made.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             const ParameterOwnerMixin::ParamList& inParams)
    {
        const double rate = inSampleRate.GetValue();
        if (!(rate > 0.0) || !std::isfinite(rate))
        {
            return kResultNotSupported;
        }
        return Base::Init(inContext, inSampleRate, inParams);
    }

    void Pan(const AudioBuffer& inInput, AudioBuffer& outOutput)
    {
        // Positions outside 0 ... 1 would give negative gains, NaN NaN samples.
        const float values[4] = {ClampPanPosition(this->GetValue(0)), ClampPanPosition(this->GetValue(1)),
                                 ClampPanPosition(this->GetValue(2)), SanitizeLFELevel(this->GetValue(3))};
        if (values[0] != mLast[0] || values[1] != mLast[1] || values[2] != mLast[2] || values[3] != mLast[3])
        {
            mGains = kComputeGains(values[0], values[1], values[2]);
            for (int i = 0; i < 4; ++i)
            {
                mLast[i] = values[i];
            }
            this->NoteGainUpdate();
        }
        Self::Place(inInput, outOutput, mGains, mLast[3], mLFE);
    }

    // Designs the LFE filter for the panner's rate.
    void Design(const FrameRate& inSampleRate) { mLFE = LFEFilter(inSampleRate.GetValue()); }
    // A clone keeps the filter's coefficients and starts from zero history.
    void CopyCoefficients(const Self& inOther) noexcept
    {
        mLFE = LFEFilter::FreshCopy(inOther.GetLFEFilter());
    }

    const SurroundGains& GetGains() const noexcept { return mGains; }
    const LFEFilter& GetLFEFilter() const noexcept { return mLFE; }

private:
    float mLast[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
    SurroundGains mGains;
    LFEFilter mLFE{48000.0};
};

} // namespace VL::Detail
