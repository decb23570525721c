#include "Host/Render/SegmentPlan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace VL::Host
{

namespace
{

// The grid point at or before inFrame, counted from inOrigin.
int64_t FloorToGrid(int64_t inFrame, int64_t inOrigin, int64_t inGrid)
{
    const int64_t offset = inFrame - inOrigin;
    const int64_t steps = offset >= 0 ? offset / inGrid : -((-offset + inGrid - 1) / inGrid);
    return inOrigin + steps * inGrid;
}

} // namespace

int64_t SegmentPlan::PreRoll(const RenderGraph& inGraph)
{
    return inGraph.mSettleFrames > std::numeric_limits<int64_t>::max() / 2
               ? std::numeric_limits<int64_t>::max() / 2
               : inGraph.mSettleFrames + kLeadFrames + inGraph.mLatencyFrames;
}

int64_t SegmentPlan::GetGrid(const RenderGraph& inGraph, unsigned int inUpdateInterval)
{
    return std::lcm<int64_t>(inGraph.mBlockFrames, std::max(1u, inUpdateInterval));
}

int64_t SegmentPlan::FloorToBound(const RenderGraph& inGraph, unsigned int inUpdateInterval, int64_t inFirst,
                                  int64_t inFrame)
{
    // A segment ends where a block of the whole render ends: the output is
    // the latency late, so a block ends latency frames before each grid
    // point. Its last block is then a whole one, as in the whole render (a
    // transition ramps its gains over the block it renders).
    const int64_t ends =
        RenderJob::GetRenderStart(inGraph, inFirst) - static_cast<int64_t>(inGraph.mLatencyFrames);
    return FloorToGrid(inFrame, ends, GetGrid(inGraph, inUpdateInterval));
}

RenderJob::Range SegmentPlan::MakeSegment(const RenderGraph& inGraph, unsigned int inUpdateInterval,
                                          int64_t inFirst, int64_t inPrevious, int64_t inBound,
                                          int64_t inLast)
{
    const int64_t origin = RenderJob::GetRenderStart(inGraph, inFirst);
    RenderJob::Range range{origin, inBound, inLast, 0};
    if (inBound <= inFirst)
    {
        return range;
    }
    // 2.
    const int64_t grid = GetGrid(inGraph, inUpdateInterval);
    const int64_t preRoll = PreRoll(inGraph);
    auto start = [&](int64_t inWanted) { return std::max(origin, FloorToGrid(inWanted, origin, grid)); };
    int64_t from = start(inBound - preRoll);
    for (bool moved = true; moved && from > origin;)
    {
        moved = false;
        for (const RenderGraph::Span& span : inGraph.mStartSpans)
        {
            if (span.mFirst < from && span.mLast > from)
            {
                from = span.mFirst == std::numeric_limits<int64_t>::min() ? origin : start(span.mFirst);
                moved = true;
            }
        }
    }
    range.mFrom = from;
    // 3. Also where the segment starts where the whole render does: its lead
    // is the whole render's then, and checks the end of the segment before.
    range.mLeadFrames = std::min({kLeadFrames, inBound - from, inBound - inPrevious});
    return range;
}

std::vector<RenderJob::Range> SegmentPlan::Make(const RenderGraph& inGraph, unsigned int inUpdateInterval,
                                                int64_t inFirst, int64_t inLast, unsigned int inCount)
{
    // 1. Segments after the first render their pre-roll too: the first is
    // that much longer (one share at most), so that all take about as long.
    std::vector<int64_t> bounds{inFirst};
    const unsigned int count = std::max(1u, inCount);
    const int64_t length = inLast - inFirst;
    const int64_t extra = std::min(PreRoll(inGraph), length / count);
    const int64_t share = (length - extra) / count;
    for (unsigned int k = 1; k < count; ++k)
    {
        const int64_t wanted = inFirst + extra + share * k;
        const int64_t bound = FloorToBound(inGraph, inUpdateInterval, inFirst, wanted);
        if (bound > bounds.back() && bound < inLast)
        {
            bounds.push_back(bound);
        }
    }
    bounds.push_back(inLast);

    std::vector<RenderJob::Range> plan;
    for (std::size_t s = 0; s + 1 < bounds.size(); ++s)
    {
        plan.push_back(MakeSegment(inGraph, inUpdateInterval, inFirst, s > 0 ? bounds[s - 1] : inFirst,
                                   bounds[s], bounds[s + 1]));
    }
    return plan;
}

std::vector<RenderJob::Range> SegmentPlan::Merge(const std::vector<RenderJob::Range>& inPlan,
                                                 std::size_t inSegment)
{
    std::vector<RenderJob::Range> plan = inPlan;
    if (inSegment > 0 && inSegment < plan.size())
    {
        plan[inSegment - 1].mLast = plan[inSegment].mLast;
        plan.erase(plan.begin() + static_cast<std::ptrdiff_t>(inSegment));
    }
    return plan;
}

SegmentPlan::Residual SegmentPlan::Compare(const std::vector<float>& inA, const std::vector<float>& inB)
{
    Residual residual;
    double peak = 0.0;
    const std::size_t count = std::max(inA.size(), inB.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        const float a = i < inA.size() ? inA[i] : 0.0f;
        const float b = i < inB.size() ? inB[i] : 0.0f;
        if (std::memcmp(&a, &b, sizeof(float)) != 0)
        {
            ++residual.mSamples;
            peak = std::max(peak, std::fabs(static_cast<double>(a) - static_cast<double>(b)));
        }
    }
    residual.mPeakDb = peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
    return residual;
}

} // namespace VL::Host
