#pragma once

// Shared shape of the panners that delegate to a channel-mix function
// (stereo to mono, 5.1 to mono, 5.1 to stereo): the function is looked up once
// at initialisation, so a later change of the 5.1 mixdown type reaches only
// panners made afterwards. No state from block to block.

#include "AudioBuffer/AudioBuffer.h"
#include "AudioChannelMix.h"
#include "AudioRender/AudioRenderContextClient.h"
#include "AudioRender/IAudioProcessor.h"
#include "ObjectModel.h"

namespace VL::Detail
{

template <class Self, AudioChannelType kInput, AudioChannelType kOutput>
class MixFunctionPanner : public RefCountedObject<Self, IAudioPanProcessor>, public AudioRenderContextClient
{
public:
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate)
    {
        const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
        if (IsFailure(result))
        {
            return result;
        }
        mMixFunction = AudioChannelMix::GetMixFunction(kInput, kOutput);
        return result;
    }

    // The rate and interval do not matter to a mix function.
    InterfaceRef<IAudioPanProcessor> Clone(const FrameRate&, unsigned int) override
    {
        InterfaceRef<Self> copy(new Self());
        copy->AudioRenderContextClient::CopyFrom(*this);
        copy->mMixFunction = mMixFunction;
        return InterfaceRef<IAudioPanProcessor>(copy);
    }

    bool IsStateful() override { return false; }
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
        mMixFunction(inInput, outOutput);
        outOutput.ClearSilent();
    }

    AudioChannelMix::MixFunction GetMixFunction() const noexcept { return mMixFunction; }

private:
    AudioChannelMix::MixFunction mMixFunction = nullptr;
};

} // namespace VL::Detail
