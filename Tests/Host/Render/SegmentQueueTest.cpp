#include "Host/Render/SegmentQueue.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Host/Render/SegmentPlan.h"

namespace VL::Host
{
namespace
{

constexpr unsigned int kInterval = 256;
constexpr int64_t kLength = 480000; // 10 s
const auto kMinSplit = static_cast<int64_t>(SegmentQueue::kMinSplitSeconds * 48000.0);

// A graph as SegmentPlan sees it: 1024-frame blocks, no effects, so that a
// segment pre-rolls its lead alone.
RenderGraph Graph()
{
    RenderGraph graph;
    graph.mBlockFrames = 1024;
    return graph;
}

void ExpectSame(const RenderJob::Range& inA, const RenderJob::Range& inB)
{
    EXPECT_EQ(inA.mFrom, inB.mFrom);
    EXPECT_EQ(inA.mFirst, inB.mFirst);
    EXPECT_EQ(inA.mLast, inB.mLast);
    EXPECT_EQ(inA.mLeadFrames, inB.mLeadFrames);
}

// Idle threads take the plan in order, then the end of the segment with
// the most left: it ends at a bound past its claim, where the new segment,
// made as the plan makes one, starts, and the order is the timeline's.
TEST(SegmentQueueTest, IdleThreadsTakeThePlanThenTheEndOfTheLongestSegment)
{
    const RenderGraph graph = Graph();
    const std::vector<RenderJob::Range> plan = SegmentPlan::Make(graph, kInterval, 0, kLength, 2);
    ASSERT_EQ(plan.size(), 2u);
    SegmentQueue queue(graph, kInterval, 0, plan, SegmentQueue::Splits::kAllowed);
    const std::optional<SegmentQueue::Taken> a = queue.Take();
    const std::optional<SegmentQueue::Taken> b = queue.Take();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->mNumber, 0u);
    EXPECT_EQ(b->mNumber, 1u);
    ExpectSame(b->mRange, plan[1]);

    // Segment 0 has less left than segment 1.
    EXPECT_EQ(queue.Claim(0, plan[0].mLast - 3 * kMinSplit), plan[0].mLast);
    const int64_t claimed = plan[1].mFirst + 1024;
    EXPECT_EQ(queue.Claim(1, claimed), kLength);
    const std::optional<SegmentQueue::Taken> c = queue.Take();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mNumber, 2u);
    const int64_t bound = c->mRange.mFirst;
    EXPECT_EQ(bound % 1024, 0);
    EXPECT_GE(bound - claimed, kMinSplit);
    ExpectSame(c->mRange, SegmentPlan::MakeSegment(graph, kInterval, 0, plan[1].mFirst, bound, kLength));
    EXPECT_EQ(c->mRange.mLeadFrames, SegmentPlan::kLeadFrames);
    // The two parts take about as long: the new one's pre-roll on its side.
    EXPECT_LE(std::abs((bound - claimed) - (kLength - c->mRange.mFrom)), 1024);
    EXPECT_EQ(queue.GetRange(1).mLast, bound);
    EXPECT_EQ(queue.Claim(1, claimed + 1024), bound);
    EXPECT_EQ(queue.GetOrder(), (std::vector<std::size_t>{0, 1, 2}));

    // Segment 0 done, segment 1 has now the most left, and is split again.
    queue.Finish(0);
    const std::optional<SegmentQueue::Taken> d = queue.Take();
    ASSERT_TRUE(d);
    EXPECT_GT(d->mRange.mFirst, plan[1].mFirst);
    EXPECT_LT(d->mRange.mFirst, bound);
    EXPECT_EQ(d->mRange.mLast, bound);
    EXPECT_EQ(queue.GetOrder(), (std::vector<std::size_t>{0, 1, 3, 2}));
}

// Where a split would not pay, or is not wanted, an idle thread gets
// nothing.
TEST(SegmentQueueTest, NothingIsSplitWhereItDoesNotPay)
{
    struct Case
    {
        const char* mName;
        SegmentQueue::Splits mSplits;
        int64_t mClaimed;    // by segment 1, of [first, kLength)
        bool mWholeClipSpan; // a clip that plays from its start covers the render
        bool mStopped;
        bool mFinished;
    };
    const RenderGraph plain = Graph();
    const int64_t first = SegmentPlan::Make(plain, kInterval, 0, kLength, 2)[1].mFirst;
    const Case cases[] = {
        {"splits not allowed", SegmentQueue::Splits::kNone, first, false, false, false},
        {"splitting stopped", SegmentQueue::Splits::kAllowed, first, false, true, false},
        {"less than two shortest parts left", SegmentQueue::Splits::kAllowed, kLength - 2 * kMinSplit + 1,
         false, false, false},
        {"the new part would pre-roll from the start", SegmentQueue::Splits::kAllowed, first, true, false,
         false},
        {"the segment is done", SegmentQueue::Splits::kAllowed, first, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        RenderGraph graph = Graph();
        if (c.mWholeClipSpan)
        {
            graph.mStartSpans.push_back({0, kLength});
        }
        const std::vector<RenderJob::Range> plan = SegmentPlan::Make(graph, kInterval, 0, kLength, 2);
        SegmentQueue queue(graph, kInterval, 0, plan, c.mSplits);
        ASSERT_TRUE(queue.Take());
        ASSERT_TRUE(queue.Take());
        queue.Finish(0);
        queue.Claim(1, c.mClaimed);
        if (c.mStopped)
        {
            queue.StopSplitting();
        }
        if (c.mFinished)
        {
            queue.Finish(1);
        }
        EXPECT_FALSE(queue.Take());
        EXPECT_EQ(queue.GetRange(1).mLast, kLength);
    }
}

// A part split off a segment joins right after it: the segment after waits
// for the part, though an order read before the split put it next, and a
// segment joins only once, where its parts are all placed.
TEST(SegmentQueueTest, APartSplitOffJoinsRightAfterItsSegment)
{
    const RenderGraph graph = Graph();
    const std::vector<RenderJob::Range> plan = SegmentPlan::Make(graph, kInterval, 0, kLength, 3);
    ASSERT_EQ(plan.size(), 3u);
    SegmentQueue queue(graph, kInterval, 0, plan, SegmentQueue::Splits::kAllowed);
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_TRUE(queue.Take());
    }
    queue.Claim(1, plan[1].mFirst + 1024);
    queue.Finish(0);
    queue.Finish(2);
    EXPECT_EQ(queue.GetFinished(0), std::optional<std::size_t>(0));
    EXPECT_EQ(queue.GetFinished(1), std::nullopt);

    // Segment 2's thread, idle, takes the end of segment 1, which then ends.
    const std::optional<SegmentQueue::Taken> part = queue.Take();
    ASSERT_TRUE(part);
    queue.Finish(1);
    EXPECT_EQ(queue.GetFinished(1), std::optional<std::size_t>(1));
    EXPECT_EQ(queue.GetFinished(2), std::nullopt);
    EXPECT_EQ(queue.GetRange(1).mLast, part->mRange.mFirst);

    queue.Finish(part->mNumber);
    EXPECT_EQ(queue.GetFinished(2), std::optional<std::size_t>(part->mNumber));
    EXPECT_EQ(queue.GetFinished(3), std::optional<std::size_t>(2));
    EXPECT_EQ(queue.GetFinished(4), std::nullopt);
    EXPECT_EQ(queue.GetRange(part->mNumber).mLast, plan[2].mFirst);
}

} // namespace
} // namespace VL::Host
