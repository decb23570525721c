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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <unistd.h>

#include "Common/CommandLine.h"
#include "Host/Effect/Lv2Effect.h"
#include "Host/Effect/Lv2World.h"
#include "Host/Output/Interruption.h"
#include "Host/Output/OutputTarget.h"
#include "Host/Output/SegmentFile.h"
#include "Host/Output/TemporaryFile.h"
#include "Host/Project/DemoProject.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Project/TimeCode.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Render/ParallelRenderJob.h"
#include "Host/Render/RenderJob.h"
#include "Host/Render/RenderSummary.h"
#include "Host/Render/SegmentPlan.h"
#include "Host/Source/SoundFile.h"
#include "Host/Support/NearestName.h"
#include "Host/Waveform/WaveformJob.h"
#include "Host/Waveform/WaveformPicture.h"
#include "ProgressBar.h"
#include "Vorel.h"

namespace
{

using namespace VL;
using namespace VL::Host;

constexpr int kExitBadInput = CommandLine::kExitBadInput;
constexpr unsigned int kWaveformColumns = 1200;
// The debug settings the engine reads.
constexpr const char* kSettings[] = {"Halm.Vorel.ComplexityBeforeRender"};

struct Options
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
    std::string mDevice;
    std::vector<std::string> mMutes;
    // Segments rendered at once; empty: one.
    std::optional<unsigned int> mJobs;
    // "K/N": renders segment K of N into a part file (-o) for --join.
    std::string mSegment;
    std::vector<std::string> mJoin;
};

int Fail(const HostError& inError)
{
    std::fprintf(stderr, "vorel-render: error: %s\n", inError.ToString().c_str());
    return kExitBadInput;
}

std::string Range(const Lv2Port& inPort)
{
    std::ostringstream text;
    text << inPort.mSymbol;
    if (!std::isnan(inPort.mMinimum) && !std::isnan(inPort.mMaximum))
    {
        text << " [" << inPort.mMinimum << ", " << inPort.mMaximum << "]";
    }
    if (!std::isnan(inPort.mDefault))
    {
        text << " = " << inPort.mDefault;
    }
    return text.str();
}

// One line per installed LV2 plugin on stdout: URI, name, audio ports,
// control inputs with their ranges and defaults, latency (measured at 48 kHz
// with the defaults, for plugins that report one and can run here).
int ListPlugins()
{
    for (const Lv2PluginInfo& plugin : Lv2World::Get().List())
    {
        std::string audio[2];
        std::string controls;
        for (const Lv2Port& port : plugin.mPorts)
        {
            if (port.mKind == Lv2Port::Kind::kAudio)
            {
                std::string& list = audio[port.mIsInput ? 0 : 1];
                list += (list.empty() ? "" : " ") + port.mSymbol;
            }
            else if (port.mKind == Lv2Port::Kind::kControl && port.mIsInput)
            {
                controls += (controls.empty() ? "" : ", ") + Range(port);
            }
        }
        std::string latency = "none";
        if (plugin.mLatencyPort)
        {
            latency = "port '" + plugin.mPorts[*plugin.mLatencyPort].mSymbol + "'";
            const unsigned int channels = static_cast<unsigned int>(plugin.GetAudioPorts(true).size());
            if (channels > 0 && plugin.GetInstancesFor(channels))
            {
                if (Outcome<InterfaceRef<Lv2Effect>> effect =
                        Lv2Effect::Create(plugin.mUri, channels, 48000.0))
                {
                    latency += ", " + std::to_string((*effect)->MeasureLatency()) + " frames at 48 kHz";
                }
            }
        }
        std::printf("%s\t%s\tin: %s\tout: %s\tcontrols: %s\tlatency: %s\n", plugin.mUri.c_str(),
                    plugin.mName.c_str(), audio[0].empty() ? "-" : audio[0].c_str(),
                    audio[1].empty() ? "-" : audio[1].c_str(), controls.empty() ? "-" : controls.c_str(),
                    latency.c_str());
    }
    return 0;
}

// --play hands the project to vorel-play, installed beside this program.
int Play(const Options& inOptions, const char* inSelf)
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
    return Fail({"cannot start the player", player});
}

// The container from --type, else from the output's extension (standard
// output: WAV), with the sample format and the dither asked for.
Outcome<OutputFormat> ChooseFormat(const Options& inOptions, const std::filesystem::path& inOutput)
{
    const Outcome<FileType> type = !inOptions.mType.empty() ? OutputFormat::TypeOfName(inOptions.mType)
                                   : inOutput == "-"        ? Outcome<FileType>(FileType::kWav)
                                                            : OutputFormat::TypeOfPath(inOutput);
    if (!type)
    {
        return type.GetError();
    }
    const std::map<std::string, SampleFormat> samples{
        {"16", SampleFormat::kPcm16}, {"24", SampleFormat::kPcm24}, {"float", SampleFormat::kFloat}};
    const std::map<std::string, DitherMode> dithers{
        {"auto", DitherMode::kAuto}, {"tpdf", DitherMode::kTpdf}, {"none", DitherMode::kNone}};
    return OutputFormat{*type, samples.at(inOptions.mFormat), dithers.at(inOptions.mDither)};
}

// FNV-1a, 64 bits: the same everywhere, so that parts made on different
// machines compare.
void Hash(uint64_t& ioHash, std::string_view inBytes)
{
    for (const char byte : inBytes)
    {
        ioHash = (ioHash ^ static_cast<unsigned char>(byte)) * 0x100000001B3ull;
    }
}

// What identifies a project for --join: its text and the name and size of
// every file it plays.
Outcome<std::string> ProjectIdentity(const Project& inProject, bool inDemo)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    if (inDemo)
    {
        Hash(hash, DemoProject::GetText());
    }
    else
    {
        if (inProject.mFile.empty())
        {
            return HostError{"--segment needs a project file, not standard input", "--segment"};
        }
        std::ifstream file(inProject.mFile, std::ios::binary);
        Hash(hash, std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
    }
    for (const SourceSpec& source : inProject.mSources)
    {
        if (source.mKind == SourceSpec::Kind::kFile)
        {
            std::error_code ignored;
            Hash(hash, source.mFile.string() + "\n" +
                           std::to_string(std::filesystem::file_size(source.mFile, ignored)) + "\n");
        }
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text);
}

// What shapes the samples besides the project, for --join to compare.
std::string SampleSettings(const Options& inOptions, const GraphSettings& inSettings)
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

// --segment K/N: segment K of the plan for N goes to a part file.
int RenderSegment(const Options& inOptions, RenderGraph& ioGraph, const std::string& inIdentity,
                  const GraphSettings& inSettings, const TickTime& inStart, const TickTime& inEnd)
{
    unsigned int index = 0;
    unsigned int count = 0;
    char rest = 0;
    if (std::sscanf(inOptions.mSegment.c_str(), "%u/%u%c", &index, &count, &rest) != 2 || count == 0 ||
        index == 0 || index > count || count > 4096)
    {
        return Fail({"expected K/N with 1 <= K <= N <= 4096", "--segment " + inOptions.mSegment});
    }
    const FrameRate rate = ioGraph.mSampleRate;
    const int64_t first = inStart.ToFrame64(rate);
    const int64_t last = inEnd.ToFrame64(rate);
    if (last <= first)
    {
        return Fail({"nothing to render", inOptions.mOutput});
    }
    const std::vector<RenderJob::Range> plan =
        SegmentPlan::Make(ioGraph, inSettings.mUpdateInterval, first, last, count);
    // A range too short for N segments leaves the last ones empty.
    const RenderJob::Range range =
        index <= plan.size() ? plan[index - 1] : RenderJob::Range{last, last, last, 0};
    const unsigned int channels = GetNumChannels(ioGraph.mLayout);
    Outcome<SampleSpool> spool = SampleSpool::Create(std::filesystem::absolute(inOptions.mOutput), channels);
    if (!spool)
    {
        return Fail(spool.GetError());
    }
    std::vector<float> lead;
    RenderReport report;
    std::optional<HostError> error;
    if (range.mLast > range.mFirst)
    {
        ProgressBar progress(stderr, !inOptions.mQuiet && isatty(STDERR_FILENO),
                             TickTime(range.mFirst, rate).ToSeconds(),
                             TickTime(range.mLast, rate).ToSeconds());
        const double total = static_cast<double>(RenderJob::GetRenderedFrames(ioGraph, range));
        const Interruption::Polled polled;
        error = RenderJob::RenderRange(
            ioGraph, range, false,
            [&](const float* const* inChannels, unsigned int inFrames)
            { return spool->Append(inChannels, inFrames); },
            [&](const float* const* inChannels, unsigned int inFrames) -> std::optional<HostError>
            {
                for (unsigned int i = 0; i < inFrames; ++i)
                {
                    for (unsigned int c = 0; c < channels; ++c)
                    {
                        lead.push_back(inChannels[c][i]);
                    }
                }
                return std::nullopt;
            },
            [&](int64_t inDone) { progress.Update(static_cast<double>(inDone) / total); }, report);
    }
    if (error)
    {
        return Fail(*error);
    }
    if (report.mInterrupted || Interruption::IsRequested())
    {
        std::fprintf(stderr, "vorel-render: interrupted, nothing written\n");
        return Interruption::GetExitStatus();
    }
    SegmentFile::Header header{.mProject = inIdentity,
                               .mSettings = SampleSettings(inOptions, inSettings),
                               .mSampleRate = rate.GetValue(),
                               .mNumChannels = channels,
                               .mLayout = static_cast<unsigned int>(ioGraph.mLayout),
                               .mBlockFrames = ioGraph.mBlockFrames,
                               .mLatencyFrames = ioGraph.mLatencyFrames,
                               .mIndex = index,
                               .mCount = count,
                               .mRangeFirst = first,
                               .mRangeLast = last,
                               .mFirst = range.mFirst,
                               .mLast = range.mLast,
                               .mLeadFrames = range.mLeadFrames,
                               .mTracks = {},
                               .mTrackSamples = {},
                               .mBlocks = report.mBlocks,
                               .mLateReads = report.mLateReads};
    for (const RenderGraph::Meter& meter : ioGraph.mMeters)
    {
        header.mTracks.push_back(
            {meter.mName, meter.mMeter->GetPeak(), meter.mMeter->GetRms(), meter.mMeter->GetOverFullScale()});
        header.mTrackSamples.push_back(range.mLast > range.mFirst ? meter.mMeter->GetSampleCount() : 0);
    }
    if (std::optional<HostError> failed = SegmentFile::Write(inOptions.mOutput, header, lead, *spool))
    {
        return Fail(*failed);
    }
    if (!inOptions.mQuiet)
    {
        std::fprintf(stderr, "vorel-render: segment %u/%u, frames %lld to %lld, written to %s\n", index,
                     count, static_cast<long long>(range.mFirst), static_cast<long long>(range.mLast),
                     inOptions.mOutput.c_str());
    }
    return 0;
}

// --join PART...: the parts of one render, checked and written in order as
// one render's output.
int Join(const Options& inOptions)
{
    std::vector<SegmentFile> parts;
    for (const std::string& path : inOptions.mJoin)
    {
        Outcome<SegmentFile> part = SegmentFile::Open(path);
        if (!part)
        {
            return Fail(part.GetError());
        }
        parts.push_back(std::move(*part));
    }
    const SegmentFile::Header& one = parts.front().GetHeader();
    std::vector<SegmentFile*> byIndex(one.mCount, nullptr);
    for (SegmentFile& part : parts)
    {
        const SegmentFile::Header& header = part.GetHeader();
        if (header.mProject != one.mProject || header.mSettings != one.mSettings ||
            header.mCount != one.mCount || header.mRangeFirst != one.mRangeFirst ||
            header.mRangeLast != one.mRangeLast || header.mSampleRate != one.mSampleRate ||
            header.mNumChannels != one.mNumChannels || header.mTracks.size() != one.mTracks.size())
        {
            return Fail({"segment of another render (project, settings, range or N differ from " +
                             parts.front().GetPath().string() + ")",
                         part.GetPath().string()});
        }
        if (byIndex[header.mIndex - 1] != nullptr)
        {
            return Fail({"segment " + std::to_string(header.mIndex) + "/" + std::to_string(one.mCount) +
                             " given twice (also " + byIndex[header.mIndex - 1]->GetPath().string() + ")",
                         part.GetPath().string()});
        }
        byIndex[header.mIndex - 1] = &part;
    }
    for (unsigned int k = 0; k < one.mCount; ++k)
    {
        if (byIndex[k] == nullptr)
        {
            return Fail(
                {"segment " + std::to_string(k + 1) + "/" + std::to_string(one.mCount) + " is missing",
                 "--join"});
        }
    }
    // Each segment starts where the one before ends, and the end of its
    // pre-roll is the end of that one.
    const SegmentFile* before = nullptr;
    int64_t at = one.mRangeFirst;
    for (SegmentFile* part : byIndex)
    {
        const SegmentFile::Header& header = part->GetHeader();
        if (header.mFirst == header.mLast)
        {
            continue;
        }
        if (header.mFirst != at)
        {
            return Fail({"segments do not meet at frame " + std::to_string(at), part->GetPath().string()});
        }
        if (before != nullptr && header.mLeadFrames > 0)
        {
            Outcome<std::vector<float>> lead = part->ReadLead();
            Outcome<std::vector<float>> tail =
                lead ? const_cast<SegmentFile*>(before)->ReadTail(header.mLeadFrames)
                     : Outcome<std::vector<float>>(lead.GetError());
            if (!tail)
            {
                return Fail(tail.GetError());
            }
            const SegmentPlan::Residual residual = SegmentPlan::Compare(*tail, *lead);
            if (residual.mSamples > 0)
            {
                char text[200];
                std::snprintf(
                    text, sizeof(text),
                    "segment %u does not join its predecessor bit for bit (%lld samples differ, up to "
                    "%.1f dB): render with fewer segments",
                    header.mIndex, static_cast<long long>(residual.mSamples), residual.mPeakDb);
                return Fail({text, part->GetPath().string()});
            }
        }
        at = header.mLast;
        before = part;
    }
    if (at != one.mRangeLast)
    {
        return Fail(
            {"the segments end at frame " + std::to_string(at) + ", not at the render's end", "--join"});
    }

    const std::filesystem::path output = inOptions.mOutput;
    const bool toStandardOutput = output == "-";
    if (output.empty())
    {
        return Fail({"an output file is needed", "-o OUT.wav"});
    }
    if (!toStandardOutput)
    {
        for (const SegmentFile& part : parts)
        {
            if (OutputTarget::IsSameFile(output, part.GetPath()))
            {
                return Fail({"output would replace a segment", output.string()});
            }
        }
        if (std::optional<HostError> error = OutputTarget::Check(output, "output"))
        {
            return Fail(*error);
        }
    }
    const Outcome<OutputFormat> format = ChooseFormat(inOptions, output);
    if (!format)
    {
        return Fail(format.GetError());
    }
    const FrameRate rate(one.mSampleRate);
    if (std::optional<HostError> error =
            format->Check(one.mSampleRate, one.mNumChannels, inOptions.mFormatGiven))
    {
        return Fail(*error);
    }
    RenderRequest request{TickTime(one.mRangeFirst, rate), TickTime(one.mRangeLast, rate), output, *format};
    request.mNormalizeLufs = inOptions.mNormalizeLufs;
    request.mTruePeakCeilingDb = inOptions.mTruePeakDb;
    request.mMeasureLoudness = !inOptions.mQuiet;
    Outcome<RenderReport> report = RenderJob::Write(
        request, rate, one.mNumChannels, one.mBlockFrames,
        [&](const RenderJob::Sink& inSink, RenderReport& ioReport) -> std::optional<HostError>
        {
            std::vector<std::vector<float>> planar(one.mNumChannels, std::vector<float>(one.mBlockFrames));
            std::vector<float*> pointers;
            for (std::vector<float>& channel : planar)
            {
                pointers.push_back(channel.data());
            }
            for (SegmentFile* part : byIndex)
            {
                const SegmentFile::Header& header = part->GetHeader();
                ioReport.mBlocks += header.mBlocks;
                ioReport.mLateReads += header.mLateReads;
                for (int64_t done = 0; done < header.mLast - header.mFirst; done += one.mBlockFrames)
                {
                    if (Interruption::IsRequested())
                    {
                        ioReport.mInterrupted = true;
                        return std::nullopt;
                    }
                    const auto frames = static_cast<unsigned int>(
                        std::min<int64_t>(one.mBlockFrames, header.mLast - header.mFirst - done));
                    if (std::optional<HostError> error = part->Read(done, pointers.data(), frames))
                    {
                        return error;
                    }
                    if (std::optional<HostError> error = inSink(pointers.data(), frames))
                    {
                        return error;
                    }
                }
            }
            return std::nullopt;
        });
    if (!report)
    {
        return Fail(report.GetError());
    }
    if (report->mInterrupted)
    {
        std::fprintf(stderr, "vorel-render: interrupted, nothing written\n");
        return Interruption::GetExitStatus();
    }
    std::vector<std::vector<RenderReport::TrackLevel>> levels;
    std::vector<std::vector<uint64_t>> samples;
    for (const SegmentFile* part : byIndex)
    {
        levels.push_back(part->GetHeader().mTracks);
        samples.push_back(part->GetHeader().mTrackSamples);
    }
    report->mTracks = ParallelRenderJob::CombineLevels(levels, samples);
    report->mSegments = one.mCount;
    const std::string target = toStandardOutput ? std::string("standard output") : output.string();
    std::vector<HostError> warnings;
    if (std::optional<HostError> warning = RenderSummary::ClipWarning(*report, *format, target))
    {
        std::fprintf(stderr, "vorel-render: warning: %s\n", warning->ToString().c_str());
        warnings.push_back(*warning);
    }
    if (!inOptions.mQuiet)
    {
        RenderGraph shape;
        shape.mSampleRate = rate;
        shape.mLayout = static_cast<AudioChannelType>(one.mLayout);
        shape.mBlockFrames = one.mBlockFrames;
        shape.mLatencyFrames = one.mLatencyFrames;
        std::fputs(RenderSummary::Format(
                       *report, shape,
                       {std::to_string(one.mCount) + " segments", target, *format, false, false, warnings})
                       .c_str(),
                   stderr);
    }
    return 0;
}

int Run(const Options& inOptions, const char* inSelf)
{
    if (inOptions.mListPlugins)
    {
        return ListPlugins();
    }
    if (inOptions.mPlay)
    {
        if (inOptions.mProject.empty())
        {
            return Fail({"a project file is needed", "--play"});
        }
        return Play(inOptions, inSelf);
    }
    // From here on a signal ends loading and building at once, and removes
    // what a render had begun writing.
    Interruption::Install();
    if (!inOptions.mJoin.empty())
    {
        return Join(inOptions);
    }
    const bool demo = inOptions.mProject.empty();
    // The demo without -o goes to out/demo.wav and out/demo.png.
    const bool demoDefaults = demo && inOptions.mOutput.empty();
    const std::filesystem::path output = demoDefaults ? "out/demo.wav" : inOptions.mOutput;
    std::filesystem::path waveform = inOptions.mWaveform;
    if (demoDefaults && waveform.empty())
    {
        waveform = "out/demo.png";
    }
    if (inOptions.mWaveformTracks && waveform.empty())
    {
        return Fail({"--waveform-tracks draws the picture that --waveform names", "--waveform OUT.png"});
    }
    if (output.empty())
    {
        return Fail({"an output file is needed", "-o OUT.wav"});
    }
    const bool toStandardOutput = output == "-";
    if (toStandardOutput && isatty(STDOUT_FILENO))
    {
        return Fail({"standard output is a terminal (redirect it to a file or a pipe)", "-o -"});
    }

    // Load.
    Outcome<Project> project = demo ? ProjectLoader::LoadText(DemoProject::GetText(), ".", "the demo project")
                                    : CommandLine::LoadProject(inOptions.mProject);
    if (!project)
    {
        return Fail(project.GetError());
    }

    const Outcome<TimeRange> range = CommandLine::ParseRange(*project, inOptions.mStart, inOptions.mEnd);
    if (!range)
    {
        return Fail(range.GetError());
    }
    const TickTime start = range->mStart;
    const TickTime end = range->mEnd;
    if (demoDefaults)
    {
        std::error_code ignored;
        std::filesystem::create_directories(output.parent_path(), ignored);
    }
    // The render reads these while it writes; renaming over one would lose it.
    std::vector<std::filesystem::path> inputs;
    if (!project->mFile.empty())
    {
        inputs.push_back(project->mFile);
    }
    for (const SourceSpec& source : project->mSources)
    {
        if (source.mKind == SourceSpec::Kind::kFile)
        {
            inputs.push_back(source.mFile);
        }
    }
    for (const auto& [target, what] :
         {std::pair<const std::filesystem::path*, const char*>{&output, "output"}, {&waveform, "picture"}})
    {
        if (target->empty() || *target == "-")
        {
            continue;
        }
        for (const std::filesystem::path& input : inputs)
        {
            if (OutputTarget::IsSameFile(*target, input))
            {
                return Fail({std::string(what) + " would replace an input file", target->string()});
            }
        }
    }
    if (!toStandardOutput)
    {
        if (std::optional<HostError> error = OutputTarget::Check(output, "output"))
        {
            return Fail(*error);
        }
    }
    // A segment's part holds floats; --join writes the output's format.
    const Outcome<OutputFormat> format =
        inOptions.mSegment.empty()
            ? ChooseFormat(inOptions, output)
            : Outcome<OutputFormat>(OutputFormat{FileType::kWav, SampleFormat::kFloat, DitherMode::kNone});
    if (!format)
    {
        return Fail(format.GetError());
    }
    if (std::optional<HostError> error =
            format->Check(project->mSampleRate, GetNumChannels(project->mLayout), inOptions.mFormatGiven))
    {
        return Fail(*error);
    }
    if (!waveform.empty())
    {
        if (OutputTarget::IsSameFile(waveform, output))
        {
            return Fail({"picture and output are the same file", waveform.string()});
        }
        if (std::optional<HostError> error = OutputTarget::Check(waveform, "picture"))
        {
            return Fail(*error);
        }
    }

    // Build.
    std::vector<HostError> warnings = project->mWarnings;
    for (const std::string& setting : inOptions.mSettings)
    {
        const std::size_t equals = setting.find('=');
        const std::string key = setting.substr(0, equals);
        if (std::find(std::begin(kSettings), std::end(kSettings), key) == std::end(kSettings))
        {
            // Nothing would read it: the render would go on as if it were not given.
            std::string hint = DidYouMean(key, kSettings);
            if (hint.empty())
            {
                hint = std::string(" (the engine reads '") + kSettings[0] + "')";
            }
            warnings.push_back({"unknown setting '" + key + "' ignored" + hint, "--setting " + setting});
            continue;
        }
        Basalt::debug::DebugDatabase::Instance().SetEntry(key, setting.substr(equals + 1));
    }
    for (const HostError& warning : warnings)
    {
        std::fprintf(stderr, "vorel-render: warning: %s\n", warning.ToString().c_str());
    }
    VL::Initialize();
    struct LibraryScope
    {
        ~LibraryScope()
        {
            AudioWaveformQueue::Shutdown();
            VL::Shutdown();
        }
    } library;
    const GraphSettings settings{.mBlockFrames = inOptions.mBlock,
                                 .mRealtime = inOptions.mRealtime,
                                 .mConverter = RateConverter::FromName(inOptions.mResample),
                                 .mAutomation = inOptions.mSteppedAutomation
                                                    ? std::optional(AutomationSmoothing::kStepped)
                                                    : std::nullopt,
                                 // Levels are for the summary and the track picture alone.
                                 .mMeters = !inOptions.mQuiet || inOptions.mWaveformTracks};
    Outcome<RenderGraph> graph = GraphBuilder::Build(*project, settings);
    if (!graph)
    {
        return Fail(graph.GetError());
    }
    for (const HostError& warning : graph->mWarnings)
    {
        std::fprintf(stderr, "vorel-render: warning: %s\n", warning.ToString().c_str());
        warnings.push_back(warning);
    }

    if (!inOptions.mSegment.empty())
    {
        const Outcome<std::string> identity = ProjectIdentity(*project, demo);
        if (!identity)
        {
            return Fail(identity.GetError());
        }
        return RenderSegment(inOptions, *graph, *identity, settings, start, end);
    }

    // Render. The picture is drawn from the complete audio before either
    // replaces anything: a picture that fails leaves both files as they were.
    std::optional<TemporaryFile> drawn;
    RenderRequest request{start, end, output, *format, inOptions.mRealtime && !inOptions.mFast};
    request.mNormalizeLufs = inOptions.mNormalizeLufs;
    request.mTruePeakCeilingDb = inOptions.mTruePeakDb;
    request.mMeasureLoudness = !inOptions.mQuiet;
    if (!waveform.empty())
    {
        if (inOptions.mWaveformTracks)
        {
            request.mTrackEnvelopeColumns = kWaveformColumns;
        }
        request.mBeforeCommit = [&](const std::filesystem::path& inAudio) -> std::optional<HostError>
        {
            Outcome<TemporaryFile> file = HostError{};
            if (inOptions.mWaveformTracks)
            {
                // The tracks' envelopes, kept by their meters while they rendered.
                AudioWaveformChannelData lanes;
                WaveformLabels labels{{}, start.ToSeconds(), end.ToSeconds()};
                for (const RenderGraph::Meter& meter : graph->mMeters)
                {
                    const std::vector<float>& envelope = meter.mMeter->GetEnvelope();
                    lanes.emplace_back(envelope.begin(), envelope.end());
                    labels.mLaneNames.push_back(meter.mName);
                }
                file = WaveformPicture::Draw(lanes, waveform, labels);
            }
            else
            {
                WaveformJob picture(inAudio, kTime_Zero, end - start, kWaveformColumns);
                picture.SetTimelineStart(start);
                picture.Start();
                file = picture.Draw(waveform);
            }
            if (!file)
            {
                return file.GetError();
            }
            drawn = std::move(*file);
            return std::nullopt;
        };
    }
    Outcome<RenderReport> report = [&]
    {
        ProgressBar progress(stderr, !inOptions.mQuiet && isatty(STDERR_FILENO), start.ToSeconds(),
                             end.ToSeconds());
        // One job unless asked: split renders still differ from the whole one
        // in the last update interval where automation ends at the render's
        // end, so a file must not depend on the machine's core count.
        const unsigned int jobs = inOptions.mJobs.value_or(1u);
        return ParallelRenderJob::Run(
            *graph, [&] { return GraphBuilder::Build(*project, settings); }, request, jobs,
            settings.mUpdateInterval, [&](double inFraction) { progress.Update(inFraction); });
    }();
    if (!report)
    {
        return Fail(report.GetError());
    }
    for (const HostError& note : report->mNotes)
    {
        std::fprintf(stderr, "vorel-render: warning: %s\n", note.ToString().c_str());
        warnings.push_back(note);
    }
    if (report->mInterrupted)
    {
        std::fprintf(stderr, "vorel-render: interrupted, nothing written\n");
        return Interruption::GetExitStatus();
    }
    // A file read while it renders: what it held is known after.
    for (const RenderReport::NonFinite& file : report->mNonFinite)
    {
        const HostError warning{SoundFile::DescribeNonFinite(file.mFrame), file.mFile.string()};
        std::fprintf(stderr, "vorel-render: warning: %s\n", warning.ToString().c_str());
        warnings.push_back(warning);
    }
    const std::string target = toStandardOutput ? std::string("standard output") : output.string();
    if (std::optional<HostError> warning = RenderSummary::ClipWarning(*report, *format, target))
    {
        std::fprintf(stderr, "vorel-render: warning: %s\n", warning->ToString().c_str());
        warnings.push_back(*warning);
    }
    if (inOptions.mNormalizeLufs)
    {
        if (std::optional<HostError> warning = RenderSummary::NormalizeWarning(
                *report, *inOptions.mNormalizeLufs, inOptions.mTruePeakDb, target))
        {
            std::fprintf(stderr, "vorel-render: warning: %s\n", warning->ToString().c_str());
            warnings.push_back(*warning);
        }
    }
    if (drawn)
    {
        if (std::optional<HostError> error = drawn->Commit())
        {
            return Fail(*error);
        }
    }

    // Report.
    if (!inOptions.mQuiet)
    {
        std::string outputs = target;
        if (!waveform.empty())
        {
            outputs += " + " + waveform.string();
        }
        const std::string name = demo                        ? std::string(DemoProject::kName)
                                 : inOptions.mProject == "-" ? std::string("standard input")
                                                             : inOptions.mProject;
        std::fputs(
            RenderSummary::Format(*report, *graph,
                                  {name, outputs, *format, inOptions.mRealtime, !inOptions.mFast, warnings})
                .c_str(),
            stderr);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"Renders a Vorel project file to a sound file; without a project, the built-in demo to "
                 "out/demo.wav and out/demo.png.",
                 "vorel-render"};
    app.add_option("project", options.mProject,
                   "Project file (JSON, see docs/project-format.md); - reads standard input");
    const std::string mp3 = OutputFormat::IsAvailable(FileType::kMp3)
                                ? std::string(", .mp3")
                                : std::string("; not .mp3: this libsndfile has no MPEG encoder");
    CLI::Option* output = app.add_option(
        "-o,--output", options.mOutput,
        "Output file, its type by extension: .wav (RF64 past 4 GiB), .flac, .ogg (Vorbis), .opus, .aiff, "
        ".caf, .w64" +
            mp3 + "; - writes standard output (WAV, or --type)");
    app.add_option("--type", options.mType,
                   "File type instead of the extension's: " + OutputFormat::ListNames());
    CLI::Option* sampleFormat =
        app.add_option("--format", options.mFormat,
                       "Sample format (WAV, RF64, W64, AIFF, CAF: 16, 24 or float; FLAC: 16 or 24)")
            ->check(CLI::IsMember({"16", "24", "float"}));
    CLI::Option* normalize =
        app.add_option("--normalize", options.mNormalizeLufs,
                       "Scale the whole render to this integrated loudness, LUFS (EBU R128; two passes)")
            ->check(CLI::Range(-70.0, 0.0));
    app.add_option(
           "--true-peak", options.mTruePeakDb,
           "With --normalize: the true-peak ceiling, dBTP (default -1); a limiter only where the gain "
           "alone would pass it")
        ->check(CLI::Range(-30.0, 0.0))
        ->needs(normalize);
    app.add_option("--dither", options.mDither,
                   "Integer output: auto (TPDF, except where the render already lies on the output's "
                   "grid), tpdf or none")
        ->check(CLI::IsMember({"auto", "tpdf", "none"}));
    CLI::Option* picture =
        app.add_option("--waveform", options.mWaveform, "Also draw a waveform picture (PNG)");
    app.add_flag("--waveform-tracks", options.mWaveformTracks,
                 "Draw the picture with one lane per track, bus and master of the main sequence instead "
                 "of one per channel");
    app.add_option("--start", options.mStart, "First time rendered (seconds or H:MM:SS.frac)");
    app.add_option("--end", options.mEnd, "End of the render (seconds or H:MM:SS.frac)");
    CLI::Option* block =
        app.add_option("--block", options.mBlock, "Frames per rendered block")->check(CLI::Range(1u, 65536u));
    CLI::Option* realtime =
        app.add_flag("--realtime", options.mRealtime,
                     "Render through a realtime context with read-ahead, paced at real time");
    app.add_flag("--fast", options.mFast, "With --realtime: as fast as possible")->needs(realtime);
    app.add_option("--resample", options.mResample,
                   "Converter of files at another rate: soxr (libsoxr, very high quality, linear phase, 95 % "
                   "band; the default) or engine (the library's exact 1:2 and 2:3 raisers, else its windowed "
                   "sinc); overrides the project's \"resample\"")
        ->check(CLI::IsMember({"soxr", "engine"}));
    app.add_flag(
        "--stepped-automation", options.mSteppedAutomation,
        "Automated gains (fader, send, pan) hold one value per update interval of 256 frames instead "
        "of moving sample by sample along the automation; overrides the project's \"automation\"");
    app.add_option("--setting", options.mSettings, "Engine debug setting KEY=VALUE (repeatable)")
        ->delimiter(',')
        ->check(
            [](const std::string& inText) {
                return inText.find('=') == std::string::npos ? std::string("expected KEY=VALUE")
                                                             : std::string();
            });
    CLI::Option* jobs =
        app.add_option("--jobs", options.mJobs,
                       "Segments rendered at once, each on a core of its own and joined bit for bit into the "
                       "output (default: 1)")
            ->check(CLI::Range(1u, 1024u));
    jobs->excludes(realtime);
    CLI::Option* segment = app.add_option(
        "--segment", options.mSegment,
        "Render segment K of N (K/N, K from 1) into a part file (-o) that --join puts together "
        "with the others; for a job array on a cluster");
    segment->excludes(realtime)->excludes(jobs)->excludes(picture);
    CLI::Option* join =
        app.add_option("--join", options.mJoin,
                       "Join the parts of one render (every K of --segment K/N, once each) into "
                       "the output (-o), as one render writes it");
    join->excludes(segment)->excludes(jobs)->excludes(picture)->excludes(realtime);
    app.add_flag("-q,--quiet", options.mQuiet, "No progress bar and no summary (warnings still show)");
    app.add_flag("--list-plugins", options.mListPlugins,
                 "List the installed LV2 plugins (URI, name, ports, latency) on stdout");
    CLI::Option* play =
        app.add_flag("--play", options.mPlay, "Play the project live through the sound card (vorel-play)");
    // Playing writes nothing: a file asked for would silently not appear.
    play->excludes(output)->excludes(picture);
    app.add_option("--device", options.mDevice, "With --play: the output device")->needs(play);
    app.add_option("--mute", options.mMutes, "With --play: mute a track or bus (repeatable)")->needs(play);
    app.set_version_flag("--version", std::string("vorel-render ") + VL::GetVersion());
    return CommandLine::Main(app, argc, argv,
                             [&]
                             {
                                 options.mBlockGiven = block->count() > 0;
                                 options.mFormatGiven = sampleFormat->count() > 0;
                                 return Run(options, argv[0]);
                             });
}
