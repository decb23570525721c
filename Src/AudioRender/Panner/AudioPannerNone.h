#pragma once

// The pass-through panner: input and output share one layout and callers,
// seeing IsPassThrough, render straight into their output instead of calling
// Process (which does nothing).

#include "AudioRender/IAudioProcessor.h"
#include "ObjectModel.h"

namespace VL
{

class AudioPannerNone : public Detail::RefCountedObject<AudioPannerNone, IAudioPanProcessor>
{
public:
    static constexpr InterfaceID kIID{
        0x9A7F0233, 0x23D3, 0x4C87, {0xB6, 0x79, 0xA9, 0x2D, 0x85, 0x62, 0x82, 0x81}};

    AudioPannerNone() = default;

    int Init(AudioChannelType inChannelType)
    {
        mChannelType = inChannelType;
        return kResultSuccess;
    }

    // IAudioPanProcessor
    InterfaceRef<IAudioPanProcessor> Clone(const FrameRate&, unsigned int) override
    {
        InterfaceRef<AudioPannerNone> copy(new AudioPannerNone());
        copy->mChannelType = mChannelType;
        return InterfaceRef<IAudioPanProcessor>(copy);
    }
    bool IsStateful() override { return false; }
    AudioChannelType GetInputChannelType() override { return mChannelType; }
    AudioChannelType GetOutputChannelType() override { return mChannelType; }
    bool IsPassThrough() override { return true; }
    void Process(const AudioBuffer&, AudioBuffer&) override {}

private:
    AudioChannelType mChannelType = kAudioChannelType_Mono;
};

} // namespace VL
