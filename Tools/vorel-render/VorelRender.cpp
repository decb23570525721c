// vorel-render: renders a project file (or, given none, the built-in demo)
// to a sound file, and optionally a waveform picture of it.
//
//   vorel-render PROJECT.json -o OUT.wav|.flac|.ogg|... [--type T]
//                [--format 16|24|float] [--dither auto|tpdf|none]
//                [--normalize LUFS [--true-peak DB]]
//                [--waveform OUT.png [--waveform-tracks]] [--start T --end T] [--block N]
//                [--realtime [--fast]] [--resample soxr|engine] [--stepped-automation]
//                [--setting KEY=VALUE] [--jobs N | --segment K/N] [--quiet]
//   vorel-render --join PART... -o OUT.wav [--format ...] [--normalize LUFS]
//   vorel-render --list-plugins
//   vorel-render --play PROJECT.json [--device NAME] [--block N] [--start T --end T]
//                [--mute TRACK]... [--stepped-automation] [--quiet]
//                (plays as vorel-play does, in this process)
//   vorel-render --list-devices
//
// PROJECT "-" reads the project from standard input, -o - writes the file to
// standard output.
//
// Exit status: 0 done, 2 any failure (one line on stderr, nothing written,
// nothing that was there removed), 1 an internal fault (one line too),
// 128 + the signal when one ended it (130 for Ctrl-C; nothing written).

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "Common/CommandLine.h"
#include "Common/Player.h"
#include "Diagnostics.h"
#include "EngineSettings.h"
#include "Host/Output/Interruption.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Render/RenderJob.h"
#include "PluginList.h"
#include "RenderInput.h"
#include "RenderOptions.h"
#include "RenderReporter.h"
#include "RenderTargets.h"
#include "SegmentJoin.h"
#include "SegmentRender.h"
#include "Vorel.h"
#include "WholeRender.h"

namespace
{

using namespace VL;
using namespace VL::Host;

// --play: the player's job, with its options and its default block.
int Play(const RenderOptions& inOptions)
{
    if (inOptions.mProject.empty())
    {
        return Diagnostics::Fail({"a project file is needed", "--play"});
    }
    Player::Options play{.mProject = inOptions.mProject,
                         .mDevice = inOptions.mDevice,
                         .mBlock = inOptions.mBlockGiven ? inOptions.mBlock : Player::kDefaultBlock,
                         .mStart = inOptions.mStart,
                         .mEnd = inOptions.mEnd,
                         .mMutes = inOptions.mMutes,
                         .mSteppedAutomation = inOptions.mSteppedAutomation,
                         .mQuiet = inOptions.mQuiet};
    if (play.mBlock < Player::kMinBlock || play.mBlock > Player::kMaxBlock)
    {
        return Diagnostics::Fail({"a sound card plays blocks of " + std::to_string(Player::kMinBlock) +
                                      " to " + std::to_string(Player::kMaxBlock) + " frames",
                                  "--block " + std::to_string(play.mBlock)});
    }
    return Player::Play(play, "vorel-render");
}

// A render: parse, load, build, render, report. Every failure on the way is
// one line and exit status 2.
int Render(const RenderOptions& inOptions)
{
    // Parse: where the render goes.
    const Outcome<RenderTargets> targets = RenderTargets::Choose(inOptions);
    if (!targets)
    {
        return Diagnostics::Fail(targets.GetError());
    }
    const Outcome<SegmentRender::Choice> segment =
        inOptions.mSegment.empty() ? SegmentRender::Choice{} : SegmentRender::Choose(inOptions);
    if (!segment)
    {
        return Diagnostics::Fail(segment.GetError());
    }

    // Load.
    const Outcome<RenderInput> input = RenderInput::Load(inOptions, *targets);
    if (!input)
    {
        return Diagnostics::Fail(input.GetError());
    }

    // Build.
    Diagnostics diagnostics;
    for (const HostError& warning : input->mProject.mWarnings)
    {
        diagnostics.Warn(warning);
    }
    EngineSettings::Apply(inOptions.mSettings, diagnostics);
    VL::Initialize();
    struct LibraryScope
    {
        ~LibraryScope()
        {
            AudioWaveformQueue::Shutdown();
            VL::Shutdown();
        }
    } library;
    const GraphSettings settings = inOptions.GetGraphSettings();
    Outcome<RenderGraph> graph = GraphBuilder::Build(input->mProject, settings);
    if (!graph)
    {
        return Diagnostics::Fail(graph.GetError());
    }
    for (const HostError& warning : graph->mWarnings)
    {
        diagnostics.Warn(warning);
    }

    // Render.
    if (!inOptions.mSegment.empty())
    {
        return SegmentRender::Run(inOptions, *segment, *input, *graph, settings);
    }
    WholeRender render(inOptions, *input, *targets);
    const Outcome<RenderReport> report = render.Run(*graph, settings, diagnostics);
    if (!report)
    {
        return Diagnostics::Fail(report.GetError());
    }
    if (report->mInterrupted)
    {
        return Diagnostics::Interrupted();
    }

    // Report.
    RenderReporter::Warn(*report, inOptions, *input, *targets, diagnostics);
    if (std::optional<HostError> error = render.CommitPicture())
    {
        return Diagnostics::Fail(*error);
    }
    RenderReporter::PrintSummary(*report, *graph, inOptions, *input, *targets, diagnostics);
    return 0;
}

// What the command line asks for: a list, playback, a join or a render.
int Run(const RenderOptions& inOptions)
{
    if (inOptions.mListPlugins)
    {
        return PluginList::Print();
    }
    if (inOptions.mListDevices)
    {
        return Player::ListDevices("vorel-render");
    }
    if (inOptions.mPlay)
    {
        return Play(inOptions);
    }
    // From here on a signal ends loading and building at once, and removes
    // what a render had begun writing.
    Interruption::Install();
    return inOptions.mJoin.empty() ? Render(inOptions) : SegmentJoin::Run(inOptions);
}

} // namespace

int main(int argc, char** argv)
{
    RenderOptions options;
    CLI::App app{"Renders a Vorel project file to a sound file; without a project, the built-in demo to "
                 "out/demo.wav and out/demo.png.",
                 "vorel-render"};
    options.Declare(app);
    app.set_version_flag("--version", std::string("vorel-render ") + VL::GetVersion());
    return CommandLine::Main(app, argc, argv,
                             [&]
                             {
                                 options.NoteGiven(app);
                                 return Run(options);
                             });
}
