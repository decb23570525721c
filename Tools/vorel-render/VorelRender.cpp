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
//   vorel-render --play PROJECT.json [--device NAME] [--block N] [--mute TRACK]...
//                (the same as vorel-play)
//
// PROJECT "-" reads the project from standard input, -o - writes the file to
// standard output.
//
// Exit status: 0 done, 2 any failure (one line on stderr, nothing written,
// nothing that was there removed), 1 an internal fault (one line too),
// 128 + the signal when one ended it (130 for Ctrl-C; nothing written).

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <unistd.h>

#include "Common/CommandLine.h"
#include "Diagnostics.h"
#include "EngineSettings.h"
#include "Host/Output/Interruption.h"
#include "Host/Output/OutputFormat.h"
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

// --play hands the project to vorel-play, installed beside this program.
int Play(const RenderOptions& inOptions, const char* inSelf)
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
    {
        self = inSelf;
    }
    const std::string player = (self.parent_path() / "vorel-play").string();
    std::vector<std::string> arguments{player, inOptions.mProject};
    if (inOptions.mBlockGiven)
    {
        arguments.insert(arguments.end(), {"--block", std::to_string(inOptions.mBlock)});
    }
    for (const auto& [flag, value] :
         {std::pair{"--start", &inOptions.mStart}, std::pair{"--end", &inOptions.mEnd},
          std::pair{"--device", &inOptions.mDevice}})
    {
        if (!value->empty())
        {
            arguments.insert(arguments.end(), {flag, *value});
        }
    }
    for (const std::string& track : inOptions.mMutes)
    {
        arguments.insert(arguments.end(), {"--mute", track});
    }
    if (inOptions.mSteppedAutomation)
    {
        arguments.push_back("--stepped-automation");
    }
    if (inOptions.mQuiet)
    {
        arguments.push_back("--quiet");
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    execv(player.c_str(), argv.data());
    return Diagnostics::Fail({"cannot start the player", player});
}

// Parse, load, build, render, report: every failure on the way is one line
// and exit status 2.
int Run(const RenderOptions& inOptions, const char* inSelf)
{
    if (inOptions.mListPlugins)
    {
        return PluginList::Print();
    }
    if (inOptions.mPlay)
    {
        if (inOptions.mProject.empty())
        {
            return Diagnostics::Fail({"a project file is needed", "--play"});
        }
        return Play(inOptions, inSelf);
    }
    // From here on a signal ends loading and building at once, and removes
    // what a render had begun writing.
    Interruption::Install();
    if (!inOptions.mJoin.empty())
    {
        return SegmentJoin::Run(inOptions);
    }
    const Outcome<RenderTargets> targets = RenderTargets::Choose(inOptions);
    if (!targets)
    {
        return Diagnostics::Fail(targets.GetError());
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
        return SegmentRender::Run(inOptions, *input, *graph, settings);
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
                                 return Run(options, argv[0]);
                             });
}
