#include "SegmentJoin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "Host/Output/Interruption.h"
#include "Host/Output/OutputSafety.h"
#include "Host/Output/SegmentFile.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Render/ParallelRenderJob.h"
#include "Host/Render/RenderJob.h"
#include "Host/Render/RenderSummary.h"
#include "Host/Render/SegmentPlan.h"
#include "RenderOptions.h"

namespace VL::Host
{

namespace
{

// The parts as files, in the order given.
Outcome<std::vector<SegmentFile>> OpenParts(const std::vector<std::string>& inPaths)
{
    std::vector<SegmentFile> parts;
    for (const std::string& path : inPaths)
    {
        Outcome<SegmentFile> part = SegmentFile::Open(path);
        if (!part)
        {
            return part.GetError();
        }
        parts.push_back(std::move(*part));
    }
    return parts;
}

// ioParts by their index K, once each and none missing, all of the render
// the first one names.
Outcome<std::vector<SegmentFile*>> OrderParts(std::vector<SegmentFile>& ioParts)
{
    const SegmentFile::Header& one = ioParts.front().GetHeader();
    std::vector<SegmentFile*> byIndex(one.mCount, nullptr);
    for (SegmentFile& part : ioParts)
    {
        const SegmentFile::Header& header = part.GetHeader();
        if (header.mProject != one.mProject || header.mSettings != one.mSettings ||
            header.mCount != one.mCount || header.mRangeFirst != one.mRangeFirst ||
            header.mRangeLast != one.mRangeLast || header.mSampleRate != one.mSampleRate ||
            header.mNumChannels != one.mNumChannels || header.mTracks.size() != one.mTracks.size())
        {
            return HostError{"segment of another render (project, settings, range or N differ from " +
                                 ioParts.front().GetPath().string() + ")",
                             part.GetPath().string()};
        }
        if (byIndex[header.mIndex - 1] != nullptr)
        {
            return HostError{"segment " + std::to_string(header.mIndex) + "/" + std::to_string(one.mCount) +
                                 " given twice (also " + byIndex[header.mIndex - 1]->GetPath().string() + ")",
                             part.GetPath().string()};
        }
        byIndex[header.mIndex - 1] = &part;
    }
    for (unsigned int k = 0; k < one.mCount; ++k)
    {
        if (byIndex[k] == nullptr)
        {
            return HostError{"segment " + std::to_string(k + 1) + "/" + std::to_string(one.mCount) +
                                 " is missing",
                             "--join"};
        }
    }
    return byIndex;
}

// Each segment starts where the one before ends, and the end of its
// pre-roll is the end of that one, sample for sample.
std::optional<HostError> CheckJoints(const std::vector<SegmentFile*>& inParts)
{
    const SegmentFile::Header& one = inParts.front()->GetHeader();
    SegmentFile* before = nullptr;
    int64_t at = one.mRangeFirst;
    for (SegmentFile* part : inParts)
    {
        const SegmentFile::Header& header = part->GetHeader();
        if (header.mFirst == header.mLast)
        {
            continue;
        }
        if (header.mFirst != at)
        {
            return HostError{"segments do not meet at frame " + std::to_string(at), part->GetPath().string()};
        }
        if (before != nullptr && header.mLeadFrames > 0)
        {
            Outcome<std::vector<float>> lead = part->ReadLead();
            Outcome<std::vector<float>> tail =
                lead ? before->ReadTail(header.mLeadFrames) : Outcome<std::vector<float>>(lead.GetError());
            if (!tail)
            {
                return tail.GetError();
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
                return HostError{text, part->GetPath().string()};
            }
        }
        at = header.mLast;
        before = part;
    }
    if (at != one.mRangeLast)
    {
        return HostError{"the segments end at frame " + std::to_string(at) + ", not at the render's end",
                         "--join"};
    }
    return std::nullopt;
}

// Writes the parts' samples in order as inRequest asks, block by block.
Outcome<RenderReport> WriteParts(const std::vector<SegmentFile*>& inParts, const RenderRequest& inRequest)
{
    const SegmentFile::Header& one = inParts.front()->GetHeader();
    return RenderJob::Write(
        inRequest, FrameRate(one.mSampleRate), one.mNumChannels, one.mBlockFrames,
        [&](const RenderJob::Sink& inSink, RenderReport& ioReport) -> std::optional<HostError>
        {
            std::vector<std::vector<float>> planar(one.mNumChannels, std::vector<float>(one.mBlockFrames));
            std::vector<float*> pointers;
            for (std::vector<float>& channel : planar)
            {
                pointers.push_back(channel.data());
            }
            for (SegmentFile* part : inParts)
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
}

// The levels of every track over the whole render, from the parts' own.
std::vector<RenderReport::TrackLevel> CombineTrackLevels(const std::vector<SegmentFile*>& inParts)
{
    std::vector<std::vector<RenderReport::TrackLevel>> levels;
    std::vector<std::vector<uint64_t>> samples;
    for (const SegmentFile* part : inParts)
    {
        levels.push_back(part->GetHeader().mTracks);
        samples.push_back(part->GetHeader().mTrackSamples);
    }
    return ParallelRenderJob::CombineLevels(levels, samples);
}

// The output's format, once the output is known to replace no part and to
// be writable, and the format to hold the parts' rate and channels.
Outcome<OutputFormat> CheckOutput(const RenderOptions& inOptions, const std::vector<SegmentFile>& inParts)
{
    const std::filesystem::path output = inOptions.mOutput;
    if (output.empty())
    {
        return HostError{"an output file is needed", "-o OUT.wav"};
    }
    std::vector<std::filesystem::path> paths;
    for (const SegmentFile& part : inParts)
    {
        paths.push_back(part.GetPath());
    }
    if (std::optional<HostError> error = OutputSafety::CheckOutput(output, {}, paths, "a segment"))
    {
        return *error;
    }
    const Outcome<OutputFormat> format = inOptions.ChooseFormat(output);
    if (!format)
    {
        return format.GetError();
    }
    const SegmentFile::Header& one = inParts.front().GetHeader();
    if (std::optional<HostError> error =
            format->Check(one.mSampleRate, one.mNumChannels, inOptions.mFormatGiven))
    {
        return *error;
    }
    return format;
}

// The summary of the joined render, as the render's own would read.
void PrintSummary(const RenderReport& inReport, const SegmentFile::Header& inOne,
                  const OutputFormat& inFormat, const std::string& inTarget, const Diagnostics& inDiagnostics)
{
    RenderGraph shape;
    shape.mSampleRate = FrameRate(inOne.mSampleRate);
    shape.mLayout = static_cast<AudioChannelType>(inOne.mLayout);
    shape.mBlockFrames = inOne.mBlockFrames;
    shape.mLatencyFrames = inOne.mLatencyFrames;
    std::fputs(RenderSummary::Format(inReport, shape,
                                     {std::to_string(inOne.mCount) + " segments", inTarget, inFormat, false,
                                      false, inDiagnostics.GetWarnings()})
                   .c_str(),
               stderr);
}

} // namespace

int SegmentJoin::Run(const RenderOptions& inOptions)
{
    Outcome<std::vector<SegmentFile>> parts = OpenParts(inOptions.mJoin);
    if (!parts)
    {
        return Diagnostics::Fail(parts.GetError());
    }
    const Outcome<std::vector<SegmentFile*>> byIndex = OrderParts(*parts);
    if (!byIndex)
    {
        return Diagnostics::Fail(byIndex.GetError());
    }
    if (std::optional<HostError> error = CheckJoints(*byIndex))
    {
        return Diagnostics::Fail(*error);
    }
    const Outcome<OutputFormat> format = CheckOutput(inOptions, *parts);
    if (!format)
    {
        return Diagnostics::Fail(format.GetError());
    }

    const SegmentFile::Header& one = parts->front().GetHeader();
    const FrameRate rate(one.mSampleRate);
    const std::filesystem::path output = inOptions.mOutput;
    RenderRequest request{TickTime(one.mRangeFirst, rate), TickTime(one.mRangeLast, rate), output, *format};
    request.mNormalizeLufs = inOptions.mNormalizeLufs;
    request.mTruePeakCeilingDb = inOptions.mTruePeakDb;
    request.mMeasureLoudness = !inOptions.mQuiet;
    Outcome<RenderReport> report = WriteParts(*byIndex, request);
    if (!report)
    {
        return Diagnostics::Fail(report.GetError());
    }
    if (report->mInterrupted)
    {
        return Diagnostics::Interrupted();
    }

    report->mTracks = CombineTrackLevels(*byIndex);
    report->mSegments = one.mCount;
    const std::string target = output == "-" ? std::string("standard output") : output.string();
    Diagnostics diagnostics;
    if (std::optional<HostError> warning = RenderSummary::ClipWarning(*report, *format, target))
    {
        diagnostics.Warn(*warning);
    }
    if (!inOptions.mQuiet)
    {
        PrintSummary(*report, one, *format, target, diagnostics);
    }
    return 0;
}

} // namespace VL::Host
