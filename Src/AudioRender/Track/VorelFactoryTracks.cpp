/*
 * Creates the renderers for tracks, track groups and transitions, and hands each back through the
 * caller's outGenerator slot. All but one of the functions check that slot and then construct and
 * initialise a new object. The exception asks the render context for a group already registered
 * for an owner, then shares it, clones it or falls back to silence. That path depends on the
 * context's registrations, its iteration and its clone registry, so the order of its steps
 * matters.
 */
#include "VorelFactory.h"

#include "AudioRender/Context/AudioRenderContext.h"
#include "AudioRender/Track/AudioClipTrackRenderer.h"
#include "AudioRender/Track/AudioMixTrackRenderer.h"
#include "AudioRender/Track/AudioTrackGroupRenderer.h"
#include "AudioRender/Track/AudioTrackInletRenderer.h"
#include "AudioRender/Track/AudioTransitionRenderer.h"
#include "Contract.h"
#include "VorelLibrary.h"

namespace
{
// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/Track/VorelFactoryTracks";
} // namespace

namespace VL::VorelFactory
{

// Takes one ready generator as its input, where CreateAudioClipTrackRenderer takes a list of
// items; the owner, mute, processor, pan and channel arguments are the same for both.
int CreateAudioMixTrackRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                InterfaceRef<IAudioGenerator> inInput, InterfaceRef<QelUnknown> inOwner,
                                ObjectPtr<AtomicValue> inMute,
                                const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
                                InterfaceRef<IAudioPanProcessor> inPanProcessor,
                                AudioChannelType inChannelType, InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    return Detail::CreateAndInit<AudioMixTrackRenderer>(outGenerator, inContext, inSampleRate, inInput,
                                                        inOwner, inMute, inProcessors, inPanProcessor,
                                                        inChannelType);
}

// Sources arrive as plain QelUnknown references and are passed on as such, so this signature does
// not promise that each one is a generator.
int CreateAudioTrackInletRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                  const std::vector<InterfaceRef<QelUnknown>>& inSources,
                                  AudioChannelType inChannelType, InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    return Detail::CreateAndInit<AudioTrackInletRenderer>(outGenerator, inContext, inSampleRate, inSources,
                                                          inChannelType);
}

// Builds a new group from its parts without looking for one registered for inOwner; that lookup
// belongs to CreateAudioTrackGroupRendererViaCloning.
int CreateAudioTrackGroupRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                  const std::vector<InterfaceRef<IAudioGenerator>>& inTracks,
                                  const std::deque<std::vector<DelayDependency>>& inDependencies,
                                  const std::vector<TickTime>& inOffsets, AudioChannelType inChannelType,
                                  InterfaceRef<QelUnknown> inOwner,
                                  InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    return Detail::CreateAndInit<AudioTrackGroupRenderer>(outGenerator, inContext, inSampleRate, inTracks,
                                                          inDependencies, inOffsets, inChannelType, inOwner);
}

// Reuses the group registered for inOwner instead of building one from tracks. A result of -1
// means that no group fits this use, and outGenerator is then left unwritten. A wrong context or a
// registered object that is not a track group throws instead, so callers have to allow for both
// ways out.
int CreateAudioTrackGroupRendererViaCloning(InterfaceRef<IAudioRenderContext> inContext, const FrameRate&,
                                            InterfaceRef<QelUnknown> inOwner,
                                            InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    // Tested ahead of inContext, so a null slot returns a code here before an empty context can
    // throw.
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    InterfaceRef<AudioRenderContext> context(inContext);
    if (!context)
    {
        throw NullInterfaceException("AudioRenderContext",
                                     "CreateAudioTrackGroupRendererViaCloning (inContext "
                                     "is empty or not the library's render context)");
    }
    unsigned int instances = 0;
    // The lookup also receives instances, the count that is held against the nesting limit further
    // down.
    InterfaceRef<QelUnknown> registered = context->FindTrackGroup(inOwner, instances);
    if (!registered)
    {
        // Nothing is registered for this owner, which is an ordinary outcome and not an error
        // worth throwing for.
        return -1;
    }
    // The registry hands back a plain QelUnknown, so the concrete class has to be recovered before
    // the group's own methods can be used.
    AudioTrackGroupRenderer* group = AudioTrackGroupRenderer::FromObject(registered);
    if (group == nullptr)
    {
        throw NullInterfaceException();
    }
    // A group serves only uses at its own nesting depth.
    if (group->GetClientIteration() != context->GetIteration())
    {
        // A group from another depth gives the same answer as no group at all. With the group at
        // iteration 1 and the context at 2, for example, the call ends here and nothing is cloned
        // or registered.
        return -1;
    }
    // A group without state is handed out as it is: uses share the one object, nothing new is
    // registered, and the instance limit does not apply.
    if (!group->IsStateful())
    {
        *outGenerator = InterfaceRef<IAudioGenerator>(group);
        return kResultSuccess;
    }
    // The bound is exclusive. If the limit were 4, a count of 3 would still get a clone and a
    // count of 4 would get silence.
    if (instances < GetMaxNestableSequenceInstances())
    {
        // Every instance is a full copy: tracks shared within one sequence
        // are cloned once per instance, not shared between instances.
        context->ClearCloneRegistry();
        // Clone must follow the clearing: copies left in the registry by an earlier instance could
        // otherwise be picked up again and end up shared between the two.
        InterfaceRef<IAudioGenerator> clone = group->Clone();
        // Registration comes before the move below, since clone may be empty afterwards. The
        // context is given its own reference to the new copy under the same owner.
        context->RegisterTrackGroup(inOwner, InterfaceRef<QelUnknown>(clone));
        *outGenerator = std::move(clone);
        return kResultSuccess;
    }
    return CreateSilentRenderer(group->GetChannelType(), outGenerator);
}

// Each input comes with an origin of its own, apart from the transition's start and duration, so
// the two sides need not begin at the same time.
int CreateAudioTransitionRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                  InterfaceRef<IAudioTransition> inTransition,
                                  InterfaceRef<IAudioGenerator> inInputA,
                                  InterfaceRef<IAudioGenerator> inInputB, const TickTime& inInputAOrigin,
                                  const TickTime& inInputBOrigin, const TickTime& inTransitionStart,
                                  const TickTime& inDuration, InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    return Detail::CreateAndInit<AudioTransitionRenderer>(outGenerator, inContext, inSampleRate, inTransition,
                                                          inInputA, inInputB, inInputAOrigin, inInputBOrigin,
                                                          inTransitionStart, inDuration);
}

// The track's content is a list of renderable items, which goes to the renderer as given; an empty
// list is not singled out here.
int CreateAudioClipTrackRenderer(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                 const std::vector<InterfaceRef<IAudioTrackRenderableItem>>& inItems,
                                 InterfaceRef<QelUnknown> inOwner, ObjectPtr<AtomicValue> inMute,
                                 const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
                                 InterfaceRef<IAudioPanProcessor> inPanProcessor,
                                 AudioChannelType inChannelType, InterfaceRef<IAudioGenerator>* outGenerator)
{
    VL_REQUIRE(outGenerator != nullptr, kReportedSource, __LINE__);
    if (outGenerator == nullptr)
    {
        return kResultNotSupported;
    }
    return Detail::CreateAndInit<AudioClipTrackRenderer>(outGenerator, inContext, inSampleRate, inItems,
                                                         inOwner, inMute, inProcessors, inPanProcessor,
                                                         inChannelType);
}

} // namespace VL::VorelFactory
