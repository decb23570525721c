/*
 * Picks the shared silent instance for a channel type and holds the rendering behaviour common to
 * the silent classes.
 */
#include "AudioRender/Context/SilentRenderer.h"

#include "AudioRender/Context/Silent51Renderer.h"
#include "AudioRender/Context/SilentMonoRenderer.h"
#include "AudioRender/Context/SilentStereoRenderer.h"

namespace VL
{

InterfaceRef<IAudioGenerator> SilentRenderer::Acquire(AudioChannelType inChannelType)
{
    switch (inChannelType)
    {
    case kAudioChannelType_Mono:
        return Detail::SilentInstance<SilentMonoRenderer>::Acquire();
    case kAudioChannelType_Stereo:
        return Detail::SilentInstance<SilentStereoRenderer>::Acquire();
    case kAudioChannelType_51:
        return Detail::SilentInstance<Silent51Renderer>::Acquire();
    default:
        return InterfaceRef<IAudioGenerator>();
    }
}

InterfaceRef<IAudioGenerator> SilentRenderer::Clone()
{
    // Returns another reference to the shared instance instead of a copy, which suffices because
    // rendering changes only the caller's buffer.
    return Acquire(GetChannelType());
}

void SilentRenderer::Render(const TickTime&, AudioBuffer& ioBuffer, bool)
{
    ioBuffer.Zero();
}

InterfaceRef<QelUnknown> SilentRenderer::AsUnknown()
{
    // Going through IAudioGenerator first fixes which base supplies the QelUnknown pointer.
    return InterfaceRef<QelUnknown>(static_cast<QelUnknown*>(static_cast<IAudioGenerator*>(this)));
}

} // namespace VL
