/*
 * Checks a delay line that stores each channel in a power-of-two ring and reads it back a fixed
 * number of frames later. A delay is set up with Init, then SetDelay, optionally SetInPlace, and
 * then run block by block with Process, which returns either the caller's buffer or one the delay
 * owns. Numbered sample values let the tests compare each output frame with the input frame it
 * must come from. The later tests cover copies, moves, broken contracts and the mixin through
 * which a track applies a plan of delays to several of these objects.
 */
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Delay/CompensatingDelay.h"
#include "AudioRender/Delay/CompensatingDelayOwnerMixin.h"
#include "ObjectModel.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"

namespace VL
{
namespace
{

using Test::ContractCaptureTest;

constexpr const char* kDelayFile = "Src/AudioRender/CompensatingDelay";

// A distinct, exactly representable value for every frame and channel; 0 is
// reserved for the silence the ring starts with.
float Signal(unsigned int inChannel, unsigned int inFrame)
{
    // Frame 0 of channel 0 gives 1 and frame 27 of channel 1 gives 100028. Values of different
    // channels stay apart while frame numbers are below 100000, and the largest used here are far
    // below 2^24, up to which a float holds every whole number.
    return static_cast<float>(inFrame + 1) + 100000.0f * static_cast<float>(inChannel);
}

// Runs a stream of inTotal frames through inDelay in blocks of the given
// sizes (cycled) and checks every output frame against the input inAmount
// frames earlier.
void CheckStream(CompensatingDelay& ioDelay, unsigned int inAmount, const std::vector<unsigned int>& inBlocks,
                 unsigned int inTotal, bool inInPlace)
{
    const unsigned int channels = ioDelay.GetNumChannels();
    AudioBuffer block;
    // One channel more than the delay has, to show that the extra one is left alone.
    block.Init(channels + 1, ioDelay.GetMaxBufferSize());
    unsigned int position = 0;
    for (std::size_t b = 0; position < inTotal; ++b)
    {
        // The last block is cut to what remains of inTotal. The list must hold at least one
        // non-zero size: an empty list would divide by zero, and zeros alone would never advance
        // position.
        const unsigned int frames = std::min(inBlocks[b % inBlocks.size()], inTotal - position);
        block.SetNumFrames(frames);
        for (unsigned int c = 0; c < channels + 1; ++c)
        {
            for (unsigned int i = 0; i < frames; ++i)
            {
                block.GetChannel(c)[i] = Signal(c, position + i);
            }
        }
        const AudioBuffer* result = ioDelay.Process(block);
        // In place the result is the caller's own buffer, otherwise it must be a different one.
        ASSERT_EQ(result == &block, inInPlace);
        ASSERT_EQ(result->GetNumFrames(), frames);
        for (unsigned int c = 0; c < channels; ++c)
        {
            for (unsigned int i = 0; i < frames; ++i)
            {
                const unsigned int n = position + i;
                // With a delay of 3000, frames 0 to 2999 are silence and frame 3000 is input frame
                // 0, which has the value 1.
                const float expected = n < inAmount ? 0.0f : Signal(c, n - inAmount);
                ASSERT_EQ(result->GetChannel(c)[i], expected) << "channel " << c << " frame " << n;
                if (!inInPlace)
                {
                    ASSERT_EQ(block.GetChannel(c)[i], Signal(c, n)) << "caller's buffer changed";
                }
            }
        }
        // A channel beyond the delay's is never touched.
        if (frames > 0)
        {
            ASSERT_EQ(block.GetChannel(channels)[0], Signal(channels, position));
        }
        position += frames;
    }
}

TEST(CompensatingDelayTest, RingIsAPowerOfTwoHoldingTheDelayAndOneBlock)
{
    struct Case
    {
        unsigned int mMaxFrames;
        unsigned int mDelay;
        unsigned int mRingSize;
    };
    // The ring must hold the delay plus a block: 3000 + 1024 = 4024 gives 4096, and 1024 + 1024
    // fills 2048 exactly while one frame more needs 4096. A block of 1000 with a delay of 1 gives
    // 2048 and not 1024, which fits rounding the block up to 1024 before adding the delay. A delay
    // of 0 gets no ring.
    for (const Case& c : {Case{1024, 1, 2048}, Case{1024, 3000, 4096}, Case{1024, 1024, 2048},
                          Case{1024, 1025, 4096}, Case{1000, 1, 2048}, Case{1, 1, 2}, Case{1024, 0, 0}})
    {
        SCOPED_TRACE(c.mDelay);
        CompensatingDelay delay;
        delay.Init(c.mMaxFrames, 2);
        // Init alone sets the shape; a delay exists only once SetDelay has been given a non-zero
        // amount.
        EXPECT_FALSE(delay.HasDelay());
        delay.SetDelay(c.mDelay);
        EXPECT_EQ(delay.GetRingSize(), c.mRingSize);
        EXPECT_EQ(delay.HasDelay(), c.mDelay != 0);
    }

    // The size must not wrap to a tiny ring under a full 32-bit mask.
    CompensatingDelay huge;
    huge.Init(1024, 1);
    // In 32 bits 0xFFFFFFFF + 1024 wraps to 1023, which would pass for a ring of 1024. The call
    // has to throw instead and leave the object without a delay or ring.
    EXPECT_THROW(huge.SetDelay(0xFFFFFFFFu), std::bad_alloc);
    EXPECT_FALSE(huge.HasDelay());
    EXPECT_EQ(huge.GetRingSize(), 0u);
}

TEST(CompensatingDelayTest, EveryFrameComesOutExactlyTheDelayLaterAcrossBlocks)
{
    struct Case
    {
        unsigned int mDelay;
        std::vector<unsigned int> mBlocks;
    };
    // The cases cover a delay shorter than a block, one longer than any block, one that fills its
    // ring exactly, runs of very short blocks, and empty blocks, which must not move the ring.
    const Case cases[] = {
        {1, {1024}},       {3000, {1024, 517, 1, 333}}, {1024, {1000, 24, 1024}}, {700, {1, 2, 3, 1021}},
        {5, {0, 7, 1024}},
    };
    for (const bool inPlace : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "delay " << c.mDelay << (inPlace ? " in place" : ""));
            CompensatingDelay delay;
            delay.Init(1024, 3);
            delay.SetDelay(c.mDelay);
            if (inPlace)
            {
                delay.SetInPlace();
            }
            // 12365 frames take even the largest ring here, 4096, round three times, so reads and
            // writes cross its end at different block offsets.
            CheckStream(delay, c.mDelay, c.mBlocks, 3 * 4096 + 77, inPlace);
        }
    }
}

TEST(CompensatingDelayTest, FlagsOfTheBuffersInvolved)
{
    AudioBuffer block;
    block.Init(2, 64);
    block.Zero();

    // Without a delay the caller's buffer comes back untouched, flag included,
    // also for an in-place delay.
    CompensatingDelay none;
    none.Init(64, 2);
    none.SetDelay(0);
    none.SetInPlace();
    EXPECT_EQ(none.Process(block), &block);
    EXPECT_TRUE(block.IsSilent());

    CompensatingDelay inPlace;
    inPlace.Init(64, 2);
    inPlace.SetDelay(10);
    inPlace.SetInPlace();
    EXPECT_EQ(inPlace.Process(block), &block);
    // The samples are all still zero, but a delay that ran clears the flag, since it does not look
    // at what it wrote.
    EXPECT_FALSE(block.IsSilent());

    CompensatingDelay send;
    send.Init(64, 2);
    send.SetDelay(10);
    block.Zero();
    block.SetNumFrames(16);
    AudioBuffer* output = send.Process(block);
    EXPECT_NE(output, &block);
    // With a buffer of its own the delay leaves the caller's flag alone. Its output is not flagged
    // silent, takes the block's 16 frames and keeps room for the full 64.
    EXPECT_TRUE(block.IsSilent());
    EXPECT_FALSE(output->IsSilent());
    EXPECT_EQ(output->GetNumFrames(), 16u);
    EXPECT_EQ(output->GetMaxFrames(), 64u);
}

TEST(CompensatingDelayTest, ProcessAllocatesNothing)
{
    for (const bool inPlace : {false, true})
    {
        SCOPED_TRACE(inPlace);
        CompensatingDelay delay;
        delay.Init(512, 6);
        delay.SetDelay(1500);
        if (inPlace)
        {
            delay.SetInPlace();
        }
        AudioBuffer block;
        block.Init(6, 512);
        block.Zero();
        // Started after Init and SetDelay, which may allocate; from here on only Process runs.
        VL::Test::AllocationCounter counter;
        for (int i = 0; i < 20; ++i)
        {
            // Alternating 512 and 97 frames makes some blocks straddle the end of the 2048-frame
            // ring, so the split copies are covered too.
            block.SetNumFrames(i % 2 == 0 ? 512 : 97);
            delay.Process(block);
        }
        EXPECT_EQ(counter.GetCount(), 0u);
    }
}

TEST(CompensatingDelayTest, CopiesContinueOnARingOfTheirOwnAndMovesShareTheBuffers)
{
    CompensatingDelay original;
    original.Init(256, 2);
    original.SetDelay(300);
    AudioBuffer block;
    block.Init(2, 256);
    for (unsigned int i = 0; i < 256; ++i)
    {
        block.GetChannel(0)[i] = Signal(0, i);
        block.GetChannel(1)[i] = Signal(1, i);
    }
    original.Process(block);
    original.Process(block);

    // 512 frames are stored by now, so with a delay of 300 the next block starts at stream frame
    // 212. A copy that began with an empty ring would give zeros there.
    CompensatingDelay copy(original);
    EXPECT_EQ(copy.GetRingSize(), original.GetRingSize());
    AudioBuffer* fromOriginal = original.Process(block);
    AudioBuffer* fromCopy = copy.Process(block);
    // Each delay must own its output buffer, or the loop below would compare a buffer with itself.
    ASSERT_NE(fromOriginal, fromCopy);
    for (unsigned int c = 0; c < 2; ++c)
    {
        for (unsigned int i = 0; i < 256; ++i)
        {
            ASSERT_EQ(fromCopy->GetChannel(c)[i], fromOriginal->GetChannel(c)[i]);
        }
    }
    // The copy's ring is its own: running the original on does not move it.
    original.Process(block);
    CompensatingDelay second(copy);
    EXPECT_EQ(copy.Process(block)->GetChannel(0)[0], second.Process(block)->GetChannel(0)[0]);

    std::vector<CompensatingDelay> delays(1, copy);
    const AudioBuffer* output = delays[0].Process(block);
    // Growing past the capacity makes the vector relocate its element. The same output address
    // afterwards shows that the element was moved and its buffers handed over; a vector copies
    // instead when a copyable type's move constructor may throw.
    delays.resize(delays.capacity() + 1);
    EXPECT_EQ(delays[0].Process(block), output);
}

// Init keeps the ring and its indices, so a delay initialised again for
// longer blocks or more channels after its amount was set runs blocks that
// no longer fit its ring. Every frame must still take the per-sample path:
// store, then read, each index wrapping, with nothing written outside the
// ring, and channels the ring lacks are passed through.
TEST(CompensatingDelayTest, BlocksLongerThanTheRingWasMadeForFollowThePerSampleOrder)
{
    for (const bool inPlace : {false, true})
    {
        SCOPED_TRACE(inPlace);
        CompensatingDelay delay;
        delay.Init(64, 2);
        delay.SetDelay(100);
        // 100 + 64 = 164 frames, rounded up to 256.
        const unsigned int size = delay.GetRingSize();
        ASSERT_EQ(size, 256u);
        delay.Init(1024, 3);
        if (inPlace)
        {
            delay.SetInPlace();
        }

        // A plain model of the two-channel ring, run beside the delay sample by sample.
        std::vector<std::vector<float>> ring(2, std::vector<float>(size, 0.0f));
        uint32_t w = 0;
        // The read index starts 100 slots behind the write index, modulo the ring: 256 - 100 =
        // 156.
        uint32_t r = size - 100;
        AudioBuffer block;
        block.Init(3, 1024);
        unsigned int position = 0;
        // 1024 frames go round the ring four times and end where they began. The 300 frames then
        // leave the write index at 44 and the read index at 200, so the last block starts away
        // from slot 0.
        for (const unsigned int frames : {1024u, 300u, 1024u})
        {
            block.SetNumFrames(frames);
            for (unsigned int c = 0; c < 3; ++c)
            {
                for (unsigned int i = 0; i < frames; ++i)
                {
                    block.GetChannel(c)[i] = Signal(c, position + i);
                }
            }
            const AudioBuffer* result = delay.Process(block);
            for (unsigned int c = 0; c < 2; ++c)
            {
                // Every channel starts the block from the same indices; the shared ones move on
                // only after all channels are done.
                uint32_t cw = w;
                uint32_t cr = r;
                for (unsigned int i = 0; i < frames; ++i)
                {
                    // Storing the whole block before reading would give other results: at frame
                    // 100 the read index reaches slot 0, which must still hold frame 0 and not
                    // frame 768, the last of the first block to land there.
                    ring[c][cw] = Signal(c, position + i);
                    ASSERT_EQ(result->GetChannel(c)[i], ring[c][cr]) << "channel " << c << " frame " << i;
                    // The mask works as a modulo because the size is a power of two: 255 + 1 wraps
                    // to 0.
                    cw = (cw + 1) & (size - 1);
                    cr = (cr + 1) & (size - 1);
                }
            }
            for (unsigned int i = 0; i < frames; ++i)
            {
                // Holds for both modes, so a delay with its own output buffer has to copy the
                // channel its ring lacks.
                ASSERT_EQ(result->GetChannel(2)[i], Signal(2, position + i)) << "frame " << i;
            }
            w = (w + frames) & (size - 1);
            r = (r + frames) & (size - 1);
            position += frames;
        }
    }
}

// A copy mirrors its source's ring, also when the source was initialised
// again for more channels than its ring has.
TEST(CompensatingDelayTest, CopyOfADelayWithMoreChannelsThanItsRing)
{
    CompensatingDelay original;
    original.Init(32, 1);
    original.SetDelay(5);
    // Raises the channel count to two while the ring keeps the one channel it was made with.
    original.Init(32, 2);
    AudioBuffer block;
    block.Init(2, 32);
    for (unsigned int i = 0; i < 32; ++i)
    {
        block.GetChannel(0)[i] = Signal(0, i);
        block.GetChannel(1)[i] = Signal(1, i);
    }
    original.Process(block);

    CompensatingDelay copy(original);
    const AudioBuffer* fromOriginal = original.Process(block);
    const AudioBuffer* fromCopy = copy.Process(block);
    for (unsigned int c = 0; c < 2; ++c)
    {
        for (unsigned int i = 0; i < 32; ++i)
        {
            ASSERT_EQ(fromCopy->GetChannel(c)[i], fromOriginal->GetChannel(c)[i]) << c << " " << i;
        }
    }
    // The second block starts at stream frame 32, and 32 - 5 = 27.
    EXPECT_EQ(fromCopy->GetChannel(0)[0], Signal(0, 27));
    // Channel 1 has no ring and passes through undelayed.
    EXPECT_EQ(fromCopy->GetChannel(1)[0], Signal(1, 0));
}

class CompensatingDelayContractTest : public ContractCaptureTest
{
};

TEST_F(CompensatingDelayContractTest, ContractsOfInitAndSetDelay)
{
    CompensatingDelay delay;
    // Under the capture a broken contract is recorded and the call returns, so the same object can
    // be used for the next case.
    delay.Init(0, 2);
    EXPECT_TRUE(mContracts.HasSingle("inSize != 0", kDelayFile, 78));
    mContracts.Clear();
    delay.Init(64, 0);
    EXPECT_TRUE(mContracts.HasSingle("inNumChannels != 0", kDelayFile, 79));

    mContracts.Clear();
    CompensatingDelay uninitialised;
    // Even an amount of zero requires Init first, and both missing values are reported.
    uninitialised.SetDelay(0);
    EXPECT_EQ(mContracts.GetCount(), 2u);
    EXPECT_TRUE(mContracts.Has("mMaxBufferSize != 0", kDelayFile, 132));
    EXPECT_TRUE(mContracts.Has("mNumChannels != 0", kDelayFile, 133));

    mContracts.Clear();
    CompensatingDelay once;
    once.Init(64, 2);
    // A zero amount creates no ring, so a real amount may still follow. Once 20 is set there is a
    // ring, and a further SetDelay is reported.
    once.SetDelay(0);
    once.SetDelay(20);
    EXPECT_EQ(mContracts.GetCount(), 0u);
    once.SetDelay(30);
    EXPECT_TRUE(mContracts.HasSingle("mSizeMinus1 == 0", kDelayFile, 134));
}

// An owner as the clip and mix tracks are: the mixin is a listed base.
class TestTrack : public Detail::RefCountedObject<TestTrack, CompensatingDelayOwnerMixin>
{
public:
    static constexpr InterfaceID kIID{
        0xE669B85C, 0x7EB2, 0x45AD, {0xAC, 0xDC, 0x76, 0xFE, 0x13, 0xB7, 0x00, 0x03}};
};

std::vector<DelayDependency> Plan(std::initializer_list<uint32_t> inDelays)
{
    std::vector<DelayDependency> plan;
    for (const uint32_t delay : inDelays)
    {
        // The tests vary only the third value, the delay; the first two are fillers.
        plan.push_back(DelayDependency{7, 9, delay});
    }
    return plan;
}

TEST_F(CompensatingDelayContractTest, OwnerAppliesThePlanAndRunsOnlyTheOutputInPlace)
{
    const InterfaceRef<TestTrack> track(new TestTrack());
    void* mixin = nullptr;
    ASSERT_EQ(track->QueryInterface(CompensatingDelayOwnerMixin::kIID, &mixin), kResultSuccess);
    // The query returns the address of the mixin base within the track, along with a reference
    // that is released below.
    EXPECT_EQ(mixin, static_cast<CompensatingDelayOwnerMixin*>(track.Get()));
    static_cast<CompensatingDelayOwnerMixin*>(mixin)->Release();

    EXPECT_EQ(track->InitProcessDelays(3, 128, 2), 0);
    track->SetProcessDelays(Plan({0, 100, 50}));
    EXPECT_EQ(mContracts.GetCount(), 0u);
    EXPECT_FALSE(track->GetProcessDelay(0).HasDelay());
    EXPECT_TRUE(track->GetProcessDelay(1).HasDelay());
    EXPECT_FALSE(track->GetProcessDelay(1).IsInPlace());
    EXPECT_FALSE(track->GetProcessDelay(0).IsInPlace());
    EXPECT_TRUE(track->GetOutputDelay().IsInPlace());
    // The output delay is not a separate object but the last of the process delays.
    EXPECT_EQ(&track->GetOutputDelay(), &track->GetProcessDelay(2));

    AudioBuffer block;
    block.Init(2, 128);
    block.Zero();
    // Three ways through Process: without an amount the block comes straight back, an ordinary
    // delay returns its own buffer, and the output delay writes into the block.
    EXPECT_EQ(track->GetProcessDelay(0).Process(block), &block);
    EXPECT_NE(track->GetProcessDelay(1).Process(block), &block);
    EXPECT_EQ(track->GetOutputDelay().Process(block), &block);

    // A clone's delays have the shape but no amount and no in-place flag.
    const InterfaceRef<TestTrack> clone(new TestTrack());
    // Given a different shape on purpose, so that the copy has to replace the count, the block
    // size and the channel number.
    clone->InitProcessDelays(1, 16, 1);
    clone->CopyProcessDelays(*track);
    ASSERT_EQ(clone->GetProcessDelayCount(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
    {
        EXPECT_FALSE(clone->GetProcessDelay(k).HasDelay());
        EXPECT_FALSE(clone->GetProcessDelay(k).IsInPlace());
        EXPECT_EQ(clone->GetProcessDelay(k).GetMaxBufferSize(), 128u);
        EXPECT_EQ(clone->GetProcessDelay(k).GetNumChannels(), 2u);
    }
    // Raises no report because the copied delays have no ring yet; copied amounts would break the
    // rule that a delay is set once.
    clone->SetProcessDelays(Plan({1, 2, 3}));
    EXPECT_TRUE(clone->GetOutputDelay().IsInPlace());
    EXPECT_EQ(mContracts.GetCount(), 0u);
}

TEST_F(CompensatingDelayContractTest, PlanOfTheWrongLengthIsReportedAndAppliedOnlyWhereBothHaveEntries)
{
    // One plan is shorter than the three delays and one is longer.
    for (const std::size_t planLength : {std::size_t(1), std::size_t(5)})
    {
        SCOPED_TRACE(planLength);
        mContracts.Clear();
        const InterfaceRef<TestTrack> track(new TestTrack());
        track->InitProcessDelays(3, 64, 1);
        std::vector<DelayDependency> plan(planLength, DelayDependency{0, 0, 10});
        track->SetProcessDelays(plan);
        EXPECT_TRUE(mContracts.HasSingle("inDependencies.size() == mProcessDelays.size()",
                                         "Src/AudioRender/CompensatingDelayOwnerMixin", 82));
        for (std::size_t k = 0; k < 3; ++k)
        {
            // The short plan reaches only delay 0, while the long one fills all three and its two
            // extra entries are ignored.
            EXPECT_EQ(track->GetProcessDelay(k).HasDelay(), k < planLength);
        }
        // The last delay becomes the in-place one even where the short plan gave it no amount.
        EXPECT_TRUE(track->GetOutputDelay().IsInPlace());
        EXPECT_FALSE(track->GetProcessDelay(0).IsInPlace());
    }
}

TEST_F(CompensatingDelayContractTest, BlockThatDoesNotFitTheDelayIsReportedAndOnlyWhatFitsIsDelayed)
{
    struct Case
    {
        unsigned int mChannels;
        unsigned int mFrames;
        const char* mCondition;
    };
    // Two blocks have too few channels for a delay of four, and one has more frames than the limit
    // of 64. The block without channels skips the sample checks below and tests only the report
    // and the frame count.
    const Case cases[] = {
        {2, 64, "ioBuffer.GetNumChannels() >= mNumChannels"},
        {0, 64, "ioBuffer.GetNumChannels() >= mNumChannels"},
        {4, 100, "ioBuffer.GetNumFrames() <= mMaxBufferSize"},
    };
    for (const Case& test : cases)
    {
        for (const bool inPlace : {false, true})
        {
            SCOPED_TRACE(::testing::Message()
                         << test.mChannels << " x " << test.mFrames << " in place " << inPlace);
            mContracts.Clear();
            CompensatingDelay delay;
            delay.Init(64, 4);
            delay.SetDelay(1);
            if (inPlace)
            {
                delay.SetInPlace();
            }
            AudioBuffer block;
            block.Init(test.mChannels, test.mFrames);
            for (unsigned int c = 0; c < test.mChannels; ++c)
            {
                for (unsigned int i = 0; i < test.mFrames; ++i)
                {
                    block.GetChannel(c)[i] = Signal(c, i);
                }
            }
            const AudioBuffer* result = delay.Process(block);
            const auto reports = mContracts.GetReports();
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].mCondition, test.mCondition);
            EXPECT_EQ(reports[0].mFile, kDelayFile);
            const unsigned int fits = std::min(test.mFrames, 64u);
            // In place the caller's block keeps its 100 frames. The delay's own buffer has room
            // for 64 and returns just those.
            ASSERT_EQ(result->GetNumFrames(), inPlace ? test.mFrames : fits);
            for (unsigned int c = 0; c < std::min(test.mChannels, 4u); ++c)
            {
                EXPECT_EQ(result->GetChannel(c)[0], 0.0f);
                // With a delay of 1 the last frame that fits, 63, holds input frame 62.
                EXPECT_EQ(result->GetChannel(c)[fits - 1], Signal(c, fits - 2));
            }
        }
    }
}

} // namespace
} // namespace VL
