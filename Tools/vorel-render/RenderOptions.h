#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Host/Output/OutputFormat.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Support/HostError.h"

namespace CLI
{
class App;
}

namespace VL::Host
{

// What the command line asks of vorel-render, as CLI11 parsed it.
struct RenderOptions
{
    std::string mProject;
    std::string mOutput;
    std::string mFormat = "24";
    bool mFormatGiven = false;
    std::string mType;
    std::string mDither = "auto";
    std::optional<double> mNormalizeLufs;
    double mTruePeakDb = -1.0;
    std::string mWaveform;
    bool mWaveformTracks = false; // one lane per track instead of per channel
    std::string mStart;
    std::string mEnd;
    unsigned int mBlock = 1024;
    bool mBlockGiven = false; // --play leaves the player's default otherwise
    bool mRealtime = false;
    bool mFast = false;
    std::string mResample;              // empty: as the project says
    bool mSteppedAutomation = false;    // otherwise as the project says
    std::vector<std::string> mSettings; // KEY=VALUE
    bool mQuiet = false;
    bool mListPlugins = false;
    bool mPlay = false;
    bool mListDevices = false;
    std::string mDevice;
    std::vector<std::string> mMutes;
    // Segments rendered at once; empty: the cores it may use, no segment
    // under 10 s (one under --realtime).
    std::optional<unsigned int> mJobs;
    // "K/N": renders segment K of N into a part file (-o) for --join.
    std::string mSegment;
    std::vector<std::string> mJoin;

    // Declares every option of the program in ioApp, bound to this object,
    // which must outlive the parse.
    void Declare(CLI::App& ioApp);
    // After the parse: which options were given rather than left at their
    // defaults.
    void NoteGiven(const CLI::App& inApp);

    // The container from --type, else from the output's extension (standard
    // output: WAV), with the sample format and the dither asked for.
    Outcome<OutputFormat> ChooseFormat(const std::filesystem::path& inOutput) const;
    // How the graph is built for this render.
    GraphSettings GetGraphSettings() const;
};

} // namespace VL::Host
