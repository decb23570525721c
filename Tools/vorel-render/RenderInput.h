#pragma once

#include <filesystem>
#include <vector>

#include "Host/Output/OutputFormat.h"
#include "Host/Project/Project.h"
#include "Host/Support/HostError.h"
#include "VorelTypes.h"

namespace VL::Host
{

struct RenderOptions;
struct RenderTargets;

// What a render reads and how it writes it: the project (the built-in demo
// without a project file), the range of its main sequence, and the output's
// format, every output checked before anything renders.
struct RenderInput
{
    Project mProject;
    bool mDemo = false;
    TimeRange mRange;
    OutputFormat mFormat;

    // Loads what inOptions name for inTargets; the first thing that stands in
    // the way is the error.
    static Outcome<RenderInput> Load(const RenderOptions& inOptions, const RenderTargets& inTargets);
    // The files a render of inProject reads while it writes: the project
    // file and the files it plays.
    static std::vector<std::filesystem::path> InputFiles(const Project& inProject);
};

} // namespace VL::Host
