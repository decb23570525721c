#include "RenderTargets.h"

#include <unistd.h>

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
    if (inOptions.mWaveformTracks && targets.mPicture.empty())
    {
        return HostError{"--waveform-tracks draws the picture that --waveform names", "--waveform OUT.png"};
    }
    if (targets.mOutput.empty())
    {
        return HostError{"an output file is needed", "-o OUT.wav"};
    }
    if (targets.ToStandardOutput() && isatty(STDOUT_FILENO))
    {
        return HostError{"standard output is a terminal (redirect it to a file or a pipe)", "-o -"};
    }
    return targets;
}

} // namespace VL::Host
