#pragma once

// Shared shape of the panners with pan parameters (mono to stereo, stereo
// balance, mono and stereo to 5.1). Their parameters are all floats, read by
// position from the parameter owner, which the owning renderer brings up to
// date before each Process. Each panner keeps the last values it saw and
// recomputes its gains only when one differs (exact comparison).
//
// Self supplies Pan(input, output), called for a non-silent input, and
// RequireParameterCount(list), which reports a list of other than
// kParameterCount entries in its own words; a shorter list then fails with
// kResultNotSupported. Self may hide Design(rate), run once the parameters are
// set up, and CopyCoefficients(other), to carry what a clone keeps.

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

private:
    unsigned int mGainUpdateCount = 0;
};

} // namespace VL::Detail
