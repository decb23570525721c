#pragma once

// Shared answers of the panners that turn one fixed layout into another (the
// mix-function and the parametric panners): their two layouts, no pass-through,
// and a silent input giving a zeroed, silent output without reaching Self.
//
// Self supplies Pan(input, output), called for a non-silent input; the output
// is then flagged not silent.

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/AudioRenderContextClient.h"
#include "AudioRender/IAudioProcessor.h"
#include "ObjectModel.h"

namespace VL::Detail
{

template <class Self, AudioChannelType kInput, AudioChannelType kOutput, bool kStateful, class... Mixins>
class LayoutPanner : public RefCountedObject<Self, IAudioPanProcessor, Mixins...>,
                     public AudioRenderContextClient
{
public:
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
};

} // namespace VL::Detail
