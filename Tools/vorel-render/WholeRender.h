#pragma once

#include <optional>

#include "Host/Output/TemporaryFile.h"
#include "Host/Render/RenderJob.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

class Diagnostics;
struct GraphSettings;
struct RenderGraph;
struct RenderInput;
struct RenderOptions;
struct RenderTargets;

// The render of the whole range into the output, in --jobs segments at once
// (unless asked, ParallelRenderJob::DefaultJobs of the cores it may use; one
// under --realtime), with
// the progress bar. The picture is drawn from the
// complete audio before either file replaces anything, so that a picture
// that fails leaves both files as they were; CommitPicture puts it in place.
class WholeRender
{
public:
    // The arguments must outlive the render.
    WholeRender(const RenderOptions& inOptions, const RenderInput& inInput, const RenderTargets& inTargets);

    // Renders ioGraph (built with inSettings; each further job builds its own
    // the same way); the report's notes become warnings in ioDiagnostics.
    Outcome<RenderReport> Run(RenderGraph& ioGraph, const GraphSettings& inSettings,
                              Diagnostics& ioDiagnostics);
    // Renames the drawn picture over its path, if one was drawn.
    std::optional<HostError> CommitPicture();

private:
    const RenderOptions& mOptions;
    const RenderInput& mInput;
    const RenderTargets& mTargets;
    std::optional<TemporaryFile> mDrawn;
};

} // namespace VL::Host
