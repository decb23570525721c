/*
 * Turns the description of one audio clip item into a renderer handed back through the caller's
 * outGenerator slot. The realtime path goes straight to construction, while the time-altered path
 * first compares the speed with a limit and may substitute a silent renderer. Each function
 * returns the result code of the creation step it ends in, and none keeps state of its own.
 */
#include "VorelFactory.h"

#include <cmath>

#include "AudioRender/Track/RealtimeAudioClipTrackItemRenderer.h"
#include "AudioRender/Track/TimeAlteredAudioClipTrackItemRenderer.h"
#include "Contract.h"

namespace VL::VorelFactory
{

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/Track/VorelFactoryTrackItems";
} // namespace

int CreateRealtimeAudioClipTrackItemRenderer(
    InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
    InterfaceRef<IAudioGenerator> inInput, const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
    double inSpeed, const FrameRate& inSecondRate, InterfaceRef<ITimeTransform> inTimeTransform,
    const TickTime& inTimeOffset, InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    // The report and this test are separate steps: the test alone keeps a null slot from reaching
    // CreateAndInit.
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    return Detail::CreateAndInit<RealtimeAudioClipTrackItemRenderer>(
        outGenerator, inContext, inSampleRate, inInput, inProcessors, inSpeed, inSecondRate, inTimeTransform,
        inTimeOffset);
}

int CreateTimeAlteredAudioClipTrackItemRenderer(
    InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
    InterfaceRef<IAudioGenerator> inInput, const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
    double inSpeed, bool inReversed, bool inUseTimeScaler, InterfaceRef<ITimeTransform> inTimeTransform,
    const TickTime& inRenderOffset, const TickTime&, double inTimeScalerSpeed,
    const TickTime& inParameterBase, const TickTime& inEndTime, InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    // Faster than this the item is not worth rendering: it plays silence.
    if (!(inSpeed <= TimeAlteredAudioClipTrackItemRenderer::kMaxSpeed))
    {
        const AudioChannelType channelType = InterfaceRef<IAudioGeneratorPrivate>(inInput)->GetChannelType();
        return CreateSilentRenderer(channelType, outGenerator);
    }
    // inReversed travels beside inSpeed as its own flag, and the limit above looks at inSpeed
    // alone.
    return Detail::CreateAndInit<TimeAlteredAudioClipTrackItemRenderer>(
        outGenerator, inContext, inSampleRate, inInput, inProcessors, inSpeed, inReversed, inUseTimeScaler,
        inTimeTransform, inRenderOffset, inTimeScalerSpeed, inParameterBase, inEndTime);
}

} // namespace VL::VorelFactory
