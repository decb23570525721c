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

#include <algorithm>
#include <cmath>

#include "AudioBuffer/RampKernels.h"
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
        if (this->PanLine(inInput, outOutput))
        {
            return;
        }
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

    // Lines: front left, front right, rear left, rear right, centre (halved
    // for a stereo input, whose centre takes L + R), the LFE feed's two
    // weights and the LFE level.
    static constexpr unsigned int kLineGainCount = 8;
    static void LineGains(const float* inValues, float* outGains) noexcept
    {
        const SurroundGains gains = kComputeGains(
            ClampPanPosition(inValues[0]), ClampPanPosition(inValues[1]), ClampPanPosition(inValues[2]));
        outGains[0] = gains.mFrontLeft;
        outGains[1] = gains.mFrontRight;
        outGains[2] = gains.mRearLeft;
        outGains[3] = gains.mRearRight;
        outGains[4] = kInput == kAudioChannelType_Mono ? gains.mCentre : gains.mCentre * 0.5f;
        outGains[5] = gains.mLFELeft;
        outGains[6] = gains.mLFERight;
        outGains[7] = SanitizeLFELevel(inValues[3]);
    }
    // The stepped formulas with moving gains: channel k = input x gain k (the
    // stereo centre (L + R) x gain 4, the stereo rears from their own side),
    // and the LFE channel the low-passed feed times the moving level.
    void PlaceLine(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inOffset,
                   unsigned int inFrames, const GainRamp* inRamps)
    {
        const float* left = inInput.GetChannel(0) + inOffset;
        const float* right = kInput == kAudioChannelType_Mono ? left : inInput.GetChannel(1) + inOffset;
        float* out[6];
        for (unsigned int c = 0; c < 6; ++c)
        {
            out[c] = outOutput.GetChannel(c) + inOffset;
        }
        RampCopyScale(out[0], left, inRamps[0], inFrames);
        RampCopyScale(out[1], right, inRamps[1], inFrames);
        RampCopyScale(out[2], left, inRamps[2], inFrames);
        RampCopyScale(out[3], right, inRamps[3], inFrames);
        if constexpr (kInput == kAudioChannelType_Mono)
        {
            RampCopyScale(out[4], left, inRamps[4], inFrames);
            mLFE.ProcessMono(left, 1.0f, out[5], inFrames);
        }
        else
        {
            for (unsigned int i = 0; i < inFrames; ++i)
            {
                out[4][i] = left[i] + right[i];
            }
            RampGain(out[4], inRamps[4], inFrames);
            // The feed L x left weight + R x right weight, a chunk at a time.
            float feed[kFeedChunk];
            for (unsigned int done = 0; done < inFrames; done += kFeedChunk)
            {
                const unsigned int n = std::min(kFeedChunk, inFrames - done);
                RampCopyScale(feed, left + done, inRamps[5].After(done), n);
                RampMix(feed, right + done, inRamps[6].After(done), n);
                mLFE.ProcessMono(feed, 1.0f, out[5] + done, n);
            }
        }
        RampGain(out[5], inRamps[7], inFrames);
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
    static constexpr unsigned int kFeedChunk = 256;

    float mLast[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
    SurroundGains mGains;
    LFEFilter mLFE{48000.0};
};

} // namespace VL::Detail
