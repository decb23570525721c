#include "AudioRender/Source/AudioStreamRenderer.h"

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/AudioPrefetch.h"
#include "AudioRender/IAsyncAudioSource.h"
#include "AudioRender/IAudioSourceAvailability.h"

namespace VL
{

int AudioStreamRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                              InterfaceRef<IAudioSource> inSource, int inChannelIndex, double inHostValue)
{
    return InitSource(inContext, inSampleRate, std::move(inSource), inChannelIndex, inHostValue);
}

AudioChannelType AudioStreamRenderer::GetChannelType()
{
    if (IsSingleChannel() || !mSource)
    {
        return kAudioChannelType_Mono;
    }
    return mSource->GetChannelType();
}

void AudioStreamRenderer::ReadSource(const TickTime& inStart, AudioBuffer& ioTarget)
{
    if (!mSource)
    {
        return;
    }
    // A source may gain or lose either interface at any time: ask at every block.
    InterfaceRef<IAsyncAudioSource> async(mSource);
    InterfaceRef<IAudioSourceAvailability> availability(mSource);
    if (availability)
    {
        if (!availability->IsFullyAvailable(true) && !(inStart < availability->GetAvailableEnd()))
        {
            ioTarget.Zero();
            return;
        }
        // Realtime reads come from what was read ahead, so the render thread
        // never waits for storage.
        if (GetIsRealtime() && async)
        {
            async->ReadPrefetchedAudio(inStart, ioTarget);
            return;
        }
    }
    // The handle is the host's; it goes at the end of this statement.
    mSource->ReadAudio(ioTarget, inStart, false);
}

void AudioStreamRenderer::PrefetchSource(const TickTime& inStart, uint32_t inNumFrames, bool inSynchronous)
{
    if (!mSource)
    {
        return;
    }
    InterfaceRef<IAsyncAudioSource> async(mSource);
    if (!async)
    {
        return;
    }
    if (inSynchronous)
    {
        async->PrefetchFrames(inStart, inNumFrames);
        return;
    }
    AudioPrefetch::PrefetchAudio(async, inStart, inNumFrames, false, InterfaceRef<IAudioPrefetchNotify>());
}

} // namespace VL
