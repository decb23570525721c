/*
 * Forwards blocks to a host meter setter between one Begin and one End. Whether a setter is held
 * is the only state: Init keeps it for a realtime context at iteration 0, and Process and the
 * destructor simply test for it.
 */
#include "AudioRender/Processor/AudioMeterRenderer.h"

#include "AudioRender/Context/AudioRenderContext.h"

namespace VL
{

AudioMeterRenderer::~AudioMeterRenderer()
{
    if (mMeterSetter)
    {
        mMeterSetter->End();
        mMeterSetter.Reset();
    }
}

int AudioMeterRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate&,
                             InterfaceRef<IAudioMeterSetter> inMeterSetter)
{
    InterfaceRef<AudioRenderContext> context(inContext);
    if (!context)
    {
        throw NullInterfaceException("AudioRenderContext", "CreateAudioMeterRenderer (inContext is empty or "
                                                           "not the library's render context)");
    }
    // Outside this case an empty setter is accepted and Init still succeeds, leaving a processor
    // that passes blocks through.
    if (context->GetIsRealtime() && context->GetIteration() == 0)
    {
        if (!inMeterSetter)
        {
            throw NullInterfaceException("IAudioMeterSetter",
                                         "CreateAudioMeterRenderer (inMeterSetter is empty)");
        }
        mMeterSetter = inMeterSetter;
        mMeterSetter->Begin(context->GetReferenceTime());
    }
    return kResultSuccess;
}

InterfaceRef<IAudioProcessor> AudioMeterRenderer::Clone(const FrameRate&, unsigned int, unsigned int)
{
    // The copy is not given the setter, so the host's meter gets Begin and End from the original
    // alone.
    return InterfaceRef<IAudioProcessor>(new AudioMeterRenderer());
}

void AudioMeterRenderer::Process(AudioBuffer& ioBuffer)
{
    if (mMeterSetter)
    {
        mMeterSetter->Meter(ioBuffer);
    }
}

} // namespace VL
