/*
 * Makes the fader, filter, meter and send processors through one shared helper, so callers deal
 * with IAudioProcessor and not with the concrete classes. The arguments after outProcessor stand
 * in the order of each class's Init, so a change to an Init signature has to be matched here.
 */
#include "VorelFactory.h"

#include "AudioRender/Processor/AudioFaderRenderer.h"
#include "AudioRender/Processor/AudioFilterRenderer.h"
#include "AudioRender/Processor/AudioMeterRenderer.h"
#include "AudioRender/Processor/AudioSendRenderer.h"

namespace VL::VorelFactory
{

int CreateAudioFaderRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                             const std::vector<InterfaceRef<IRenderableAudioComponentParam>>& inParams,
                             InterfaceRef<IAudioProcessor>* outProcessor)
{
    // AudioFaderRenderer::Init turns down a list of fewer than two parameters.
    return Detail::CreateAndInit<AudioFaderRenderer>(outProcessor, inContext, inSampleRate, inParams);
}

int CreateAudioFilterRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                              InterfaceRef<IAudioFilter> inFilter,
                              const std::vector<InterfaceRef<IRenderableAudioComponentParam>>& inParams,
                              InterfaceRef<IAudioProcessor>* outProcessor)
{
    // The filter's own parameters start at position 1 of inParams, behind the bypass switch.
    return Detail::CreateAndInit<AudioFilterRenderer>(outProcessor, inContext, inSampleRate, inFilter,
                                                      inParams);
}

int CreateAudioMeterRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                             InterfaceRef<IAudioMeterSetter> inMeterSetter,
                             InterfaceRef<IAudioProcessor>* outProcessor)
{
    // Takes no parameter list, as a meter has nothing automated. The setter may be empty for an
    // offline or nested context, where Init does not look at it.
    return Detail::CreateAndInit<AudioMeterRenderer>(outProcessor, inContext, inSampleRate, inMeterSetter);
}

int CreateAudioSendRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                            InterfaceRef<QelUnknown> inOwner,
                            const std::vector<InterfaceRef<IRenderableAudioComponentParam>>& inParams,
                            InterfaceRef<IAudioPanProcessor> inPanProcessor,
                            InterfaceRef<IAudioProcessor>* outProcessor)
{
    // AudioSendRenderer::Init registers the send's cache under inOwner, and it takes the panner
    // last.
    return Detail::CreateAndInit<AudioSendRenderer>(outProcessor, inContext, inSampleRate, inOwner, inParams,
                                                    inPanProcessor);
}

} // namespace VL::VorelFactory
