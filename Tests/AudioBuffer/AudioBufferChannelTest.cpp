/*
 * Checks a one-channel view onto an AudioBuffer: which samples, frame counts and silent flag it
 * takes from the parent, and what it keeps for itself. The first three tests assign a view to a
 * parent channel and compare the two, also after changes made through either side. The last two
 * capture contract reports, for a view without a parent and for a channel index out of range.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Support/ContractCapture.h"
#include "Vorel.h"

namespace VL
{
namespace
{

TEST(AudioBufferChannelTest, AssignShowsOneChannelOfTheParent)
{
    AudioBuffer parent;
    parent.Init(3, 40);
    parent.Zero();
    // Fewer frames than the capacity of 40, so a view that mixed up the two counts would fail
    // below.
    parent.SetNumFrames(37);
    AudioBufferChannel view;
    EXPECT_EQ(view.GetNumChannels(), 1u);
    EXPECT_EQ(view.GetMaxFrames(), 0u);
    view.Assign(parent, 2);
    EXPECT_EQ(view.GetNumChannels(), 1u);
    EXPECT_EQ(view.GetChannel(0), parent.GetChannel(2));
    EXPECT_EQ(view.GetNumFrames(), 37u);
    EXPECT_EQ(view.GetMaxFrames(), 40u);
    EXPECT_EQ(view.GetAlignment(), parent.GetAlignment());
    EXPECT_EQ(view.IsAligned(), parent.IsAligned());
    EXPECT_EQ(view.GetParent(), &parent);
    // The table is the view's own, not the parent's.
    EXPECT_NE(view.GetChannels(), parent.GetChannels() + 2);

    AudioBuffer source;
    source.Init(1, 40);
    // The source fills all 40 frames, and the added quarter keeps frame 0 from being zero.
    for (unsigned int i = 0; i < 40; ++i)
    {
        source.GetChannel(0)[i] = static_cast<float>(i) + 0.25f;
    }
    view.Mix(source);
    EXPECT_FALSE(parent.IsSilent());
    // The parent held zeros, so frame 36 of channel 2 now reads 36.25, while frames 37 to 39 stay
    // 0 although the source has samples there.
    for (unsigned int i = 0; i < 40; ++i)
    {
        EXPECT_EQ(parent.GetChannel(0)[i], 0.0f);
        EXPECT_EQ(parent.GetChannel(1)[i], 0.0f);
        EXPECT_EQ(parent.GetChannel(2)[i], i < 37 ? static_cast<float>(i) + 0.25f : 0.0f) << i;
    }
}

TEST(AudioBufferChannelTest, SilentFlagIsTheParentsButZeroSetsOnlyTheViewsField)
{
    AudioBuffer parent;
    parent.Init(2, 16);
    parent.ClearSilent();
    AudioBufferChannel view;
    view.Assign(parent, 0);
    view.Zero();
    EXPECT_FALSE(parent.IsSilent());
    // The parent's flag and the view's field now disagree, which shows that IsSilent() does not
    // consult the field.
    EXPECT_FALSE(view.IsSilent());
    EXPECT_TRUE(view.GetOwnSilentFlag());

    parent.Zero();
    EXPECT_TRUE(view.IsSilent());
    view.ClearSilent();
    EXPECT_FALSE(parent.IsSilent());
}

TEST(AudioBufferChannelTest, CopyShowsTheSameChannelThroughItsOwnTable)
{
    AudioBuffer parent(-4);
    parent.Init(2, 24);
    parent.SetNumFrames(20);
    AudioBufferChannel view;
    view.Assign(parent, 1);
    const AudioBufferChannel copy(view);
    EXPECT_EQ(copy.GetChannel(0), parent.GetChannel(1));
    // A table shared with the view would tie the copy to the view's lifetime.
    EXPECT_NE(copy.GetChannels(), view.GetChannels());
    EXPECT_EQ(copy.GetNumFrames(), 20u);
    EXPECT_EQ(copy.GetMaxFrames(), 24u);
    EXPECT_EQ(copy.GetAlignment(), -1);
    EXPECT_FALSE(copy.IsAligned());
    EXPECT_EQ(copy.GetParent(), &parent);
}

TEST(AudioBufferChannelTest, ClearSilentWithoutParentReportsAndGoesOn)
{
    // Must exist before the call, so that the report is recorded and ClearSilent() returns instead
    // of raising an error.
    VL::Test::ContractCapture capture;
    AudioBufferChannel view;
    view.ClearSilent();
    EXPECT_TRUE(capture.HasSingle("mParent != NULL", "API/Inc/AudioBuffer/AudioBufferChannel", 84));
}

TEST(AudioBufferChannelTest, ChannelThatTheParentLacksIsReportedAndLeavesTheViewEmpty)
{
    struct Case
    {
        unsigned int mParentChannels;
        unsigned int mChannel;
    };
    // One past the last channel, the largest unsigned index (what -1 converts to), and channel 0
    // of a parent that has none.
    const Case cases[] = {{3, 3}, {3, 0xFFFFFFFFu}, {0, 0}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(::testing::Message() << test.mParentChannels << " " << test.mChannel);
        // Made anew for each case, so the single report expected below cannot stem from an earlier
        // one.
        VL::Test::ContractCapture capture;
        AudioBuffer parent;
        parent.Init(test.mParentChannels, 16);
        parent.Zero();
        AudioBuffer source;
        source.Init(1, 16);
        source.ClearSilent();
        AudioBufferChannel view;
        view.Assign(parent, test.mChannel);
        const std::vector<VL::Test::ContractReport> reports = capture.GetReports();
        // ASSERT stops the test here, since reports[0] must not be read from an empty vector.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].mCondition, "inChannel < inParent.GetNumChannels()");
        EXPECT_EQ(reports[0].mFile, "Src/AudioBuffer/AudioBufferChannel");
        EXPECT_EQ(view.GetNumFrames(), 0u);
        EXPECT_EQ(view.GetMaxFrames(), 0u);
        EXPECT_EQ(view.GetChannel(0), nullptr);
        EXPECT_EQ(view.GetParent(), &parent);
        // The view has no frames and a null channel, so copying from a source not marked silent
        // has to return without touching a sample.
        view.CopyFrom(source);
    }
}

} // namespace
} // namespace VL
