/*
 * Renders blocks from a recorded ramp source and checks which read path the stream renderer takes,
 * when it gives silence, and how it passes prefetches on. A test builds a render context, a
 * SignalAudioSource that logs its reads and prefetches, and a renderer from MakeStream, then
 * drives Prefetch and Render. HoldsRamp compares the block with the ramp value computed for the
 * same channel and frame. Where a cached read is expected, the prefetch has to be finished before
 * the render, either by asking for a synchronous one or by waiting on the source's prefetch
 * counter.
 */
#include "AudioRender/Source/AudioStreamRenderer.h"

#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "Support/AllocationCounter.h"
#include "Support/CountingPrefetchNotify.h"
#include "Support/SignalAudioSource.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::AllocationCounter;
using Test::SignalAudioSource;
using Test::SignalGenerator;
using Test::TestRenderContext;
using Test::WaitForCount;

using ReadKind = SignalAudioSource::ReadKind;

// Shared by the renderers and by Frames, so that frame n of a test is frame n of the renderer.
const FrameRate kRate(48000.0);
// Frame limit given to the contexts; the blocks rendered here hold 256 frames or fewer.
constexpr unsigned int kMaxFrames = 256;

TickTime Frames(int64_t inFrames)
{
    return TickTime(inFrames, kRate);
}

float Ramp(unsigned int inChannel, int64_t inFrame)
{
    return SignalGenerator::SampleAt(SignalGenerator::Signal::Ramp, inChannel, inFrame);
}

// With the default index of -1 the renderer gives the source's whole layout; an index from 0 up
// picks one channel and gives mono. The result is checked with EXPECT rather than ASSERT because a
// fatal gtest assertion cannot be used in a function that returns a value.
InterfaceRef<IAudioGenerator> MakeStream(const TestRenderContext& inContext,
                                         InterfaceRef<IAudioSource> inSource, int inChannelIndex = -1)
{
    InterfaceRef<IAudioGenerator> renderer;
    EXPECT_EQ(VorelFactory::CreateAudioStreamRenderer(inContext.Get(), kRate, inSource, inChannelIndex, 0.0,
                                                      {}, &renderer),
              kResultSuccess);
    return renderer;
}

// Frames [inFirst, inFirst + N) of channel inChannel of the ramp, or zeros.
::testing::AssertionResult HoldsRamp(const AudioBuffer& inBlock, unsigned int inChannel, int64_t inFirst,
                                     bool inSilent = false)
{
    for (unsigned int i = 0; i < inBlock.GetNumFrames(); ++i)
    {
        // The sum is signed and 64 bits wide, so a block may start before zero: with inFirst =
        // -10, index 0 is frame -10 and index 10 is frame 0.
        const int64_t frame = inFirst + i;
        // Frames before the source's zero count as silence even if inSilent is false. With
        // inSilent set, inFirst no longer matters.
        const float expected = inSilent || frame < 0 ? 0.0f : Ramp(inChannel, frame);
        // Compared without a tolerance: the renderer is expected to hand samples on unchanged.
        if (inBlock.GetChannel(inChannel)[i] != expected)
        {
            return ::testing::AssertionFailure()
                   << "frame " << i << ": " << inBlock.GetChannel(inChannel)[i] << " != " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// Initialize and Shutdown bracket each test. Objects local to a test body are destroyed before
// TearDown runs, so none of them outlives the library's shutdown.
class AudioStreamRendererTest : public ::testing::Test
{
protected:
    void SetUp() override { Initialize(); }
    void TearDown() override { Shutdown(); }
};

// Runs a table over the three conditions of the cached path. The prefetched read is expected only
// if the context is realtime, the source reads ahead and it reports availability; with one of them
// missing the read is direct. A start at or past the available end gives silence in realtime and
// offline alike.
TEST_F(AudioStreamRendererTest, ReadsPrefetchedAudioOnlyInRealtimeWithAvailability)
{
    enum class Expect
    {
        Direct,
        Prefetched,
        Silence
    };
    struct Case
    {
        const char* mName;
        bool mRealtime;
        bool mAsync;
        bool mAvailability;
        int64_t mAvailableEnd; // frames; -1: all of it is available
        // In frames; a negative start puts the head of the block before the source's zero.
        int64_t mStart;
        Expect mExpect;
    };
    // The blocks are 64 frames long. Starting at 900, a block ends at 964 and so lies wholly
    // before the end at 1000. Starting at -10, it has 10 frames of silence and then source frames
    // 0 to 53.
    const Case cases[] = {
        {"realtime without availability reads directly", true, true, false, -1, 100, Expect::Direct},
        {"offline without availability", false, true, false, -1, 100, Expect::Direct},
        {"realtime, fully available", true, true, true, -1, 100, Expect::Prefetched},
        {"offline, fully available", false, true, true, -1, 100, Expect::Direct},
        {"realtime, fully available, no read-ahead", true, false, true, -1, 100, Expect::Direct},
        {"realtime, before the available end", true, true, true, 1000, 900, Expect::Prefetched},
        {"offline, before the available end", false, true, true, 1000, 900, Expect::Direct},
        {"at the available end", true, true, true, 1000, 1000, Expect::Silence},
        {"past the available end", false, true, true, 1000, 1500, Expect::Silence},
        {"head of silence, nothing available yet", true, true, true, 0, -10, Expect::Silence},
        {"head of silence, available", true, true, true, 1000, -10, Expect::Prefetched},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        TestRenderContext context({.mMaxFrames = kMaxFrames, .mIsRealtime = c.mRealtime});
        InterfaceRef<SignalAudioSource> source =
            SignalAudioSource::Make({.mAsync = c.mAsync, .mAvailability = c.mAvailability});
        // Zero is a real value here, meaning that nothing is available yet, so only the negative
        // marker skips the call.
        if (c.mAvailableEnd >= 0)
        {
            source->SetAvailableEnd(Frames(c.mAvailableEnd));
        }
        InterfaceRef<IAudioGenerator> renderer = MakeStream(context, source->AsSource());
        // Synchronous, so the read-ahead is finished before Render looks for it. The cached cases
        // can then expect no missed frames.
        renderer->Prefetch(TimeRange(Frames(c.mStart), Frames(c.mStart + 64)), true);

        AudioBuffer block;
        block.Init(2, 64);
        renderer->Render(Frames(c.mStart), block, false);
        EXPECT_TRUE(HoldsRamp(block, 0, c.mStart, c.mExpect == Expect::Silence));
        EXPECT_TRUE(HoldsRamp(block, 1, c.mStart, c.mExpect == Expect::Silence));
        // Silence has to come without touching the source. There is then no read call to inspect,
        // so the case ends here.
        if (c.mExpect == Expect::Silence)
        {
            EXPECT_EQ(source->GetReadCount(), 0);
            continue;
        }
        // Fatal on failure, because the next line indexes the first call. One read is expected
        // even for a block with a silent head.
        ASSERT_EQ(source->GetReadCount(), 1);
        const SignalAudioSource::ReadCall& read = source->GetReadCalls()[0];
        EXPECT_EQ(read.mKind, c.mExpect == Expect::Direct ? ReadKind::Direct : ReadKind::Prefetched);
        EXPECT_FALSE(read.mFlag);
        // The silent head is not read: a block at -10 asks the source from time zero.
        EXPECT_EQ(read.mStart, c.mStart < 0 ? kTime_Zero : Frames(c.mStart));
        EXPECT_EQ(source->GetMissedFrames(), 0);
    }
}

// A realtime render does not wait for audio that is not cached or fall back to a direct read. The
// frames it lacks are zero, and the source counts them as missed.
TEST_F(AudioStreamRendererTest, AudioNotReadAheadIsSilence)
{
    TestRenderContext context({.mMaxFrames = kMaxFrames, .mIsRealtime = true});
    InterfaceRef<SignalAudioSource> source =
        SignalAudioSource::Make({.mAsync = true, .mAvailability = true, .mCacheBlockFrames = 256});
    // Picks source channel 1, so channel 0 of the mono block is compared with Ramp(1, ...) below.
    InterfaceRef<IAudioGenerator> renderer = MakeStream(context, source->AsSource(), 1);
    AudioBuffer block;
    block.Init(1, 100);

    renderer->Render(Frames(200), block, false);
    EXPECT_TRUE(HoldsRamp(block, 0, 0, true));
    // The buffer must also report itself silent, besides holding zeros.
    EXPECT_TRUE(block.IsSilent());
    EXPECT_EQ(source->GetMissedFrames(), 100);

    // Reading ahead frames 0 to 99 caches their whole block, frames 0 to 255:
    // the block at 200 finds its first 56 frames.
    renderer->Prefetch(TimeRange(Frames(0), Frames(100)), true);
    renderer->Render(Frames(200), block, false);
    for (unsigned int i = 0; i < 100; ++i)
    {
        ASSERT_EQ(block.GetChannel(0)[i], i < 56 ? Ramp(1, 200 + i) : 0.0f) << "frame " << i;
    }
    // The counter adds up over renders: 100 frames from the first one, then the 44 frames from
    // index 56 to 99.
    EXPECT_EQ(source->GetMissedFrames(), 100 + 44);
}

// The second argument of Prefetch chooses the thread: true does the work before returning, false
// hands it to another one. On both paths the range is first moved into source time and cut at the
// source's zero.
TEST_F(AudioStreamRendererTest, PrefetchOnTheCallingThreadOrQueued)
{
    TestRenderContext context({.mMaxFrames = kMaxFrames});
    InterfaceRef<SignalAudioSource> source = SignalAudioSource::Make({.mAsync = true});
    InterfaceRef<IAudioGenerator> renderer = MakeStream(context, source->AsSource());
    // Puts the source's zero at render frame 1000, so source time is render time less 1000 frames.
    InterfaceRef<IOffsetablePreview>(renderer)->OffsetPreview(Frames(1000));

    // Frames 500 to 3000 become -500 to 2000 in source time; cutting at zero leaves 2000 frames
    // from zero.
    renderer->Prefetch(TimeRange(Frames(500), Frames(3000)), true);
    ASSERT_EQ(source->GetPrefetchCount(), 1);
    EXPECT_EQ(source->GetPrefetchCalls()[0].mStart, kTime_Zero);
    EXPECT_EQ(source->GetPrefetchCalls()[0].mNumFrames, 2000u);
    EXPECT_EQ(source->GetPrefetchCalls()[0].mThread, std::this_thread::get_id());

    renderer->Prefetch(TimeRange(Frames(1500), Frames(1600)), false);
    // The queued call runs at some later moment, so the second entry may be read only after this
    // wait.
    ASSERT_TRUE(WaitForCount(source->GetPrefetchCounter(), 2));
    EXPECT_EQ(source->GetPrefetchCalls()[1].mStart, Frames(500));
    EXPECT_EQ(source->GetPrefetchCalls()[1].mNumFrames, 100u);
    EXPECT_NE(source->GetPrefetchCalls()[1].mThread, std::this_thread::get_id());

    // Before the source's zero: nothing, on either path.
    renderer->Prefetch(TimeRange(Frames(0), Frames(1000)), true);
    renderer->Prefetch(TimeRange(Frames(0), Frames(1000)), false);

    // A source that cannot read ahead is not asked to.
    InterfaceRef<SignalAudioSource> plain = SignalAudioSource::Make();
    InterfaceRef<IAudioGenerator> plainRenderer = MakeStream(context, plain->AsSource());
    plainRenderer->Prefetch(TimeRange(Frames(0), Frames(100)), true);
    plainRenderer->Prefetch(TimeRange(Frames(0), Frames(100)), false);

    // Let anything queued run before counting.
    ASSERT_TRUE(WaitForCount(source->GetPrefetchCounter(), 2));
    // The count of the first source is already 2, so waiting on it proves nothing about later
    // work. The marker's prefetch is queued last, and the counts below rely on it running after
    // whatever was queued earlier.
    InterfaceRef<SignalAudioSource> marker = SignalAudioSource::Make({.mAsync = true});
    MakeStream(context, marker->AsSource())->Prefetch(TimeRange(Frames(0), Frames(10)), false);
    ASSERT_TRUE(WaitForCount(marker->GetPrefetchCounter(), 1));
    EXPECT_EQ(source->GetPrefetchCount(), 2);
    EXPECT_EQ(plain->GetPrefetchCount(), 0);
}

// The realtime path as a player drives it: pending prefetches are queued from
// the render thread, and later blocks come from the read-ahead cache.
TEST_F(AudioStreamRendererTest, RealtimeRenderAllocatesNothing)
{
    // Realtime, with a source that reads ahead and reports availability: the combination that
    // takes the cached path.
    TestRenderContext context({.mMaxFrames = kMaxFrames, .mIsRealtime = true});
    InterfaceRef<SignalAudioSource> source = SignalAudioSource::Make({.mAsync = true, .mAvailability = true});
    InterfaceRef<IAudioGenerator> all = MakeStream(context, source->AsSource());
    InterfaceRef<IAudioGenerator> single = MakeStream(context, source->AsSource(), 0);
    // While the pending flag is set, a render queues these ranges itself. The test sets both by
    // hand, in place of a player.
    context.GetPrefetcher().mRanges = {TimeRange(Frames(0), Frames(2048))};
    context.GetPrefetcher().mPrefetchPending = true;
    AudioBuffer stereo;
    stereo.Init(2, kMaxFrames);
    AudioBuffer mono;
    mono.Init(1, kMaxFrames);
    {
        // The counter lives only around the renders, since setting up buffers and waiting may
        // allocate.
        AllocationCounter allocations;
        // The start at -100 covers a block with 100 silent frames at its head. The mono renderer
        // runs with the reverse argument set, so that path is counted too.
        for (int64_t start : {int64_t{-100}, int64_t{0}, int64_t{512}})
        {
            all->Render(Frames(start), stereo, false);
            single->Render(Frames(start), mono, true);
        }
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    // Three starts times two renderers times one range make six prefetches. Waiting for them
    // ensures that frames 0 to 2047 are cached before the next renders.
    ASSERT_TRUE(WaitForCount(source->GetPrefetchCounter(), 6));
    context.GetPrefetcher().mPrefetchPending = false;
    {
        AllocationCounter allocations;
        // Frames 700 to 955 lie inside the cached range; the mono block has 30 zeros and then
        // frames 0 to 225.
        all->Render(Frames(700), stereo, false);
        single->Render(Frames(-30), mono, false);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    EXPECT_TRUE(HoldsRamp(stereo, 1, 700));
    EXPECT_TRUE(HoldsRamp(mono, 0, -30));
    // Covers the early renders as well: even before the cache was filled, the render thread made
    // no direct read.
    for (const SignalAudioSource::ReadCall& read : source->GetReadCalls())
    {
        EXPECT_EQ(read.mKind, ReadKind::Prefetched);
    }
}

TEST_F(AudioStreamRendererTest, ReleasesTheReadHandleAtOnce)
{
    TestRenderContext context({.mMaxFrames = kMaxFrames});
    InterfaceRef<SignalAudioSource> source = SignalAudioSource::Make();
    InterfaceRef<IAudioGenerator> renderer = MakeStream(context, source->AsSource());
    // Taken after the renderer was made, so the references it keeps for its lifetime are already
    // counted. A read handle still open after Render would show as a higher count.
    const int32_t held = source->GetRefCount();
    AudioBuffer block;
    block.Init(2, 32);
    renderer->Render(Frames(0), block, false);
    EXPECT_EQ(source->GetReadCount(), 1);
    EXPECT_EQ(source->GetRefCount(), held);
}

// The channel type is asked of the source at each call instead of being stored at creation, so a
// later change shows at once. A single picked channel is mono whatever the source's layout.
TEST_F(AudioStreamRendererTest, FollowsTheSourcesLayout)
{
    TestRenderContext context({.mMaxFrames = kMaxFrames});
    InterfaceRef<SignalAudioSource> source = SignalAudioSource::Make();
    InterfaceRef<IAudioGenerator> all = MakeStream(context, source->AsSource());
    InterfaceRef<IAudioGenerator> single = MakeStream(context, source->AsSource(), 1);
    EXPECT_EQ(InterfaceRef<IAudioGeneratorPrivate>(all)->GetChannelType(), kAudioChannelType_Stereo);
    source->SetChannelType(kAudioChannelType_51);
    EXPECT_EQ(InterfaceRef<IAudioGeneratorPrivate>(all)->GetChannelType(), kAudioChannelType_51);
    EXPECT_EQ(InterfaceRef<IAudioGeneratorPrivate>(single)->GetChannelType(), kAudioChannelType_Mono);
    // The scratch buffer is taken for the layout at each render; none was
    // declared for six channels.
    AudioBuffer mono;
    mono.Init(1, 16);
    // The pick needs a scratch buffer as wide as the source. Looking one up for six channels finds
    // none, and using the empty reference throws.
    EXPECT_THROW(single->Render(Frames(0), mono, false), NullInterfaceException);
}

// An empty source is accepted at creation and on prefetch. Rendering the whole layout then gives
// silence, while rendering a picked channel throws as soon as the block reaches time zero.
TEST_F(AudioStreamRendererTest, WithoutASource)
{
    TestRenderContext context({.mMaxFrames = kMaxFrames});
    InterfaceRef<IAudioGenerator> all = MakeStream(context, {});
    InterfaceRef<IAudioGenerator> single = MakeStream(context, {}, 0);
    EXPECT_EQ(InterfaceRef<IAudioGeneratorPrivate>(all)->GetChannelType(), kAudioChannelType_Mono);
    EXPECT_EQ(InterfaceRef<IAudioGeneratorPrivate>(single)->GetChannelType(), kAudioChannelType_Mono);
    // Nothing was declared for the pick.
    for (unsigned int channels : {1u, 2u})
    {
        EXPECT_FALSE(context.Concrete().GetStackBuffer(channels, 0, 0));
    }
    EXPECT_NO_THROW(all->Prefetch(TimeRange(Frames(0), Frames(100)), true));
    EXPECT_NO_THROW(single->Prefetch(TimeRange(Frames(0), Frames(100)), false));

    AudioBuffer block;
    block.Init(1, 16);
    // A nonzero last sample shows that the whole block is cleared, not only the four frames before
    // zero.
    block.GetChannel(0)[15] = 0.5f;
    all->Render(Frames(-4), block, false);
    EXPECT_EQ(block.GetChannel(0)[0], 0.0f);
    EXPECT_EQ(block.GetChannel(0)[15], 0.0f);
    // The pick looks for its scratch buffer here, and without a source none was declared.
    EXPECT_THROW(single->Render(Frames(0), block, false), NullInterfaceException);
    // A block wholly before the source's zero is done before the pick.
    EXPECT_NO_THROW(single->Render(Frames(-100), block, false));
    EXPECT_TRUE(block.IsSilent());
}

} // namespace
} // namespace VL
