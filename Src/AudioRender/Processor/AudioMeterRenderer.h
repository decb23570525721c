#pragma once

// Hands every block to the host's meter, during realtime playback of the
// top-level sequence only: elsewhere (offline, nested, clones) it does
// nothing and keeps no setter. The block itself is not changed.

#include "AudioRender/IAudioMeterSetter.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/IAudioRenderContext.h"
#include "ObjectModel.h"

namespace VL
{

class AudioMeterRenderer : public Detail::RefCountedObject<AudioMeterRenderer, IAudioProcessor>
{
public:
    static constexpr InterfaceID kIID{
        0xE7B28564, 0x04B6, 0x4D33, {0xA4, 0x62, 0xD2, 0x86, 0x9E, 0xF2, 0xF8, 0xEB}};

    AudioMeterRenderer() = default;
    // Ends an active setter before releasing it.
    ~AudioMeterRenderer() override;

    // Active (setter kept, Begin called) only in a realtime context at
    // nesting level 0; an empty setter there raises NullInterfaceException.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             InterfaceRef<IAudioMeterSetter> inMeterSetter);

    // IAudioProcessor: a clone never meters.
    InterfaceRef<IAudioProcessor> Clone(const FrameRate& inSampleRate, unsigned int inMaxFrames,
                                        unsigned int inUpdateInterval) override;
    bool IsStateful() override { return false; }
    void Process(AudioBuffer& ioBuffer) override;

    bool IsActive() const noexcept { return static_cast<bool>(mMeterSetter); }

private:
    InterfaceRef<IAudioMeterSetter> mMeterSetter;
};

} // namespace VL
