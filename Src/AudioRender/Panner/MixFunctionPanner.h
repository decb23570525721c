#pragma once

// Shared shape of the panners that delegate to a channel-mix function
// (stereo to mono, 5.1 to mono, 5.1 to stereo): the function is looked up once
// at initialisation, so a later change of the 5.1 mixdown type reaches only
// panners made afterwards. No state from block to block.

#include "AudioChannelMix.h"
#include "AudioRender/Panner/LayoutPanner.h"

namespace VL::Detail
{

template <class Self, AudioChannelType kInput, AudioChannelType kOutput>
class MixFunctionPanner : public LayoutPanner<Self, kInput, kOutput, false>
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

    void Pan(const AudioBuffer& inInput, AudioBuffer& outOutput) { mMixFunction(inInput, outOutput); }

    AudioChannelMix::MixFunction GetMixFunction() const noexcept { return mMixFunction; }

private:
    AudioChannelMix::MixFunction mMixFunction = nullptr;
};

} // namespace VL::Detail
