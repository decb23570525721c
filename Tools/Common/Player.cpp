/*
 * Plays a project live through the sound card and lists the output devices. Play turns the project
 * into a range, a render graph, an engine over that graph and a device that pulls from the engine;
 * a step that fails returns at once through CommandLine::Fail. While the device runs, Watch loops
 * on the calling thread: it looks for a signal, then a fault, then a key, and redraws the
 * transport. The engine is what they share: the device renders from it while the loop steers it
 * and reads its status. It is prepared after the device opens and before it starts.
 */
#include "Common/Player.h"

#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

#include "Common/CommandLine.h"
#include "Common/Keyboard.h"
#include "Host/Output/Interruption.h"
#include "Host/Playback/AudioDevice.h"
#include "Host/Playback/PlaybackEngine.h"
#include "Host/Project/TimeCode.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Source/StreamingFileSource.h"
#include "Vorel.h"

namespace VL::Host
{

namespace
{

// Milliseconds Watch waits for a key in each turn, so also about how long a signal or a fault can
// go unnoticed; 100 gives some ten redraws a second.
constexpr int kTransportEveryMs = 100;

std::string Transport(const PlaybackEngine& inEngine, const TickTime& inEnd, bool inMuted)
{
    const PlaybackStatus status = inEngine.GetStatus();
    const FrameRate rate = inEngine.GetSampleRate();
    char line[160];
    // A longer text is cut to fit the buffer. The temporaries behind each c_str() live until the
    // call is over.
    std::snprintf(line, sizeof line, "  %s %s / %s  load %3.0f%% (worst %3.0f%%)  underruns %llu%s%s",
                  status.mPaused ? "paused " : "playing",
                  TimeCode::Format(TickTime(status.mPositionFrames, rate)).c_str(),
                  TimeCode::Format(inEnd).c_str(), status.mLoad * 100.0, status.mWorstLoad * 100.0,
                  static_cast<unsigned long long>(status.mUnderruns), inMuted ? "  muted" : "",
                  inEngine.GetCamera() > 0 ? ("  camera " + std::to_string(inEngine.GetCamera() + 1)).c_str()
                                           : "");
    return line;
}

// A fault ends playback: an exception inside the callback's render, or a
// streamed file that could not be read.
std::optional<HostError> FindFault(const PlaybackEngine& inEngine, const RenderGraph& inGraph)
{
    std::optional<HostError> fault = inEngine.GetFailure();
    for (const InterfaceRef<StreamingFileSource>& stream : inGraph.mStreams)
    {
        // The first fault found stays: the engine's own goes before a stream's, and the streams
        // follow in the graph's order.
        fault = fault ? fault : stream->GetFault();
    }
    return fault;
}

// What a key does while it plays; m toggles ioMuted with the --mute tracks.
void HandleKey(char inKey, PlaybackEngine& ioEngine, const RenderGraph& inGraph,
               const std::vector<std::string>& inMutes, bool& ioMuted)
{
    if (inKey == ' ')
    {
        ioEngine.SetPaused(!ioEngine.IsPaused());
    }
    else if (inKey == 'q')
    {
        // Only the engine is told here; Watch leaves its loop once the device is no longer active.
        ioEngine.Stop();
    }
    else if (inKey == 'm')
    {
        // One flag for all the tracks, so they switch together. Watch starts it at true when there
        // are --mute tracks, since Play has muted them by then, and the first m unmutes them.
        ioMuted = !ioMuted;
        for (const std::string& track : inMutes)
        {
            ioEngine.SetMuted(track, ioMuted);
        }
    }
    else if (inKey == 'c' && inGraph.mCameraCount > 0)
    {
        // Steps round the cameras: of three, index 0 goes to 1, 1 to 2 and 2 back to 0. The count
        // test above keeps the modulo from dividing by zero.
        ioEngine.SelectCamera((ioEngine.GetCamera() + 1) % static_cast<int>(inGraph.mCameraCount));
    }
    else if (inKey >= '1' && inKey <= '9')
    {
        // Keys count from 1, cameras from 0: '3' selects index 2.
        ioEngine.SelectCamera(inKey - '1');
    }
}

// How Watch ended. Neither field is set when playback reached its end or q stopped it.
struct Ending
{
    bool mInterrupted = false;
    std::optional<HostError> mFault;
};

// Shows the transport and takes keys until the device stops, a fault or
// Ctrl-C (which stops it as q does).
Ending Watch(AudioDevice& ioDevice, PlaybackEngine& ioEngine, const RenderGraph& inGraph,
             const Player::Options& inOptions, const TickTime& inEnd)
{
    const bool transport = !inOptions.mQuiet && isatty(STDERR_FILENO);
    bool muted = !inOptions.mMutes.empty();
    Ending ending;
    {
        // The inner block ends before the device is stopped and the last lines are written, so the
        // terminal has its own settings back by then.
        const Interruption::Polled polled;
        Keyboard keyboard;
        while (ioDevice.IsActive())
        {
            if (Interruption::IsRequested())
            {
                ending.mInterrupted = true;
                break;
            }
            ending.mFault = FindFault(ioEngine, inGraph);
            if (ending.mFault)
            {
                ioEngine.Stop();
                break;
            }
            // This wait also paces the loop: without a terminal on stdin Next just sleeps for the
            // interval, and a key cuts it short.
            if (const std::optional<char> key = keyboard.Next(kTransportEveryMs))
            {
                HandleKey(*key, ioEngine, inGraph, inOptions.mMutes, muted);
            }
            if (transport)
            {
                // The return to the first column and the padding to 78 overwrite what a longer
                // line left behind.
                std::fprintf(stderr, "\r%-78s", Transport(ioEngine, inEnd, muted).c_str());
                std::fflush(stderr);
            }
        }
    }
    // Every way out of the loop comes through here, also when the device went inactive by itself.
    ioDevice.Stop();
    if (transport)
    {
        std::fprintf(stderr, "\r%78s\r", "");
    }
    // Once the device is inactive the loop ends without another look, so a failure from its last
    // turn is picked up here. A fault found earlier is kept.
    ending.mFault = ending.mFault ? ending.mFault : ioEngine.GetFailure();
    return ending;
}

// Positions are on the project's timeline, so the time played is the position less the range's
// start: stopped at 12 s in a range from 10 s, it reports 2 s.
void PrintSummary(const Player::Options& inOptions, const AudioDevice& inDevice,
                  const PlaybackEngine& inEngine, const TimeRange& inRange)
{
    const PlaybackStatus status = inEngine.GetStatus();
    const FrameRate rate = inEngine.GetSampleRate();
    // Seconds one block lasts, which is the time a callback has to render it: 512 frames at 48000
    // Hz give 10.667 ms, and a worst load of 0.25 is then 2.667 ms.
    const double period = inOptions.mBlock / rate.GetValue();
    std::fprintf(stderr,
                 "%s on '%s' (%.0f Hz, %u channels, %u-frame blocks)\n"
                 "  played        %s (%s to %s)\n"
                 "  callbacks     %llu, underruns %llu\n"
                 "  render load   worst %.3f of the block period (%.3f ms of %.3f ms), mean %.3f\n",
                 inOptions.mProject == "-" ? "standard input" : inOptions.mProject.c_str(),
                 inDevice.GetName().c_str(), rate.GetValue(), inEngine.GetNumChannels(), inOptions.mBlock,
                 TimeCode::Format(TickTime(status.mPositionFrames, rate) - inRange.mStart).c_str(),
                 TimeCode::Format(inRange.mStart).c_str(), TimeCode::Format(inRange.mEnd).c_str(),
                 static_cast<unsigned long long>(status.mCallbacks),
                 static_cast<unsigned long long>(status.mUnderruns), status.mWorstLoad,
                 status.mWorstLoad * period * 1000.0, period * 1000.0, status.mMeanLoad);
}

} // namespace

int Player::ListDevices(const std::string& inProgram)
{
    const Outcome<std::vector<std::string>> outputs = AudioDevice::ListOutputs();
    if (!outputs)
    {
        return CommandLine::Fail(inProgram, outputs.GetError());
    }
    // An empty list is no error: nothing is printed and the status is 0.
    for (const std::string& output : *outputs)
    {
        std::printf("%s\n", output.c_str());
    }
    return 0;
}

int Player::Play(const Options& inOptions, const std::string& inProgram)
{
    // Load.
    Outcome<Project> project = CommandLine::LoadProject(inOptions.mProject);
    if (!project)
    {
        return CommandLine::Fail(inProgram, project.GetError());
    }
    const Outcome<TimeRange> range = CommandLine::ParseRange(*project, inOptions.mStart, inOptions.mEnd);
    if (!range)
    {
        return CommandLine::Fail(inProgram, range.GetError());
    }
    // Warnings show even with --quiet, and playback goes on after them.
    for (const HostError& warning : project->mWarnings)
    {
        std::fprintf(stderr, "%s: warning: %s\n", inProgram.c_str(), warning.ToString().c_str());
    }

    // Build, in a realtime context whose blocks are the device's.
    Interruption::Install();
    VL::Initialize();
    // Shuts the library down on every return below. It is declared before the graph, the engine
    // and the device, so it is destroyed after them.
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
        return CommandLine::Fail(inProgram, graph.GetError());
    }
    PlaybackEngine engine(*graph, range->mStart, range->mEnd);
    for (const std::string& track : inOptions.mMutes)
    {
        // An unknown name ends the run before a device is opened, instead of playing a track that
        // was meant to be silent.
        if (!engine.SetMuted(track, true))
        {
            return CommandLine::Fail(inProgram,
                                     {"no track or bus '" + track + "' in the main sequence", "--mute"});
        }
    }

    // Play.
    Outcome<std::unique_ptr<AudioDevice>> device = AudioDevice::Open(
        {inOptions.mDevice, project->mSampleRate, engine.GetNumChannels(), inOptions.mBlock}, engine);
    if (!device)
    {
        return CommandLine::Fail(inProgram, device.GetError());
    }
    // Comes before Start, after which the device may call the engine at any time.
    if (std::optional<HostError> error = engine.Prepare())
    {
        return CommandLine::Fail(inProgram, *error);
    }
    if (std::optional<HostError> error = (*device)->Start())
    {
        return CommandLine::Fail(inProgram, *error);
    }
    const Ending ending = Watch(**device, engine, *graph, inOptions, range->mEnd);
    // A fault outranks an interruption and leaves out the summary.
    if (ending.mFault)
    {
        return CommandLine::Fail(inProgram, *ending.mFault);
    }

    // Report.
    if (!inOptions.mQuiet)
    {
        PrintSummary(inOptions, **device, engine, *range);
    }
    // Interrupted playback still gets its summary, then the signal's status.
    return ending.mInterrupted ? Interruption::GetExitStatus() : 0;
}

} // namespace VL::Host
