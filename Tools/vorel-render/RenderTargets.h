#pragma once

#include <filesystem>
#include <string>

#include "Host/Support/HostError.h"

namespace VL::Host
{

struct RenderOptions;

// Where a render goes: the output file ("-": standard output) and the
// waveform picture (empty: none).
struct RenderTargets
{
    std::filesystem::path mOutput;
    std::filesystem::path mPicture;
    // The demo without -o: out/demo.wav and out/demo.png, out/ made if needed.
    bool mDemoDefaults = false;

    bool ToStandardOutput() const { return mOutput == "-"; }
    // The output as the summary and the warnings name it.
    std::string GetOutputName() const;

    // The targets inOptions ask for, refused before anything is read when
    // there is no output or standard output is a terminal.
    static Outcome<RenderTargets> Choose(const RenderOptions& inOptions);
};

} // namespace VL::Host
