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

std::vector<RenderJob::Range> SegmentPlan::Make(const RenderGraph& inGraph, unsigned int inUpdateInterval,
                                                int64_t inFirst, int64_t inLast, unsigned int inCount)
{
    const int64_t origin = RenderJob::GetRenderStart(inGraph, inFirst);
    const int64_t grid = std::lcm<int64_t>(inGraph.mBlockFrames, std::max(1u, inUpdateInterval));
    const int64_t latency = inGraph.mLatencyFrames;
    const int64_t preRoll = inGraph.mSettleFrames > std::numeric_limits<int64_t>::max() / 2
                                ? std::numeric_limits<int64_t>::max() / 2
                                : inGraph.mSettleFrames + kLeadFrames + latency;

    // 1.
    std::vector<int64_t> bounds{inFirst};
    const int64_t length = inLast - inFirst;
    for (unsigned int k = 1; k < std::max(1u, inCount); ++k)
    {
        const int64_t wanted = inFirst + static_cast<int64_t>(static_cast<double>(length) * k / inCount);
        const int64_t bound = FloorToGrid(wanted, inFirst, grid);
        if (bound > bounds.back() && bound < inLast)
        {
            bounds.push_back(bound);
        }
    }
    bounds.push_back(inLast);

    std::vector<RenderJob::Range> plan;
    for (std::size_t s = 0; s + 1 < bounds.size(); ++s)
    {
        RenderJob::Range range{origin, bounds[s], bounds[s + 1], 0};
        if (s > 0)
        {
            // 2.
            auto start = [&](int64_t inWanted)
            { return std::max(origin, FloorToGrid(inWanted, origin, grid)); };
            int64_t from = start(range.mFirst - preRoll);
            for (bool moved = true; moved && from > origin;)
            {
                moved = false;
                for (const RenderGraph::Span& span : inGraph.mStartSpans)
                {
                    if (span.mFirst < from && span.mLast > from)
                    {
                        from =
                            span.mFirst == std::numeric_limits<int64_t>::min() ? origin : start(span.mFirst);
                        moved = true;
                    }
                }
            }
            range.mFrom = from;
            // 3. A segment that starts where the whole render does is that
            // render: nothing to check.
            if (from > origin)
            {
                range.mLeadFrames =
                    std::min({kLeadFrames, range.mFirst - from, range.mFirst - bounds[s - 1]});
            }
        }
        plan.push_back(range);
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
