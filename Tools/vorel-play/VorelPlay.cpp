// vorel-play: plays a project file live through the sound card.
//
//   vorel-play PROJECT.json [--device NAME] [--block N] [--start T] [--end T]
//              [--mute TRACK]... [--stepped-automation] [--quiet]
//   vorel-play --list-devices
//
// The graph renders in a realtime context with read-ahead; the device's
// callback pulls blocks from its root and does nothing else. A one-line
// transport on stderr shows the position, the callback's load and the
// underruns. Keys, when stdin is a terminal: space pauses and resumes, q
// stops, m mutes or unmutes the --mute tracks, c and 1 to 9 switch the
// multicam clips' camera.
//
// Exit status: 0 played to the end (or stopped with q), 2 bad input, an
// audio device that refuses or a fault while playing (one line on stderr),
// 1 an internal failure,
// 130 interrupted (Ctrl-C).

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <unistd.h>

#include "Common/CommandLine.h"
#include "Host/Output/Interruption.h"
#include "Host/Playback/AudioDevice.h"
#include "Host/Playback/PlaybackEngine.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Project/TimeCode.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Source/StreamingFileSource.h"
#include "Keyboard.h"
#include "Vorel.h"

namespace
{

using namespace VL;
using namespace VL::Host;

constexpr int kExitBadInput = CommandLine::kExitBadInput;
constexpr int kExitInterrupted = 130;
constexpr int kTransportEveryMs = 100;

struct Options
{
    std::string mProject;
    std::string mDevice;
    unsigned int mBlock = 512;
    std::string mStart;
    std::string mEnd;
    std::vector<std::string> mMutes;
    bool mSteppedAutomation = false; // otherwise as the project says
    bool mQuiet = false;
    bool mListDevices = false;
};

int Fail(const HostError& inError, int inStatus = kExitBadInput)
{
    std::fprintf(stderr, "vorel-play: error: %s\n", inError.ToString().c_str());
    return inStatus;
}

std::string Transport(const PlaybackEngine& inEngine, const TickTime& inEnd, bool inMuted)
{
    const PlaybackStatus status = inEngine.GetStatus();
    const FrameRate rate = inEngine.GetSampleRate();
    char line[160];
    std::snprintf(line, sizeof line, "  %s %s / %s  load %3.0f%% (worst %3.0f%%)  underruns %llu%s%s",
                  status.mPaused ? "paused " : "playing",
                  TimeCode::Format(TickTime(status.mPositionFrames, rate)).c_str(),
                  TimeCode::Format(inEnd).c_str(), status.mLoad * 100.0, status.mWorstLoad * 100.0,
                  static_cast<unsigned long long>(status.mUnderruns), inMuted ? "  muted" : "",
                  inEngine.GetCamera() > 0 ? ("  camera " + std::to_string(inEngine.GetCamera() + 1)).c_str()
                                           : "");
    return line;
}

int ListDevices()
{
    const Outcome<std::vector<std::string>> outputs = AudioDevice::ListOutputs();
    if (!outputs)
    {
        return Fail(outputs.GetError());
    }
    for (const std::string& output : *outputs)
    {
        std::printf("%s\n", output.c_str());
    }
    return 0;
}

int Run(const Options& inOptions)
{
    if (inOptions.mListDevices)
    {
        return ListDevices();
    }
    if (inOptions.mProject.empty())
    {
        return Fail({"a project file is needed", "vorel-play PROJECT.json"});
    }

    // Load.
    Outcome<Project> project = CommandLine::LoadProject(inOptions.mProject);
    if (!project)
    {
        return Fail(project.GetError());
    }
    const Outcome<TimeRange> range = CommandLine::ParseRange(*project, inOptions.mStart, inOptions.mEnd);
    if (!range)
    {
        return Fail(range.GetError());
    }
    for (const HostError& warning : project->mWarnings)
    {
        std::fprintf(stderr, "vorel-play: warning: %s\n", warning.ToString().c_str());
    }
    const TickTime start = range->mStart;
    const TickTime end = range->mEnd;

    // Build, in a realtime context whose blocks are the device's.
    Interruption::Install();
    VL::Initialize();
    struct LibraryScope
    {
        ~LibraryScope() { VL::Shutdown(); }
    } library;
    Outcome<RenderGraph> graph = GraphBuilder::Build(
        *project, {.mBlockFrames = inOptions.mBlock,
                   .mRealtime = true,
                   .mAutomation = inOptions.mSteppedAutomation ? std::optional(AutomationSmoothing::kStepped)
                                                               : std::nullopt});
    if (!graph)
    {
        return Fail(graph.GetError());
    }
    PlaybackEngine engine(*graph, start, end);
    for (const std::string& track : inOptions.mMutes)
    {
        if (!engine.SetMuted(track, true))
        {
            return Fail({"no track or bus '" + track + "' in the main sequence", "--mute"});
        }
    }

    // Play.
    Outcome<std::unique_ptr<AudioDevice>> device = AudioDevice::Open(
        {inOptions.mDevice, project->mSampleRate, engine.GetNumChannels(), inOptions.mBlock}, engine);
    if (!device)
    {
        return Fail(device.GetError());
    }
    if (std::optional<HostError> error = engine.Prepare())
    {
        return Fail(*error);
    }
    if (std::optional<HostError> error = (*device)->Start())
    {
        return Fail(*error);
    }
    const bool transport = !inOptions.mQuiet && isatty(STDERR_FILENO);
    bool muted = !inOptions.mMutes.empty();
    bool interrupted = false;
    std::optional<HostError> fault;
    {
        // While it plays, Ctrl-C stops it as q does.
        const Interruption::Polled polled;
        Keyboard keyboard;
        while ((*device)->IsActive())
        {
            if (Interruption::IsRequested())
            {
                interrupted = true;
                break;
            }
            // A fault ends playback: an exception inside the callback's render,
            // or a streamed file that could not be read.
            fault = engine.GetFailure();
            for (const InterfaceRef<StreamingFileSource>& stream : graph->mStreams)
            {
                fault = fault ? fault : stream->GetFault();
            }
            if (fault)
            {
                engine.Stop();
                break;
            }
            if (const std::optional<char> key = keyboard.Next(kTransportEveryMs))
            {
                if (*key == ' ')
                {
                    engine.SetPaused(!engine.IsPaused());
                }
                else if (*key == 'q')
                {
                    engine.Stop();
                }
                else if (*key == 'm')
                {
                    muted = !muted;
                    for (const std::string& track : inOptions.mMutes)
                    {
                        engine.SetMuted(track, muted);
                    }
                }
                else if (*key == 'c' && graph->mCameraCount > 0)
                {
                    engine.SelectCamera((engine.GetCamera() + 1) % static_cast<int>(graph->mCameraCount));
                }
                else if (*key >= '1' && *key <= '9')
                {
                    engine.SelectCamera(*key - '1');
                }
            }
            if (transport)
            {
                std::fprintf(stderr, "\r%-78s", Transport(engine, end, muted).c_str());
                std::fflush(stderr);
            }
        }
    }
    (*device)->Stop();
    if (transport)
    {
        std::fprintf(stderr, "\r%78s\r", "");
    }
    fault = fault ? fault : engine.GetFailure();
    if (fault)
    {
        return Fail(*fault);
    }

    // Report.
    const PlaybackStatus status = engine.GetStatus();
    if (!inOptions.mQuiet)
    {
        const FrameRate rate = engine.GetSampleRate();
        const double period = inOptions.mBlock / rate.GetValue();
        std::fprintf(stderr,
                     "%s on '%s' (%.0f Hz, %u channels, %u-frame blocks)\n"
                     "  played        %s (%s to %s)\n"
                     "  callbacks     %llu, underruns %llu\n"
                     "  render load   worst %.3f of the block period (%.3f ms of %.3f ms), mean %.3f\n",
                     inOptions.mProject == "-" ? "standard input" : inOptions.mProject.c_str(),
                     (*device)->GetName().c_str(), rate.GetValue(), engine.GetNumChannels(), inOptions.mBlock,
                     TimeCode::Format(TickTime(status.mPositionFrames, rate) - start).c_str(),
                     TimeCode::Format(start).c_str(), TimeCode::Format(end).c_str(),
                     static_cast<unsigned long long>(status.mCallbacks),
                     static_cast<unsigned long long>(status.mUnderruns), status.mWorstLoad,
                     status.mWorstLoad * period * 1000.0, period * 1000.0, status.mMeanLoad);
    }
    if (interrupted)
    {
        return kExitInterrupted;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"Plays a Vorel project file live through the sound card.", "vorel-play"};
    app.add_option("project", options.mProject,
                   "Project file (JSON, see docs/project-format.md); - reads standard input");
    app.add_option("--device", options.mDevice, "Output device, by name or number (see --list-devices)");
    app.add_option("--block", options.mBlock, "Frames per callback")->check(CLI::Range(16u, 8192u));
    app.add_option("--start", options.mStart, "Where playback starts (seconds or H:MM:SS.frac)");
    app.add_option("--end", options.mEnd, "Where it ends (seconds or H:MM:SS.frac)");
    app.add_option("--mute", options.mMutes, "Mute a track or bus (repeatable; the m key toggles them)");
    app.add_flag("--stepped-automation", options.mSteppedAutomation,
                 "Automated gains hold one value per update interval instead of moving sample by sample; "
                 "overrides the project's \"automation\"");
    app.add_flag("-q,--quiet", options.mQuiet, "No transport line and no summary");
    app.add_flag("--list-devices", options.mListDevices, "List the output devices on stdout");
    app.set_version_flag("--version", std::string("vorel-play ") + VL::GetVersion());
    return CommandLine::Main(app, argc, argv, [&] { return Run(options); });
}
