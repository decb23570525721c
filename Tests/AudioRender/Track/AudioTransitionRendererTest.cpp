/*
 * Checks the renderer that crossfades two clips under a transition effect. It asks the effect for
 * both clips' gains at the block's start and end, renders each clip at its own time, and ramps the
 * gains per frame between those points. HostTransition stands in for the effect and records the
 * positions asked; the two SignalGenerators record their render and prefetch calls. ExpectMix
 * works the result out a second time from the same curves and signals and compares exactly, so its
 * order of float operations matters.
 */
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Track/AudioTransitionRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/HostTransition.h"
#include "Support/KeyframedParameter.h"
#include "Support/SignalGenerator.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::HostTransition;
using Test::KeyframedParameter;
using Test::SignalGenerator;
using Test::TestRenderContext;
using Curve = HostTransition::Curve;
using Signal = SignalGenerator::Signal;

const FrameRate kRate(48000.0);

TickTime Seconds(double inSeconds)
{
    return TickTime::FromSeconds(inSeconds);
}

// A transition over [10 s, 11 s) of the track between a clip whose time zero
// lies at 2 s and one whose time zero lies at 9 s.
class AudioTransitionRendererTest : public ::testing::Test
{
protected:
    // Replaces the effect and both inputs, so call records start empty with each Make and tests
    // can index them from 0. With the default signals, a wrong time for clip B shows in the ramp's
    // samples; the constant cannot show that for clip A, whose time is read from its render calls.
    InterfaceRef<AudioTransitionRenderer> Make(Curve inCurve, Signal inSignalA = Signal::Constant,
                                               Signal inSignalB = Signal::Ramp)
    {
        mTransition = HostTransition::Make(inCurve);
        mInputA = SignalGenerator::Make(kAudioChannelType_Stereo, kRate, inSignalA);
        mInputB = SignalGenerator::Make(kAudioChannelType_Stereo, kRate, inSignalB);
        return MakeOver(InterfaceRef<IAudioGenerator>(mInputA), InterfaceRef<IAudioGenerator>(mInputB));
    }

    InterfaceRef<AudioTransitionRenderer> MakeOver(InterfaceRef<IAudioGenerator> inA,
                                                   InterfaceRef<IAudioGenerator> inB)
    {
        // Keeps the effect of an earlier Make and creates a linear one only when there is none.
        // mInputA and mInputB are not touched here, so they may refer to other clips than the ones
        // passed in.
        if (!mTransition)
        {
            mTransition = HostTransition::Make(Curve::kLinear);
        }
        InterfaceRef<IAudioGenerator> generator;
        EXPECT_EQ(VorelFactory::CreateAudioTransitionRenderer(mContext.Get(), kRate, mTransition, inA, inB,
                                                              Seconds(2.0), Seconds(9.0), Seconds(10.0),
                                                              Seconds(1.0), &generator),
                  kResultSuccess);
        return InterfaceRef<AudioTransitionRenderer>(generator);
    }

    // What the mix must hold: the gains at the block's ends, stepped per
    // frame in float exactly as a ramp is.
    void ExpectMix(Curve inCurve, const TickTime& inTime, const AudioBuffer& inOutput, Signal inSignalA,
                   Signal inSignalB) const
    {
        const unsigned int n = inOutput.GetNumFrames();
        TickTime end = inTime;
        end.AddFrames(n, kRate);
        float a0 = 0.0f, b0 = 0.0f, a1 = 0.0f, b1 = 0.0f;
        // The effect is asked in fractions of the transition. Its length is 1 s, so 0.25 s is
        // position 0.25, cast to float only after the division.
        HostTransition::GainsAt(inCurve, static_cast<float>(inTime / Seconds(1.0)), a0, b0);
        HostTransition::GainsAt(inCurve, static_cast<float>(end / Seconds(1.0)), a1, b1);
        // Dividing by n rather than n - 1 leaves the last frame one step short of the end gain,
        // which is where the next block begins. Linear from 0.0 over 480 frames: the end lies at
        // 0.01, and a falls by 0.01 / 480, or 1/48000, per frame.
        const float stepA = (a1 - a0) / static_cast<float>(n);
        const float stepB = (b1 - b0) / static_cast<float>(n);
        // The transition starts at 10 s of the track, so clip A, whose zero is at 2 s, is read 10
        // - 2 = 8 s ahead of inTime, and clip B 10 - 9 = 1 s ahead.
        const int64_t frameA = (inTime + Seconds(8.0)).ToFrame64(kRate);
        const int64_t frameB = (inTime + Seconds(1.0)).ToFrame64(kRate);
        for (unsigned int c = 0; c < inOutput.GetNumChannels(); ++c)
        {
            float a = a0;
            float b = b0;
            for (unsigned int i = 0; i < n; ++i)
            {
                const float expected = a * SignalGenerator::SampleAt(inSignalA, c, frameA + i) +
                                       b * SignalGenerator::SampleAt(inSignalB, c, frameB + i);
                ASSERT_EQ(inOutput.GetChannel(c)[i], expected) << "channel " << c << " frame " << i;
                // Adding the step each frame gathers the same rounding as the renderer's ramp.
                // Computing a0 + i * stepA could differ in the last bits and fail the exact
                // comparison.
                a += stepA;
                b += stepB;
            }
        }
    }

    TestRenderContext mContext;
    InterfaceRef<HostTransition> mTransition;
    InterfaceRef<SignalGenerator> mInputA;
    InterfaceRef<SignalGenerator> mInputB;
};

TEST_F(AudioTransitionRendererTest, RampsTheGainsOfBothBlockEndsAcrossTheBlock)
{
    struct Case
    {
        Curve mCurve;
        double mStart;
        unsigned int mFrames;
    };
    // Every block ends inside the transition; the latest reaches 0.99 s plus one frame. The
    // single-frame block still takes its end gain one frame after its start, so its step divides
    // by 1.
    const Case cases[] = {{Curve::kLinear, 0.0, 480},
                          {Curve::kLinear, 0.25, 333},
                          {Curve::kEqualPower, 0.5, 1024},
                          {Curve::kEqualPower, 0.99, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.mStart << " frames " << c.mFrames);
        InterfaceRef<AudioTransitionRenderer> transition = Make(c.mCurve);
        AudioBuffer output;
        output.Init(2, c.mFrames);
        const TickTime start = Seconds(c.mStart);
        {
            VL::Test::AllocationCounter allocations;
            transition->Render(start, output, false);
            EXPECT_EQ(allocations.GetCount(), 0u);
        }
        EXPECT_FALSE(output.IsSilent());
        ExpectMix(c.mCurve, start, output, Signal::Constant, Signal::Ramp);

        // Asked twice, at the block's two ends; each clip in its own time.
        TickTime end = start;
        end.AddFrames(c.mFrames, kRate);
        EXPECT_EQ(mTransition->GetPositions(), (std::vector<float>{static_cast<float>(start / Seconds(1.0)),
                                                                   static_cast<float>(end / Seconds(1.0))}));
        ASSERT_EQ(mInputA->GetRenderCalls().size(), 1u);
        EXPECT_EQ(mInputA->GetRenderCalls()[0].mTime, start + Seconds(8.0));
        ASSERT_EQ(mInputB->GetRenderCalls().size(), 1u);
        EXPECT_EQ(mInputB->GetRenderCalls()[0].mTime, start + Seconds(1.0));
    }
}

TEST_F(AudioTransitionRendererTest, LinearRampMovesByOneOverTheTransitionLengthPerFrame)
{
    InterfaceRef<AudioTransitionRenderer> transition =
        Make(Curve::kLinear, Signal::Constant, Signal::Silence);
    AudioBuffer output;
    output.Init(1, 480);
    transition->Render(Seconds(0.5), output, false);
    // Only the first clip sounds (1.0 in channel 0): the output is its gain.
    EXPECT_EQ(output.GetChannel(0)[0], 0.5f);
    // The step is about 2.08e-5. Floats just below 0.5 lie about 3e-8 apart, so 1e-7 leaves room
    // for rounding while staying some two hundred times smaller than the step.
    EXPECT_NEAR(output.GetChannel(0)[0] - output.GetChannel(0)[1], 1.0 / 48000.0, 1e-7);
    // 479 float steps of the ramp lie within a few float spacings of the exact line.
    EXPECT_NEAR(output.GetChannel(0)[479], 0.5 - 479.0 / 48000.0, 2e-6);
}

TEST_F(AudioTransitionRendererTest, TwoSilentClipsLeaveTheOutputSilentAndUnmixed)
{
    InterfaceRef<AudioTransitionRenderer> transition = Make(Curve::kLinear, Signal::Silence, Signal::Silence);
    AudioBuffer output;
    output.Init(2, 256);
    transition->Render(Seconds(0.3), output, false);
    EXPECT_TRUE(output.IsSilent());
    EXPECT_EQ(output.GetChannel(1)[255], 0.0f);

    // One silent clip is still mixed: the other at its gain.
    transition = Make(Curve::kLinear, Signal::Silence, Signal::Constant);
    transition->Render(Seconds(0.3), output, false);
    // The buffer came in with the silent flag of the first render, so this also shows that a mix
    // clears it.
    EXPECT_FALSE(output.IsSilent());
    ExpectMix(Curve::kLinear, Seconds(0.3), output, Signal::Silence, Signal::Constant);
}

TEST_F(AudioTransitionRendererTest, ReverseIsTheForwardMixReversed)
{
    InterfaceRef<AudioTransitionRenderer> transition = Make(Curve::kEqualPower, Signal::Ramp, Signal::Ramp);
    AudioBuffer forward;
    forward.Init(2, 301);
    AudioBuffer reversed;
    reversed.Init(2, 301);
    transition->Render(Seconds(0.4), forward, false);
    transition->Render(Seconds(0.4), reversed, true);
    // The gain ramp has to turn round with the samples: frame 0 of the reversed block equals
    // forward frame 300, and frame 150 is its own mirror.
    for (unsigned int c = 0; c < 2; ++c)
    {
        for (unsigned int i = 0; i < 301; ++i)
        {
            ASSERT_EQ(reversed.GetChannel(c)[i], forward.GetChannel(c)[300 - i]) << c << " " << i;
        }
    }
    // Each clip rendered reversed; the gains still asked at the same points.
    EXPECT_TRUE(mInputA->GetRenderCalls()[1].mReverse);
    EXPECT_TRUE(mInputB->GetRenderCalls()[1].mReverse);
    // Each render adds two positions, start then end, so index 0 is the forward start and index 2
    // the reversed one.
    EXPECT_EQ(mTransition->GetPositions()[2], mTransition->GetPositions()[0]);
}

TEST_F(AudioTransitionRendererTest, PassesPrefetchPrerollAndStateToBothClipsInTheirTime)
{
    InterfaceRef<AudioTransitionRenderer> transition = Make(Curve::kLinear);
    transition->Prefetch(TimeRange(kTime_Zero, Seconds(1.0)), true);
    ASSERT_EQ(mInputA->GetPrefetchCalls().size(), 1u);
    EXPECT_EQ(mInputA->GetPrefetchCalls()[0].mRange, TimeRange(Seconds(8.0), Seconds(9.0)));
    EXPECT_TRUE(mInputA->GetPrefetchCalls()[0].mSynchronous);
    ASSERT_EQ(mInputB->GetPrefetchCalls().size(), 1u);
    EXPECT_EQ(mInputB->GetPrefetchCalls()[0].mRange, TimeRange(Seconds(1.0), Seconds(2.0)));

    transition->Preroll();
    EXPECT_EQ(mInputA->GetPrerollCount(), 1);
    EXPECT_EQ(mInputB->GetPrerollCount(), 1);

    EXPECT_FALSE(transition->IsStateful());
    mInputB->SetStateful(true);
    EXPECT_TRUE(transition->IsStateful());
}

TEST_F(AudioTransitionRendererTest, CloneClonesBothClipsAndSharesTheEffect)
{
    InterfaceRef<AudioTransitionRenderer> transition = Make(Curve::kLinear);
    mInputA->SetStateful(true);
    mInputB->SetStateful(true);
    // Placement is set after creation, so the clone has to copy it. From 10 s to 11 s at 48000
    // frames per second gives the 48000 frames expected below.
    InterfaceRef<IAudioTrackRenderableItem>(transition)
        ->SetPlacement(Seconds(10.0), Seconds(11.0), Seconds(10.0), kRate);

    InterfaceRef<AudioTransitionRenderer> clone(transition->Clone());
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.Get(), transition.Get());
    EXPECT_EQ(clone->GetTransition().Get(), mTransition.Get());
    // GetCloneSource ties each input of the clone to the original it was made from, which would
    // also catch the two being swapped.
    EXPECT_EQ(InterfaceRef<SignalGenerator>(clone->GetInputA())->GetCloneSource(), mInputA.Get());
    EXPECT_EQ(InterfaceRef<SignalGenerator>(clone->GetInputB())->GetCloneSource(), mInputB.Get());
    EXPECT_EQ(clone->GetStart(), Seconds(10.0));
    EXPECT_EQ(clone->GetEnd(), Seconds(11.0));
    EXPECT_EQ(clone->GetNumFrames(), 48000u);

    AudioBuffer output;
    output.Init(2, 100);
    // Render time counts from the transition's start and is not moved by the placement: at 0.1 s
    // the clips are still read at 8.1 s and 1.1 s.
    clone->Render(Seconds(0.1), output, false);
    ExpectMix(Curve::kLinear, Seconds(0.1), output, Signal::Constant, Signal::Ramp);
}

TEST_F(AudioTransitionRendererTest, AnswersItsInterfacesAndTakesTheLayoutOfTheFirstClipThatHasOne)
{
    InterfaceRef<AudioTransitionRenderer> transition = Make(Curve::kLinear);
    InterfaceRef<IAudioGenerator> generator(transition);
    // Converting between InterfaceRef types asks the object for the interface and comes back empty
    // when it has none, as with ICachedAudioGenerator below.
    EXPECT_TRUE(InterfaceRef<ILiveAudioParameterOwner>(generator));
    EXPECT_TRUE(InterfaceRef<IAudioGeneratorPrivate>(generator));
    EXPECT_TRUE(InterfaceRef<IAudioTrackRenderableItem>(generator));
    EXPECT_TRUE(InterfaceRef<QelUnknown>(generator));
    EXPECT_FALSE(InterfaceRef<ICachedAudioGenerator>(generator));
    EXPECT_EQ(transition->GetChannelType(), kAudioChannelType_Stereo);
    EXPECT_EQ(transition->GetSampleRate(), kRate);

    // A silent item has no layout: the second clip's is taken.
    InterfaceRef<IAudioGenerator> silent(
        CreateSilentAudioTrackRenderableItem(kTime_Zero, Seconds(1.0), kRate));
    InterfaceRef<IAudioGenerator> mono(SignalGenerator::Make(kAudioChannelType_Mono, kRate));
    EXPECT_EQ(MakeOver(silent, mono)->GetChannelType(), kAudioChannelType_Mono);

    // With no layout from either clip, creation raises instead of returning a result code, and the
    // out pointer stays empty.
    InterfaceRef<IAudioGenerator> made;
    EXPECT_THROW(VorelFactory::CreateAudioTransitionRenderer(mContext.Get(), kRate, mTransition, silent,
                                                             silent, kTime_Zero, kTime_Zero, kTime_Zero,
                                                             Seconds(1.0), &made),
                 NullInterfaceException);
    EXPECT_FALSE(made);
}

TEST_F(AudioTransitionRendererTest, ANullOutPointerIsReportedAndMakesNothing)
{
    VL::Test::ContractCapture contracts;
    InterfaceRef<SignalGenerator> input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    // The same input goes in twice, so a kept reference would lift its count above 1. The
    // temporary references end with this statement, leaving only the test's own.
    EXPECT_EQ(VorelFactory::CreateAudioTransitionRenderer(
                  mContext.Get(), kRate, HostTransition::Make(Curve::kLinear),
                  InterfaceRef<IAudioGenerator>(input), InterfaceRef<IAudioGenerator>(input), kTime_Zero,
                  kTime_Zero, kTime_Zero, Seconds(1.0), nullptr),
              kResultNotSupported);
    ASSERT_EQ(contracts.GetCount(), 1u);
    EXPECT_EQ(contracts.GetReports()[0].mCondition, "outGenerator != nullptr");
    // Nothing took a reference to the input.
    EXPECT_EQ(input->GetRefCount(), 1);
}

TEST_F(AudioTransitionRendererTest, ListsTheLiveParametersOfTheEffect)
{
    InterfaceRef<AudioTransitionRenderer> transition = Make(Curve::kLinear);
    InterfaceRef<KeyframedParameter> live = KeyframedParameter::Make(0.0f);
    live->SetLive(true);
    InterfaceRef<KeyframedParameter> still = KeyframedParameter::Make(0.0f);
    mTransition->AddParameter(InterfaceRef<IRenderableAudioComponentParam>(live));
    mTransition->AddParameter(InterfaceRef<IRenderableAudioComponentParam>(still));
    std::set<InterfaceRef<IRenderableAudioComponentParam>> params;
    transition->GetLiveParameters(params);
    ASSERT_EQ(params.size(), 1u);
    // Both sides are taken as IRenderableAudioComponentParam pointers before the cast to void*. An
    // object with several base interfaces can have a different address for each, so casting
    // live.Get() straight to void* might not match.
    EXPECT_EQ(static_cast<void*>(params.begin()->Get()),
              static_cast<void*>(static_cast<IRenderableAudioComponentParam*>(live.Get())));
}

} // namespace
} // namespace VL
