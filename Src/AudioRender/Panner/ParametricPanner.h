#pragma once

// Shared shape of the panners with pan parameters (mono to stereo, stereo
// balance, mono and stereo to 5.1). Their parameters are all floats, read by
// position from the parameter owner, which the owning renderer brings up to
// date before each Process. Each panner keeps the last values it saw and
// recomputes its gains only when one differs (exact comparison).
//
// Self supplies Pan(input, output), called for a non-silent input, and may
// hide CopyCoefficients to carry what a clone keeps.

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/AudioRenderContextClient.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/ParameterOwnerMixin.h"
#include "AudioRender/Panner/PannerKernels.h"
#include "ObjectModel.h"

namespace VL::Detail
{

template <class Self, AudioChannelType kInput, AudioChannelType kOutput, bool kStateful>
class ParametricPanner : public RefCountedObject<Self, IAudioPanProcessor, ParameterOwnerMixin>,
                         public AudioRenderContextClient
{
public:
    // The copy has its own parameter copies, set up for the new rate and
    // interval, and computes its gains afresh.
    InterfaceRef<IAudioPanProcessor> Clone(const FrameRate& inSampleRate, unsigned int inUpdateInterval) override
    {
        InterfaceRef<Self> copy(new Self());
        copy->AudioRenderContextClient::CopyFrom(*this);
        copy->ParameterOwnerMixin::CopyFrom(*this, true, inSampleRate, inUpdateInterval);
        copy->CopyCoefficients(static_cast<const Self&>(*this));
        return InterfaceRef<IAudioPanProcessor>(copy);
    }

    bool IsStateful() override { return kStateful; }
    AudioChannelType GetInputChannelType() override { return kInput; }
    AudioChannelType GetOutputChannelType() override { return kOutput; }
    bool IsPassThrough() override { return false; }

    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput) override
    {
        if (inInput.IsSilent())
        {
            outOutput.Zero();
            return;
        }
        static_cast<Self*>(this)->Pan(inInput, outOutput);
        outOutput.ClearSilent();
    }

    // How often the gains were computed (for tests of recompute-on-change).
    unsigned int GetGainUpdateCount() const noexcept { return mGainUpdateCount; }

protected:
    // No parameter is a switch: the index names no position.
    static constexpr int kNoSwitch = -1;

    int InitParameters(const ParameterOwnerMixin::ParamList& inParams, const FrameRate& inSampleRate,
                       InterfaceRef<IAudioRenderContext> inContext)
    {
        return ParameterOwnerMixin::Init(inParams, inSampleRate, kNoSwitch, GetPannerFlag(), inContext, true);
    }

    void CopyCoefficients(const Self&) {}

    // Four frames per step when both buffers carry the aligned flag.
    static void RunKernel(PanKernel inKernel, const float* inGains, const AudioBuffer& inInput,
                          AudioBuffer& outOutput) noexcept
    {
        if (inInput.IsAligned() && outOutput.IsAligned())
        {
            PanSSE2(inKernel, inGains, inInput.GetChannels(), outOutput.GetChannels(), inInput.GetNumFrames());
        }
        else
        {
            PanScalar(inKernel, inGains, inInput.GetChannels(), outOutput.GetChannels(), inInput.GetNumFrames());
        }
    }

    void NoteGainUpdate() noexcept { ++mGainUpdateCount; }

private:
    unsigned int mGainUpdateCount = 0;
};

} // namespace VL::Detail
