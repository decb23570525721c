/*
 * Tests a view that shows part of another buffer without owning samples. Init sizes its channel
 * table, Assign points it into a parent at a frame offset, and ShiftOffset moves it further in;
 * capacity, length and alignment are derived anew from what remains. The view reads and clears the
 * silent flag of its parent, while its own Zero sets only a flag of its own. Views without frames
 * get special attention, since operations on them must touch no sample yet still refer to the
 * right parent.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ContractCapture.h"
#include "Vorel.h"

namespace VL
{
namespace
{

bool Is16ByteAligned(const float* inPointer)
{
    return (reinterpret_cast<std::uintptr_t>(inPointer) & 15u) == 0;
}

// Every sample gets a distinct value: channel k, frame i -> 1000k + i + 1.
void FillDistinct(AudioBuffer& ioBuffer)
{
    // The added 1 keeps each value above 0, so a cleared sample cannot be mistaken for an
    // untouched one. The whole capacity is filled, including frames behind the length.
    for (unsigned int k = 0; k < ioBuffer.GetNumChannels(); ++k)
    {
        for (unsigned int i = 0; i < ioBuffer.GetMaxFrames(); ++i)
        {
            ioBuffer.GetChannel(k)[i] = static_cast<float>(1000 * k + i + 1);
        }
    }
}

// Gives each test a loud parent with 100 frames of capacity but a length of 64, so that both
// limits can be told apart, and a two-channel view that is not yet assigned.
class AudioSubBufferTest : public ::testing::Test
{
protected:
    AudioSubBufferTest()
    {
        mParent.Init(2, 100);
        mParent.SetNumFrames(64);
        FillDistinct(mParent);
        mView.Init(2);
    }

    AudioBuffer mParent;
    AudioSubBuffer mView;
};

TEST_F(AudioSubBufferTest, AssignFollowsOffsetLengthAndAlignment)
{
    // The expected alignments below count from the parent's start, so they hold only if that lies
    // on a 16-byte boundary.
    ASSERT_TRUE(Is16ByteAligned(mParent.GetChannel(0)));
    struct Case
    {
        unsigned int mParentLength;
        unsigned int mOffset;
        unsigned int mCapacity;
        unsigned int mLength;
        int mAlignment;
        bool mIsAligned;
    };
    // Capacity is 100 minus the offset, and length is the parent's length minus the offset, both
    // stopping at 0: offset 80 leaves 20 and 0. The row with length 63 has alignment 4 but is not
    // aligned, so well-placed pointers alone are not enough. Where the capacity is 0, the last two
    // columns are not checked.
    const Case cases[] = {
        {64, 0, 100, 64, 4, true},  {64, 3, 97, 61, 1, false}, {64, 4, 96, 60, 4, true},
        {64, 8, 92, 56, 4, true},   {63, 4, 96, 59, 4, false}, {64, 99, 1, 0, 1, false},
        {64, 80, 20, 0, 4, true},   {64, 64, 36, 0, 4, true},  {100, 100, 0, 0, 0, false},
        {100, 250, 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "length " << c.mParentLength << " offset " << c.mOffset);
        mParent.SetNumFrames(c.mParentLength);
        // A fresh view for each row keeps the pointers and alignment of an earlier row from
        // leaking into this one.
        AudioSubBuffer view;
        view.Init(2);
        view.Assign(mParent, c.mOffset);
        EXPECT_EQ(view.GetMaxFrames(), c.mCapacity);
        EXPECT_EQ(view.GetNumFrames(), c.mLength);
        if (c.mCapacity == 0)
        {
            // Empty, but showing this parent; pointers and alignment stay.
            EXPECT_EQ(view.GetParent(), &mParent);
            EXPECT_EQ(view.GetAlignment(), 4);
            continue;
        }
        EXPECT_EQ(view.GetParent(), &mParent);
        EXPECT_EQ(view.GetAlignment(), c.mAlignment);
        EXPECT_EQ(view.IsAligned(), c.mIsAligned);
        for (unsigned int k = 0; k < 2; ++k)
        {
            EXPECT_EQ(view.GetChannel(k), mParent.GetChannel(k) + c.mOffset);
        }
    }
}

TEST_F(AudioSubBufferTest, ShiftOffsetMovesIntoTheParentAndRealigns)
{
    // Shifts add up from the current position and not from the parent's start: after 4, 1 and 3
    // the view stands at frame 8.
    mView.Assign(mParent, 0);
    mView.ShiftOffset(4);
    EXPECT_EQ(mView.GetMaxFrames(), 96u);
    EXPECT_EQ(mView.GetNumFrames(), 60u);
    EXPECT_EQ(mView.GetChannel(1), mParent.GetChannel(1) + 4);
    EXPECT_EQ(mView.GetAlignment(), 4);
    EXPECT_TRUE(mView.IsAligned());

    mView.ShiftOffset(1);
    EXPECT_EQ(mView.GetAlignment(), 1);
    EXPECT_FALSE(mView.IsAligned());
    // Back on a 16-byte boundary: aligned again even though 55 is odd.
    mView.ShiftOffset(3);
    EXPECT_EQ(mView.GetNumFrames(), 56u);
    EXPECT_EQ(mView.GetAlignment(), 4);
    EXPECT_TRUE(mView.IsAligned());

    // Past the length but inside the capacity: the length clamps at 0.
    mView.ShiftOffset(60);
    EXPECT_EQ(mView.GetMaxFrames(), 32u);
    EXPECT_EQ(mView.GetNumFrames(), 0u);

    mView.ShiftOffset(32);
    EXPECT_EQ(mView.GetMaxFrames(), 0u);
    EXPECT_EQ(mView.GetNumFrames(), 0u);
}

TEST_F(AudioSubBufferTest, ParentWithoutVectorAlignmentNeverAligns)
{
    AudioBuffer unaligned(-4);
    unaligned.Init(2, 100);
    // Four frames would keep the alignment of a vector-aligned parent. Here the view takes over
    // the parent's -1, and shifting must not turn it into 4.
    mView.Assign(unaligned, 4);
    EXPECT_EQ(mView.GetAlignment(), -1);
    EXPECT_FALSE(mView.IsAligned());
    mView.ShiftOffset(4);
    EXPECT_EQ(mView.GetAlignment(), -1);
    EXPECT_FALSE(mView.IsAligned());
}

TEST_F(AudioSubBufferTest, ZeroTouchesOnlyTheViewedFramesAndNotTheParentFlag)
{
    mView.Assign(mParent, 3);
    // A partial clear says nothing about the rest of the parent, so the parent's flag must stay
    // clear. If it were set, later operations would skip samples that are still loud.
    mView.Zero();
    EXPECT_FALSE(mParent.IsSilent());
    EXPECT_FALSE(mView.IsSilent()); // reads the parent's flag
    EXPECT_TRUE(mView.GetOwnSilentFlag());
    for (unsigned int k = 0; k < 2; ++k)
    {
        const float* samples = mParent.GetChannel(k);
        for (unsigned int i = 0; i < 100; ++i)
        {
            SCOPED_TRACE(::testing::Message() << "channel " << k << " frame " << i);
            // The view covers parent frames 3 to 63. Frames before it and those behind the
            // parent's length keep their ramp values.
            const float expected = (i >= 3 && i < 64) ? 0.0f : static_cast<float>(1000 * k + i + 1);
            EXPECT_EQ(samples[i], expected);
        }
    }
}

TEST_F(AudioSubBufferTest, SilentFlagIsTheParents)
{
    mParent.Zero();
    mView.Assign(mParent, 4);
    EXPECT_TRUE(mView.IsSilent());
    // operator*= on a view of a silent parent skips the work.
    mView.GetChannel(0)[0] = 2.0f;
    mView *= 0.5f;
    EXPECT_EQ(mView.GetChannel(0)[0], 2.0f);

    AudioBuffer source;
    source.Init(2, 100);
    FillDistinct(source);
    mView.Mix(source);
    EXPECT_FALSE(mParent.IsSilent());
    EXPECT_FALSE(mView.IsSilent());
    // View frame 0 is parent frame 4, so it receives the first source sample, 1001, on top of
    // zero.
    EXPECT_EQ(mParent.GetChannel(1)[4], 1001.0f);

    mParent.Zero();
    mView.CopyFrom(source);
    EXPECT_FALSE(mParent.IsSilent());
    // Parent frame 5 is view frame 1 and takes the second source sample, 1002.
    EXPECT_EQ(mParent.GetChannel(1)[5], 1002.0f);
}

TEST_F(AudioSubBufferTest, AssignPastTheCapacityLetsGoOfTheFormerParent)
{
    // The former parent may be gone by the next block: an empty view must
    // report and clear the flag of the buffer it was last assigned to.
    mView.Assign(mParent, 0);
    // Makes the two parents' flags differ: a view still tied to this one would report silence
    // after being assigned to the loud buffer below.
    mParent.Zero();
    {
        AudioBuffer next;
        next.Init(2, 16);
        FillDistinct(next);
        mView.Assign(next, 16);
        EXPECT_EQ(mView.GetNumFrames(), 0u);
        EXPECT_FALSE(mView.IsSilent());
        next.Zero();
        AudioBuffer source;
        source.Init(2, 16);
        FillDistinct(source);
        // No frame is mixed, but a loud source still clears the parent's flag. It has to be the
        // flag of the latest parent, while the former one stays silent.
        mView.Mix(source);
        EXPECT_FALSE(next.IsSilent());
        EXPECT_TRUE(mParent.IsSilent());
    }
    // Unassigned view, empty from the start: Mix finds a parent to clear.
    VL::Test::ContractCapture capture;
    AudioSubBuffer fresh;
    fresh.Init(2);
    AudioBuffer source;
    source.Init(2, 8);
    FillDistinct(source);
    // The offset equals the capacity, so nothing is visible, but the parent must be stored.
    // Without one, clearing the flag in Mix would raise a contract report.
    fresh.Assign(mParent, 100);
    fresh.Mix(source);
    EXPECT_EQ(capture.GetCount(), 0u);
}

TEST_F(AudioSubBufferTest, MixAtAMisalignedOffsetAddsSamplePerSample)
{
    AudioBuffer source;
    source.Init(2, 100);
    FillDistinct(source);
    mView.Assign(mParent, 3);
    ASSERT_FALSE(mView.IsAligned());
    mView.Mix(source);
    for (unsigned int k = 0; k < 2; ++k)
    {
        for (unsigned int i = 0; i < 100; ++i)
        {
            const float own = static_cast<float>(1000 * k + i + 1);
            // The source is read from its own frame 0, so parent frame i gets source frame i - 3.
            // Frame 63 of channel 1 becomes 1064 + 1061 = 2125.
            const float expected = (i >= 3 && i < 64) ? own + source.GetChannel(k)[i - 3] : own;
            ASSERT_EQ(mParent.GetChannel(k)[i], expected) << "channel " << k << " frame " << i;
        }
    }
}

TEST(AudioSubBufferContractTest, ClearSilentWithoutParentReportsAndGoesOn)
{
    VL::Test::ContractCapture capture;
    AudioSubBuffer view;
    view.Init(1);
    view.ClearSilent();
    EXPECT_TRUE(capture.HasSingle("mParent != NULL", "API/Inc/AudioBuffer/AudioSubBuffer", 105));
}

TEST(AudioSubBufferContractTest, AnUnassignedViewIsEmptyAndSafeToUse)
{
    AudioBuffer source;
    source.Init(2, 8);
    source.Zero();
    AudioSubBuffer view;
    view.Init(2);
    EXPECT_EQ(view.GetNumFrames(), 0u);
    view.ShiftOffset(3);
    // Nothing to touch: no operation may reach the null channel pointers.
    view.Zero();
    view.CopyFrom(source);
    view.CopyFrom(source, 0);
    view.CopyChannel(0, 1);
    // Copying an empty view must yield an empty buffer without reading through its null pointers.
    const AudioBuffer copy(view);
    EXPECT_EQ(copy.GetNumFrames(), 0u);
}

TEST(AudioSubBufferContractTest, ParentWithFewerChannelsIsReportedAndLeavesTheViewEmpty)
{
    // The last offset lies behind the parent's 32 frames; the channel check has to report there as
    // well, and just once.
    const unsigned int offsets[] = {0, 3, 40};
    for (const unsigned int offset : offsets)
    {
        SCOPED_TRACE(offset);
        VL::Test::ContractCapture capture;
        AudioBuffer parent;
        parent.Init(2, 32);
        parent.Zero();
        AudioBuffer source;
        source.Init(6, 32);
        source.Zero();
        for (unsigned int c = 0; c < 6; ++c)
        {
            // A marker in the last frame of an otherwise zero source: if the rejected view still
            // copied at offset 0, it would turn up in the parent.
            source.GetChannel(c)[31] = 1.0f;
        }
        // Pointer writes do not clear the flag that Zero set, so it is cleared by hand to make the
        // source count as loud.
        source.ClearSilent();
        AudioSubBuffer view;
        view.Init(6);
        view.Assign(parent, offset);
        const std::vector<VL::Test::ContractReport> reports = capture.GetReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].mCondition, "inParent.GetNumChannels() >= mNumChannels");
        EXPECT_EQ(reports[0].mFile, "Src/AudioBuffer/AudioSubBuffer");
        EXPECT_EQ(view.GetMaxFrames(), 0u);
        EXPECT_EQ(view.GetNumFrames(), 0u);
        EXPECT_EQ(view.GetParent(), &parent);
        view.CopyFrom(source);
        EXPECT_EQ(parent.GetChannel(1)[31], 0.0f);
    }
}

TEST(AudioSubBufferContractTest, InitAgainResizesTheTable)
{
    AudioBuffer parent;
    parent.Init(6, 32);
    AudioSubBuffer view;
    view.Init(2);
    view.Assign(parent, 0);
    // A second Init drops the earlier assignment, so capacity and length are 0 until the next
    // Assign. At offset 8 that call then leaves 32 - 8 = 24 frames.
    view.Init(6);
    EXPECT_EQ(view.GetNumChannels(), 6u);
    EXPECT_EQ(view.GetMaxFrames(), 0u);
    EXPECT_EQ(view.GetNumFrames(), 0u);
    view.Assign(parent, 8);
    EXPECT_EQ(view.GetChannel(5), parent.GetChannel(5) + 8);
    EXPECT_EQ(view.GetNumFrames(), 24u);
}

} // namespace
} // namespace VL
