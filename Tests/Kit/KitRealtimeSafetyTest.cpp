/*
 * Renders about two seconds of stereo sound through a complete graph and requires that no block
 * allocates or takes a lock. Constant-level sources feed clip items, which reach the track
 * directly or through a crossfade; the track then passes a fader and a panner into a group. The
 * whole graph is built before EndConstruction, and after that the guard is the only way in. Since
 * the sources are constant, single output samples show which gains were applied.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Kit/AutomationParameter.h"
#include "Kit/CrossfadeTransition.h"
#include "Kit/DelayPlan.h"
#include "Kit/IdentityTimeTransform.h"
#include "Kit/MemoryAudioSource.h"
#include "Kit/Owner.h"
#include "Kit/RenderContextSettings.h"
#include "Kit/RenderGuard.h"
#include "Kit/TrackBuilder.h"
#include "Support/AllocationCounter.h"
#include "Support/LockCounter.h"
#include "VorelFactory.h"

namespace VL::Kit
{
namespace
{

const FrameRate kRate(48000.0);
constexpr unsigned int kBlock = 512;

InterfaceRef<IRenderableAudioComponentParam> Param(InterfaceRef<AutomationParameter> inParameter)
{
    return InterfaceRef<IRenderableAudioComponentParam>(inParameter.Get());
}

// A realtime graph made of the kit's objects only: sources in memory, clip
// items with the identity transform, an equal-power crossfade, a track laid
// out by the builder, a fader on linear keyframes, the delay plan, rendered
// through the guard.
TEST(KitRealtimeSafetyTest, AGraphOfKitObjectsRendersWithoutAllocatingOrLocking)
{
    RenderContextSettings settings;
    settings.mSampleRate = kRate;
    settings.mMaxFrames = kBlock;
    settings.mIsRealtime = true;
    InterfaceRef<IAudioRenderContext> context;
    ASSERT_EQ(CreateRenderContext(settings, &context), kResultSuccess);

    // Makes a source and the clip item that reads it. Two levels are opened first and one is
    // closed after each creation, so the source is made one level deeper than its reader. Begin
    // and end calls must stay balanced, because the crossfade calls this inside a level of its
    // own.
    auto clip = [&](float inLevel)
    {
        InterfaceRef<IBufferedAudioSource> audio(
            MemoryAudioSource::MakePlanar(PlanarAudio(2, std::vector<float>(96000, inLevel)), kRate).Get());
        InterfaceRef<IAudioGenerator> source;
        InterfaceRef<IAudioGenerator> item;
        context->BeginLevel();
        context->BeginLevel();
        VorelFactory::CreateAudioSourceRenderer(context, kRate, audio, kAudioChannelType_Stereo, -1, 0.0, {},
                                                &source);
        context->EndLevel();
        VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
            context, kRate, source, {}, 1.0, kRate, IdentityTimeTransform::Make(), kTime_Zero, &item);
        context->EndLevel();
        return item;
    };
    TrackBuilder track(kRate);
    // With the fade added below, the items cover 0 to 24000, 24000 to 48000 and 48000 to 96000
    // without a gap. They are not added in time order: the fade comes last but plays in the
    // middle.
    track.Add(clip(1.0f), TickTime(0, kRate), TickTime(24000, kRate));
    track.Add(clip(0.5f), TickTime(48000, kRate), TickTime(96000, kRate), TickTime(24000, kRate));
    InterfaceRef<IAudioGenerator> fade;
    // This level encloses both clips, so their items and sources are made deeper than the
    // transition that reads them.
    context->BeginLevel();
    const InterfaceRef<IAudioGenerator> a = clip(1.0f);
    const InterfaceRef<IAudioGenerator> b = clip(0.5f);
    VorelFactory::CreateAudioTransitionRenderer(
        context, kRate,
        InterfaceRef<IAudioTransition>(MakeRef<CrossfadeTransition>(TransitionCurve::kEqualPower).Get()), a,
        b, kTime_Zero, TickTime(24000, kRate), TickTime(24000, kRate), TickTime(24000, kRate), &fade);
    context->EndLevel();
    track.Add(fade, TickTime(24000, kRate), TickTime(48000, kRate));

    InterfaceRef<IAudioProcessor> fader;
    // The gain is 1.0 up to frame 60000 and falls to 0.0 at 80000, so samples before the ramp show
    // the clip levels alone.
    VorelFactory::CreateAudioFaderRenderer(
        context, kRate,
        {Param(AutomationParameter::MakeKeyframed({{TickTime(60000, kRate), 1.0f, Interpolation::kLinear},
                                                   {TickTime(80000, kRate), 0.0f, Interpolation::kHold}})),
         Param(AutomationParameter::MakeSwitch(false))},
        &fader);
    InterfaceRef<IAudioPanProcessor> panner;
    VorelFactory::CreateAudioPanProcessorRenderer(context, kRate, kPanProcessorType_NoneStereo, {}, &panner);
    const InterfaceRef<QelUnknown> owner = Owner::Make();
    InterfaceRef<IAudioGenerator> clipTrack;
    ASSERT_EQ(VorelFactory::CreateAudioClipTrackRenderer(context, kRate, track.Build(), owner,
                                                         ObjectPtr<AtomicValue>(new AtomicValue(0)), {fader},
                                                         panner, kAudioChannelType_Stereo, &clipTrack),
              kResultSuccess);
    // A single track without latency or onward route gives the group a plan that delays nothing.
    const DelayPlan plan({{0, std::nullopt, {}}});
    InterfaceRef<IAudioGenerator> group;
    VorelFactory::CreateAudioTrackGroupRenderer(context, kRate, {clipTrack}, plan.GetDependencies(),
                                                {kTime_Zero}, kAudioChannelType_Stereo, Owner::Make(),
                                                &group);
    context->EndConstruction();

    RenderGuard guard(group);
    AudioBuffer block;
    block.Init(2, kBlock);
    std::vector<float> left;
    left.reserve(100000);
    std::size_t allocations = 0;
    std::size_t locks = 0;
    // 96000 / 512 is 187.5, so 188 blocks are rendered, and the last one runs 256 frames past the
    // end of the track.
    for (long long frame = 0; frame < 96000; frame += kBlock)
    {
        {
            // The counters live in this inner scope so that they measure the render call and not
            // the copying of the block afterwards.
            VL::Test::AllocationCounter counting;
            VL::Test::LockCounter locking;
            EXPECT_EQ(guard.Render(TickTime(frame, kRate), block), kResultSuccess);
            allocations += counting.GetCount();
            locks += locking.GetCount();
        }
        left.insert(left.end(), block.GetChannel(0), block.GetChannel(0) + kBlock);
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_EQ(guard.TakeFailure(), "");

    // The sound itself: clip A, the equal-power middle (the gains of the
    // block's ends ramped across it: a chord of the curve, 1.5e-4 below it
    // here), clip B, the fader halfway down its ramp, then closed.
    EXPECT_EQ(left[12000], 1.0f);
    // Frame 36000 is halfway through the fade, where both gains are about 0.7071: 0.7071 x 1.0 +
    // 0.7071 x 0.5 gives about 1.0607.
    EXPECT_NEAR(left[36000], std::cos(M_PI / 4.0) * 1.0 + std::sin(M_PI / 4.0) * 0.5, 5e-4);
    EXPECT_EQ(left[50000], 0.5f);
    // Halfway between 60000 and 80000 the gain is about 0.5, applied to the second clip's level of
    // 0.5.
    EXPECT_NEAR(left[70000], 0.25f, 0.01f);
    EXPECT_EQ(left[90000], 0.0f);
}

} // namespace
} // namespace VL::Kit
