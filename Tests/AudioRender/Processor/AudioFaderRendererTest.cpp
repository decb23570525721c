/*
 * Checks the fader processor as the factory creates it, using real buffers and keyframed
 * parameters. One table of cases runs a single Process call for each mix of gain, mute and silent
 * input, and compares both the samples and the silent flag. The other tests cover creation with
 * too few parameters and what a clone shares with its source. Parameter values reach the fader
 * only through UpdateParameters, so a fader or clone has to be updated before its values mean
 * anything.
 */
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/Processor/AudioFaderRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/KeyframedParameter.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::KeyframedParameter;
using Test::TestRenderContext;
using ParamList = ParameterOwnerMixin::ParamList;

const FrameRate kRate(48000.0);

// Position 0 of the list is the gain and position 1 the mute switch; swapping them would turn the
// gain into a switch. The check is an EXPECT because gtest's ASSERT macros need a function that
// returns void.
InterfaceRef<IAudioProcessor> MakeFader(TestRenderContext& ioContext, float inGain, bool inMute)
{
    const ParamList params{
        InterfaceRef<IRenderableAudioComponentParam>(KeyframedParameter::Make(inGain)),
        InterfaceRef<IRenderableAudioComponentParam>(KeyframedParameter::MakeSwitch(inMute))};
    InterfaceRef<IAudioProcessor> fader;
    EXPECT_EQ(VorelFactory::CreateAudioFaderRenderer(ioContext.Get(), kRate, params, &fader), kResultSuccess);
    // Values read as 0 until the first update, so without this call the gain given by the caller
    // would not be in force.
    InterfaceRef<ParameterOwnerMixin>(fader)->UpdateParameters(kTime_Zero);
    return fader;
}

TEST(AudioFaderRendererTest, GainMuteAndSilence)
{
    struct Case
    {
        const char* mName;
        float mGain;
        bool mMute;
        // Says whether the buffer is flagged silent before Process; its samples are filled either
        // way.
        bool mSilentInput;
        float mExpected;
        bool mExpectedSilent;
    };
    // A silent input holds 0.75 here, so that touching it would show.
    const Case cases[] = {
        {"unity leaves the buffer alone", 1.0f, false, false, 0.75f, false},
        {"unity leaves a silent flag alone", 1.0f, false, true, 0.75f, true},
        {"mute zeroes and flags silence", 0.5f, true, false, 0.0f, true},
        {"mute at unity still mutes", 1.0f, true, false, 0.0f, true},
        {"a silent buffer is skipped", 0.5f, false, true, 0.75f, true},
        {"a silent buffer is skipped when muted", 0.5f, true, true, 0.75f, true},
        {"gain scales", 0.5f, false, false, 0.375f, false},
        {"gain zero gives zeros, not silence", 0.0f, false, false, 0.0f, false},
    };
    TestRenderContext context;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        InterfaceRef<IAudioProcessor> fader = MakeFader(context, c.mGain, c.mMute);
        AudioBuffer buffer;
        buffer.Init(2, 7);
        for (unsigned int ch = 0; ch < 2; ++ch)
        {
            for (unsigned int i = 0; i < 7; ++i)
            {
                buffer.GetChannel(ch)[i] = 0.75f;
            }
        }
        // The flag goes on after the fill and must leave the samples as they are, or the skipped
        // cases could not expect 0.75 afterwards.
        if (c.mSilentInput)
        {
            buffer.SetSilent();
        }
        {
            // The inner scope keeps the counter around Process alone, so that buffer and fader
            // set-up are not counted.
            VL::Test::AllocationCounter allocations;
            fader->Process(buffer);
            EXPECT_EQ(allocations.GetCount(), 0u);
        }
        // The first sample of the first channel and the last of the last channel are read, so a
        // loop that stops short shows up. Exact comparison is fine: 0.75 * 0.5 = 0.375 has no
        // rounding in binary.
        EXPECT_EQ(buffer.GetChannel(0)[0], c.mExpected);
        EXPECT_EQ(buffer.GetChannel(1)[6], c.mExpected);
        EXPECT_EQ(buffer.IsSilent(), c.mExpectedSilent);
    }
}

TEST(AudioFaderRendererTest, ShortParameterListIsRejected)
{
    TestRenderContext context;
    // The out reference starts with a live fader in it, so that a failed creation which cleared or
    // replaced it would change the pointer compared at the end.
    InterfaceRef<IAudioProcessor> kept = MakeFader(context, 1.0f, false);
    IAudioProcessor* before = kept.Get();
    const ParamList one{InterfaceRef<IRenderableAudioComponentParam>(KeyframedParameter::Make(0.5f))};
    EXPECT_EQ(VorelFactory::CreateAudioFaderRenderer(context.Get(), kRate, one, &kept), kResultNotSupported);
    EXPECT_EQ(VorelFactory::CreateAudioFaderRenderer(context.Get(), kRate, {}, &kept), kResultNotSupported);
    EXPECT_EQ(kept.Get(), before);
}

TEST(AudioFaderRendererTest, IdentifiersAndCloneSharingParameters)
{
    TestRenderContext context;
    const auto gain = KeyframedParameter::Make(0.25f);
    const ParamList params{
        InterfaceRef<IRenderableAudioComponentParam>(gain),
        InterfaceRef<IRenderableAudioComponentParam>(KeyframedParameter::MakeSwitch(false))};
    InterfaceRef<IAudioProcessor> fader;
    ASSERT_EQ(VorelFactory::CreateAudioFaderRenderer(context.Get(), kRate, params, &fader), kResultSuccess);
    InterfaceRef<AudioFaderRenderer> concrete(fader);
    ASSERT_TRUE(concrete);
    InterfaceRef<ParameterOwnerMixin> owner(fader);
    InterfaceRef<ILiveAudioParameterOwner> live(fader);
    ASSERT_TRUE(owner);
    // Both routes, a cast from the owner and a query on the processor, must lead to the same
    // interface pointer.
    EXPECT_EQ(static_cast<ILiveAudioParameterOwner*>(owner.Get()), live.Get());
    EXPECT_FALSE(fader->IsStateful());

    InterfaceRef<IAudioProcessor> clone = fader->Clone(kRate, 512, 128);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.Get(), fader.Get());
    // Cloning the fader clones no parameter: source and clone hold the same gain object, as the
    // pointer comparison below confirms.
    EXPECT_EQ(gain->GetCloneCount(), 0);
    InterfaceRef<ParameterOwnerMixin> cloneOwner(clone);
    EXPECT_EQ(cloneOwner->GetParameters()[0].Get(), owner->GetParameters()[0].Get());
    // Values start afresh until the clone's own update.
    EXPECT_EQ(cloneOwner->GetValue(0), 0.0f);
    cloneOwner->UpdateParameters(kTime_Zero);
    EXPECT_EQ(cloneOwner->GetValue(0), 0.25f);
}

} // namespace
} // namespace VL
