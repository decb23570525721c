#pragma once

namespace VL::Host
{

class Diagnostics;
struct RenderGraph;
struct RenderInput;
struct RenderOptions;
struct RenderReport;
struct RenderTargets;

// What vorel-render tells after a render: the warnings that only the
// finished render knows of, and the summary on stderr.
class RenderReporter
{
public:
    // Files that held non-finite samples, samples the output format clips,
    // a loudness --normalize could not reach.
    static void Warn(const RenderReport& inReport, const RenderOptions& inOptions, const RenderInput& inInput,
                     const RenderTargets& inTargets, Diagnostics& ioDiagnostics);
    // The summary, with every warning given; nothing with --quiet.
    static void PrintSummary(const RenderReport& inReport, const RenderGraph& inGraph,
                             const RenderOptions& inOptions, const RenderInput& inInput,
                             const RenderTargets& inTargets, const Diagnostics& inDiagnostics);
};

} // namespace VL::Host
