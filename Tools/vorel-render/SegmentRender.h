#pragma once

namespace VL::Host
{

struct GraphSettings;
struct RenderGraph;
struct RenderInput;
struct RenderOptions;

// --segment K/N: segment K of the plan for N goes to a part file (-o), with
// what --join needs to check that the parts belong to one render and meet
// bit for bit: the project's identity, the settings that shape the samples,
// the segment's pre-roll and its tracks' levels.
class SegmentRender
{
public:
    // Returns the exit status; every failure is one line on stderr.
    static int Run(const RenderOptions& inOptions, const RenderInput& inInput, RenderGraph& ioGraph,
                   const GraphSettings& inSettings);
};

} // namespace VL::Host
