/*
 * Checks the mix track renderer's signal path by rendering known input and comparing it with
 * computed samples or with a second panner run by hand. Audio goes from a generator through the
 * processors and the panner, and the output delay shifts what the panner wrote. Tracks are built
 * through the factory with the fixture's owner key and mute value, so a test that wants another
 * mute value must set it before building the track. Delays are set between building and the first
 * render. Several renders also run under an allocation counter, so memory needed while rendering
 * has to exist beforehand.
 */
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/Processor/AudioSendRenderer.h"
#include "AudioRender/Track/AudioMixTrackRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/KeyframedParameter.h"
#include "Support/PannerSupport.h"
#include "Support/SignalGenerator.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::KeyframedParameter;
using Test::MakePanner;
using Test::ParamRef;
using Test::SignalGenerator;
using Test::TestRenderContext;
using Signal = SignalGenerator::Signal;
using ProcessorList = std::vector<InterfaceRef<IAudioProcessor>>;

const FrameRate kRate(48000.0);

// Times are written as frame counts at kRate, so a render from Frames(100) has input sample 100 as
// its first undelayed output sample.
TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

// Records the shape of every buffer it is given and leaves the samples alone.
class RecordingProcessor : public Detail::RefCountedObject<RecordingProcessor, IAudioProcessor>
{
public:
    static constexpr InterfaceID kIID{
        0x2B8E41D0, 0x6C3A, 0x4F7B, {0x95, 0x0E, 0x3D, 0x71, 0xA2, 0x5C, 0x84, 0x19}};

    struct Call
    {
        unsigned int mNumChannels = 0;
        unsigned int mNumFrames = 0;
        bool mSilent = false;
    };

    // The room is reserved up front because Process runs inside renders whose allocations are
    // counted and expected to be zero.
    RecordingProcessor() { mCalls.reserve(64); }

    // The copy takes over the stateful flag but starts with an empty call list, so calls made on a
    // clone don't show up in the original's record. The rate and the two sizes have no effect.
    InterfaceRef<IAudioProcessor> Clone(const FrameRate&, unsigned int, unsigned int) override
    {
        InterfaceRef<RecordingProcessor> copy(new RecordingProcessor());
        copy->mStateful = mStateful;
        return InterfaceRef<IAudioProcessor>(copy);
    }
    bool IsStateful() override { return mStateful; }
    void Process(AudioBuffer& ioBuffer) override
    {
        // Once the reserved room is full, further calls are dropped instead of growing the vector,
        // which would allocate during a render. A test that needs more than the reserved number of
        // calls must raise the reserve.
        if (mCalls.size() < mCalls.capacity())
        {
            mCalls.push_back({ioBuffer.GetNumChannels(), ioBuffer.GetNumFrames(), ioBuffer.IsSilent()});
        }
    }

    std::vector<Call> mCalls;
    // Tests set this directly before building the track; IsStateful simply reports it.
    bool mStateful = false;
};

class AudioMixTrackRendererTest : public ::testing::Test
{
protected:
    // The registries hold the tracks, which hold the context.
    ~AudioMixTrackRendererTest() override
    {
        // Ending construction breaks that cycle, which reference counting alone could not release.
        // Both contexts are ended, whichever of them a test used.
        mContext.Get()->EndConstruction();
        mOffline.Get()->EndConstruction();
    }

    InterfaceRef<AudioMixTrackRenderer> MakeTrack(InterfaceRef<IAudioGenerator> inInput,
                                                  const ProcessorList& inProcessors,
                                                  InterfaceRef<IAudioPanProcessor> inPanner,
                                                  AudioChannelType inChannelType = kAudioChannelType_Stereo)
    {
        return MakeTrackIn(mContext, inInput, inProcessors, inPanner, inChannelType);
    }

    // Uses whatever mOwner and mMute hold at the time of the call, so replacing mMute affects only
    // tracks made afterwards. A failed creation is reported with EXPECT because the ASSERT macros
    // return without a value and can't be used in a function that returns one.
    InterfaceRef<AudioMixTrackRenderer> MakeTrackIn(TestRenderContext& ioContext,
                                                    InterfaceRef<IAudioGenerator> inInput,
                                                    const ProcessorList& inProcessors,
                                                    InterfaceRef<IAudioPanProcessor> inPanner,
                                                    AudioChannelType inChannelType)
    {
        InterfaceRef<IAudioGenerator> track;
        EXPECT_EQ(VorelFactory::CreateAudioMixTrackRenderer(ioContext.Get(), kRate, inInput, mOwner, mMute,
                                                            inProcessors, inPanner, inChannelType, &track),
                  kResultSuccess);
        // The factory hands out the generator interface; the tests need the concrete class to
        // reach its delays, cache and update phase.
        return InterfaceRef<AudioMixTrackRenderer>(track);
    }

    // The switch parameter stays false, so the gain passed in is the only thing that varies the
    // output.
    InterfaceRef<IAudioProcessor> MakeFader(InterfaceRef<KeyframedParameter> inGain)
    {
        InterfaceRef<IAudioProcessor> fader;
        EXPECT_EQ(VorelFactory::CreateAudioFaderRenderer(
                      mContext.Get(), kRate,
                      {ParamRef(inGain), ParamRef(KeyframedParameter::MakeSwitch(false))}, &fader),
                  kResultSuccess);
        return fader;
    }

    // With gain 1, the switch false and a stereo panner that leaves samples as they are, the
    // send's cache holds exactly the samples the send was given. Tests can then compare it
    // directly with the input signal.
    InterfaceRef<IAudioProcessor> MakeSend(InterfaceRef<QelUnknown> inOwner)
    {
        InterfaceRef<IAudioProcessor> send;
        EXPECT_EQ(VorelFactory::CreateAudioSendRenderer(mContext.Get(), kRate, inOwner,
                                                        {ParamRef(KeyframedParameter::Make(1.0f)),
                                                         ParamRef(KeyframedParameter::MakeSwitch(false))},
                                                        MakePanner(mContext, kPanProcessorType_NoneStereo),
                                                        &send),
                  kResultSuccess);
        return send;
    }

    // The object serves as an identity: the context's registry finds a cached track by its owner.
    // A parameter is just a convenient object to take one from.
    static InterfaceRef<QelUnknown> MakeOwner() { return KeyframedParameter::Make(0.0f)->AsUnknown(); }

    // The update interval of 256 decides where parameters are evaluated: a 1000-frame render
    // starting at phase 0 has update points at 0, 256, 512 and 768. The largest buffer rendered
    // here is 1000 frames, below the 1024 maximum.
    TestRenderContext mContext{{.mMaxFrames = 1024, .mIsRealtime = true, .mUpdateInterval = 256}};
    // Differs from mContext only in not being realtime, which is what the host mute test needs.
    TestRenderContext mOffline{{.mMaxFrames = 1024, .mIsRealtime = false, .mUpdateInterval = 256}};
    InterfaceRef<QelUnknown> mOwner = MakeOwner();
    // The host's mute: 0 is audible, 1 is muted.
    ObjectPtr<AtomicValue> mMute{new AtomicValue(0)};
};

// With a delay of 3 and a render from frame 100, output frames 0 to 2 are zero and frame 3 holds
// input sample 100 (100 + 3 - 3). Muted cases are zero throughout.
TEST_F(AudioMixTrackRendererTest, PassThroughRendersTheInputThroughTheOutputDelay)
{
    struct Case
    {
        const char* mName;
        int mMute;
        unsigned int mOutputDelay;
    };
    const Case cases[] = {
        {"as rendered", 0, 0},
        {"delayed", 0, 3},
        {"muted: zeros, input not asked", 1, 0},
        {"muted and delayed", 1, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        mMute->Set(c.mMute);
        // A new generator for each case starts its render count at zero, so the check below sees
        // this case's render alone.
        auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        auto track = MakeTrack(InterfaceRef<IAudioGenerator>(input), {},
                               MakePanner(mContext, kPanProcessorType_NoneStereo));
        track->SetProcessDelays({DelayDependency{0, 0, c.mOutputDelay}});
        AudioBuffer output;
        output.Init(2, 512);
        {
            // The counter's scope covers just the render, leaving out the building of the track,
            // its delay and the output buffer.
            VL::Test::AllocationCounter allocations;
            track->Render(Frames(100), output, false);
            EXPECT_EQ(allocations.GetCount(), 0u);
        }
        // With no processors and a panner that changes nothing, a muted track has no use for the
        // input and must not ask for it.
        EXPECT_EQ(input->GetRenderCount(), c.mMute == 0 ? 1 : 0);
        for (unsigned int ch = 0; ch < 2; ++ch)
        {
            for (unsigned int i = 0; i < 512; ++i)
            {
                const float expected =
                    c.mMute != 0 || i < c.mOutputDelay ? 0.0f : input->SampleAt(ch, 100 + i - c.mOutputDelay);
                // ASSERT stops at the first wrong sample, which spares the log hundreds of
                // follow-on failures. Equality is exact because nothing on this path may alter a
                // sample.
                ASSERT_EQ(output.GetChannel(ch)[i], expected) << "channel " << ch << " frame " << i;
            }
        }
    }
}

// Unlike the bare muted track above, this one still runs its chain: the processor gets one
// full-length call with a buffer flagged silent, while the input is left alone.
TEST_F(AudioMixTrackRendererTest, MutedWithAPannerTheProcessorsRunOnSilence)
{
    mMute->Set(1);
    auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    InterfaceRef<RecordingProcessor> processor(new RecordingProcessor());
    auto track = MakeTrack(
        InterfaceRef<IAudioGenerator>(input), {InterfaceRef<IAudioProcessor>(processor)},
        MakePanner(mContext, kPanProcessorType_StereoToStereo, {ParamRef(KeyframedParameter::Make(0.0f))}));
    AudioBuffer output;
    output.Init(2, 300);
    // Stale non-zero samples make sure the zeros checked below were written by the render.
    VL::Test::FillConstant(output, 9.0f);
    track->Render(kTime_Zero, output, false);

    EXPECT_EQ(input->GetRenderCount(), 0);
    ASSERT_EQ(processor->mCalls.size(), 1u);
    EXPECT_EQ(processor->mCalls[0].mNumFrames, 300u);
    EXPECT_TRUE(processor->mCalls[0].mSilent);
    for (unsigned int i = 0; i < 300; ++i)
    {
        ASSERT_EQ(output.GetChannel(0)[i], 0.0f);
        ASSERT_EQ(output.GetChannel(1)[i], 0.0f);
    }
}

TEST_F(AudioMixTrackRendererTest, AStereoTrackIntoA51PannerProcessesTwoChannelsAndFillsSix)
{
    const VL::Test::ParamList panParams{
        ParamRef(KeyframedParameter::Make(0.25f)), ParamRef(KeyframedParameter::Make(0.5f)),
        ParamRef(KeyframedParameter::Make(0.0f)), ParamRef(KeyframedParameter::Make(1.0f))};
    auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    InterfaceRef<RecordingProcessor> processor(new RecordingProcessor());
    auto track = MakeTrack(InterfaceRef<IAudioGenerator>(input), {InterfaceRef<IAudioProcessor>(processor)},
                           MakePanner(mContext, kPanProcessorType_StereoTo51, panParams));
    // The cache takes its width from the panner's output, not from the track's stereo type.
    EXPECT_EQ(track->GetCache().GetNumChannels(), 6u);

    AudioBuffer output;
    output.Init(6, 512);
    {
        VL::Test::AllocationCounter allocations;
        track->Render(Frames(64), output, false);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    ASSERT_EQ(processor->mCalls.size(), 1u);
    // Processors sit before the panner, so they see the track's two channels even though the
    // output has six.
    EXPECT_EQ(processor->mCalls[0].mNumChannels, 2u);

    // The same panner on its own over the same input block.
    InterfaceRef<IAudioPanProcessor> reference =
        MakePanner(mContext, kPanProcessorType_StereoTo51, panParams);
    // A panner used on its own has to be brought to the render's time before Process; inside a
    // track, Render takes care of that. The time must match the track's render for the results to
    // agree.
    InterfaceRef<ParameterOwnerMixin>(reference)->UpdateParameters(Frames(64));
    AudioBuffer block;
    block.Init(2, 512);
    // The generator's samples depend on the time asked for, so rendering frame 64 again gives the
    // block the track received.
    input->Render(Frames(64), block, false);
    AudioBuffer expected;
    expected.Init(6, 512);
    reference->Process(block, expected);
    for (unsigned int ch = 0; ch < 6; ++ch)
    {
        for (unsigned int i = 0; i < 512; ++i)
        {
            ASSERT_EQ(output.GetChannel(ch)[i], expected.GetChannel(ch)[i])
                << "channel " << ch << " frame " << i;
        }
    }

    // The cache takes the next panned render (the LFE filter goes on from
    // its state), and a bus of the panner's layout mixes it.
    track->RenderToCache(512, Frames(64), false);
    // This must be the second Process call on the same reference, matching the track's second
    // render; a new panner would start with blank filter state and differ. The block is used again
    // because the cache render also starts at frame 64.
    reference->Process(block, expected);
    AudioBuffer bus;
    bus.Init(6, 512);
    // Mixing adds to what the bus holds, so it starts from zero and the sum equals the cached
    // samples exactly.
    bus.Zero();
    track->MixCachedAudio(bus);
    EXPECT_FALSE(bus.IsSilent());
    for (unsigned int ch = 0; ch < 6; ++ch)
    {
        for (unsigned int i = 0; i < 512; ++i)
        {
            ASSERT_EQ(bus.GetChannel(ch)[i], expected.GetChannel(ch)[i])
                << "channel " << ch << " frame " << i;
        }
    }
}

// The expected result is the panned audio moved by 3 frames in all six channels, not just in the
// two the track itself has: frame 3 of each output channel is frame 0 of the reference.
TEST_F(AudioMixTrackRendererTest, TheOutputDelayCoversEveryChannelThePannerWrites)
{
    const VL::Test::ParamList panParams{
        ParamRef(KeyframedParameter::Make(-0.5f)), ParamRef(KeyframedParameter::Make(0.25f)),
        ParamRef(KeyframedParameter::Make(0.0f)), ParamRef(KeyframedParameter::Make(1.0f))};
    auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    auto track = MakeTrack(InterfaceRef<IAudioGenerator>(input), {},
                           MakePanner(mContext, kPanProcessorType_StereoTo51, panParams));
    track->SetProcessDelays({DelayDependency{0, 0, 3}});
    AudioBuffer output;
    output.Init(6, 256);
    track->Render(kTime_Zero, output, false);

    InterfaceRef<IAudioPanProcessor> reference =
        MakePanner(mContext, kPanProcessorType_StereoTo51, panParams);
    InterfaceRef<ParameterOwnerMixin>(reference)->UpdateParameters(kTime_Zero);
    AudioBuffer block;
    block.Init(2, 256);
    input->Render(kTime_Zero, block, false);
    AudioBuffer expected;
    expected.Init(6, 256);
    reference->Process(block, expected);
    for (unsigned int ch = 0; ch < 6; ++ch)
    {
        for (unsigned int i = 0; i < 256; ++i)
        {
            // The test for i < 3 also keeps the unsigned i - 3 from wrapping around.
            ASSERT_EQ(output.GetChannel(ch)[i], i < 3 ? 0.0f : expected.GetChannel(ch)[i - 3])
                << "channel " << ch << " frame " << i;
        }
    }
}

TEST_F(AudioMixTrackRendererTest, ParametersChangeAtUpdatePointsCountedAcrossRendersAndForwardsInReverse)
{
    // Gain 1 until frame 300, then 0.5; a later step to 0.25 at frame 1500.
    auto gain = KeyframedParameter::Make(1.0f);
    gain->AddKeyframe(kTime_Zero, 1.0f);
    gain->AddKeyframe(Frames(300), 0.5f);
    // The constant signal is 1 on the left and 2 on the right, so the left output reads as the
    // gain itself and the right as twice the gain.
    auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate, Signal::Constant);
    auto track = MakeTrack(InterfaceRef<IAudioGenerator>(input), {MakeFader(gain)},
                           MakePanner(mContext, kPanProcessorType_NoneStereo));
    AudioBuffer output;
    output.Init(2, 1000);

    struct Span
    {
        unsigned int mFrom;
        unsigned int mTo;
        float mGain;
    };
    // Spans are half open, with mTo excluded. A failed ASSERT leaves only this lambda, so the test
    // goes on with its next step.
    auto expectGains = [&](const std::vector<Span>& inSpans)
    {
        for (const Span& span : inSpans)
        {
            for (unsigned int i = span.mFrom; i < span.mTo; ++i)
            {
                ASSERT_EQ(output.GetChannel(0)[i], span.mGain) << "frame " << i;
                ASSERT_EQ(output.GetChannel(1)[i], 2.0f * span.mGain) << "frame " << i;
            }
        }
    };

    // Evaluated at 0, 256, 512 and 768; the fourth block has 232 frames.
    track->Render(kTime_Zero, output, false);
    // The keyframe at 300 falls between the points at 256 and 512, so the new gain is first heard
    // at 512. The phase is what has been used of the last block: 1000 - 768 = 232.
    expectGains({{0, 512, 1.0f}, {512, 1000, 0.5f}});
    EXPECT_EQ(track->GetUpdatePhase(), 232u);

    // The fourth block goes on for 24 frames before the next evaluation,
    // which takes the render's own time and steps from there.
    gain->AddKeyframe(Frames(1500), 0.25f);
    track->Render(Frames(1000), output, false);
    // Evaluations fall at output frames 24, 280, 536 and 792. The one at 536 is the first to read
    // a time past the step at 1500, and the phase becomes 1000 - 792 = 208.
    expectGains({{0, 536, 0.5f}, {536, 1000, 0.25f}});
    EXPECT_EQ(track->GetUpdatePhase(), 208u);

    // No change inside: one piece and a new update block.
    track->Render(Frames(2000), output, false);
    expectGains({{0, 1000, 0.25f}});
    // The carried phase is dropped here, not counted on: counting on would have given (208 + 1000)
    // mod 256 = 184.
    EXPECT_EQ(track->GetUpdatePhase(), 0u);

    // In reverse the update points still run forwards from the render time:
    // 0 and 256 at gain 1, 512 and 768 at 0.5.
    auto reversed = MakeTrack(InterfaceRef<IAudioGenerator>(input), {MakeFader(gain)},
                              MakePanner(mContext, kPanProcessorType_NoneStereo));
    // A newly built track starts with phase 0. As the input is constant, running it backwards
    // changes no sample, and the output shows the order of the gains alone.
    reversed->Render(kTime_Zero, output, true);
    expectGains({{0, 512, 1.0f}, {512, 1000, 0.5f}});
    EXPECT_EQ(reversed->GetUpdatePhase(), 232u);
}

// Both delays count from the undelayed signal and do not add up. In the last case the send's cache
// has input sample 0 at frame 4 and the output has it at frame 9, not at 13.
TEST_F(AudioMixTrackRendererTest, EachSendProcessesTheCopyOfItsDelayAndTheOutputOnlyTheOutputDelay)
{
    struct Case
    {
        const char* mName;
        unsigned int mSendDelay;
        unsigned int mOutputDelay;
    };
    const Case cases[] = {
        {"send delayed, output not", 5, 0},
        {"output delayed, send not", 0, 7},
        {"both", 4, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        InterfaceRef<QelUnknown> sendOwner = MakeOwner();
        // The concrete send is kept so that the test can read its cache after the render.
        InterfaceRef<AudioSendRenderer> send(MakeSend(sendOwner));
        auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        auto track = MakeTrack(InterfaceRef<IAudioGenerator>(input), {InterfaceRef<IAudioProcessor>(send)},
                               MakePanner(mContext, kPanProcessorType_NoneStereo));
        // One delay belongs to the send and one to the output.
        ASSERT_EQ(track->GetProcessDelayCount(), 2u);
        // Order matters: the send's entry comes first and the output's last.
        track->SetProcessDelays({DelayDependency{0, 1, c.mSendDelay}, DelayDependency{0, 2, c.mOutputDelay}});

        AudioBuffer output;
        output.Init(2, 512);
        {
            VL::Test::AllocationCounter allocations;
            track->Render(kTime_Zero, output, false);
            EXPECT_EQ(allocations.GetCount(), 0u);
        }
        for (unsigned int ch = 0; ch < 2; ++ch)
        {
            for (unsigned int i = 0; i < 512; ++i)
            {
                const float sent = i < c.mSendDelay ? 0.0f : input->SampleAt(ch, i - c.mSendDelay);
                const float out = i < c.mOutputDelay ? 0.0f : input->SampleAt(ch, i - c.mOutputDelay);
                ASSERT_EQ(send->GetCache().GetChannel(ch)[i], sent) << "channel " << ch << " frame " << i;
                ASSERT_EQ(output.GetChannel(ch)[i], out) << "channel " << ch << " frame " << i;
            }
        }
    }
}

// Whether a track follows the host's mute is settled when it is built. One that doesn't follow
// keeps the value the mute had at that moment.
TEST_F(AudioMixTrackRendererTest, TheHostsMuteIsFollowedOnlyInARealtimeTopLevelContext)
{
    struct Case
    {
        const char* mName;
        bool mOffline;
        bool mNested;
        bool mFollows;
    };
    const Case cases[] = {
        {"realtime, top level", false, false, true},
        {"offline", true, false, false},
        {"realtime, nested", false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        TestRenderContext& context = c.mOffline ? mOffline : mContext;
        ObjectPtr<AtomicValue> hostMute(new AtomicValue(0));
        // MakeTrackIn reads the fixture's mMute, so this case's own value has to be in place
        // before the track is made.
        mMute = hostMute;
        if (c.mNested)
        {
            // The iteration is open only while the track is being built and closed again before
            // rendering, so the nesting can influence nothing but the construction.
            context.Get()->BeginIteration();
        }
        auto track = MakeTrackIn(
            context, InterfaceRef<IAudioGenerator>(SignalGenerator::Make(kAudioChannelType_Stereo, kRate)),
            {}, MakePanner(context, kPanProcessorType_NoneStereo), kAudioChannelType_Stereo);
        if (c.mNested)
        {
            context.Get()->EndIteration();
        }
        // Changed after construction on purpose: a track that follows falls silent, while the
        // others still play with the 0 they were built with.
        hostMute->Set(1);
        AudioBuffer output;
        output.Init(2, 64);
        track->Render(kTime_Zero, output, false);
        // Relies on the test signal being non-zero at frame 10; otherwise an audible track would
        // look muted.
        EXPECT_EQ(output.GetChannel(0)[10] == 0.0f, c.mFollows);

        // A clone never follows.
        InterfaceRef<IAudioGenerator> clone = track->Clone();
        // The clone was made while the host's mute was 1. From a following track it took over that
        // 1 and stays silent even though the mute is now 0; from the others it took over their 0
        // and plays. Hence the same expectation as for the track itself.
        hostMute->Set(0);
        clone->Render(kTime_Zero, output, false);
        EXPECT_EQ(output.GetChannel(0)[10] == 0.0f, c.mFollows);
    }
}

TEST_F(AudioMixTrackRendererTest, CloneIsMadeOncePerRegistryWithFreshDelaysAndTheInputsClone)
{
    auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    input->SetStateful(true);
    InterfaceRef<QelUnknown> sendOwner = MakeOwner();
    auto track = MakeTrack(InterfaceRef<IAudioGenerator>(input), {MakeSend(sendOwner)},
                           MakePanner(mContext, kPanProcessorType_NoneStereo));
    // Non-zero delays on both entries make it visible that the clone starts without any.
    track->SetProcessDelays({DelayDependency{0, 0, 5}, DelayDependency{0, 0, 6}});
    EXPECT_TRUE(track->IsStateful());

    InterfaceRef<IAudioGenerator> first = track->Clone();
    InterfaceRef<IAudioGenerator> second = track->Clone();
    // The second call returns the clone made by the first, which is also why the input is cloned
    // just once.
    EXPECT_EQ(first.Get(), second.Get());
    // Both sides are compared as the same base type, since pointers to different bases of one
    // object may hold different addresses.
    EXPECT_NE(first.Get(), static_cast<IAudioGenerator*>(track.Get()));
    EXPECT_EQ(input->GetCloneCount(), 1);

    InterfaceRef<AudioMixTrackRenderer> clone(first);
    ASSERT_TRUE(clone);
    ASSERT_EQ(clone->GetProcessDelayCount(), 2u);
    EXPECT_FALSE(clone->GetProcessDelay(0).HasDelay());
    EXPECT_FALSE(clone->GetOutputDelay().HasDelay());
    EXPECT_EQ(clone->GetChannelType(), kAudioChannelType_Stereo);
    // The owner's entry stays the original's.
    EXPECT_EQ(static_cast<void*>(mContext.Concrete().FindCachedGenerator(mOwner).Get()),
              static_cast<void*>(static_cast<ICachedAudioGenerator*>(track.Get())));
}

// One stateful part is enough to make the whole track stateful; each case switches on at most one,
// so a missed part can't hide behind another.
TEST_F(AudioMixTrackRendererTest, StatefulnessAndLiveParametersComeFromInputProcessorsAndPanner)
{
    struct Case
    {
        const char* mName;
        bool mInputStateful;
        bool mProcessorStateful;
        PanProcessorType mPanner;
        bool mExpected;
    };
    const Case cases[] = {
        {"nothing keeps state", false, false, kPanProcessorType_NoneStereo, false},
        {"the input", true, false, kPanProcessorType_NoneStereo, true},
        {"a processor", false, true, kPanProcessorType_NoneStereo, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        input->SetStateful(c.mInputStateful);
        InterfaceRef<RecordingProcessor> processor(new RecordingProcessor());
        processor->mStateful = c.mProcessorStateful;
        auto track = MakeTrack(InterfaceRef<IAudioGenerator>(input),
                               {InterfaceRef<IAudioProcessor>(processor)}, MakePanner(mContext, c.mPanner));
        EXPECT_EQ(track->IsStateful(), c.mExpected);
    }

    auto live = KeyframedParameter::Make(0.5f);
    live->SetLive(true);
    auto track =
        MakeTrack(InterfaceRef<IAudioGenerator>(SignalGenerator::Make(kAudioChannelType_Stereo, kRate)),
                  {MakeFader(live)}, MakePanner(mContext, kPanProcessorType_NoneStereo));
    std::set<InterfaceRef<IRenderableAudioComponentParam>> params;
    track->GetLiveParameters(params);
    // Only the gain was marked live, so the fader's switch must not be reported.
    EXPECT_EQ(params.size(), 1u);
    EXPECT_EQ(params.count(ParamRef(live)), 1u);
}

TEST_F(AudioMixTrackRendererTest, EmptyInputOrPanner)
{
    // An empty input is accepted, and raises only when it is needed.
    auto track =
        MakeTrack(InterfaceRef<IAudioGenerator>(), {}, MakePanner(mContext, kPanProcessorType_NoneStereo));
    ASSERT_TRUE(track);
    AudioBuffer output;
    output.Init(2, 64);
    // The track was built unmuted, so rendering has to ask the missing input.
    EXPECT_THROW(track->Render(kTime_Zero, output, false), NullInterfaceException);
    EXPECT_THROW(track->IsStateful(), NullInterfaceException);
    EXPECT_THROW(track->Prefetch(TimeRange(kTime_Zero, Frames(64)), false), NullInterfaceException);
    // Set before the second track is built. A muted track without processors never reaches for its
    // input, so the missing one does no harm.
    mMute->Set(1);
    auto muted =
        MakeTrack(InterfaceRef<IAudioGenerator>(), {}, MakePanner(mContext, kPanProcessorType_NoneStereo));
    EXPECT_NO_THROW(muted->Render(kTime_Zero, output, false));

    InterfaceRef<IAudioGenerator> untouched(SignalGenerator::Make(kAudioChannelType_Stereo, kRate));
    // The result starts out holding a known object, so the last check can tell that a failed
    // creation leaves it as it was.
    InterfaceRef<IAudioGenerator> out = untouched;
    // A missing panner, unlike a missing input, is refused at creation, and by an exception
    // instead of a result code.
    EXPECT_THROW(VorelFactory::CreateAudioMixTrackRenderer(mContext.Get(), kRate, untouched, MakeOwner(),
                                                           mMute, {}, InterfaceRef<IAudioPanProcessor>(),
                                                           kAudioChannelType_Stereo, &out),
                 NullInterfaceException);
    EXPECT_EQ(out.Get(), untouched.Get());
}

TEST_F(AudioMixTrackRendererTest, ACacheIsMixedOnlyIntoBuffersItCovers)
{
    // Placed before the track is built, so the single expected violation also means that
    // construction and the cache render caused none.
    VL::Test::ContractCapture contracts;
    auto track =
        MakeTrack(InterfaceRef<IAudioGenerator>(SignalGenerator::Make(kAudioChannelType_Stereo, kRate)), {},
                  MakePanner(mContext, kPanProcessorType_NoneStereo));
    track->RenderToCache(256, kTime_Zero, false);
    AudioBuffer wide;
    wide.Init(6, 256);
    // Starting from silence lets the last check prove that the refused mix added nothing.
    wide.Zero();
    // The cache has two channels and the bus six, so it can't cover the bus: the mix is reported
    // as a contract violation and skipped.
    track->MixCachedAudio(wide);
    EXPECT_EQ(contracts.GetCount(), 1u);
    EXPECT_TRUE(wide.IsSilent());
}

} // namespace
} // namespace VL
