/*
 * Joins segment files of one render into a single output. Run opens the parts, sorts them by
 * index, checks that their ranges meet and that the output may be written, and only then lets
 * JoinedWriter feed the samples to RenderJob::Write. The writer copies parts while their leads
 * match, and renders on by itself where one does not. Pointers and header references into the
 * opened parts are held throughout, so that vector must neither move nor change until Run ends. An
 * interruption travels as a flag in the report, not as an error.
 */
#include "SegmentJoin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "Host/Output/Interruption.h"
#include "Host/Output/OutputSafety.h"
#include "Host/Output/SegmentFile.h"
#include "Host/Project/ProjectLoader.h"
#include "Host/Render/GraphBuilder.h"
#include "Host/Render/ParallelRenderJob.h"
#include "Host/Render/RenderJob.h"
#include "Host/Render/RenderSummary.h"
#include "Host/Render/SegmentPlan.h"
#include "RenderInput.h"
#include "RenderOptions.h"
#include "SegmentRerender.h"

namespace VL::Host
{

namespace
{

// The parts as files, in the order given.
Outcome<std::vector<SegmentFile>> OpenParts(const std::vector<std::string>& inPaths)
{
    // The first part that fails to open ends the join with its error. The files stay open in this
    // vector, and the later steps read from them.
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
    // The first path given serves as the reference, whatever its index, so at least one part is
    // required. The returned pointers refer to elements of ioParts and hold only while that vector
    // is left alone.
    const SegmentFile::Header& one = ioParts.front().GetHeader();
    std::vector<SegmentFile*> byIndex(one.mCount, nullptr);
    for (SegmentFile& part : ioParts)
    {
        const SegmentFile::Header& header = part.GetHeader();
        // Comparing mCount here also makes the table below, sized from the first part's count, fit
        // the indices of the other parts.
        if (header.mProject != one.mProject || header.mSettings != one.mSettings ||
            header.mCount != one.mCount || header.mRangeFirst != one.mRangeFirst ||
            header.mRangeLast != one.mRangeLast || header.mSampleRate != one.mSampleRate ||
            header.mNumChannels != one.mNumChannels || header.mTracks.size() != one.mTracks.size())
        {
            return HostError{"segment of another render (project, settings, range or N differ from " +
                                 ioParts.front().GetPath().string() + ")",
                             part.GetPath().string()};
        }
        // Indices count from 1 and slots from 0: segment 2/3 goes to slot 1. A slot already filled
        // means the same K came twice, and the error names both files.
        if (byIndex[header.mIndex - 1] != nullptr)
        {
            return HostError{"segment " + std::to_string(header.mIndex) + "/" + std::to_string(one.mCount) +
                                 " given twice (also " + byIndex[header.mIndex - 1]->GetPath().string() + ")",
                             part.GetPath().string()};
        }
        byIndex[header.mIndex - 1] = &part;
    }
    // Duplicates are already refused, so a slot still null is a segment nobody gave. The lowest
    // one is reported.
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

// Each segment starts where the one before ends, and together they end where
// the render does.
std::optional<HostError> CheckRanges(const std::vector<SegmentFile*>& inParts)
{
    const SegmentFile::Header& one = inParts.front()->GetHeader();
    // The frame where the next part with samples has to start. With a range of 0 to 300 and parts
    // 0-100, 100-200 and 200-300, it goes 0, 100, 200, 300. Were the second part to start at 120,
    // the error would name frame 100.
    int64_t at = one.mRangeFirst;
    for (SegmentFile* part : inParts)
    {
        const SegmentFile::Header& header = part->GetHeader();
        // A segment without frames neither moves the position nor has its own position checked.
        if (header.mFirst == header.mLast)
        {
            continue;
        }
        if (header.mFirst != at)
        {
            return HostError{"segments do not meet at frame " + std::to_string(at), part->GetPath().string()};
        }
        at = header.mLast;
    }
    // Catches a last part that stops short of the range or runs past it, which the comparison of
    // starts cannot see.
    if (at != one.mRangeLast)
    {
        return HostError{"the segments end at frame " + std::to_string(at) + ", not at the render's end",
                         "--join"};
    }
    return std::nullopt;
}

std::string Differences(const SegmentPlan::Residual& inResidual)
{
    char text[80];
    // The cast makes the count match %lld whatever integer type it has, and snprintf cuts the text
    // rather than overrun the buffer.
    std::snprintf(text, sizeof(text), "%lld samples differ, up to %.1f dB",
                  static_cast<long long>(inResidual.mSamples), inResidual.mPeakDb);
    return text;
}

// Writes the parts' samples in order, block by block, as one render writes
// them:
//   1. A part whose lead is the end of the samples before it, bit for bit,
//      goes out as it is.
//   2. Where it is not (the pre-roll did not bring an effect to the whole
//      render's state), the join renders on itself from where the previous
//      segment's graph started (SegmentRerender), which continues that
//      segment exactly: its last frames must be the previous part's.
//   3. That render goes on until its output meets the lead of a later part
//      bit for bit, whose samples then go out from the part (step 1), or to
//      the render's end.
// The file is the whole render's or there is none.
class JoinedWriter
{
public:
    // Keeps references to the list and to the first part's header, so both must outlive the
    // writer.
    JoinedWriter(const std::vector<SegmentFile*>& inParts, Diagnostics& ioDiagnostics)
        : mParts(inParts), mDiagnostics(ioDiagnostics), mOne(inParts.front()->GetHeader())
    {
    }

    std::optional<HostError> Produce(const RenderJob::Sink& inSink, RenderReport& ioReport)
    {
        // The last part copied whole, whose tail the next lead is compared with. It stays null
        // until one has been copied, so the first part with samples is never compared.
        SegmentFile* before = nullptr;
        // Set when RenderOn has stopped at a part whose lead it already found equal. That part is
        // then copied without a second comparison, which would use the tail of a part from before
        // the rendered stretch.
        bool joined = false;
        // The index is advanced in the body, because RenderOn can skip several parts at once.
        for (std::size_t k = 0; k < mParts.size();)
        {
            SegmentFile& part = *mParts[k];
            const SegmentFile::Header& header = part.GetHeader();
            if (header.mFirst == header.mLast)
            {
                ++k;
                continue;
            }
            // 1.
            if (!joined && before != nullptr && header.mLeadFrames > 0)
            {
                Outcome<std::vector<float>> tail = before->ReadTail(header.mLeadFrames);
                // A failed tail is passed on as the lead, so the one test below covers both reads.
                Outcome<std::vector<float>> lead = tail ? part.ReadLead() : tail;
                if (!lead)
                {
                    return lead.GetError();
                }
                const SegmentPlan::Residual residual = SegmentPlan::Compare(*tail, *lead);
                // A single differing sample is enough to leave the part aside; there is no
                // tolerance.
                if (residual.mSamples > 0)
                {
                    // By now the samples before this part are out, and the render supplies those
                    // from its first frame on.
                    Outcome<std::size_t> met = RenderOn(k, *tail, inSink, ioReport);
                    if (!met)
                    {
                        return met.GetError();
                    }
                    mDiagnostics.Warn({"segment " + std::to_string(header.mIndex) +
                                           " does not join its predecessor bit for bit (" +
                                           Differences(residual) + "): rendered here from segment " +
                                           std::to_string(header.mIndex - 1) + "'s start",
                                       part.GetPath().string()});
                    // Tested before the index is used, since an interrupted render did not
                    // necessarily get as far as the index it returns. No error is returned; the
                    // flag in ioReport tells the caller.
                    if (ioReport.mInterrupted)
                    {
                        return std::nullopt;
                    }
                    // Either the part the render met, to be copied next, or the number of parts,
                    // which ends the loop.
                    k = *met;
                    joined = true;
                    continue;
                }
            }
            if (std::optional<HostError> error = Copy(part, inSink, ioReport))
            {
                return error;
            }
            if (ioReport.mInterrupted)
            {
                return std::nullopt;
            }
            before = &part;
            joined = false;
            ++k;
        }
        return std::nullopt;
    }

private:
    // Step 1: the part's samples.
    std::optional<HostError> Copy(SegmentFile& ioPart, const RenderJob::Sink& inSink, RenderReport& ioReport)
    {
        const SegmentFile::Header& header = ioPart.GetHeader();
        // One buffer per channel, reused for each block. The buffers are not resized afterwards,
        // so the pointers collected from them stay valid.
        std::vector<std::vector<float>> planar(mOne.mNumChannels, std::vector<float>(mOne.mBlockFrames));
        std::vector<float*> pointers;
        for (std::vector<float>& channel : planar)
        {
            pointers.push_back(channel.data());
        }
        // Taken from the header: these count the work done when the part was rendered, not the
        // blocks copied here.
        ioReport.mBlocks += header.mBlocks;
        ioReport.mLateReads += header.mLateReads;
        for (int64_t done = 0; done < header.mLast - header.mFirst; done += mOne.mBlockFrames)
        {
            if (Interruption::IsRequested())
            {
                ioReport.mInterrupted = true;
                return std::nullopt;
            }
            // The last block is cut to what is left: 2500 frames in blocks of 1024 go out as 1024,
            // 1024 and 452.
            const auto frames = static_cast<unsigned int>(
                std::min<int64_t>(mOne.mBlockFrames, header.mLast - header.mFirst - done));
            if (std::optional<HostError> error = ioPart.Read(done, pointers.data(), frames))
            {
                return error;
            }
            if (std::optional<HostError> error = inSink(pointers.data(), frames))
            {
                return error;
            }
        }
        return std::nullopt;
    }

    // Steps 2 and 3 from part inIndex on, inBefore the end of the part before
    // it (interleaved); the index of the part the render met (the number of
    // parts when it went to the end).
    Outcome<std::size_t> RenderOn(std::size_t inIndex, const std::vector<float>& inBefore,
                                  const RenderJob::Sink& inSink, RenderReport& ioReport)
    {
        // Prepared at the first joint that fails and kept for later ones, so a join whose parts
        // all meet never needs the project.
        if (!mRerender)
        {
            Outcome<std::unique_ptr<SegmentRerender>> made = SegmentRerender::Prepare(mParts, mDiagnostics);
            if (!made)
            {
                const HostError& error = made.GetError();
                return HostError{"a segment does not join its predecessor bit for bit, and the join "
                                 "cannot render it again: " +
                                     error.mWhat,
                                 error.mWhere};
            }
            mRerender = std::move(*made);
        }
        const unsigned int channels = mOne.mNumChannels;
        const SegmentFile::Header& header = mParts[inIndex]->GetHeader();
        // Takes this segment's range and widens it at both ends. The graph starts where the
        // previous segment's did, so it arrives at this part in that segment's state, and it may
        // run to the end of the whole render. mFirst stays at this part's first frame; the frames
        // just before it come through leadSink and are compared with the previous part's tail.
        RenderJob::Range range = mRerender->GetRange(inIndex);
        range.mFrom = mRerender->GetRange(inIndex - 1).mFrom;
        range.mLast = mOne.mRangeLast;
        range.mLeadFrames = header.mLeadFrames;

        std::vector<float> lead;
        // The last frames out (interleaved), for the leads of the parts after.
        std::vector<float> recent;
        // Counted in samples, not frames, as recent is interleaved.
        const std::size_t keep = static_cast<std::size_t>(SegmentPlan::kLeadFrames) * channels;
        // The next frame to go out, on the same scale as the parts' mFirst and mLast.
        int64_t at = range.mFirst;
        // The part whose start is awaited; those before it have been passed over by this render.
        std::size_t next = inIndex + 1;
        bool met = false;
        // Receives the rendered blocks. Besides passing them on, it can end the render in two
        // ways: with a real error, or with an empty one once met is set.
        const RenderJob::Sink kept = [&](const float* const* inChannels,
                                         unsigned int inFrames) -> std::optional<HostError>
        {
            // True only for the first block, because the position moves on below. The comparison
            // relies on leadSink having received the whole lead by then.
            if (at == range.mFirst)
            {
                // 2. Before anything goes out: the render must have continued
                // the previous segment as its part has it, or it is not the
                // render the parts come from.
                const SegmentPlan::Residual residual = SegmentPlan::Compare(lead, inBefore);
                if (residual.mSamples > 0)
                {
                    return HostError{"rendering segment " + std::to_string(header.mIndex - 1) +
                                         " again gives other samples than its part (" +
                                         Differences(residual) +
                                         "): the parts come from another vorel-render or other files",
                                     mParts[inIndex - 1]->GetPath().string()};
                }
            }
            for (unsigned int done = 0; done < inFrames;)
            {
                // Up to the first frame of the next part, where its lead is
                // compared.
                const int64_t until =
                    next < mParts.size() && mParts[next]->GetHeader().mFirst < mParts[next]->GetHeader().mLast
                        ? mParts[next]->GetHeader().mFirst
                        : mOne.mRangeLast;
                // Splits a block at a part's start. With a block of 1024 at frame 4096 and the
                // next part starting at 5000, the first piece has 904 frames. If the lead matches
                // there, the other 120 are dropped, as the part supplies them; if not, they follow
                // as a second piece.
                const auto count = static_cast<unsigned int>(std::min<int64_t>(inFrames - done, until - at));
                std::vector<const float*> pointers(channels);
                for (unsigned int c = 0; c < channels; ++c)
                {
                    pointers[c] = inChannels[c] + done;
                }
                if (std::optional<HostError> error = inSink(pointers.data(), count))
                {
                    return error;
                }
                for (unsigned int i = 0; i < count; ++i)
                {
                    for (unsigned int c = 0; c < channels; ++c)
                    {
                        recent.push_back(pointers[c][i]);
                    }
                }
                // Trimmed only beyond twice the needed size, so the erase does not run for each
                // small piece. What is left is still a full kLeadFrames frames.
                if (recent.size() > 2 * keep)
                {
                    recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(keep));
                }
                done += count;
                at += count;
                // The second condition leaves out the end of the render, where no part is waiting
                // to be met.
                if (at == until && until < mOne.mRangeLast)
                {
                    SegmentFile& later = *mParts[next];
                    const auto frames = static_cast<std::size_t>(later.GetHeader().mLeadFrames) * channels;
                    // Nothing is compared if the part has no lead, or if this render has so far
                    // put out fewer frames than the lead is long, as after a very short segment.
                    if (frames > 0 && frames <= recent.size())
                    {
                        Outcome<std::vector<float>> theirs = later.ReadLead();
                        if (!theirs)
                        {
                            return theirs.GetError();
                        }
                        const std::vector<float> ours(recent.end() - static_cast<std::ptrdiff_t>(frames),
                                                      recent.end());
                        if (SegmentPlan::Compare(ours, *theirs).mSamples == 0)
                        {
                            // 3. Stops the render: what follows is the part's.
                            met = true;
                            // An engaged optional holding an empty error: it makes RenderRange
                            // stop, and met tells it from a failure afterwards.
                            return HostError{};
                        }
                    }
                    // No match, so this part's samples are not used; the render covers them and
                    // tries the next start.
                    ++next;
                }
            }
            return std::nullopt;
        };
        // Collects the frames before range.mFirst, interleaved as the tail in inBefore is: for
        // stereo L0 R0 L1 R1.
        const RenderJob::Sink leadSink = [&](const float* const* inChannels,
                                             unsigned int inFrames) -> std::optional<HostError>
        {
            for (unsigned int i = 0; i < inFrames; ++i)
            {
                for (unsigned int c = 0; c < channels; ++c)
                {
                    lead.push_back(inChannels[c][i]);
                }
            }
            return std::nullopt;
        };
        // A join can come here more than once, so a graph is requested on each call instead of
        // reusing one that an earlier call has already run.
        Outcome<RenderGraph*> graph = mRerender->GetFreshGraph();
        if (!graph)
        {
            return graph.GetError();
        }
        // A report of its own, from which only the counts and the interruption are added to the
        // join's; the totals from the parts copied so far are kept.
        RenderReport report;
        std::optional<HostError> error =
            RenderJob::RenderRange(**graph, range, false, kept, leadSink, {}, report);
        ioReport.mBlocks += report.mBlocks;
        ioReport.mLateReads += report.mLateReads;
        ioReport.mInterrupted = ioReport.mInterrupted || report.mInterrupted;
        // Stopping at a matching part also comes back as an error, and must not fail the join.
        if (error && !met)
        {
            return *error;
        }
        // An interrupted render also gives the number of parts here, so the caller has to look at
        // mInterrupted first.
        return met ? next : mParts.size();
    }

    const std::vector<SegmentFile*>& mParts;
    Diagnostics& mDiagnostics;
    // Supplies the channel count, block size and range end, which the copied and the rendered
    // stretches share.
    const SegmentFile::Header& mOne;
    std::unique_ptr<SegmentRerender> mRerender;
};

// Writes the parts' samples in order as inRequest asks (JoinedWriter).
Outcome<RenderReport> WriteParts(const std::vector<SegmentFile*>& inParts, const RenderRequest& inRequest,
                                 Diagnostics& ioDiagnostics)
{
    const SegmentFile::Header& one = inParts.front()->GetHeader();
    JoinedWriter writer(inParts, ioDiagnostics);
    // The lambda refers to the local writer, so it may only be run while Write is running.
    return RenderJob::Write(inRequest, FrameRate(one.mSampleRate), one.mNumChannels, one.mBlockFrames,
                            [&](const RenderJob::Sink& inSink, RenderReport& ioReport)
                            { return writer.Produce(inSink, ioReport); });
}

// The levels of every track over the whole render, from the parts' own.
std::vector<TrackLevel> CombineTrackLevels(const std::vector<SegmentFile*>& inParts)
{
    // Outer index the part, inner index the track. OrderParts has made sure that the parts have
    // equally many tracks.
    std::vector<std::vector<TrackLevel>> levels;
    std::vector<std::vector<uint64_t>> samples;
    for (const SegmentFile* part : inParts)
    {
        levels.push_back(part->GetHeader().mTracks);
        samples.push_back(part->GetHeader().mTrackSamples);
    }
    return ParallelRenderJob::CombineLevels(levels, samples);
}

// The output's format, once the output is known to be no terminal, to replace
// no part and to be writable, and the format to hold the parts' rate and
// channels.
Outcome<OutputFormat> CheckOutput(const RenderOptions& inOptions, const std::vector<SegmentFile>& inParts)
{
    const std::filesystem::path output = inOptions.mOutput;
    if (output.empty())
    {
        return HostError{"an output file is needed", "-o OUT.wav"};
    }
    if (std::optional<HostError> error = OutputSafety::CheckStandardOutput(output))
    {
        return *error;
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
    // A joint that does not meet is rendered from the parts' project, which
    // the output must not replace, nor a file it plays, as for any render.
    const Outcome<RenderOptions> recorded = SegmentRerender::RecordedOptions(inParts.front());
    // Options that cannot be recovered are no error here: parts that all meet can be joined
    // without their project. An empty project path names no file to protect.
    if (recorded && !recorded->mProject.empty())
    {
        const Outcome<Project> project = ProjectLoader::LoadFile(recorded->mProject);
        // If the project does not load, the files it plays are unknown, and only the project file
        // itself is protected.
        const std::vector<std::filesystem::path> inputs =
            project ? RenderInput::InputFiles(*project)
                    : std::vector<std::filesystem::path>{recorded->mProject};
        if (std::optional<HostError> error =
                OutputSafety::CheckOutput(output, {}, inputs, "an input file of the segments' project"))
        {
            return *error;
        }
    }
    const Outcome<OutputFormat> format = inOptions.ChooseFormat(output);
    if (!format)
    {
        return format.GetError();
    }
    const SegmentFile::Header& one = inParts.front().GetHeader();
    // Rate and channels are fixed by the parts, so the format has to suit them; the join has no
    // setting to change either.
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
    // The join has no graph for the whole render, so the fields the first header can supply are
    // filled into an otherwise default one.
    RenderGraph shape;
    shape.mSampleRate = FrameRate(inOne.mSampleRate);
    shape.mLayout = static_cast<AudioChannelType>(inOne.mLayout);
    shape.mBlockFrames = inOne.mBlockFrames;
    shape.mLatencyFrames = inOne.mLatencyFrames;
    // The parts take the place of the project's name, as in "4 segments". The two false values
    // stand where a normal render passes its --realtime and --fast settings.
    std::fputs(RenderSummary::Format(inReport, shape,
                                     {std::to_string(inOne.mCount) + " segments", inTarget, inFormat, false,
                                      false, inDiagnostics.GetWarnings()})
                   .c_str(),
               stderr);
}

} // namespace

int SegmentJoin::Run(const RenderOptions& inOptions)
{
    // Owns the open files that byIndex and the headers below refer to, hence declared first and
    // kept to the end of the function.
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
    if (std::optional<HostError> error = CheckRanges(*byIndex))
    {
        return Diagnostics::Fail(*error);
    }
    // Done before WriteParts, so a refused output path or format ends the join before any sample
    // is written.
    const Outcome<OutputFormat> format = CheckOutput(inOptions, *parts);
    if (!format)
    {
        return Diagnostics::Fail(format.GetError());
    }

    // The first path given, not necessarily segment 1. Range, rate and count are the same in each
    // part once OrderParts has passed.
    const SegmentFile::Header& one = parts->front().GetHeader();
    const FrameRate rate(one.mSampleRate);
    const std::filesystem::path output = inOptions.mOutput;
    RenderRequest request{TickTime(one.mRangeFirst, rate), TickTime(one.mRangeLast, rate), output, *format};
    request.mNormalizeLufs = inOptions.mNormalizeLufs;
    request.mTruePeakCeilingDb = inOptions.mTruePeakDb;
    // Loudness is measured for the summary, which --quiet leaves out; a --normalize target is
    // passed on separately above.
    request.mMeasureLoudness = !inOptions.mQuiet;
    Diagnostics diagnostics;
    Outcome<RenderReport> report = WriteParts(*byIndex, request, diagnostics);
    if (!report)
    {
        return Diagnostics::Fail(report.GetError());
    }
    // An interrupted join comes back as a report rather than an error, so it must be caught before
    // the report is taken for a complete one.
    if (report->mInterrupted)
    {
        return Diagnostics::Interrupted();
    }

    // The writer handles only mixed samples and knows no tracks, so these levels are filled in
    // afterwards from the headers.
    report->mTracks = CombineTrackLevels(*byIndex);
    report->mSegments = one.mCount;
    const std::string target = output == "-" ? std::string("standard output") : output.string();
    // Comes before the summary, which prints the warnings gathered up to that point, including
    // those about joints rendered again.
    if (std::optional<HostError> warning = RenderSummary::ClipWarning(*report, *format, target))
    {
        diagnostics.Warn(*warning);
    }
    if (!inOptions.mQuiet)
    {
        PrintSummary(*report, one, *format, target, diagnostics);
    }
    // Warnings do not change the exit code: a join that had to render a stretch itself still
    // succeeds.
    return 0;
}

} // namespace VL::Host
