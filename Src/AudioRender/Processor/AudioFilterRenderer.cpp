/*
 * Wraps one host effect as a processor and drives its lifetime: Init or Clone initializes it,
 * Process runs it on the buffer, the destructor terminates it. Parameter values reach the effect
 * by one of two routes: UpdateParameters pushes them when mPushParamsOnUpdate is set, while a
 * clone leaves that flag off and relies on the controls attached to its own effect.
 */
#include "AudioRender/Processor/AudioFilterRenderer.h"

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Context/AudioRenderContext.h"

namespace VL
{

AudioFilterRenderer::~AudioFilterRenderer()
{
    // The effect is empty when Init failed or was never called, and then there is nothing to
    // terminate.
    if (mFilter)
    {
        mFilter->Terminate();
        mFilter.Reset();
    }
}

int AudioFilterRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                              InterfaceRef<IAudioFilter> inFilter, const ParamList& inParams)
{
    InterfaceRef<AudioRenderContext> context(inContext);
    if (!context || !inFilter)
    {
        throw !context
            ? NullInterfaceException("AudioRenderContext",
                                     "CreateAudioFilterRenderer (inContext is empty or not the "
                                     "library's render context)")
            : NullInterfaceException("IAudioFilter", "CreateAudioFilterRenderer (inFilter is empty)");
    }
    // Only an effect without state may read frozen parameter copies: one with
    // state follows the host's own parameters.
    const bool stateful = inFilter->IsStateful();
    const int result = ParameterOwnerMixin::Init(inParams, inSampleRate, kBypassSwitch,
                                                 context->GetFilterFlag(), inContext, !stateful);
    // Leaving before mFilter is set means the destructor does not terminate an effect that was
    // never initialized.
    if (IsFailure(result))
    {
        return result;
    }
    // A stateless effect in a realtime context gets false at iteration 0 and true at iteration 1;
    // offline it gets true at either. A stateful effect gets false everywhere.
    mPushParamsOnUpdate = (!context->GetIsRealtime() || context->GetIteration() > 0) && !stateful;
    mFilter = inFilter;
    mFilter->Initialize(context->GetMaxFrames(), inSampleRate);
    return kResultSuccess;
}

InterfaceRef<IAudioProcessor> AudioFilterRenderer::Clone(const FrameRate& inSampleRate,
                                                         unsigned int inMaxFrames,
                                                         unsigned int inUpdateInterval)
{
    InterfaceRef<AudioFilterRenderer> copy(new AudioFilterRenderer());
    copy->ParameterOwnerMixin::CopyFrom(*this, true, inSampleRate, inUpdateInterval);
    if (mFilter)
    {
        copy->mFilter = mFilter->Clone();
        // The controls are attached to the copy's effect, not to the source's, so automating the
        // clone leaves the original effect alone.
        copy->AttachFilterControls(copy->mFilter);
        copy->mFilter->Initialize(inMaxFrames, inSampleRate);
    }
    return InterfaceRef<IAudioProcessor>(copy);
}

bool AudioFilterRenderer::IsStateful()
{
    return mFilter->IsStateful();
}

void AudioFilterRenderer::Process(AudioBuffer& ioBuffer)
{
    // A silent buffer is still passed on, because an effect may produce sound from silence; the
    // silent mark is therefore dropped afterwards.
    if (mFilter && !GetBoolValue())
    {
        mFilter->Process(ioBuffer);
        ioBuffer.ClearSilent();
    }
}

void AudioFilterRenderer::UpdateParameters(const TickTime& inTime)
{
    // The owner updates first so that the loop below pushes the values of inTime and not those of
    // the previous update.
    ParameterOwnerMixin::UpdateParameters(inTime);
    if (mPushParamsOnUpdate)
    {
        for (std::size_t i = 1; i < GetValueCount(); ++i)
        {
            mFilter->SetParameter(static_cast<unsigned int>(i - 1), GetValue(i));
        }
    }
}

} // namespace VL
