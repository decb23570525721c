/*
 * Checks a send: Process pans a track's block, scales it by the level and writes it into the
 * send's own cache, and MixCachedAudio then adds that cache to a destination bus. Both work on one
 * write position, whose GetMaxFrames is the room left in the cache: Process uses up room and a mix
 * rewinds to the start, so one render is a Process followed by a mix. Changed parameters count
 * only after UpdateParameters. The fixture holds the context, the owner and the level and mute
 * parameters, which tests change in place.
 */
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "AudioRender/Processor/AudioSendRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/KeyframedParameter.h"
#include "Support/PannerSupport.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::FillConstant;
using Test::KeyframedParameter;
using Test::MakePanner;
using Test::ParamList;
using Test::ParamRef;
using Test::TestRenderContext;

const FrameRate kRate(48000.0);

class AudioSendRendererTest : public ::testing::Test
{
protected:
    // A send is published in the context's registry, which holds it until
    // construction ends.
    ~AudioSendRendererTest() override { mContext.Get()->EndConstruction(); }

    // Goes through the factory as a host would, then asks for the concrete class so that tests can
    // look at the cache and the write position. UpdateParameters must run before the first
    // Process, because it is what brings the current level and mute into the send. EXPECT is used
    // since a gtest ASSERT cannot return from a function with a result.
    InterfaceRef<AudioSendRenderer> MakeSend(InterfaceRef<IAudioPanProcessor> inPanner)
    {
        InterfaceRef<IAudioProcessor> processor;
        EXPECT_EQ(VorelFactory::CreateAudioSendRenderer(mContext.Get(), kRate, mOwner,
                                                        {ParamRef(mLevel), ParamRef(mMute)}, inPanner,
                                                        &processor),
                  kResultSuccess);
        InterfaceRef<AudioSendRenderer> send(processor);
        send->UpdateParameters(kTime_Zero);
        return send;
    }

    // 1024 is the cache length in frames that the expected room in the tests is counted from.
    // Declared first, the context is destroyed after the references below it.
    TestRenderContext mContext{{.mMaxFrames = 1024}};
    InterfaceRef<QelUnknown> mOwner{KeyframedParameter::Make(0.0f)->AsUnknown()};
    // One half is exact in binary floating point, so the tests can compare samples with EXPECT_EQ.
    InterfaceRef<KeyframedParameter> mLevel = KeyframedParameter::Make(0.5f);
    InterfaceRef<KeyframedParameter> mMute = KeyframedParameter::MakeSwitch(false);
};

TEST_F(AudioSendRendererTest, ScalesIntoItsCacheAndLeavesTheTrackSignal)
{
    InterfaceRef<AudioSendRenderer> send = MakeSend(MakePanner(mContext, kPanProcessorType_NoneStereo));
    EXPECT_FALSE(send->IsStateful());
    // Published under its owner for the destination's inlet.
    EXPECT_EQ(static_cast<void*>(mContext.Concrete().FindCachedGenerator(mOwner).Get()),
              static_cast<void*>(static_cast<ICachedAudioGenerator*>(send.Get())));

    AudioBuffer block;
    block.Init(2, 512);
    FillConstant(block, 1.0f);
    {
        // Scoped to the one call, so that only what Process allocates is counted and not the setup
        // above.
        VL::Test::AllocationCounter allocations;
        send->Process(block);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    // The track goes on using its block after the send, so the samples must still be 1 and not the
    // scaled 0.5.
    EXPECT_EQ(block.GetChannel(0)[0], 1.0f);
    EXPECT_EQ(block.GetChannel(1)[511], 1.0f);
    EXPECT_EQ(send->GetCache().GetChannel(0)[0], 0.5f);
    EXPECT_EQ(send->GetCache().GetChannel(1)[511], 0.5f);
    // The first frame after the 512 written is still zero: Process touches just its own region of
    // the cache.
    EXPECT_EQ(send->GetCache().GetChannel(1)[512], 0.0f);

    AudioBuffer bus;
    bus.Init(2, 512);
    // Mixing adds to what the bus holds, so it has to start from zero for the sum to be 0 + 0.5.
    bus.Zero();
    {
        VL::Test::AllocationCounter allocations;
        send->MixCachedAudio(bus);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    // Zero had flagged the bus silent; mixing audible samples has to clear that flag.
    EXPECT_FALSE(bus.IsSilent());
    EXPECT_EQ(bus.GetChannel(1)[100], 0.5f);
}

TEST_F(AudioSendRendererTest, EachRenderIsWrittenFromFrameZeroAfterTheInletMixed)
{
    InterfaceRef<AudioSendRenderer> send = MakeSend(MakePanner(mContext, kPanProcessorType_NoneMono));
    AudioBuffer block;
    block.Init(1, 512);
    AudioBuffer bus;
    bus.Init(1, 512);

    FillConstant(block, 1.0f);
    send->Process(block);
    // 1024 frames of cache less the 512 written leaves 512.
    EXPECT_EQ(send->GetWritePosition().GetMaxFrames(), 512u);
    bus.Zero();
    send->MixCachedAudio(bus);
    EXPECT_EQ(send->GetWritePosition().GetMaxFrames(), 1024u);

    FillConstant(block, 2.0f);
    send->Process(block);
    // 2 times the level 0.5. Had the second block been appended after the first, frame 0 would
    // still hold 0.5.
    EXPECT_EQ(send->GetCache().GetChannel(0)[0], 1.0f);
    EXPECT_EQ(send->GetCache().GetChannel(0)[511], 1.0f);
    EXPECT_EQ(send->GetCache().GetChannel(0)[512], 0.0f);
    // Without this the bus would still hold the first mix and end at 0.5 + 1 = 1.5.
    bus.Zero();
    send->MixCachedAudio(bus);
    EXPECT_EQ(bus.GetChannel(0)[511], 1.0f);
}

TEST_F(AudioSendRendererTest, MuteWritesZerosAndAMutedSendKeepsASilentCache)
{
    // Has to come before MakeSend, whose UpdateParameters is what makes the send start out muted.
    mMute->SetConstant(1.0f);
    InterfaceRef<AudioSendRenderer> send = MakeSend(MakePanner(mContext, kPanProcessorType_NoneMono));
    AudioBuffer block;
    block.Init(1, 256);
    AudioBuffer bus;
    bus.Init(1, 256);

    // Muted from creation: the cache stays silent, nothing is mixed, and the
    // write position still rewinds.
    FillConstant(block, 1.0f);
    send->Process(block);
    // Two blocks of 256 without a mix between them, so the rewind checked below starts from
    // somewhere past frame 0.
    send->Process(block);
    EXPECT_TRUE(send->GetCache().IsSilent());
    bus.Zero();
    send->MixCachedAudio(bus);
    EXPECT_TRUE(bus.IsSilent());
    EXPECT_EQ(send->GetWritePosition().GetMaxFrames(), 1024u);

    // Unmuted, audible from the next render on.
    mMute->SetConstant(0.0f);
    send->UpdateParameters(kTime_Zero);
    send->Process(block);
    // The bus needs no zeroing here: the muted mix above added nothing to it.
    send->MixCachedAudio(bus);
    EXPECT_EQ(bus.GetChannel(0)[255], 0.5f);

    // Muted again: that block's region is zeros and the destination mixes them.
    mMute->SetConstant(1.0f);
    send->UpdateParameters(kTime_Zero);
    send->Process(block);
    // The render before left 0.5 here. The muted one must overwrite it, or the old audio would be
    // mixed again.
    EXPECT_EQ(send->GetCache().GetChannel(0)[0], 0.0f);
    // The cache has held audio since the unmuted render, so it is no longer flagged silent and the
    // mix really runs, adding zeros: 0.25 + 0 = 0.25. Stale samples would give 0.75.
    EXPECT_FALSE(send->GetCache().IsSilent());
    FillConstant(bus, 0.25f);
    send->MixCachedAudio(bus);
    EXPECT_EQ(bus.GetChannel(0)[10], 0.25f);
}

TEST_F(AudioSendRendererTest, PansIntoTheDestinationLayout)
{
    const ParamList pan{ParamRef(KeyframedParameter::Make(0.0f)), ParamRef(KeyframedParameter::Make(0.0f)),
                        ParamRef(KeyframedParameter::Make(0.0f)), ParamRef(KeyframedParameter::Make(1.0f))};
    InterfaceRef<AudioSendRenderer> send = MakeSend(MakePanner(mContext, kPanProcessorType_StereoTo51, pan));
    // The cache is as wide as the panner's output, 6 channels, and not as wide as the 2-channel
    // track.
    EXPECT_EQ(send->GetCache().GetNumChannels(), 6u);

    AudioBuffer block;
    block.Init(2, 64);
    FillConstant(block, 1.0f);
    // The send brings its panner's parameters up to date with its own.
    send->UpdateParameters(kTime_Zero);
    {
        VL::Test::AllocationCounter allocations;
        send->Process(block);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    // Hard left front: the left input at gain 1, then the send level.
    EXPECT_EQ(send->GetCache().GetChannel(0)[10], 0.5f);
    EXPECT_EQ(send->GetCache().GetChannel(1)[10], 0.0f);
    EXPECT_EQ(send->GetCache().GetChannel(4)[10], 0.0f);
    // Only that signal arrives is pinned here, not its gain; 63 is the block's last frame.
    EXPECT_GT(send->GetCache().GetChannel(5)[63], 0.0f);
}

TEST_F(AudioSendRendererTest, ABlockLongerThanTheRoomLeftIsCutAtTheCacheEnd)
{
    InterfaceRef<AudioSendRenderer> send = MakeSend(MakePanner(mContext, kPanProcessorType_StereoToMono));
    AudioBuffer block;
    block.Init(2, 700);
    FillConstant(block, 1.0f);
    send->Process(block);
    // The first block leaves 1024 - 700 = 324 frames of room, so the other 376 frames of this one
    // are dropped.
    send->Process(block);
    // 324 frames fitted; the panner wrote no further than the cache's end.
    EXPECT_EQ(send->GetCache().GetChannel(0)[1023], 0.5f);
    EXPECT_EQ(send->GetWritePosition().GetMaxFrames(), 0u);
    // With no room left the call writes nothing and the position stays at the end until a mix
    // rewinds it.
    send->Process(block);
    EXPECT_EQ(send->GetWritePosition().GetMaxFrames(), 0u);
}

TEST_F(AudioSendRendererTest, CloneHasItsOwnPannerAndCacheAndIsRegistered)
{
    InterfaceRef<AudioSendRenderer> send = MakeSend(MakePanner(mContext, kPanProcessorType_NoneStereo));
    // The 300 becomes the length of the clone's cache, in place of the original's 1024.
    InterfaceRef<IAudioProcessor> cloned = send->Clone(kRate, 300, 100);
    InterfaceRef<AudioSendRenderer> clone(cloned);
    ASSERT_TRUE(clone);
    // Original and clone must not share a panner, though they do share the level and mute
    // parameters.
    EXPECT_NE(clone->GetPanProcessor().Get(), send->GetPanProcessor().Get());
    EXPECT_EQ(clone->GetCache().GetMaxFrames(), 300u);
    EXPECT_TRUE(clone->GetCache().IsSilent());
    EXPECT_EQ(mContext.Concrete().FindClone(send->AsUnknown()).Get(), clone->AsUnknown().Get());
    // The clone shares the parameter objects.
    EXPECT_EQ(mLevel->GetCloneCount(), 0);
    EXPECT_EQ(clone->GetParameters()[0].Get(), send->GetParameters()[0].Get());
}

TEST_F(AudioSendRendererTest, EmptyPannerRaisesAndShortParameterListsAreRejected)
{
    InterfaceRef<IAudioProcessor> processor;
    // A missing panner throws, while the short parameter list below comes back as a result code; a
    // caller has to be ready for both.
    EXPECT_THROW(VorelFactory::CreateAudioSendRenderer(mContext.Get(), kRate, mOwner,
                                                       {ParamRef(mLevel), ParamRef(mMute)},
                                                       InterfaceRef<IAudioPanProcessor>(), &processor),
                 NullInterfaceException);
    const InterfaceRef<IAudioPanProcessor> panner = MakePanner(mContext, kPanProcessorType_NoneMono);
    EXPECT_EQ(VorelFactory::CreateAudioSendRenderer(mContext.Get(), kRate, mOwner, {ParamRef(mLevel)}, panner,
                                                    &processor),
              kResultNotSupported);
    EXPECT_FALSE(processor);
}

// A track of fewer channels than the panner takes in: one report, and the
// region gets silence instead of samples read past the track's channels.
TEST_F(AudioSendRendererTest, TrackNarrowerThanThePannerInputIsReportedAndWritesSilence)
{
    struct Case
    {
        PanProcessorType mPanner;
        ParamList mParams;
        unsigned int mTrackChannels;
        unsigned int mTrackFrames;
    };
    // Each track has fewer channels than its panner reads, such as 2 for a 5.1 input of 6. The
    // lengths cover half the cache, all of it, and 2048 frames, which is more than it holds.
    const Case cases[] = {
        {kPanProcessorType_None51, {}, 2, 512},
        {kPanProcessorType_None51, {}, 2, 1024},
        {kPanProcessorType_NoneStereo, {}, 1, 2048},
        {kPanProcessorType_StereoTo51,
         {ParamRef(KeyframedParameter::Make(0.5f)), ParamRef(KeyframedParameter::Make(0.0f)),
          ParamRef(KeyframedParameter::Make(0.0f)), ParamRef(KeyframedParameter::Make(1.0f))},
         1,
         1024},
    };
    for (const Case& c : cases)
    {
        InterfaceRef<AudioSendRenderer> send = MakeSend(MakePanner(mContext, c.mPanner, c.mParams));
        AudioBuffer block;
        block.Init(c.mTrackChannels, c.mTrackFrames);
        FillConstant(block, 1.0f);
        // Started after the send is built, so it collects only what Process reports.
        VL::Test::ContractCapture capture;
        send->Process(block);
        const auto reports = capture.GetReports();
        // ASSERT, because reports[0] is read next and must exist.
        ASSERT_EQ(reports.size(), 1u) << c.mPanner;
        EXPECT_EQ(reports[0].mCondition, "layout");
        EXPECT_EQ(reports[0].mFile, "Src/AudioRender/AudioSendRenderer");
        EXPECT_TRUE(send->GetCache().IsSilent());
        EXPECT_EQ(send->GetCache().GetChannel(0)[0], 0.0f);
    }
}

// A bus of more channels or frames than the cache holds: one report, nothing
// added, and the write position is rewound all the same.
TEST_F(AudioSendRendererTest, BusLargerThanTheCacheIsReportedAndStillRewinds)
{
    struct Case
    {
        unsigned int mChannels;
        unsigned int mFrames;
        const char* mCondition;
    };
    // The cache has 2 channels of 1024 frames. 6 and 16 channels are too many even where 16 frames
    // would fit, and 4096 frames are too many although the channels match.
    const Case cases[] = {{6, 512, "layout"}, {16, 16, "layout"}, {2, 4096, "length"}};
    for (const Case& c : cases)
    {
        InterfaceRef<AudioSendRenderer> send = MakeSend(MakePanner(mContext, kPanProcessorType_NoneStereo));
        AudioBuffer block;
        block.Init(2, 512);
        FillConstant(block, 1.0f);
        // Moves the write position to frame 512, so that the rewind checked at the end can be
        // seen.
        send->Process(block);
        AudioBuffer bus;
        bus.Init(c.mChannels, c.mFrames);
        bus.Zero();
        VL::Test::ContractCapture capture;
        send->MixCachedAudio(bus);
        const auto reports = capture.GetReports();
        ASSERT_EQ(reports.size(), 1u) << c.mCondition;
        EXPECT_EQ(reports[0].mCondition, c.mCondition);
        EXPECT_TRUE(bus.IsSilent());
        EXPECT_EQ(bus.GetChannel(0)[0], 0.0f);
        // Without the rewind the next render would start at frame 512 and run out of room after
        // one more block.
        EXPECT_EQ(send->GetWritePosition().GetMaxFrames(), 1024u);
    }
}

} // namespace
} // namespace VL
