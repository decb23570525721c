/*
 * Checks a renderer that holds several cameras and plays the one an integer selector names. The
 * tests build it on signal generators that record their calls, set the selector, render or
 * prefetch, and then read from the generators which calls arrived and with what times. Rendering
 * reaches the selected camera, while prefetch, preroll and cloning reach all of them. Whether a
 * later change of the selector is heard is settled at creation, so context and nesting must be set
 * up before MakeMulticam. Tests that move the selector on a default context rely on that context
 * counting as live and top level.
 */
#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Source/AudioContentMulticamRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/SignalGenerator.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using VL::Test::SignalGenerator;
using Signal = SignalGenerator::Signal;
using CameraList = std::vector<InterfaceRef<IAudioGenerator>>;

// Rate of the timeline and of the generators. A content rate that differs from it gives the time
// scale: 96000 against 48000 makes content run at 2 T.
const FrameRate kRate(48000.0);

TickTime Frames(long long inFrames)
{
    // Counts at the timeline rate even where the content rate differs, so Frames(24000) is half a
    // second in each test.
    return TickTime(inFrames, kRate);
}

TickTime Seconds(double inSeconds)
{
    return TickTime::FromSeconds(inSeconds);
}

// Three stereo cameras whose signals tell them apart.
struct Cameras
{
    Cameras()
    {
        // The order fixes the selector values: 0 is the ramp, 1 the constant, 2 the impulse.
        for (Signal signal : {Signal::Ramp, Signal::Constant, Signal::Impulse})
        {
            mGenerators.push_back(SignalGenerator::Make(kAudioChannelType_Stereo, kRate, signal));
            // Both lists refer to the same objects, so calls the renderer makes through mList can
            // be read back through mGenerators.
            mList.emplace_back(mGenerators.back().Get());
        }
    }

    // Render calls per camera in selector order; {0, 1, 0} means that the constant camera alone
    // was asked, once.
    std::vector<int> RenderCounts() const
    {
        std::vector<int> counts;
        for (const auto& generator : mGenerators)
        {
            counts.push_back(generator->GetRenderCount());
        }
        return counts;
    }

    std::vector<InterfaceRef<SignalGenerator>> mGenerators;
    CameraList mList;
};

// Creates the renderer through the factory, by default without offsets and with content at the
// timeline rate, so times pass unchanged. A failed creation is recorded with EXPECT, because
// ASSERT cannot be used in a function that returns a value; the caller then goes on with whatever
// reference came back.
InterfaceRef<IAudioGenerator>
MakeMulticam(const VL::Test::TestRenderContext& inContext, const CameraList& inCameras,
             const ObjectPtr<AtomicValue>& inSelector, bool inHasOffsets = false,
             const TickTime& inStartOffset = kTime_Zero, const TickTime& inEndOffset = kTime_Zero,
             const FrameRate& inContentRate = kRate)
{
    InterfaceRef<IAudioGenerator> multicam;
    EXPECT_EQ(VorelFactory::CreateAudioContentMulticamRenderer(inContext.Get(), kRate, inContentRate,
                                                               inCameras, inSelector, inHasOffsets,
                                                               inStartOffset, inEndOffset, &multicam),
              kResultSuccess);
    return multicam;
}

// The renderer shares the host's selector object when the context is realtime and not nested; in
// the other cases it reads a copy. The test shows this twice: by comparing the selector pointers,
// and by changing the host's selector between two blocks and counting which camera was asked.
TEST(AudioContentMulticamRendererTest, FollowsTheHostsSelectionOnlyLiveAtTopLevel)
{
    struct Case
    {
        const char* mName;
        bool mIsRealtime;
        bool mNested;
        // Whether a change of the host's selector after creation is expected to switch cameras.
        bool mFollows;
    };
    const Case cases[] = {
        {"realtime at nesting level 0", true, false, true},
        {"realtime inside a nested sequence", true, true, false},
        {"offline", false, false, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.mName);
        VL::Test::TestRenderContext context({.mIsRealtime = test.mIsRealtime});
        if (test.mNested)
        {
            // Raises the nesting level before the renderer is made, since the choice between
            // sharing and copying the selector falls at creation. EndIteration below balances it.
            context.Get()->BeginIteration();
        }
        Cameras cameras;
        ObjectPtr<AtomicValue> selector(new AtomicValue(1));
        InterfaceRef<IAudioGenerator> multicam = MakeMulticam(context, cameras.mList, selector);
        ASSERT_TRUE(multicam);
        // A snapshot holds the value the host's selector had at creation.
        EXPECT_EQ(InterfaceRef<AudioContentMulticamRenderer>(multicam)->GetCameraSelector().Get() ==
                      selector.Get(),
                  test.mFollows);

        AudioBuffer block;
        block.Init(2, 128);
        multicam->Render(kTime_Zero, block, false);
        EXPECT_EQ(block.GetChannel(1)[5], 2.0f); // the constant camera
        EXPECT_EQ(cameras.RenderCounts(), (std::vector<int>{0, 1, 0}));

        // The first block came from camera 1 in each case. A renderer that follows now asks camera
        // 0, giving {1, 1, 0}; one with a snapshot asks camera 1 again, giving {0, 2, 0}.
        selector->Set(0);
        multicam->Render(Frames(128), block, false);
        EXPECT_EQ(cameras.RenderCounts(),
                  test.mFollows ? (std::vector<int>{1, 1, 0}) : (std::vector<int>{0, 2, 0}));
        if (test.mFollows)
        {
            // The newly selected camera joins at the timeline position of the block: its first
            // sample is that of frame 128, not of frame 0.
            EXPECT_EQ(block.GetChannel(0)[0], SignalGenerator::SampleAt(Signal::Ramp, 0, 128));
        }
        if (test.mNested)
        {
            context.Get()->EndIteration();
        }
    }
}

// Time is scaled first and offset after, and the part of a block that falls before content zero is
// silenced while the camera renders the rest into the remaining frames.
TEST(AudioContentMulticamRendererTest, MapsTimesAndSilencesTheHeadLikeTheMediaContent)
{
    VL::Test::TestRenderContext context;
    Cameras cameras;
    ObjectPtr<AtomicValue> selector(new AtomicValue(0));
    // Content at twice the rate, starting half a second into the timeline
    // (content time = 2 T - 1 s).
    InterfaceRef<IAudioGenerator> multicam =
        MakeMulticam(context, cameras.mList, selector, true, Seconds(-1.0), Seconds(4.0), FrameRate(96000.0));
    // Timeline frame 24010 doubles to 48020, and the offset of -1 s takes off 48000, which leaves
    // the 20 expected below.
    AudioBuffer block;
    block.Init(2, 100);
    multicam->Render(Frames(24000 + 10), block, false);
    const SignalGenerator& camera = *cameras.mGenerators[0];
    ASSERT_EQ(camera.GetRenderCalls().size(), 1u);
    EXPECT_EQ(camera.GetRenderCalls()[0].mTime, Frames(20));

    // 10 timeline frames before the start are 20 content frames: the scaled
    // time decides the lead, the frame count stays that of the block.
    multicam->Render(Frames(24000 - 10), block, false);
    ASSERT_EQ(camera.GetRenderCalls().size(), 2u);
    EXPECT_EQ(camera.GetRenderCalls()[1].mTime, kTime_Zero);
    EXPECT_EQ(camera.GetRenderCalls()[1].mNumFrames, 80u);
    // Of the 100 frames, 20 are lead and 80 come from the camera. Block frame 20 therefore holds
    // camera sample 0, and block frame 99 holds sample 79.
    EXPECT_EQ(block.GetChannel(0)[19], 0.0f);
    EXPECT_EQ(block.GetChannel(0)[20], camera.SampleAt(0, 0));
    EXPECT_EQ(block.GetChannel(1)[99], camera.SampleAt(1, 79));
}

// With offsets, the requested end is dropped: both ends are built from the scaled start S, as S +
// 2 s and S + 5 s. Without offsets, both requested ends are scaled. The selector stands at 2
// throughout, yet each camera must receive the same range.
TEST(AudioContentMulticamRendererTest, PrefetchAsksEveryCameraForTheOffsetRange)
{
    struct Case
    {
        const char* mName;
        double mContentRate;
        bool mHasOffsets;
        TimeRange mRequested;
        TimeRange mExpected;
    };
    const Case cases[] = {
        // [S + start, S + end] whatever end was asked for.
        {"offsets size the range", 48000.0, true, TimeRange(Seconds(1.0), Seconds(1.5)),
         TimeRange(Seconds(3.0), Seconds(6.0))},
        {"an empty request still covers the offsets", 48000.0, true, TimeRange(Seconds(1.0), Seconds(1.0)),
         TimeRange(Seconds(3.0), Seconds(6.0))},
        {"scaled first", 96000.0, true, TimeRange(Seconds(1.0), Seconds(9.0)),
         TimeRange(Seconds(4.0), Seconds(7.0))},
        {"without offsets only scaled", 96000.0, false, TimeRange(Seconds(1.0), Seconds(1.5)),
         TimeRange(Seconds(2.0), Seconds(3.0))},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.mName);
        VL::Test::TestRenderContext context;
        Cameras cameras;
        InterfaceRef<IAudioGenerator> multicam =
            MakeMulticam(context, cameras.mList, ObjectPtr<AtomicValue>(new AtomicValue(2)), test.mHasOffsets,
                         Seconds(2.0), Seconds(5.0), FrameRate(test.mContentRate));
        // The order matters to the checks below: call 0 on each camera is the synchronous request,
        // call 1 the asynchronous one.
        for (bool synchronous : {true, false})
        {
            multicam->Prefetch(test.mRequested, synchronous);
        }
        for (const auto& camera : cameras.mGenerators)
        {
            ASSERT_EQ(camera->GetPrefetchCalls().size(), 2u);
            EXPECT_EQ(camera->GetPrefetchCalls()[0].mRange, test.mExpected);
            EXPECT_TRUE(camera->GetPrefetchCalls()[0].mSynchronous);
            EXPECT_FALSE(camera->GetPrefetchCalls()[1].mSynchronous);
        }
    }
}

// Cloning asks each camera for its clone and gives the new renderer a selector of its own, so the
// clone keeps the selection it was made with even where the original follows the host.
TEST(AudioContentMulticamRendererTest, ClonesEveryCameraAndFreezesTheSelection)
{
    VL::Test::TestRenderContext context;
    Cameras cameras;
    // One stateful camera is enough to make the whole renderer stateful, and it is also the one
    // whose clone must be a separate object.
    cameras.mGenerators[1]->SetStateful(true);
    ObjectPtr<AtomicValue> selector(new AtomicValue(1));
    InterfaceRef<IAudioGenerator> multicam = MakeMulticam(context, cameras.mList, selector);
    EXPECT_TRUE(multicam->IsStateful());

    InterfaceRef<IAudioGenerator> clone = multicam->Clone();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.Get(), multicam.Get());
    const InterfaceRef<AudioContentMulticamRenderer> concrete(clone);
    ASSERT_TRUE(concrete);
    ASSERT_EQ(concrete->GetCameras().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(cameras.mGenerators[i]->GetCloneCount(), 1);
    }
    // Stateless cameras clone to themselves, the stateful one to a copy.
    EXPECT_EQ(concrete->GetCameras()[0].Get(), cameras.mList[0].Get());
    const InterfaceRef<SignalGenerator> copied(concrete->GetCameras()[1]);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->GetCloneSource(), cameras.mGenerators[1].Get());

    EXPECT_NE(concrete->GetCameraSelector().Get(), selector.Get());
    // Moves the host's selector after cloning. The clone must still render camera 1, and through
    // the copy rather than the original generator.
    selector->Set(2);
    AudioBuffer block;
    block.Init(2, 64);
    clone->Render(kTime_Zero, block, false);
    EXPECT_EQ(copied->GetRenderCount(), 1);
    EXPECT_EQ(cameras.mGenerators[2]->GetRenderCount(), 0);
}

// Preroll reaches camera 2 although camera 0 is selected. The channel type is that of the cameras,
// and the caching interface must not be offered.
TEST(AudioContentMulticamRendererTest, ForwardsStateAndFormatOfItsCameras)
{
    VL::Test::TestRenderContext context;
    Cameras cameras;
    InterfaceRef<IAudioGenerator> multicam =
        MakeMulticam(context, cameras.mList, ObjectPtr<AtomicValue>(new AtomicValue(0)));
    EXPECT_FALSE(multicam->IsStateful());
    multicam->Preroll();
    EXPECT_EQ(cameras.mGenerators[2]->GetPrerollCount(), 1);
    const InterfaceRef<IAudioGeneratorPrivate> format(multicam);
    EXPECT_EQ(format->GetChannelType(), kAudioChannelType_Stereo);
    EXPECT_EQ(format->GetSampleRate(), kRate);
    EXPECT_TRUE(InterfaceRef<AudioContentMulticamRenderer>(InterfaceRef<QelUnknown>(multicam.Get())));
    EXPECT_FALSE(InterfaceRef<ICachedAudioGenerator>(multicam));
}

// Out of the contract: a selector past the cameras, or no cameras at all,
// render silence and never index past the list.
TEST(AudioContentMulticamRendererTest, SelectionsWithoutACameraRenderSilence)
{
    VL::Test::TestRenderContext context;
    Cameras cameras;
    ObjectPtr<AtomicValue> selector(new AtomicValue(0));
    InterfaceRef<IAudioGenerator> multicam = MakeMulticam(context, cameras.mList, selector);
    // -1 and 3 lie just outside the valid range 0 to 2; the two extremes would expose an index
    // check that overflows or looks at one side alone.
    for (int32_t value : {-1, 3, INT_MAX, INT_MIN})
    {
        SCOPED_TRACE(value);
        selector->Set(value);
        AudioBuffer block;
        block.Init(2, 32);
        // A nonzero sample and a cleared flag make sure that the silence found afterwards, both
        // the flag and the zeroed data, was produced by Render.
        block.GetChannel(0)[0] = 5.0f;
        block.ClearSilent();
        multicam->Render(kTime_Zero, block, false);
        EXPECT_TRUE(block.IsSilent());
        EXPECT_EQ(block.GetChannel(0)[0], 0.0f);
    }
    EXPECT_EQ(cameras.RenderCounts(), (std::vector<int>{0, 0, 0}));

    // Must exist before the creation, which reports the empty list as a broken contract but still
    // succeeds and hands out a renderer.
    VL::Test::ContractCapture contracts;
    InterfaceRef<IAudioGenerator> empty = MakeMulticam(context, {}, selector);
    EXPECT_TRUE(
        contracts.HasSingle("!inCameras.empty()", "Src/AudioRender/AudioContentMulticamRenderer", 89));
    ASSERT_TRUE(empty);
    // The loop left the selector at INT_MIN. Back at 0 it would be valid for any list with a
    // camera, so the silence now comes from the empty list.
    selector->Set(0);
    AudioBuffer block;
    block.Init(1, 32);
    block.ClearSilent();
    empty->Render(kTime_Zero, block, false);
    EXPECT_TRUE(block.IsSilent());
    empty->Prefetch(TimeRange(kTime_Zero, Seconds(1.0)), true);
    empty->Preroll();
    EXPECT_FALSE(empty->IsStateful());
    // With no camera to take a format from, the channel type falls back to none.
    EXPECT_EQ(InterfaceRef<IAudioGeneratorPrivate>(empty)->GetChannelType(), kAudioChannelType_None);
    InterfaceRef<IAudioGenerator> clone = empty->Clone();
    clone->Render(kTime_Zero, block, false);
    EXPECT_TRUE(block.IsSilent());
}

TEST(AudioContentMulticamRendererTest, RenderingAllocatesNothing)
{
    VL::Test::TestRenderContext context;
    Cameras cameras;
    ObjectPtr<AtomicValue> selector(new AtomicValue(0));
    InterfaceRef<IAudioGenerator> multicam =
        MakeMulticam(context, cameras.mList, selector, true, Seconds(-1.0), Seconds(3.0));
    AudioBuffer block;
    block.Init(2, 512);
    // Counting starts after the renderer and the block are set up, so their own allocations stay
    // out of it.
    VL::Test::AllocationCounter counter;
    // Camera 7 does not exist, which puts the silent path under the same rule. The other three are
    // each asked twice, hence {2, 2, 2} at the end.
    for (int32_t camera : {0, 1, 2, 7})
    {
        selector->Set(camera);
        // With the offset of -1 s this block starts 100 frames before content zero, so it takes
        // the path that renders into the last 412 frames of the block; the next one starts at zero
        // and is rendered whole, reversed.
        multicam->Render(Frames(48000 - 100), block, false);
        multicam->Render(Frames(48000), block, true);
    }
    multicam->Prefetch(TimeRange(kTime_Zero, Seconds(1.0)), false);
    // Read before RenderCounts, which builds a vector and would allocate.
    EXPECT_EQ(counter.GetCount(), 0u);
    EXPECT_EQ(cameras.RenderCounts(), (std::vector<int>{2, 2, 2}));
}

// A missing out pointer is reported once as a broken contract and refused with a result code
// instead of being written through.
TEST(AudioContentMulticamRendererTest, ANullOutPointerMakesNothing)
{
    VL::Test::TestRenderContext context;
    VL::Test::ContractCapture contracts;
    Cameras cameras;
    EXPECT_EQ(VorelFactory::CreateAudioContentMulticamRenderer(context.Get(), kRate, kRate, cameras.mList,
                                                               ObjectPtr<AtomicValue>(new AtomicValue(0)),
                                                               false, kTime_Zero, kTime_Zero, nullptr),
              kResultNotSupported);
    ASSERT_EQ(contracts.GetCount(), 1u);
    EXPECT_EQ(contracts.GetReports()[0].mCondition, "outGenerator != nullptr");
}

} // namespace
} // namespace VL
