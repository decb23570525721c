#pragma once

// Reads a host IAudioSource at the renderer's own rate. In realtime rendering
// it reads what the source prefetched (IAsyncAudioSource) when the source also
// tells how much of it is readable (IAudioSourceAvailability), and it queues
// prefetches on the process-wide prefetch queue. See AudioSourceRendererBase
// for the steps around the read.

#include "AudioRender/IAudioSource.h"
#include "AudioRender/Source/AudioSourceRendererBase.h"

namespace VL
{

class AudioStreamRenderer : public Detail::AudioSourceRendererBase<AudioStreamRenderer, IAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x0980210A, 0xAC2D, 0x4EFD, {0xAB, 0x34, 0x20, 0x8E, 0x72, 0x81, 0x3F, 0x56}};

    AudioStreamRenderer() = default;

    // inChannelIndex -1 outputs all channels of the source's layout, any other
    // value that one channel (then the output is mono). The source may be
    // empty: the renderer then reads nothing.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             InterfaceRef<IAudioSource> inSource, int inChannelIndex, double inHostValue);

    // IAudioGeneratorPrivate: mono in single-channel mode or without a source,
    // else the source's layout (asked at every call).
    AudioChannelType GetChannelType() override;

private:
    friend class Detail::AudioSourceRendererBase<AudioStreamRenderer, IAudioSource>;

    AudioChannelType GetSourceChannelType() { return mSource->GetChannelType(); }
    bool CanPickChannel() const noexcept { return static_cast<bool>(mSource); }
    void ReadSource(const TickTime& inStart, AudioBuffer& ioTarget);
    void PrefetchSource(const TickTime& inStart, uint32_t inNumFrames, bool inSynchronous);
    void CopySourceSettingsFrom(const AudioStreamRenderer&) {}
};

} // namespace VL
