/*
 * Treats keyframed automation as a function of time with two questions: what the value is at an
 * instant, and when it next differs. The helpers reduce each question to a single result, and one
 * three-keyframe curve supplies the numbers for the basic cases. Further tests replace the curve
 * with a live value, clone a parameter while that value is in force, and put a parameter behind
 * the engine's fader. The last one carries a single cache through a walk in time, where its
 * answers must equal uncached ones.
 */
#include "Kit/AutomationParameter.h"

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "Ferro/Keyframe.h"
#include "Ferro/KeyframeCache.h"
#include "Support/AllocationCounter.h"
#include "Support/TestRenderContext.h"
#include "VorelFactory.h"

namespace VL::Kit
{
namespace
{

TickTime Seconds(double inSeconds)
{
    return TickTime::FromSeconds(inSeconds);
}

// A new cache for each call keeps the result independent of earlier queries, so tests may ask for
// times in any order.
float Evaluate(AutomationParameter& ioParameter, double inSeconds)
{
    Ferro::KeyframeCache<Ferro::Keyframe<float>> cache;
    cache.Reset(3);
    Ferro::Keyframe<float> value;
    ioParameter.Evaluate(Seconds(inSeconds), &cache, &value);
    return value.mValue;
}

// Passing a null cache makes the parameter search with no remembered position. The cached walk at
// the end uses this as its reference.
TickTime NextChange(AutomationParameter& ioParameter, double inSeconds)
{
    TickTime next;
    ioParameter.GetNextChange(next, Seconds(inSeconds), nullptr);
    return next;
}

// 0 s: 0.0 ramping to 1 s: 1.0, held until 2 s: 0.25, held to the end.
InterfaceRef<AutomationParameter> MakeRampHoldStep()
{
    // The keyframes are listed out of time order, so the curve comes out right only if
    // MakeKeyframed sorts them. A keyframe's interpolation governs the stretch that follows it:
    // kLinear at 0 s shapes the ramp, and kHold at 1 s keeps 1.0 until 2 s.
    return AutomationParameter::MakeKeyframed({{Seconds(1.0), 1.0f, Interpolation::kHold},
                                               {Seconds(0.0), 0.0f, Interpolation::kLinear},
                                               {Seconds(2.0), 0.25f, Interpolation::kHold}});
}

TEST(AutomationParameterTest, ValuesBetweenAndBeyondKeyframes)
{
    InterfaceRef<AutomationParameter> parameter = MakeRampHoldStep();
    struct Case
    {
        double mSeconds;
        float mExpected;
    };
    // Before the first keyframe its value applies, and after the last one that value stays. At
    // 0.25 s a quarter of the ramp from 0.0 to 1.0 gives 0.25. A step belongs to its own
    // keyframe's time: 1.999 s still reads 1.0, while exactly 2.0 s reads 0.25.
    const Case cases[] = {{-1.0, 0.0f}, {0.0, 0.0f},   {0.25, 0.25f}, {0.5, 0.5f},   {1.0, 1.0f},
                          {1.5, 1.0f},  {1.999, 1.0f}, {2.0, 0.25f},  {100.0, 0.25f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mSeconds);
        EXPECT_EQ(Evaluate(*parameter, c.mSeconds), c.mExpected);
    }
    EXPECT_EQ(Evaluate(*AutomationParameter::MakeConstant(0.75f), 3.0), 0.75f);
}

TEST(AutomationParameterTest, NextChangeFollowsHoldsAndRamps)
{
    InterfaceRef<AutomationParameter> parameter = MakeRampHoldStep();
    // Before the ramp: its start; inside it: the next tick; on a hold: the
    // next keyframe of another value; after the last: never.
    EXPECT_EQ(NextChange(*parameter, -1.0), Seconds(0.0));
    // A ramp differs at every instant, so the answer is the smallest step that time can express,
    // one tick on.
    EXPECT_EQ(NextChange(*parameter, 0.5), TickTime::FromTicks(Seconds(0.5).GetTicks() + 1));
    EXPECT_EQ(NextChange(*parameter, 1.0), Seconds(2.0));
    EXPECT_EQ(NextChange(*parameter, 2.0), kTime_Max);
    EXPECT_EQ(NextChange(*AutomationParameter::MakeConstant(1.0f), 0.0), kTime_Max);

    // A keyframe of the value already held is no change.
    InterfaceRef<AutomationParameter> repeated =
        AutomationParameter::MakeKeyframed({{Seconds(0.0), 0.5f, Interpolation::kHold},
                                            {Seconds(1.0), 0.5f, Interpolation::kHold},
                                            {Seconds(3.0), 0.0f, Interpolation::kHold}});
    // The search passes over 1 s, which repeats 0.5, and stops at 3 s, where the value becomes
    // 0.0.
    EXPECT_EQ(NextChange(*repeated, 0.0), Seconds(3.0));
}

TEST(AutomationParameterTest, SwitchReadsNonZeroAsOn)
{
    InterfaceRef<AutomationParameter> mute = AutomationParameter::MakeKeyframed(
        {{Seconds(0.0), 0.0f, Interpolation::kHold}, {Seconds(1.0), 1.0f, Interpolation::kHold}});
    // The float keyframes are read here through a keyframe of type bool. At 0.5 s the hold still
    // gives 0.0, hence false, and from exactly 1 s it gives 1.0, hence true.
    Ferro::Keyframe<bool> value;
    mute->Evaluate(Seconds(0.5), nullptr, &value);
    EXPECT_FALSE(value.mValue);
    mute->Evaluate(Seconds(1.0), nullptr, &value);
    EXPECT_TRUE(value.mValue);
}

TEST(AutomationParameterTest, LiveValueOverridesAndCloneFreezesIt)
{
    InterfaceRef<AutomationParameter> gain = MakeRampHoldStep();
    // Setting the live value only stores it. The curve stays in charge until SetLive(true).
    gain->SetLiveValue(0.6f);
    EXPECT_EQ(Evaluate(*gain, 0.5), 0.5f); // not live yet
    gain->SetLive(true);
    EXPECT_TRUE(gain->IsLive());
    EXPECT_EQ(Evaluate(*gain, 0.5), 0.6f);
    // A live value has no timeline, so no change is foreseen, although the ramp would change one
    // tick later at this time.
    EXPECT_EQ(NextChange(*gain, 0.5), kTime_Max);

    InterfaceRef<IRenderableAudioComponentParam> copy;
    // The clone takes over the live value and the live state as they are now. Later changes to the
    // source, to 0.9 and then to not live, must leave it at 0.6 and live. The three keyframes come
    // along as well.
    gain->Clone(copy, true);
    auto& clone = static_cast<AutomationParameter&>(*copy);
    gain->SetLiveValue(0.9f);
    EXPECT_EQ(Evaluate(clone, 0.5), 0.6f);
    gain->SetLive(false);
    EXPECT_TRUE(clone.IsLive());
    EXPECT_EQ(Evaluate(*gain, 0.5), 0.5f);
    EXPECT_EQ(clone.GetKeyframes().size(), 3u);
}

// Through the engine's fader: the gain steps at the keyframe, at the update
// point the track would use, and evaluating allocates nothing.
TEST(AutomationParameterTest, DrivesTheEngineFader)
{
    const FrameRate rate(48000.0);
    VL::Test::TestRenderContext context({.mIsRealtime = true});
    InterfaceRef<AutomationParameter> gain = AutomationParameter::MakeKeyframed(
        {{kTime_Zero, 0.5f, Interpolation::kHold}, {TickTime(256, rate), 0.25f, Interpolation::kHold}});
    // The fader tells its parameters apart by position: the gain comes first, then the switch,
    // held off here.
    const std::vector<InterfaceRef<IRenderableAudioComponentParam>> params{
        InterfaceRef<IRenderableAudioComponentParam>(gain.Get()),
        InterfaceRef<IRenderableAudioComponentParam>(AutomationParameter::MakeSwitch(false).Get())};
    InterfaceRef<IAudioProcessor> fader;
    ASSERT_EQ(VorelFactory::CreateAudioFaderRenderer(context.Get(), rate, params, &fader), kResultSuccess);
    InterfaceRef<ILiveAudioParameterOwner> owner(fader);
    auto* mixin = dynamic_cast<ParameterOwnerMixin*>(owner.Get());
    ASSERT_NE(mixin, nullptr);

    AudioBuffer block;
    block.Init(1, 4);
    for (const auto& [frame, expected] : {std::pair{0, 0.5f}, std::pair{256, 0.25f}})
    {
        // Process works in place, so the block is refilled on each pass. Otherwise the second pass
        // would scale the 0.5 left by the first and give 0.125 instead of 0.25.
        for (unsigned int i = 0; i < 4; ++i)
        {
            block.GetChannel(0)[i] = 1.0f;
        }
        // Counting starts after the refill and covers the query, the parameter update and the
        // processing.
        VL::Test::AllocationCounter allocations;
        // Both passes ask from time zero, so the answer is frame 256 even when the block being
        // processed starts there.
        EXPECT_EQ(mixin->GetNextParameterChange(kTime_Zero), TickTime(256, rate));
        mixin->UpdateParameters(TickTime(frame, rate));
        fader->Process(block);
        EXPECT_EQ(allocations.GetCount(), 0u);
        EXPECT_EQ(block.GetChannel(0)[3], expected);
    }
}

// One cache carried through a walk that moves on, stays, jumps back and
// crosses keyframes sharing a time answers what a fresh search answers.
TEST(AutomationParameterTest, CachedWalkMatchesFreshSearch)
{
    InterfaceRef<AutomationParameter> parameter =
        AutomationParameter::MakeKeyframed({{Seconds(0.0), 0.0f, Interpolation::kLinear},
                                            {Seconds(1.0), 1.0f, Interpolation::kHold},
                                            {Seconds(1.0), 0.5f, Interpolation::kLinear},
                                            {Seconds(2.0), 0.75f, Interpolation::kHold},
                                            {Seconds(3.0), 0.75f, Interpolation::kHold},
                                            {Seconds(4.0), 0.1f, Interpolation::kHold},
                                            {Seconds(5.0), 0.2f, Interpolation::kHold},
                                            {Seconds(6.0), 0.3f, Interpolation::kHold},
                                            {Seconds(7.0), 0.4f, Interpolation::kHold}});
    Ferro::KeyframeCache<Ferro::Keyframe<float>> cache;
    cache.Reset(3);
    // Repeated times test staying in place, 3.5 to 7.5 jumps over several keyframes at once, and
    // 100.0 to 1.0 returns to the two that share a time. The tail from 6.5 down to 0.0 steps
    // backwards.
    const double walk[] = {-1.0, 0.0,   0.25, 0.25, 0.999, 1.0, 1.5, 2.0, 2.5,  3.0, 3.5,
                           7.5,  100.0, 1.0,  -0.5, 4.0,   4.0, 6.5, 5.5, 1.75, 0.0};
    for (const double seconds : walk)
    {
        SCOPED_TRACE(seconds);
        Ferro::Keyframe<float> value;
        parameter->Evaluate(Seconds(seconds), &cache, &value);
        EXPECT_EQ(value.mValue, parameter->ValueAt(Seconds(seconds)));
        TickTime cached;
        // The value query and this one share the cache at every step, so each must cope with the
        // position the other left behind.
        parameter->GetNextChange(cached, Seconds(seconds), &cache);
        EXPECT_EQ(cached, NextChange(*parameter, seconds));
    }
}

} // namespace
} // namespace VL::Kit
