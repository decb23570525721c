#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Host/Project/Project.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Render/RenderGraph.h"
#include "Host/Render/RenderJob.h"
#include "Host/Support/HostError.h"
#include "RenderOptions.h"

namespace VL::Host
{

class Diagnostics;
class SegmentFile;

// A join's own render of the parts' project, for where a part does not meet
// the samples before it (an effect whose state the pre-roll could not bring
// to the whole render's): the graph built again from the arguments the parts
// record, from the project they were rendered from (its identity checked),
// with the plan their --segment runs made (checked against the parts).
//
// The library runs while it lives.
class SegmentRerender
{
public:
    SegmentRerender(const SegmentRerender&) = delete;
    SegmentRerender& operator=(const SegmentRerender&) = delete;
    ~SegmentRerender();

    // For inParts by index K (one of each): an error names what stands in
    // the way (the project gone or changed, a plan that is not the parts').
    static Outcome<std::unique_ptr<SegmentRerender>> Prepare(const std::vector<SegmentFile*>& inParts,
                                                             Diagnostics& ioDiagnostics);

    // The options the --segment runs had, as the part inWhere records them
    // (its project, when not the demo, by absolute path).
    static Outcome<RenderOptions> RecordedOptions(const SegmentFile& inWhere);

    // A graph that has rendered nothing: each render again starts from the
    // state a --segment run starts from (a graph that rendered one joint
    // carries its effects' state into the next, and the 5.1 LFE low-pass
    // never forgets it). The first is the one built to plan the segments.
    Outcome<RenderGraph*> GetFreshGraph();
    // Segment inIndex (from 0) of the plan.
    const RenderJob::Range& GetRange(std::size_t inIndex) const { return mPlan.at(inIndex); }

private:
    SegmentRerender() = default;

    std::optional<Project> mProject;
    GraphSettings mSettings;
    RenderGraph mGraph;
    bool mGraphUsed = false;
    std::vector<RenderJob::Range> mPlan;
    bool mStarted = false;
};

} // namespace VL::Host
