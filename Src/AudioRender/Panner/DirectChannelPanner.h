/*
 * Sets up the context and the channel assignment in Init, then hands each block straight to the
 * routing base. Init has to come before Process and Clone, since it is what gives that base its
 * assignment and output layout.
 */
#pragma once

// Shared shape of the three direct-assignment panners: a routing table onto a
// 16-channel output, no gains, no state after creation.

#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/Panner/AudioPannerDirectChannelAssignmentBase.h"
#include "ObjectModel.h"

namespace VL::Detail
{

template <class Self, AudioChannelType kInput>
class DirectChannelPanner : public RefCountedObject<Self, IAudioPanProcessor>,
                            public AudioRenderContextClient,
                            public AudioPannerDirectChannelAssignmentBase
{
public:
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             const std::vector<unsigned int>& inInputChannelAssignment)
    {
        // A failed context setup returns before the routing base sees the assignment, so such an
        // instance has no table to process with.
        const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
        if (IsFailure(result))
        {
            return result;
        }
        AudioPannerDirectChannelAssignmentBase::Init(inInputChannelAssignment, GetOutputChannelType());
        return result;
    }

    // The table needs neither the rate nor the interval.
    InterfaceRef<IAudioPanProcessor> Clone(const FrameRate&, unsigned int) override
    {
        // The copy starts from the default constructor and never runs Init, so both bases are
        // copied by hand; state added to this class later needs a line here too.
        InterfaceRef<Self> copy(new Self());
        copy->AudioRenderContextClient::CopyFrom(*this);
        copy->AudioPannerDirectChannelAssignmentBase::CopyFrom(*this);
        return InterfaceRef<IAudioPanProcessor>(copy);
    }

    bool IsStateful() override { return false; }
    AudioChannelType GetInputChannelType() override { return kInput; }
    AudioChannelType GetOutputChannelType() override { return kAudioChannelType_16Channel; }
    bool IsPassThrough() override { return false; }

    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput) override
    {
        // The qualifier matters: a plain Process call would find this override again and recurse
        // without end.
        AudioPannerDirectChannelAssignmentBase::Process(inInput, outOutput);
    }
};

} // namespace VL::Detail
