#pragma once

#include <string>

#include "Host/Support/HostError.h"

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
    // Segment K of N.
    struct Choice
    {
        unsigned int mIndex = 0;
        unsigned int mCount = 0;
    };

    // "K/N" with 1 <= K <= N <= 4096, checked before anything is read.
    static Outcome<Choice> Parse(const std::string& inText);
    // Returns the exit status; every failure is one line on stderr.
    static int Run(const RenderOptions& inOptions, const Choice& inChoice, const RenderInput& inInput,
                   RenderGraph& ioGraph, const GraphSettings& inSettings);
};

} // namespace VL::Host
