/*
 * Settles where sound and picture go from the options alone, filling in the demo's paths before it
 * checks for anything missing. The order matters, as the checks look at the completed targets
 * rather than at the raw options.
 */
#include "RenderTargets.h"

#include <optional>

#include "Host/Output/OutputSafety.h"
#include "RenderOptions.h"

namespace VL::Host
{

std::string RenderTargets::GetOutputName() const
{
    return ToStandardOutput() ? std::string("standard output") : mOutput.string();
}

Outcome<RenderTargets> RenderTargets::Choose(const RenderOptions& inOptions)
{
    RenderTargets targets;
    targets.mDemoDefaults = inOptions.mProject.empty() && inOptions.mOutput.empty();
    targets.mOutput = targets.mDemoDefaults ? "out/demo.wav" : inOptions.mOutput;
    targets.mPicture = inOptions.mWaveform;
    if (targets.mDemoDefaults && targets.mPicture.empty())
    {
        targets.mPicture = "out/demo.png";
    }
    // The demo picture is already set here, so --waveform-tracks alone is accepted for the bare
    // demo.
    if (inOptions.mWaveformTracks && targets.mPicture.empty())
    {
        return HostError{"--waveform-tracks draws the picture that --waveform names", "--waveform OUT.png"};
    }
    // Reached with a project but no -o.
    if (targets.mOutput.empty())
    {
        return HostError{"an output file is needed", "-o OUT.wav"};
    }
    if (std::optional<HostError> error = OutputSafety::CheckStandardOutput(targets.mOutput))
    {
        return *error;
    }
    return targets;
}

} // namespace VL::Host
