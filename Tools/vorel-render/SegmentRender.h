#pragma once

#include <string>
#include <vector>

#include "Host/Support/HostError.h"

namespace VL::Host
{

struct GraphSettings;
struct Project;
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

    // inOptions' --segment "K/N", 1 <= K <= N <= 4096, of a project file (not
    // standard input: --join must know the project again), checked before
    // anything is read.
    static Outcome<Choice> Choose(const RenderOptions& inOptions);
    // Returns the exit status; every failure is one line on stderr.
    static int Run(const RenderOptions& inOptions, const Choice& inChoice, const RenderInput& inInput,
                   RenderGraph& ioGraph, const GraphSettings& inSettings);

    // What identifies a project for --join: a hash of its text (inProject's
    // file, or the demo's) and of the name, size and modification time of
    // every file it plays (the same on every machine that shares them).
    static std::string Identify(const Project& inProject, bool inDemo);
    // The settings besides the project that shape the samples, as text.
    static std::string DescribeSettings(const RenderOptions& inOptions, const GraphSettings& inSettings);
    // The arguments that build the same graph again: the project's absolute
    // path (none for the demo), then the options of DescribeSettings.
    static std::vector<std::string> RenderArguments(const RenderOptions& inOptions, bool inDemo);
};

} // namespace VL::Host
