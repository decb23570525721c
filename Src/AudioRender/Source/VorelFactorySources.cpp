/*
 * Entry points through which a host builds the leaf and content renderers of an audio graph. Each
 * function rejects a null output pointer, then makes and initializes a renderer and passes back
 * the result code. The source, stream and content functions also take an owner: a renderer already
 * registered for it in the context is handed out instead of a new one. The multicam and clip
 * functions take no owner and do no such lookup.
 */
#include "VorelFactory.h"

#include <utility>

#include "AudioRender/Context/AudioRenderContext.h"
#include "AudioRender/Source/AudioClipRenderer.h"
#include "AudioRender/Source/AudioContentMulticamRenderer.h"
#include "AudioRender/Source/AudioMediaContentRenderer.h"
#include "AudioRender/Source/AudioSourceRenderer.h"
#include "AudioRender/Source/AudioStreamRenderer.h"
#include "Contract.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/Source/VorelFactorySources";
} // namespace

namespace VL::VorelFactory
{

// When inOwner already has a renderer, the rate, source, channel type and index given here are
// ignored, so one owner must stand for one configuration.
int CreateAudioSourceRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                              InterfaceRef<IBufferedAudioSource> inSource, AudioChannelType inChannelType,
                              int inChannelIndex, double inHostValue, InterfaceRef<QelUnknown> inOwner,
                              InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    // Tested again after the contract check because Create writes through the pointer without
    // looking at it.
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    // Create uses the first three arguments itself and forwards the rest to the renderer's Init,
    // so their order must match Init's parameters.
    return AudioSourceRenderer::Create(inContext, inOwner, outGenerator, inSampleRate, std::move(inSource),
                                       inChannelType, inChannelIndex, inHostValue);
}

// inChannelIndex -1 converts to 0xFFFFFFFF, which is kAllChannels, and keeps the source's layout;
// 1 gives a mono output of the second channel. A renderer made with an owner is marked shared, and
// its Clone returns the same object, so a preview offset applied through one holder moves the
// reads of all.
int CreateAudioStreamRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                              InterfaceRef<IAudioSource> inSource, int inChannelIndex, double inHostValue,
                              InterfaceRef<QelUnknown> inOwner, InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    return AudioStreamRenderer::Create(inContext, inOwner, outGenerator, inSampleRate, std::move(inSource),
                                       inChannelIndex, inHostValue);
}

// ContentTimeMap scales by content rate over sample rate: 24000 over 48000 gives 0.5, so with a
// start offset of 2 s, timeline 10 s falls at content 7 s.
int CreateAudioContentRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                               const FrameRate& inContentRate, InterfaceRef<IAudioGenerator> inInput,
                               bool inHasOffsets, const TickTime& inStartOffset, const TickTime& inEndOffset,
                               InterfaceRef<QelUnknown> inOwner, InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    InterfaceRef<AudioRenderContext> context(inContext);
    if (inOwner)
    {
        // A hit returns before inInput, the rates and the offsets are used; the registered
        // renderer keeps its own.
        InterfaceRef<AudioMediaContentRenderer> shared(context->FindContent(inOwner));
        if (shared)
        {
            *outGenerator = InterfaceRef<IAudioGenerator>(shared);
            return kResultSuccess;
        }
    }
    InterfaceRef<AudioMediaContentRenderer> renderer(new AudioMediaContentRenderer());
    const int result = renderer->Init(inContext, inSampleRate, inContentRate, std::move(inInput),
                                      inHasOffsets, inStartOffset, inEndOffset);
    // Registration waits for a successful Init, so a later lookup cannot find a renderer that
    // failed to initialize. On failure the output is left unwritten.
    if (!IsFailure(result))
    {
        *outGenerator = InterfaceRef<IAudioGenerator>(renderer);
        // Registered also without an owner, as every content of the graph is.
        context->RegisterContent(inOwner, renderer->AsUnknown());
    }
    return result;
}

int CreateAudioContentMulticamRenderer(InterfaceRef<IAudioRenderContext> inContext,
                                       const FrameRate& inSampleRate, const FrameRate& inContentRate,
                                       const std::vector<InterfaceRef<IAudioGenerator>>& inCameras,
                                       ObjectPtr<AtomicValue> inCameraSelector, bool inHasOffsets,
                                       const TickTime& inStartOffset, const TickTime& inEndOffset,
                                       InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    // The selector reference is moved on to Init, while the camera list is passed as the caller's
    // own.
    return Detail::CreateAndInit<AudioContentMulticamRenderer>(
        outGenerator, inContext, inSampleRate, inContentRate, inCameras, std::move(inCameraSelector),
        inHasOffsets, inStartOffset, inEndOffset);
}

int CreateAudioClipRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                            const AudioClipInputMap& inInputs, AudioChannelType inChannelType,
                            const TickTime& inTimeOffset, float inGain, double inOffsetScale,
                            InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    return Detail::CreateAndInit<AudioClipRenderer>(outGenerator, inContext, inSampleRate, inInputs,
                                                    inChannelType, inTimeOffset, inGain, inOffsetScale);
}

} // namespace VL::VorelFactory
