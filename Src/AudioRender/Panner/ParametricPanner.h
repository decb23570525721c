#pragma once

// Shared shape of the panners with pan parameters (mono to stereo, stereo
// balance, mono and stereo to 5.1). Their parameters are all floats, read by
// position from the parameter owner, which the owning renderer brings up to
// date before each Process. Each panner keeps the last values it saw and
// recomputes its gains only when one differs (exact comparison).
//
// In a smoothing context the positions follow the parameter owner's lines
// and the gains follow straight lines between knots a few frames apart on
// them (see PlaceSegment). Self's Pan starts with `if (PanLine(input, output)) return;`, and
// Self supplies kLineGainCount, LineGains(values, gains) (the gains of one
// set of values) and PlaceLine(input, output, offset, frames, ramps) (frames
// frames from offset, one ramp per gain). Where no value moves over the block,
// PanLine leaves it to the stepped path.
//
// Self supplies Pan(input, output), called for a non-silent input, and
// RequireParameterCount(list), which reports a list of other than
// kParameterCount entries in its own words; a shorter list then fails with
// kResultNotSupported. Self may hide Design(rate), run once the parameters are
// set up, and CopyCoefficients(other), to carry what a clone keeps.

#include <algorithm>
#include <cmath>

#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/Panner/LayoutPanner.h"
#include "AudioRender/Panner/PannerKernels.h"

namespace VL::Detail
{

template <class Self, AudioChannelType kInput, AudioChannelType kOutput, bool kStateful,
          unsigned int kParameterCount>
class ParametricPanner : public LayoutPanner<Self, kInput, kOutput, kStateful, ParameterOwnerMixin>
{
public:
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             const ParameterOwnerMixin::ParamList& inParams)
    {
        const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
        if (IsFailure(result))
        {
            return result;
        }
        Self::RequireParameterCount(inParams);
        if (inParams.size() < kParameterCount)
        {
            return kResultNotSupported;
        }
        const int owner = ParameterOwnerMixin::Init(inParams, inSampleRate, kNoSwitch, this->GetPannerFlag(),
                                                    inContext, true);
        this->SetSmoothing(this->SmoothsAutomation());
        if (IsFailure(owner))
        {
            return owner;
        }
        static_cast<Self*>(this)->Design(inSampleRate);
        return owner;
    }

    // The copy has its own parameter copies, set up for the new rate and
    // interval, and computes its gains afresh.
    InterfaceRef<IAudioPanProcessor> Clone(const FrameRate& inSampleRate,
                                           unsigned int inUpdateInterval) override
    {
        InterfaceRef<Self> copy(new Self());
        copy->AudioRenderContextClient::CopyFrom(*this);
        copy->ParameterOwnerMixin::CopyFrom(*this, true, inSampleRate, inUpdateInterval);
        copy->CopyCoefficients(static_cast<const Self&>(*this));
        return InterfaceRef<IAudioPanProcessor>(copy);
    }

    // The lines move on over a block that does not reach Pan.
    void PassFrames(unsigned int inFrames)
    {
        if (ParameterOwnerMixin::IsSmoothing())
        {
            this->SkipRamp(inFrames);
        }
    }

    // How often the gains were computed (for tests of recompute-on-change).
    unsigned int GetGainUpdateCount() const noexcept { return mGainUpdateCount; }

protected:
    // No parameter is a switch: the index names no position.
    static constexpr int kNoSwitch = -1;

    void Design(const FrameRate&) {}
    void CopyCoefficients(const Self&) {}

    // Buffers without the aligned flag take the per-frame path; its formulas
    // are the four-wide ones frame for frame (each output frame reads only its
    // own input frame), so both run the four-wide kernel, which loads and
    // stores unaligned. Left to itself the compiler keeps the per-frame loop
    // scalar: five outputs need more run-time overlap checks than it adds.
    static void RunKernel(PanKernel inKernel, const float* inGains, const AudioBuffer& inInput,
                          AudioBuffer& outOutput) noexcept
    {
        PanSSE2(inKernel, inGains, inInput.GetChannels(), outOutput.GetChannels(), inInput.GetNumFrames());
    }

    void NoteGainUpdate() noexcept { ++mGainUpdateCount; }

    // True when the block was placed along the lines.
    bool PanLine(const AudioBuffer& inInput, AudioBuffer& outOutput)
    {
        if (!ParameterOwnerMixin::IsSmoothing())
        {
            return false;
        }
        const unsigned int frames = inInput.GetNumFrames();
        if (this->IsFlatFor(frames))
        {
            this->SkipRamp(frames);
            return false;
        }
        this->ForEachRampSegment(frames,
                                 [&](unsigned int inOffset, const ParameterOwnerMixin::RampSegment& inSegment)
                                 { PlaceSegment(inInput, outOutput, inOffset, inSegment); });
        return true;
    }

private:
    // Gains are drawn straight between knots on the segment, the positions at
    // each knot on the segment's line: a pan law is curved, and one chord over
    // a whole update interval would miss it by up to -73 dB on a fast sweep.
    // The knots lie evenly, as many as keep every chord's angle (the pan
    // laws' angles move at most pi times as fast as a position) within
    // kChordAngle, which keeps the miss below -100 dB; a slow move takes one
    // chord, a still one none.
    static constexpr float kChordAngle = 0.008f;
    static constexpr float kPi = 3.14159265f;
    // The parameters the laws bend (the surround panners' LFE level is a
    // plain factor).
    static constexpr unsigned int kPositionCount = kParameterCount < 4 ? kParameterCount : 3;

    void PlaceSegment(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inOffset,
                      const ParameterOwnerMixin::RampSegment& inSegment)
    {
        float start[kParameterCount];
        float end[kParameterCount];
        bool flat = true;
        float widest = 0.0f;
        for (unsigned int i = 0; i < kParameterCount; ++i)
        {
            start[i] = this->GetValue(i);
            end[i] = this->GetEndValue(i);
            flat = flat && start[i] == end[i];
            if (i < kPositionCount)
            {
                widest = std::max(widest, std::fabs(end[i] - start[i]));
            }
        }
        Detail::GainRamp ramps[Self::kLineGainCount];
        if (flat || inSegment.mSpan == 0)
        {
            float gains[Self::kLineGainCount];
            LineGainsOf(start, gains);
            for (unsigned int g = 0; g < Self::kLineGainCount; ++g)
            {
                ramps[g] = {gains[g], 0.0f, 0};
            }
            static_cast<Self*>(this)->PlaceLine(inInput, outOutput, inOffset, inSegment.mFrames, ramps);
            return;
        }
        const unsigned int last = inSegment.mSpan;
        // Not finite (a NaN position) or wide: a knot at every frame at most.
        const float chords = widest * (kPi / kChordAngle);
        const unsigned int count =
            chords < static_cast<float>(last) ? static_cast<unsigned int>(chords) + 1 : last;
        if (count == 1)
        {
            // One chord: straight from the start's gains to the end's.
            float startGains[Self::kLineGainCount];
            float endGains[Self::kLineGainCount];
            LineGainsOf(start, startGains);
            LineGainsOf(end, endGains);
            for (unsigned int g = 0; g < Self::kLineGainCount; ++g)
            {
                ramps[g] = ParameterOwnerMixin::MakeRamp(startGains[g], endGains[g], inSegment);
            }
            static_cast<Self*>(this)->PlaceLine(inInput, outOutput, inOffset, inSegment.mFrames, ramps);
            return;
        }
        const unsigned int spacing = (last + count - 1) / count;
        unsigned int position = inSegment.mPosition;
        unsigned int done = 0;
        while (done < inSegment.mFrames)
        {
            const unsigned int knot = position / spacing * spacing;
            const unsigned int nextKnot = std::min(knot + spacing, last);
            const unsigned int frames = std::min(inSegment.mFrames - done, knot + spacing - position);
            float startGains[Self::kLineGainCount];
            float endGains[Self::kLineGainCount];
            KnotGains(start, end, knot, last, startGains);
            KnotGains(start, end, nextKnot, last, endGains);
            const float span = static_cast<float>(nextKnot - knot);
            for (unsigned int g = 0; g < Self::kLineGainCount; ++g)
            {
                ramps[g] = nextKnot == knot || startGains[g] == endGains[g]
                               ? Detail::GainRamp{startGains[g], 0.0f, 0}
                               : Detail::GainRamp{startGains[g], (endGains[g] - startGains[g]) / span,
                                                  position - knot};
            }
            static_cast<Self*>(this)->PlaceLine(inInput, outOutput, inOffset + done, frames, ramps);
            position += frames;
            done += frames;
        }
    }

    // The gains at knot inKnot of a segment whose last frame is inLast.
    void KnotGains(const float* inStart, const float* inEnd, unsigned int inKnot, unsigned int inLast,
                   float* outGains)
    {
        const float fraction = static_cast<float>(inKnot) / static_cast<float>(inLast);
        float values[kParameterCount];
        for (unsigned int i = 0; i < kParameterCount; ++i)
        {
            values[i] = inStart[i] == inEnd[i] ? inStart[i] : inStart[i] + (inEnd[i] - inStart[i]) * fraction;
        }
        LineGainsOf(values, outGains);
    }

    // The gains of the last values asked for: a segment's start is as a rule
    // the last one's end.
    void LineGainsOf(const float* inValues, float* outGains)
    {
        bool same = mHasLineValues;
        for (unsigned int i = 0; i < kParameterCount && same; ++i)
        {
            same = inValues[i] == mLineValues[i];
        }
        if (!same)
        {
            Self::LineGains(inValues, mLineGains);
            for (unsigned int i = 0; i < kParameterCount; ++i)
            {
                mLineValues[i] = inValues[i];
            }
            mHasLineValues = true;
        }
        for (unsigned int g = 0; g < Self::kLineGainCount; ++g)
        {
            outGains[g] = mLineGains[g];
        }
    }

    unsigned int mGainUpdateCount = 0;
    bool mHasLineValues = false;
    float mLineValues[kParameterCount] = {};
    float mLineGains[8] = {};
};

} // namespace VL::Detail
