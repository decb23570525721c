/*
 * Rebuilds the graph and the plan behind a set of part files, so that a join can render segments
 * again itself. Prepare reads the recorded options from the first part, checks the project and
 * settings against its header, starts the library, builds the graph and compares the new plan with
 * every part. After that GetFreshGraph hands out graphs, and the destructor stops the library.
 */
#include "SegmentRerender.h"

#include <string>
#include <utility>

#include <CLI/CLI.hpp>

#include "EngineSettings.h"
#include "Host/Output/SegmentFile.h"
#include "Host/Project/DemoProject.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Render/SegmentPlan.h"
#include "RenderOptions.h"
#include "SegmentRender.h"
#include "Vorel.h"

namespace VL::Host
{

SegmentRerender::~SegmentRerender()
{
    // Members are destroyed only after this body has run, so the graph and the project are emptied
    // by hand while the library is still up.
    mGraph = RenderGraph();
    mProject.reset();
    if (mStarted)
    {
        AudioWaveformQueue::Shutdown();
        VL::Shutdown();
    }
}

Outcome<RenderGraph*> SegmentRerender::GetFreshGraph()
{
    // The graph built for planning serves the first call; later calls build a new one in the same
    // member. The returned pointer therefore stays the same, but what it points to is replaced by
    // the next call.
    if (mGraphUsed)
    {
        mGraph = RenderGraph();
        Outcome<RenderGraph> graph = GraphBuilder::Build(*mProject, mSettings);
        if (!graph)
        {
            return graph.GetError();
        }
        mGraph = std::move(*graph);
    }
    mGraphUsed = true;
    return &mGraph;
}

Outcome<RenderOptions> SegmentRerender::RecordedOptions(const SegmentFile& inWhere)
{
    // Parsed as the --segment run parsed them.
    RenderOptions options;
    CLI::App app;
    options.Declare(app);
    const std::vector<std::string>& recorded = inWhere.GetHeader().mRender;
    // CLI11 takes a vector of arguments last one first: "--block", "512" has to be passed as
    // "512", "--block".
    std::vector<std::string> arguments(recorded.rbegin(), recorded.rend());
    try
    {
        app.parse(arguments);
    }
    catch (const CLI::ParseError& error)
    {
        return HostError{std::string("cannot read how the segments were rendered (") + error.what() + ")",
                         inWhere.GetPath().string()};
    }
    options.NoteGiven(app);
    return options;
}

Outcome<std::unique_ptr<SegmentRerender>> SegmentRerender::Prepare(const std::vector<SegmentFile*>& inParts,
                                                                   Diagnostics& ioDiagnostics)
{
    const SegmentFile::Header& one = inParts.front()->GetHeader();
    Outcome<RenderOptions> recorded = RecordedOptions(*inParts.front());
    if (!recorded)
    {
        return recorded.GetError();
    }
    RenderOptions& options = *recorded;
    options.mQuiet = true;
    const bool demo = options.mProject.empty();
    // A part names its project by a file's path: "-" is a file of that name
    // here, never standard input.
    Outcome<Project> project = demo ? ProjectLoader::LoadText(DemoProject::GetText(), ".", "the demo project")
                                    : ProjectLoader::LoadFile(options.mProject);
    if (!project)
    {
        return project.GetError();
    }
    const GraphSettings settings = options.GetGraphSettings();
    // Checked before the library starts, so a changed project is refused without building
    // anything.
    if (SegmentRender::Identify(*project, demo) != one.mProject ||
        SegmentRender::DescribeSettings(options, settings) != one.mSettings)
    {
        return HostError{"the project or its files changed since the segments were rendered",
                         demo ? std::string("the demo project") : options.mProject};
    }

    // The constructor is private, so std::make_unique can't call it. Once mStarted is set, each
    // early return below destroys this object and so shuts the library down.
    std::unique_ptr<SegmentRerender> rerender(new SegmentRerender());
    EngineSettings::Apply(options.mSettings, ioDiagnostics);
    VL::Initialize();
    rerender->mStarted = true;
    Outcome<RenderGraph> graph = GraphBuilder::Build(*project, settings);
    if (!graph)
    {
        return graph.GetError();
    }
    rerender->mGraph = std::move(*graph);
    rerender->mProject = std::move(*project);
    rerender->mSettings = settings;
    rerender->mPlan = SegmentPlan::Make(rerender->mGraph, settings.mUpdateInterval, one.mRangeFirst,
                                        one.mRangeLast, one.mCount);
    for (const SegmentFile* part : inParts)
    {
        const SegmentFile::Header& header = part->GetHeader();
        const bool planned = header.mIndex <= rerender->mPlan.size();
        // The same empty range that SegmentRender::Run uses for an index beyond the plan; the two
        // must agree, or parts of a short range would be refused.
        const RenderJob::Range range =
            planned ? rerender->mPlan[header.mIndex - 1]
                    : RenderJob::Range{one.mRangeLast, one.mRangeLast, one.mRangeLast, 0};
        if (range.mFirst != header.mFirst || range.mLast != header.mLast ||
            range.mLeadFrames != header.mLeadFrames)
        {
            return HostError{"this vorel-render plans other segments than the one that rendered them",
                             part->GetPath().string()};
        }
    }
    return rerender;
}

} // namespace VL::Host
