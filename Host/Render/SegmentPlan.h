#pragma once

#include <cstdint>
#include <vector>

#include "Host/Render/RenderGraph.h"
#include "Host/Render/RenderJob.h"

namespace VL::Host
{

// Splits a render of output frames [first, last) into segments that render
// apart and, put end to end, give the whole render bit for bit:
//
//   1. Every render renders whole blocks from where it starts its graph, and
//      the engine counts automation update intervals from there too: each
//      segment starts its graph on the whole render's grid (whole multiples
//      of the block and of the update interval from where that starts), so
//      that its blocks and updates fall where the whole render has them.
//      A segment ends where a block of the whole render ends (its last block
//      a whole one). The first segment, which has no pre-roll, is longer by
//      one (step 2), so that every segment renders about as many frames.
//   2. Each segment starts its graph the graph's settle time, its lead and
//      the master's latency before its first frame, so that filters, the
//      limiter, delay lines and plugin tails reach the state the whole
//      render has there before the lead begins (RenderGraph::mSettleFrames:
//      a mix without effects needs none); a clip the segment starts in that
//      must be rendered from its beginning (RenderGraph::mStartSpans) moves
//      the start to before it.
//      Nothing starts before the whole render does.
//   3. The last kLeadFrames output frames of a segment's pre-roll are its
//      lead: the previous segment ends with the same frames when the state
//      was reached, and a render checks that at every joint (Joins).
// Fewer segments than asked for come out where the range is too short.
class SegmentPlan
{
public:
    static constexpr int64_t kLeadFrames = 8192;

    static std::vector<RenderJob::Range> Make(const RenderGraph& inGraph, unsigned int inUpdateInterval,
                                              int64_t inFirst, int64_t inLast, unsigned int inCount);
    // Steps 2 and 3 for one segment of a render of [inFirst, ...): output
    // frames [inBound, inLast), after a segment that starts at inPrevious.
    static RenderJob::Range MakeSegment(const RenderGraph& inGraph, unsigned int inUpdateInterval,
                                        int64_t inFirst, int64_t inPrevious, int64_t inBound, int64_t inLast);
    // Step 1: the frame at or before inFrame where a segment of a render of
    // [inFirst, ...) may start.
    static int64_t FloorToBound(const RenderGraph& inGraph, unsigned int inUpdateInterval, int64_t inFirst,
                                int64_t inFrame);

    // The plan with the joint before segment inSegment removed: the two
    // segments it parted render as one.
    static std::vector<RenderJob::Range> Merge(const std::vector<RenderJob::Range>& inPlan,
                                               std::size_t inSegment);

    // How far apart two stretches of output are: the samples that differ and
    // the largest difference in dB of full scale.
    struct Residual
    {
        int64_t mSamples = 0;
        double mPeakDb = 0.0;
    };
    static Residual Compare(const std::vector<float>& inA, const std::vector<float>& inB);

private:
    // Step 2 where no clip moves the start.
    static int64_t PreRoll(const RenderGraph& inGraph);
    static int64_t GetGrid(const RenderGraph& inGraph, unsigned int inUpdateInterval);
};

} // namespace VL::Host
