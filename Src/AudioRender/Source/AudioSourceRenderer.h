#pragma once

// Reads a host IBufferedAudioSource at the renderer's own rate: the source
// must deliver audio at that rate. See AudioSourceRendererBase for the steps
// around the read.

#include "AudioRender/IBufferedAudioSource.h"
#include "AudioRender/Source/AudioSourceRendererBase.h"

namespace VL
{

class AudioSourceRenderer : public Detail::AudioSourceRendererBase<AudioSourceRenderer, IBufferedAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x9A64401A, 0x82A2, 0x43D6, {0x83, 0xEC, 0x43, 0xE6, 0x5E, 0x8A, 0x63, 0x98}};

    AudioSourceRenderer() = default;

    // inChannelType is the source's layout; inChannelIndex -1 outputs all its
    // channels, any other value that one channel (then the output is mono).
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             InterfaceRef<IBufferedAudioSource> inSource, AudioChannelType inChannelType, int inChannelIndex,
             double inHostValue);

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override;

private:
    friend class Detail::AudioSourceRendererBase<AudioSourceRenderer, IBufferedAudioSource>;

    AudioChannelType GetSourceChannelType() const noexcept { return mChannelType; }
    bool CanPickChannel() const noexcept { return true; }
    // Waits for the source outside realtime rendering. Without a source nothing
    // is read; in single-channel mode the scratch buffer is then cleared, so
    // the pick never passes on what another renderer left in it.
    void ReadSource(const TickTime& inStart, AudioBuffer& ioTarget);
    // NullInterfaceException without a source; the synchronous flag is the
    // source's business.
    void PrefetchSource(const TickTime& inStart, uint32_t inNumFrames, bool inSynchronous);
    void CopySourceSettingsFrom(const AudioSourceRenderer& inOther) { mChannelType = inOther.mChannelType; }

    AudioChannelType mChannelType = kAudioChannelType_Mono;
};

} // namespace VL
