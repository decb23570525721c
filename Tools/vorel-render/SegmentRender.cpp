/*
 * Renders one segment of a project to a part file that can later be checked against its siblings.
 * Choose parses the K/N request; Run then plans the whole range, picks the K-th piece, spools its
 * samples, gathers its pre-roll in memory and writes both behind a header. Identify,
 * DescribeSettings and RenderArguments fill the header's text fields, and SegmentRerender calls
 * the first two again and parses the third, so their results have to stay reproducible from one
 * run to the next.
 */
#include "SegmentRender.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "Diagnostics.h"
#include "Host/Output/Interruption.h"
#include "Host/Output/SampleSpool.h"
#include "Host/Output/SegmentFile.h"
#include "Host/Project/DemoProject.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Render/RenderJob.h"
#include "Host/Render/SegmentPlan.h"
#include "ProgressBar.h"
#include "RenderInput.h"
#include "RenderOptions.h"

namespace VL::Host
{

namespace
{

// FNV-1a, 64 bits: the same everywhere, so that parts made on different
// machines compare.
void Hash(uint64_t& ioHash, std::string_view inBytes)
{
    // ioHash carries over between calls, so hashing two strings in turn equals hashing them
    // joined. The cast to unsigned char matters: where char is signed, a byte above 127 would be
    // sign-extended into the upper bits and give another hash than on a machine where it is not.
    for (const char byte : inBytes)
    {
        ioHash = (ioHash ^ static_cast<unsigned char>(byte)) * 0x100000001B3ull;
    }
}

// Renders inRange of ioGraph into ioSpool, its pre-roll interleaved into
// outLead, with a progress bar unless inQuiet.
std::optional<HostError> RenderPart(RenderGraph& ioGraph, const RenderJob::Range& inRange, bool inQuiet,
                                    SampleSpool& ioSpool, std::vector<float>& outLead,
                                    RenderReport& outReport)
{
    // An empty segment renders nothing: the spool, outLead and outReport stay as they came in, and
    // the progress fraction below is never worked out for it.
    if (inRange.mLast <= inRange.mFirst)
    {
        return std::nullopt;
    }
    const FrameRate rate = ioGraph.mSampleRate;
    const unsigned int channels = GetNumChannels(ioGraph.mLayout);
    ProgressBar progress(stderr, !inQuiet && isatty(STDERR_FILENO),
                         TickTime(inRange.mFirst, rate).ToSeconds(),
                         TickTime(inRange.mLast, rate).ToSeconds());
    const double total = static_cast<double>(RenderJob::GetRenderedFrames(ioGraph, inRange));
    const Interruption::Polled polled;
    return RenderJob::RenderRange(
        ioGraph, inRange, false,
        [&](const float* const* inChannels, unsigned int inFrames)
        { return ioSpool.Append(inChannels, inFrames); },
        [&](const float* const* inChannels, unsigned int inFrames) -> std::optional<HostError>
        {
            // Frames outside, channels inside: in stereo, two frames are stored as left 0, right
            // 0, left 1, right 1. The blocks follow each other in outLead, so it grows to frames
            // times channels values.
            for (unsigned int i = 0; i < inFrames; ++i)
            {
                for (unsigned int c = 0; c < channels; ++c)
                {
                    outLead.push_back(inChannels[c][i]);
                }
            }
            return std::nullopt;
        },
        [&](int64_t inDone) { progress.Update(static_cast<double>(inDone) / total); }, outReport);
}

// What the part file says of itself: whose render it belongs to, where it
// lies in it, and its tracks' levels.
SegmentFile::Header MakeHeader(const RenderGraph& inGraph, const SegmentRender::Choice& inChoice,
                               int64_t inFirst, int64_t inLast, const RenderJob::Range& inRange,
                               const RenderReport& inReport)
{
    // The project's identity, the settings and the arguments stay empty here, since they don't
    // come from the graph or its report; Run fills them in before the header is written.
    SegmentFile::Header header{.mProject = {},
                               .mSettings = {},
                               .mSampleRate = inGraph.mSampleRate.GetValue(),
                               .mNumChannels = GetNumChannels(inGraph.mLayout),
                               .mLayout = static_cast<unsigned int>(inGraph.mLayout),
                               .mBlockFrames = inGraph.mBlockFrames,
                               .mLatencyFrames = inGraph.mLatencyFrames,
                               .mIndex = inChoice.mIndex,
                               .mCount = inChoice.mCount,
                               .mRangeFirst = inFirst,
                               .mRangeLast = inLast,
                               .mFirst = inRange.mFirst,
                               .mLast = inRange.mLast,
                               .mLeadFrames = inRange.mLeadFrames,
                               .mTracks = {},
                               .mTrackSamples = {},
                               .mBlocks = inReport.mBlocks,
                               .mLateReads = inReport.mLateReads,
                               .mRender = {}};
    for (const RenderGraph::Meter& meter : inGraph.mMeters)
    {
        // Both lists are filled in the order of the graph's meters, so entry i of each belongs to
        // the same track. An empty segment has rendered nothing, so its sample counts are set to 0
        // without asking the meter.
        header.mTracks.push_back(RenderJob::MeasuredLevel(meter));
        header.mTrackSamples.push_back(inRange.mLast > inRange.mFirst ? meter.mMeter->GetSampleCount() : 0);
    }
    return header;
}

} // namespace

// The order of the sources counts: the same files listed in another order give another hash.
// Sources of another kind add nothing of their own here.
std::string SegmentRender::Identify(const Project& inProject, bool inDemo)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    if (inDemo)
    {
        Hash(hash, DemoProject::GetText());
    }
    else
    {
        // Binary mode hashes the bytes as they are stored, without any newline translation by the
        // platform.
        std::ifstream file(inProject.mFile, std::ios::binary);
        Hash(hash, std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
    }
    for (const SourceSpec& source : inProject.mSources)
    {
        if (source.mKind == SourceSpec::Kind::kFile)
        {
            // A file rewritten in place keeps its name and often its size,
            // not its time.
            std::error_code ignored;
            const auto written = std::filesystem::last_write_time(source.mFile, ignored);
            // The newlines keep the fields apart. Without them a file "a1" of size 2 and a file
            // "a" of size 12 would both begin with "a12".
            Hash(hash, source.mFile.string() + "\n" +
                           std::to_string(std::filesystem::file_size(source.mFile, ignored)) + "\n" +
                           std::to_string(written.time_since_epoch().count()) + "\n");
        }
    }
    // Sixteen hex digits and the terminating null. Padding with zeros keeps the length fixed, so a
    // hash of 0xAB becomes fourteen zeros and "ab".
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text);
}

// SegmentRerender compares this text as a whole with the one in the part, so a change of wording
// or order here makes it refuse parts written before. The settings keep their command line order:
// A then B differs from B then A.
std::string SegmentRender::DescribeSettings(const RenderOptions& inOptions, const GraphSettings& inSettings)
{
    std::string text = "block=" + std::to_string(inSettings.mBlockFrames) +
                       " interval=" + std::to_string(inSettings.mUpdateInterval) +
                       " resample=" + (inOptions.mResample.empty() ? "project" : inOptions.mResample) +
                       " automation=" + (inOptions.mSteppedAutomation ? "stepped" : "project");
    for (const std::string& setting : inOptions.mSettings)
    {
        text += " setting:" + setting;
    }
    return text;
}

// RecordedOptions parses this list with the options RenderOptions declares, so each name written
// here must stay one it accepts. The demo is marked by the missing path: the project then parses
// as empty.
std::vector<std::string> SegmentRender::RenderArguments(const RenderOptions& inOptions, bool inDemo)
{
    std::vector<std::string> arguments;
    if (!inDemo)
    {
        arguments.push_back(std::filesystem::absolute(inOptions.mProject).string());
    }
    // Written even when the user gave no --block, so that reading the list back doesn't depend on
    // the default.
    arguments.insert(arguments.end(), {"--block", std::to_string(inOptions.mBlock)});
    if (!inOptions.mResample.empty())
    {
        arguments.insert(arguments.end(), {"--resample", inOptions.mResample});
    }
    if (inOptions.mSteppedAutomation)
    {
        arguments.push_back("--stepped-automation");
    }
    for (const std::string& setting : inOptions.mSettings)
    {
        arguments.insert(arguments.end(), {"--setting", setting});
    }
    return arguments;
}

Outcome<SegmentRender::Choice> SegmentRender::Choose(const RenderOptions& inOptions)
{
    Choice choice;
    char rest = 0;
    // The trailing %c catches leftovers: "3/8" converts two fields and passes, "3/8x" converts
    // three and "3" only one, and both are refused. A negative K such as "-1/4" wraps to a huge
    // unsigned number and fails the comparison with N.
    if (std::sscanf(inOptions.mSegment.c_str(), "%u/%u%c", &choice.mIndex, &choice.mCount, &rest) != 2 ||
        choice.mCount == 0 || choice.mIndex == 0 || choice.mIndex > choice.mCount ||
        choice.mCount > SegmentFile::kMaxCount)
    {
        return HostError{"expected K/N with 1 <= K <= N <= " + std::to_string(SegmentFile::kMaxCount),
                         "--segment " + inOptions.mSegment};
    }
    if (inOptions.mProject == "-")
    {
        return HostError{"--segment needs a project file, not standard input", "--segment"};
    }
    return choice;
}

int SegmentRender::Run(const RenderOptions& inOptions, const Choice& inChoice, const RenderInput& inInput,
                       RenderGraph& ioGraph, const GraphSettings& inSettings)
{
    // Taken before rendering starts, so a source whose size or time changes during the render no
    // longer matches when the identity is worked out again.
    const std::string identity = Identify(inInput.mProject, inInput.mDemo);
    const FrameRate rate = ioGraph.mSampleRate;
    const int64_t first = inInput.mRange.mStart.ToFrame64(rate);
    const int64_t last = inInput.mRange.mEnd.ToFrame64(rate);
    if (last <= first)
    {
        return Diagnostics::Fail({"nothing to render", inOptions.mOutput});
    }
    // Every K plans the same whole range and takes only its own entry, which is what makes the
    // segments fit together. K counts from 1 and the plan from 0: K = 3 takes plan[2], while K = 5
    // of a plan with three entries gets an empty range at the end.
    const std::vector<RenderJob::Range> plan =
        SegmentPlan::Make(ioGraph, inSettings.mUpdateInterval, first, last, inChoice.mCount);
    // A range too short for N segments leaves the last ones empty.
    const RenderJob::Range range =
        inChoice.mIndex <= plan.size() ? plan[inChoice.mIndex - 1] : RenderJob::Range{last, last, last, 0};
    Outcome<SampleSpool> spool =
        SampleSpool::Create(std::filesystem::absolute(inOptions.mOutput), GetNumChannels(ioGraph.mLayout));
    if (!spool)
    {
        return Diagnostics::Fail(spool.GetError());
    }
    std::vector<float> lead;
    RenderReport report;
    if (std::optional<HostError> error = RenderPart(ioGraph, range, inOptions.mQuiet, *spool, lead, report))
    {
        return Diagnostics::Fail(*error);
    }
    // The second test also sees a request that the report doesn't show, for instance with an empty
    // segment, whose report is never filled. It comes before the part file is written.
    if (report.mInterrupted || Interruption::IsRequested())
    {
        return Diagnostics::Interrupted();
    }
    // Reached for an empty segment too, which therefore still gets a part file, with no lead.
    SegmentFile::Header header = MakeHeader(ioGraph, inChoice, first, last, range, report);
    header.mProject = identity;
    header.mSettings = DescribeSettings(inOptions, inSettings);
    header.mRender = RenderArguments(inOptions, inInput.mDemo);
    if (std::optional<HostError> failed = SegmentFile::Write(inOptions.mOutput, header, lead, *spool))
    {
        return Diagnostics::Fail(*failed);
    }
    if (!inOptions.mQuiet)
    {
        std::fprintf(stderr, "vorel-render: segment %u/%u, frames %lld to %lld, written to %s\n",
                     inChoice.mIndex, inChoice.mCount, static_cast<long long>(range.mFirst),
                     static_cast<long long>(range.mLast), inOptions.mOutput.c_str());
    }
    return 0;
}

} // namespace VL::Host
