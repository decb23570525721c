/*
 * Checks the renderer that runs an audio effect inside the processing chain, with a recording
 * effect that counts its calls and logs each parameter value it is given. FilterSetup keeps the
 * effect and its parameters in the test's hands, so they can be changed after the renderer is
 * built and inspected after it is gone. The tests follow the renderer's life: creation initializes
 * the effect, UpdateParameters takes in the bypass switch and may push values, Process runs or
 * skips the effect, Clone makes a second pair, and destruction terminates the effect.
 */
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/Processor/AudioFilterRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/KeyframedParameter.h"
#include "Support/RecordingAudioFilter.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::KeyframedParameter;
using Test::RecordingAudioFilter;
using Test::RenderContextSettings;
using Test::TestRenderContext;
using ParamList = ParameterOwnerMixin::ParamList;
using ParamRef = InterfaceRef<IRenderableAudioComponentParam>;

const FrameRate kRate(48000.0);

// The list built in Make is bypass, first, second, so mFirst drives effect parameter 0 and mSecond
// effect parameter 1. Their values differ (0.5 and 0.125) so that a mix-up of positions would
// show.
struct FilterSetup
{
    InterfaceRef<KeyframedParameter> mBypass = KeyframedParameter::MakeSwitch(false);
    InterfaceRef<KeyframedParameter> mFirst = KeyframedParameter::Make(0.5f);
    InterfaceRef<KeyframedParameter> mSecond = KeyframedParameter::Make(0.125f);
    InterfaceRef<RecordingAudioFilter> mEffect = RecordingAudioFilter::Make({0.0f, 0.0f});

    InterfaceRef<AudioFilterRenderer> Make(TestRenderContext& ioContext)
    {
        const ParamList params{ParamRef(mBypass), ParamRef(mFirst), ParamRef(mSecond)};
        InterfaceRef<IAudioProcessor> processor;
        EXPECT_EQ(VorelFactory::CreateAudioFilterRenderer(
                      ioContext.Get(), kRate, InterfaceRef<IAudioFilter>(mEffect), params, &processor),
                  kResultSuccess);
        return InterfaceRef<AudioFilterRenderer>(processor);
    }
};

// With every sample at 1.0, the output after processing equals the gain that was applied.
void FillOnes(AudioBuffer& ioBuffer)
{
    for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
    {
        for (unsigned int i = 0; i < ioBuffer.GetNumFrames(); ++i)
        {
            ioBuffer.GetChannel(c)[i] = 1.0f;
        }
    }
}

TEST(AudioFilterRendererTest, BypassSkipsTheEffectOtherwiseItRunsAndClearsSilence)
{
    TestRenderContext context({.mMaxFrames = 256});
    FilterSetup setup;
    setup.mEffect->SetApplyGain(true);
    InterfaceRef<AudioFilterRenderer> filter = setup.Make(context);
    // Creation alone initializes the effect, once, with the context's maximum block size and not
    // the size of a later buffer.
    EXPECT_EQ(setup.mEffect->GetInitializeCount(), 1);
    EXPECT_EQ(setup.mEffect->GetInitializedMaxFrames(), 256u);

    AudioBuffer buffer;
    buffer.Init(1, 4);
    FillOnes(buffer);
    // This is the same value mFirst holds, so the expected gain is 0.5 whether or not an update
    // pushes parameters to the effect.
    setup.mEffect->SetParameter(0, 0.5f);

    // Each change of the switch is followed by an update before the next Process call, since the
    // renderer works from updated values.
    setup.mBypass->SetConstant(1.0f);
    filter->UpdateParameters(kTime_Zero);
    {
        VL::Test::AllocationCounter allocations;
        filter->Process(buffer);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    EXPECT_EQ(setup.mEffect->GetProcessCount(), 0);
    // A sample still at 1.0 means the gain of 0.5 was not applied; once bypass is off, the same
    // sample becomes 0.5.
    EXPECT_EQ(buffer.GetChannel(0)[3], 1.0f);

    setup.mBypass->SetConstant(0.0f);
    filter->UpdateParameters(kTime_Zero);
    {
        VL::Test::AllocationCounter allocations;
        filter->Process(buffer);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    EXPECT_EQ(setup.mEffect->GetProcessCount(), 1);
    EXPECT_EQ(buffer.GetChannel(0)[3], 0.5f);
    // Whatever the effect made of a silent block, it is no longer known silent.
    buffer.SetSilent();
    filter->Process(buffer);
    EXPECT_EQ(setup.mEffect->GetProcessCount(), 2);
    EXPECT_FALSE(buffer.IsSilent());
}

TEST(AudioFilterRendererTest, PushesEffectParametersOnUpdateOnlyOfflineAndWithoutState)
{
    struct Case
    {
        const char* mName;
        bool mRealtime;
        bool mNested;
        bool mStateful;
        // True when the effect has no state and the context is either offline or nested. State
        // rules pushing out even offline, as the last case shows.
        bool mPushes;
    };
    const Case cases[] = {
        {"offline, no state", false, false, false, true},
        {"nested realtime, no state", true, true, false, true},
        {"realtime top level", true, false, false, false},
        {"offline with state", false, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        TestRenderContext context({.mIsRealtime = c.mRealtime});
        if (c.mNested)
        {
            // The iteration starts before the renderer is made because the push mode is checked
            // straight after creation. It is what separates the nested realtime case from the
            // top-level one.
            context.Get()->BeginIteration();
        }
        FilterSetup setup;
        // Set before Make for the same reason: the renderer's push mode already depends on it when
        // creation returns.
        setup.mEffect->SetStateful(c.mStateful);
        InterfaceRef<AudioFilterRenderer> filter = setup.Make(context);
        EXPECT_EQ(filter->GetPushParamsOnUpdate(), c.mPushes);
        EXPECT_EQ(filter->IsStateful(), c.mStateful);
        // Drops anything logged during creation, so that the calls counted below come from the
        // update alone.
        setup.mEffect->ClearSetCalls();
        filter->UpdateParameters(kTime_Zero);
        // This is a copy of the log, so the later check after a second update has to fetch the log
        // again.
        const auto calls = setup.mEffect->GetSetCalls();
        if (c.mPushes)
        {
            // Numbered from 0: position i carries effect parameter i - 1.
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].mIndex, 0u);
            EXPECT_EQ(calls[0].mValue, 0.5f);
            EXPECT_EQ(calls[1].mIndex, 1u);
            EXPECT_EQ(calls[1].mValue, 0.125f);
            // Frozen copies: a later host edit is not heard.
            setup.mFirst->SetConstant(0.75f);
            filter->UpdateParameters(kTime_Zero);
            // The first update logged entries 0 and 1, so entry 2 is the second update's value for
            // effect parameter 0: still 0.5, not the edited 0.75.
            EXPECT_EQ(setup.mEffect->GetSetCalls()[2].mValue, 0.5f);
        }
        else
        {
            EXPECT_TRUE(calls.empty());
        }
        // An effect with state reads the host's own parameters.
        if (c.mStateful)
        {
            EXPECT_EQ(setup.mFirst->GetCloneCount(), 0);
        }
        if (c.mNested)
        {
            context.Get()->EndIteration();
        }
    }
}

// Unlike a fader, whose clone shares its parameters, a cloned filter renderer gets its own effect
// and its own parameters. A push on the clone must therefore reach the cloned effect and leave the
// source effect alone.
TEST(AudioFilterRendererTest, CloneDrivesACloneOfTheEffectThroughFilterControls)
{
    TestRenderContext context;
    FilterSetup setup;
    InterfaceRef<AudioFilterRenderer> filter = setup.Make(context);
    InterfaceRef<IAudioProcessor> cloneProcessor = filter->Clone(kRate, 300, 64);
    InterfaceRef<AudioFilterRenderer> clone(cloneProcessor);
    ASSERT_TRUE(clone);
    EXPECT_FALSE(clone->GetPushParamsOnUpdate());

    InterfaceRef<RecordingAudioFilter> clonedEffect(clone->GetFilter());
    ASSERT_TRUE(clonedEffect);
    EXPECT_EQ(clonedEffect->GetCloneSource(), setup.mEffect.Get());
    EXPECT_EQ(clonedEffect->GetInitializeCount(), 1);
    // The block size passed to Clone, 300, is what the cloned effect is initialized with, not the
    // size from the context.
    EXPECT_EQ(clonedEffect->GetInitializedMaxFrames(), 300u);

    // Every parameter was cloned; the effect parameters got controls on the
    // cloned effect, so pushing the second one writes effect parameter 1.
    EXPECT_EQ(setup.mBypass->GetCloneCount(), 1);
    // Position 2 in the list is effect parameter 1, because position 0 is the bypass switch.
    InterfaceRef<KeyframedParameter> clonedSecond(clone->GetParameters()[2]);
    ASSERT_TRUE(clonedSecond);
    clonedSecond->PushValue(0.875f);
    const auto calls = clonedEffect->GetSetCalls();
    // Exactly one entry also shows that cloning itself set no parameter on the new effect.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mIndex, 1u);
    EXPECT_EQ(calls[0].mValue, 0.875f);
    EXPECT_TRUE(setup.mEffect->GetSetCalls().empty());
}

TEST(AudioFilterRendererTest, DestructionTerminatesTheEffectAndDetachesParameters)
{
    TestRenderContext context;
    // Declared outside the inner scope so that the effect and parameters outlive the renderer and
    // their counters can still be read.
    FilterSetup setup;
    {
        InterfaceRef<AudioFilterRenderer> filter = setup.Make(context);
        // Still 0 while the renderer lives, so the single termination seen after the scope comes
        // from its destruction.
        EXPECT_EQ(setup.mEffect->GetTerminateCount(), 0);
    }
    EXPECT_EQ(setup.mEffect->GetTerminateCount(), 1);
    EXPECT_EQ(setup.mFirst->GetDetachCount(), 1);
}

TEST(AudioFilterRendererTest, EmptyEffectRaises)
{
    TestRenderContext context;
    InterfaceRef<IAudioProcessor> processor;
    // A missing effect is raised as an exception, not returned as a result code, and the out
    // reference stays empty.
    EXPECT_THROW(VorelFactory::CreateAudioFilterRenderer(context.Get(), kRate, InterfaceRef<IAudioFilter>(),
                                                         {}, &processor),
                 NullInterfaceException);
    EXPECT_FALSE(processor);
}

} // namespace
} // namespace VL
