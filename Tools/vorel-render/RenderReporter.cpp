/*
 * Turns the result of a finished render into messages. Warn adds its findings to the caller's
 * Diagnostics, and PrintSummary reads the warnings back from there to print them with the figures.
 * Warn therefore has to run first, or its warnings are absent from the summary. The summary goes
 * to stderr, so it stays out of audio written to standard output.
 */
#include "RenderReporter.h"

#include <cstdio>
#include <optional>
#include <string>

#include "Diagnostics.h"
#include "Host/Project/DemoProject.h"
#include "Host/Render/RenderJob.h"
#include "Host/Render/RenderSummary.h"
#include "Host/Source/SoundFile.h"
#include "RenderInput.h"
#include "RenderOptions.h"
#include "RenderTargets.h"

namespace VL::Host
{

void RenderReporter::Warn(const RenderReport& inReport, const RenderOptions& inOptions,
                          const RenderInput& inInput, const RenderTargets& inTargets,
                          Diagnostics& ioDiagnostics)
{
    // A file read while it renders: what it held is known after.
    for (const RenderReport::NonFinite& file : inReport.mNonFinite)
    {
        ioDiagnostics.Warn({SoundFile::DescribeNonFinite(file.mFrame), file.mFile.string()});
    }
    const std::string target = inTargets.GetOutputName();
    if (std::optional<HostError> warning = RenderSummary::ClipWarning(inReport, inInput.mFormat, target))
    {
        ioDiagnostics.Warn(*warning);
    }
    // The loudness target is optional and is dereferenced below, so a render without --normalize
    // must not get past this test.
    if (inOptions.mNormalizeLufs)
    {
        if (std::optional<HostError> warning = RenderSummary::NormalizeWarning(
                inReport, *inOptions.mNormalizeLufs, inOptions.mTruePeakDb, target))
        {
            ioDiagnostics.Warn(*warning);
        }
    }
}

void RenderReporter::PrintSummary(const RenderReport& inReport, const RenderGraph& inGraph,
                                  const RenderOptions& inOptions, const RenderInput& inInput,
                                  const RenderTargets& inTargets, const Diagnostics& inDiagnostics)
{
    if (inOptions.mQuiet)
    {
        return;
    }
    // Sound and picture share one field, so the bare demo reads "out/demo.wav + out/demo.png".
    std::string outputs = inTargets.GetOutputName();
    if (!inTargets.mPicture.empty())
    {
        outputs += " + " + inTargets.mPicture.string();
    }
    // The demo is tested first because its project path can be empty, which would leave the
    // summary without a name.
    const std::string name = inInput.mDemo               ? std::string(DemoProject::kName)
                             : inOptions.mProject == "-" ? std::string("standard input")
                                                         : inOptions.mProject;
    std::fputs(RenderSummary::Format(inReport, inGraph,
                                     {name, outputs, inInput.mFormat, inOptions.mRealtime, !inOptions.mFast,
                                      inDiagnostics.GetWarnings()})
                   .c_str(),
               stderr);
}

} // namespace VL::Host
