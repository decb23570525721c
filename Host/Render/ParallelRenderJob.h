#pragma once

#include <functional>

#include "Host/Render/RenderGraph.h"
#include "Host/Render/RenderJob.h"

namespace VL::Host
{

// A render split into segments (SegmentPlan) that render at once on inJobs
// threads, each segment through a graph of its own (one graph renders on one
// thread at a time), and go into one output in order:
//
//   1. The threads take segments from a SegmentQueue: the plan's, then the
//      ends of the segments with the most left. The first segment renders
//      through the graph given, the others through graphs made by the maker
//      (one made at a time), each let go once its segment is rendered.
//   2. Each segment goes to a spool beside the output; its lead is kept.
//   3. At every joint the lead must equal the end of the segment before.
//      Where it does not (an effect whose state the pre-roll did not bring
//      back), the joint is removed, a note says where and by how much, and
//      what was not written renders again, no more split: the file is never
//      other than the whole render's.
//   4. While the threads render, this one writes each segment whose joint
//      held, in order, through RenderJob::Write: the file, dither,
//      normalisation and loudness see the whole render, as from one job.
//   5. Track levels are over the whole: each segment's meters measure the
//      frames it keeps, so the peaks' maximum, the sums of squares and the
//      sample counts added, and the overs added are the whole render's
//      (the sums up to rounding: they add the same squares in other groups,
//      a relative error below 2 x samples x 2^-53).
// A render with track envelopes, or one segment, is a plain RenderJob.
class ParallelRenderJob
{
public:
    using GraphMaker = std::function<Outcome<RenderGraph>()>;

    static Outcome<RenderReport> Run(RenderGraph& ioGraph, const GraphMaker& inMake,
                                     const RenderRequest& inRequest, unsigned int inJobs,
                                     unsigned int inUpdateInterval,
                                     const RenderJob::Progress& inProgress = {});

    // The jobs a render of inSeconds takes when nobody says: as many as
    // inCores, but each segment at least kMinimumSegmentSeconds of output,
    // since every job builds a graph of its own (its sources open, their
    // read windows filled) and pre-rolls before its first frame: a short
    // render split in fifteen spends more on that than it saves.
    static constexpr double kMinimumSegmentSeconds = 10.0;
    static unsigned int DefaultJobs(double inSeconds, unsigned int inCores);

    // Step 5 for segments' levels, in the order of the graphs' meters.
    static std::vector<TrackLevel> CombineLevels(const std::vector<std::vector<TrackLevel>>& inLevels,
                                                 const std::vector<std::vector<uint64_t>>& inSamples);
};

} // namespace VL::Host
