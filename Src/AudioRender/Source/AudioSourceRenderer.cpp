/*
 * Supplies the base class with its calls on a buffered source: the layout, the read and the
 * prefetch.
 */
#include "AudioRender/Source/AudioSourceRenderer.h"

#include "AudioBuffer/AudioBuffer.h"

namespace VL
{

int AudioSourceRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                              InterfaceRef<IBufferedAudioSource> inSource, AudioChannelType inChannelType,
                              int inChannelIndex, double inHostValue)
{
    // The layout first: the scratch buffer of single-channel mode takes it.
    mChannelType = inChannelType;
    return InitSource(inContext, inSampleRate, std::move(inSource), inChannelIndex, inHostValue);
}

AudioChannelType AudioSourceRenderer::GetChannelType()
{
    // An index of -1 is stored as kAllChannels and reports the source's layout; index 2 reports
    // mono.
    return IsSingleChannel() ? kAudioChannelType_Mono : mChannelType;
}

void AudioSourceRenderer::ReadSource(const TickTime& inStart, AudioBuffer& ioTarget)
{
    if (!mSource)
    {
        if (IsSingleChannel())
        {
            ioTarget.Zero();
        }
        return;
    }
    mSource->ReadAudio(inStart, ioTarget, !GetIsRealtime());
}

void AudioSourceRenderer::PrefetchSource(const TickTime& inStart, uint32_t inNumFrames, bool)
{
    // The base's Prefetch has already clamped the start at zero and dropped empty ranges, so
    // inNumFrames is at least 1 here.
    mSource->PrefetchFrames(inStart, inNumFrames);
}

} // namespace VL
