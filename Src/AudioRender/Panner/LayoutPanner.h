#pragma once

// Shared answers of the panners that turn one fixed layout into another (the
// mix-function and the parametric panners): their two layouts, no pass-through,
// and a silent input giving a zeroed, silent output without reaching Self.
//
// Self supplies Pan(input, output), called for a non-silent input; the output
// is then flagged not silent. Self may hide PassFrames(n), told of the frames
// of a block that does not reach Pan.

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/IAudioProcessor.h"
#include "Contract.h"
#include "ObjectModel.h"

namespace VL::Detail
{

template <class Self, AudioChannelType kInput, AudioChannelType kOutput, bool kStateful, class... Mixins>
class LayoutPanner : public RefCountedObject<Self, IAudioPanProcessor, Mixins...>,
                     public AudioRenderContextClient
{
public:
    // The source this file's contract reports name: the name the reported text
    // gives, not a path to open (named apart from the panners' own, which
    // derive from this class).
    static constexpr const char* kLayoutPannerReportedSource = "Src/AudioRender/Panner/LayoutPanner";

    bool IsStateful() override { return kStateful; }
    AudioChannelType GetInputChannelType() override { return kInput; }
    AudioChannelType GetOutputChannelType() override { return kOutput; }
    bool IsPassThrough() override { return false; }

    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput) override
    {
        if (inInput.IsSilent())
        {
            outOutput.Zero();
            static_cast<Self*>(this)->PassFrames(inInput.GetNumFrames());
            return;
        }
        // Buffers of other layouts, or an output shorter than the input, would
        // take Pan past the channel tables or the samples: report, write nothing.
        const bool inputLayout = inInput.GetNumChannels() >= GetNumChannels(kInput);
        const bool outputLayout = outOutput.GetNumChannels() >= GetNumChannels(kOutput);
        const bool length = inInput.GetNumFrames() <= outOutput.GetMaxFrames();
        VL_REQUIRE(inputLayout, kLayoutPannerReportedSource, __LINE__);
        VL_REQUIRE(outputLayout, kLayoutPannerReportedSource, __LINE__);
        VL_REQUIRE(length, kLayoutPannerReportedSource, __LINE__);
        if (!inputLayout || !outputLayout || !length)
        {
            static_cast<Self*>(this)->PassFrames(inInput.GetNumFrames());
            return;
        }
        static_cast<Self*>(this)->Pan(inInput, outOutput);
        outOutput.ClearSilent();
    }

    // Told of the frames of a block that does not reach Pan.
    void PassFrames(unsigned int) noexcept {}
};

} // namespace VL::Detail
