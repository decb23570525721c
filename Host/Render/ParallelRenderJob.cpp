#include "Host/Render/ParallelRenderJob.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "Host/Output/SampleSpool.h"
#include "Host/Project/TimeCode.h"
#include "Host/Render/SegmentPlan.h"
#include "Host/Render/SegmentQueue.h"

namespace VL::Host
{

namespace
{

// What a segment's graph measured (step 5), kept after the graph is gone.
struct Levels
{
    int64_t mFirst = 0;
    std::vector<TrackLevel> mTracks;
    std::vector<uint64_t> mSamples;
};

// One segment's render, filled by the thread that takes it; read by the
// writing thread once mFinished is set (release, acquire).
struct Segment
{
    RenderJob::Range mRange;
    std::optional<SampleSpool> mSpool;
    std::vector<float> mLead; // interleaved
    RenderReport mReport;
    Levels mLevels;
    std::optional<HostError> mError;
    // Output frames rendered from the pass's start on, for the progress.
    std::atomic<int64_t> mKept{0};
    std::atomic<bool> mFinished{false};
};

// Keeps the earliest non-finite frame of each file.
void NoteFirst(RenderReport& ioReport, const RenderReport::NonFinite& inFound)
{
    auto known =
        std::find_if(ioReport.mNonFinite.begin(), ioReport.mNonFinite.end(),
                     [&](const RenderReport::NonFinite& inKnown) { return inKnown.mFile == inFound.mFile; });
    if (known == ioReport.mNonFinite.end())
    {
        ioReport.mNonFinite.push_back(inFound);
    }
    else
    {
        known->mFrame = std::min(known->mFrame, inFound.mFrame);
    }
}

void Interleave(const float* const* inChannels, unsigned int inChannelCount, unsigned int inFrames,
                std::vector<float>& ioOut)
{
    for (unsigned int i = 0; i < inFrames; ++i)
    {
        for (unsigned int c = 0; c < inChannelCount; ++c)
        {
            ioOut.push_back(inChannels[c][i]);
        }
    }
}

// The last inFrames frames of a spool, interleaved.
Outcome<std::vector<float>> Tail(SampleSpool& ioSpool, int64_t inFrames)
{
    const unsigned int channels = ioSpool.GetNumChannels();
    std::vector<std::vector<float>> planar(channels, std::vector<float>(static_cast<std::size_t>(inFrames)));
    std::vector<float*> pointers;
    for (std::vector<float>& channel : planar)
    {
        pointers.push_back(channel.data());
    }
    if (std::optional<HostError> error = ioSpool.Read(ioSpool.GetNumFrames() - inFrames, pointers.data(),
                                                      static_cast<unsigned int>(inFrames)))
    {
        return *error;
    }
    std::vector<float> out;
    Interleave(pointers.data(), channels, static_cast<unsigned int>(inFrames), out);
    return out;
}

std::string Decibels(double inDb)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f dB", inDb);
    return text;
}

} // namespace

std::vector<TrackLevel> ParallelRenderJob::CombineLevels(const std::vector<std::vector<TrackLevel>>& inLevels,
                                                         const std::vector<std::vector<uint64_t>>& inSamples)
{
    std::vector<TrackLevel> out;
    if (inLevels.empty())
    {
        return out;
    }
    out = inLevels.front();
    for (std::size_t t = 0; t < out.size(); ++t)
    {
        double power = 0.0;
        uint64_t samples = 0;
        out[t].mPeak = 0.0f;
        out[t].mOverFullScale = 0;
        for (std::size_t s = 0; s < inLevels.size(); ++s)
        {
            const TrackLevel& level = inLevels[s][t];
            out[t].mPeak = std::max(out[t].mPeak, level.mPeak);
            out[t].mOverFullScale += level.mOverFullScale;
            power += level.mRms * level.mRms * static_cast<double>(inSamples[s][t]);
            samples += inSamples[s][t];
        }
        out[t].mRms = samples > 0 ? std::sqrt(power / static_cast<double>(samples)) : 0.0;
    }
    return out;
}

Outcome<RenderReport> ParallelRenderJob::Run(RenderGraph& ioGraph, const GraphMaker& inMake,
                                             const RenderRequest& inRequest, unsigned int inJobs,
                                             unsigned int inUpdateInterval,
                                             const RenderJob::Progress& inProgress)
{
    const FrameRate rate = ioGraph.mSampleRate;
    const unsigned int channels = GetNumChannels(ioGraph.mLayout);
    const int64_t first = inRequest.mStart.ToFrame64(rate);
    const int64_t last = inRequest.mEnd.ToFrame64(rate);
    std::vector<RenderJob::Range> plan = SegmentPlan::Make(ioGraph, inUpdateInterval, first, last, inJobs);
    if (inRequest.mTrackEnvelopeColumns > 0 || plan.size() <= 1 || last <= first)
    {
        return RenderJob::Run(ioGraph, inRequest, inProgress);
    }
    const std::filesystem::path beside = inRequest.mOutput == "-"
                                             ? std::filesystem::temp_directory_path() / "vorel-render"
                                             : inRequest.mOutput;

    // Output frames [first, written) have gone to the file.
    int64_t written = first;
    std::vector<HostError> notes;
    std::vector<Levels> levels;
    RenderReport found; // non-finite samples, over every graph
    bool graphUsed = false;
    std::mutex making;
    double shown = 0.0;
    auto show = [&](double inFraction)
    {
        shown = std::max(shown, std::min(1.0, inFraction));
        if (inProgress)
        {
            inProgress(shown);
        }
    };

    // One pass over plan: its segments render on inJobs threads (1. to 3.)
    // while this thread checks their joints and writes them in order (4.).
    // Returns what is left to render again where a joint failed (none when
    // every joint held).
    auto renderPass = [&](const RenderJob::Sink& inSink, RenderReport& ioReport,
                          SegmentQueue::Splits inSplits) -> Outcome<std::vector<RenderJob::Range>>
    {
        const int64_t passFirst = written;
        SegmentQueue queue(ioGraph, inUpdateInterval, first, plan, inSplits);
        std::deque<Segment> segments;
        std::mutex growing;
        auto segmentOf = [&](std::size_t inNumber) -> Segment&
        {
            const std::lock_guard<std::mutex> lock(growing);
            while (segments.size() <= inNumber)
            {
                segments.emplace_back();
            }
            return segments[inNumber];
        };
        std::atomic<bool> cancelled{false};
        const HostError cancel{"cancelled", ""};
        auto renderSegment = [&](const SegmentQueue::Taken& inTaken)
        {
            Segment& segment = segmentOf(inTaken.mNumber);
            segment.mRange = inTaken.mRange;
            RenderGraph* graph = nullptr;
            std::optional<RenderGraph> own;
            if (inTaken.mNumber == 0 && !graphUsed)
            {
                graphUsed = true;
                graph = &ioGraph;
            }
            else
            {
                const std::lock_guard<std::mutex> lock(making);
                Outcome<RenderGraph> made = inMake();
                if (!made)
                {
                    segment.mError = made.GetError();
                    return;
                }
                own.emplace(std::move(*made));
                graph = &*own;
            }
            Outcome<SampleSpool> spool = SampleSpool::Create(beside, channels);
            if (!spool)
            {
                segment.mError = spool.GetError();
                return;
            }
            segment.mSpool.emplace(std::move(*spool));
            const RenderJob::Range range = inTaken.mRange;
            const int64_t counted = std::max(range.mFirst, passFirst);
            segment.mError = RenderJob::RenderRange(
                *graph, range, false,
                [&](const float* const* inChannels, unsigned int inFrames) -> std::optional<HostError>
                {
                    if (cancelled.load(std::memory_order_relaxed))
                    {
                        return cancel;
                    }
                    return segment.mSpool->Append(inChannels, inFrames);
                },
                [&](const float* const* inChannels, unsigned int inFrames) -> std::optional<HostError>
                {
                    Interleave(inChannels, channels, inFrames, segment.mLead);
                    return std::nullopt;
                },
                [&](int64_t inDone)
                {
                    const int64_t kept = range.mFrom + inDone - graph->mLatencyFrames - counted;
                    segment.mKept.store(std::max<int64_t>(0, kept), std::memory_order_relaxed);
                },
                segment.mReport, [&](int64_t inUntil) { return queue.Claim(inTaken.mNumber, inUntil); });
            segment.mRange.mLast = queue.GetRange(inTaken.mNumber).mLast;
            // 5. What the graph measured, then the graph goes.
            RenderJob::NoteNonFinite(*graph, segment.mReport);
            for (const RenderGraph::Meter& meter : graph->mMeters)
            {
                segment.mLevels.mTracks.push_back({meter.mName, meter.mMeter->GetPeak(),
                                                   meter.mMeter->GetRms(), meter.mMeter->GetOverFullScale()});
                segment.mLevels.mSamples.push_back(meter.mMeter->GetSampleCount());
            }
            segment.mLevels.mFirst = range.mFirst;
        };
        // The threads still running; each segment's mFinished is set before
        // its thread leaves (release, acquire).
        std::atomic<unsigned int> active{inJobs};
        std::vector<std::thread> threads;
        for (unsigned int j = 0; j < inJobs; ++j)
        {
            threads.emplace_back(
                [&]
                {
                    while (!cancelled.load(std::memory_order_relaxed))
                    {
                        const std::optional<SegmentQueue::Taken> taken = queue.Take();
                        if (!taken)
                        {
                            break;
                        }
                        renderSegment(*taken);
                        queue.Finish(taken->mNumber);
                        segmentOf(taken->mNumber).mFinished.store(true, std::memory_order_release);
                    }
                    active.fetch_sub(1, std::memory_order_release);
                });
        }
        std::optional<HostError> error;
        std::vector<std::size_t> failed;
        std::size_t next = 0;
        std::size_t previous = 0; // the number at next - 1
        std::vector<std::vector<float>> planar(channels, std::vector<float>(ioGraph.mBlockFrames));
        std::vector<float*> pointers;
        for (std::vector<float>& channel : planar)
        {
            pointers.push_back(channel.data());
        }
        // 3. and 4. for the segment at position inPosition, once it and the
        // one before it are rendered.
        auto join = [&](std::size_t inPosition, Segment& ioSegment) -> std::optional<HostError>
        {
            Segment* before = inPosition > 0 ? &segmentOf(previous) : nullptr;
            const int64_t lead = ioSegment.mRange.mLeadFrames;
            if (before != nullptr && lead > 0)
            {
                Outcome<std::vector<float>> tail = Tail(*before->mSpool, lead);
                if (!tail)
                {
                    return tail.GetError();
                }
                const SegmentPlan::Residual residual = SegmentPlan::Compare(*tail, ioSegment.mLead);
                if (residual.mSamples > 0)
                {
                    notes.push_back(
                        {"segments " + std::to_string(inPosition) + " and " + std::to_string(inPosition + 1) +
                             " rendered as one: the pre-roll did not bring the effects to the whole "
                             "render's state (" +
                             std::to_string(residual.mSamples) + " samples differ, up to " +
                             Decibels(residual.mPeakDb) + ")",
                         "at " + TimeCode::Format(TickTime(ioSegment.mRange.mFirst, rate))});
                    failed.push_back(inPosition);
                    queue.StopSplitting();
                }
            }
            if (before != nullptr)
            {
                before->mSpool.reset();
            }
            if (!failed.empty())
            {
                return std::nullopt;
            }
            // 4.
            const int64_t frames = ioSegment.mSpool->GetNumFrames();
            for (int64_t at = std::max<int64_t>(0, written - ioSegment.mRange.mFirst); at < frames;
                 at += ioGraph.mBlockFrames)
            {
                const auto count =
                    static_cast<unsigned int>(std::min<int64_t>(ioGraph.mBlockFrames, frames - at));
                if (std::optional<HostError> fault = ioSegment.mSpool->Read(at, pointers.data(), count))
                {
                    return fault;
                }
                if (std::optional<HostError> fault = inSink(pointers.data(), count))
                {
                    return fault;
                }
            }
            written = ioSegment.mRange.mFirst + frames;
            return std::nullopt;
        };
        for (bool running = true; running;)
        {
            // Read first: once no thread runs, every segment taken is done.
            running = active.load(std::memory_order_acquire) > 0;
            const std::vector<std::size_t> order = queue.GetOrder();
            int64_t kept = 0;
            for (const std::size_t number : order)
            {
                Segment& segment = segmentOf(number);
                kept += segment.mKept.load(std::memory_order_relaxed);
                const bool done = segment.mFinished.load(std::memory_order_acquire);
                if (done && !error && !cancelled && segment.mError)
                {
                    error = segment.mError;
                }
                if (done && segment.mReport.mInterrupted)
                {
                    ioReport.mInterrupted = true;
                }
            }
            if (error || ioReport.mInterrupted)
            {
                cancelled = true;
            }
            while (!cancelled && next < order.size() &&
                   segmentOf(order[next]).mFinished.load(std::memory_order_acquire))
            {
                Segment& segment = segmentOf(order[next]);
                if (std::optional<HostError> fault = join(next, segment))
                {
                    error = fault;
                    cancelled = true;
                    break;
                }
                previous = order[next];
                ++next;
            }
            show(static_cast<double>(passFirst - first + kept) / static_cast<double>(last - first));
            if (running)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        if (error)
        {
            return *error;
        }
        const std::vector<std::size_t> order = queue.GetOrder();
        for (const std::size_t number : order)
        {
            Segment& segment = segmentOf(number);
            ioReport.mBlocks += segment.mReport.mBlocks;
            ioReport.mMissedDeadlines += segment.mReport.mMissedDeadlines;
            ioReport.mLateReads += segment.mReport.mLateReads;
            for (const RenderReport::NonFinite& nonFinite : segment.mReport.mNonFinite)
            {
                NoteFirst(found, nonFinite);
            }
        }
        if (ioReport.mInterrupted)
        {
            return std::vector<RenderJob::Range>{};
        }
        // 5. A segment rendered again starts where one written before did:
        // its levels replace that one's.
        std::erase_if(levels, [&](const Levels& inLevels) { return inLevels.mFirst >= plan.front().mFirst; });
        std::vector<RenderJob::Range> ranges;
        for (const std::size_t number : order)
        {
            levels.push_back(segmentOf(number).mLevels);
            ranges.push_back(segmentOf(number).mRange);
        }
        // 3. From the last joint back, so that merging keeps the indices
        // of the joints before; what was written is not rendered again.
        for (auto position = failed.rbegin(); position != failed.rend(); ++position)
        {
            ranges = SegmentPlan::Merge(ranges, *position);
        }
        std::erase_if(ranges, [&](const RenderJob::Range& inRange) { return inRange.mLast <= written; });
        return failed.empty() ? std::vector<RenderJob::Range>{} : ranges;
    };

    Outcome<RenderReport> report = RenderJob::Write(
        inRequest, rate, channels, ioGraph.mBlockFrames,
        [&](const RenderJob::Sink& inSink, RenderReport& ioReport) -> std::optional<HostError>
        {
            for (SegmentQueue::Splits splits = SegmentQueue::Splits::kAllowed; written < last;
                 splits = SegmentQueue::Splits::kNone)
            {
                Outcome<std::vector<RenderJob::Range>> again = renderPass(inSink, ioReport, splits);
                if (!again)
                {
                    return again.GetError();
                }
                if (ioReport.mInterrupted)
                {
                    return std::nullopt;
                }
                plan = *again;
            }
            return std::nullopt;
        });
    if (!report || report->mInterrupted)
    {
        return report;
    }
    for (const RenderReport::NonFinite& nonFinite : found.mNonFinite)
    {
        NoteFirst(*report, nonFinite);
    }
    std::vector<std::vector<TrackLevel>> tracks;
    std::vector<std::vector<uint64_t>> samples;
    for (const Levels& these : levels)
    {
        tracks.push_back(these.mTracks);
        samples.push_back(these.mSamples);
    }
    report->mTracks = CombineLevels(tracks, samples);
    report->mSegments = static_cast<unsigned int>(levels.size());
    report->mNotes = notes;
    return report;
}

} // namespace VL::Host
