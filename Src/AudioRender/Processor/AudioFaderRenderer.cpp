/*
 * Scales or mutes a block in place with two parameter values held by the base class. Init ties
 * them to a context, and Process reads whatever the last update left in them.
 */
#include "AudioRender/Processor/AudioFaderRenderer.h"

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Context/AudioRenderContext.h"

namespace VL
{

int AudioFaderRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                             const ParamList& inParams)
{
    // Init needs GetFaderFlag of the concrete class, so a context that does not yield one throws
    // as an empty one does.
    InterfaceRef<AudioRenderContext> context(inContext);
    if (!context)
    {
        throw NullInterfaceException();
    }
    // Process reads both positions; a shorter list has nothing to read.
    if (inParams.size() < 2)
    {
        return kResultNotSupported;
    }
    return ParameterOwnerMixin::Init(inParams, inSampleRate, kMuteSwitch, context->GetFaderFlag(), inContext,
                                     true);
}

InterfaceRef<IAudioProcessor> AudioFaderRenderer::Clone(const FrameRate& inSampleRate, unsigned int,
                                                        unsigned int inUpdateInterval)
{
    InterfaceRef<AudioFaderRenderer> copy(new AudioFaderRenderer());
    copy->ParameterOwnerMixin::CopyFrom(*this, false, inSampleRate, inUpdateInterval);
    return InterfaceRef<IAudioProcessor>(copy);
}

void AudioFaderRenderer::Process(AudioBuffer& ioBuffer)
{
    if (ioBuffer.IsSilent())
    {
        return;
    }
    // Mute is tested before the gain, so a muted block is zeroed even at a gain of 1.0, where the
    // later test would leave it untouched.
    if (GetBoolValue())
    {
        ioBuffer.Zero();
        return;
    }
    const float gain = GetValue(kGain);
    if (gain == 1.0f)
    {
        return;
    }
    ioBuffer *= gain;
}

} // namespace VL
