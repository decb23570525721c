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

namespace VL::Host
{

namespace
{

// One segment's render, filled by its thread.
struct Segment
{
    RenderJob::Range mRange;
    RenderGraph* mGraph = nullptr;
    std::optional<RenderGraph> mOwnGraph;
    std::optional<SampleSpool> mSpool;
    std::vector<float> mLead; // interleaved
    RenderReport mReport;
    std::optional<HostError> mError;
    std::atomic<int64_t> mDone{0};
    std::atomic<bool> mFinished{false};
};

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

std::vector<RenderReport::TrackLevel>
ParallelRenderJob::CombineLevels(const std::vector<std::vector<RenderReport::TrackLevel>>& inLevels,
                                 const std::vector<std::vector<uint64_t>>& inSamples)
{
    std::vector<RenderReport::TrackLevel> out;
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
            const RenderReport::TrackLevel& level = inLevels[s][t];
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

    std::deque<Segment> segments;
    std::vector<HostError> notes;
    bool graphUsed = false;
    // 1. to 3.: renders the plan until every joint holds.
    auto renderAll = [&](RenderReport& ioReport) -> std::optional<HostError>
    {
        for (;;)
        {
            segments.clear();
            int64_t total = 0;
            for (const RenderJob::Range& range : plan)
            {
                Segment& segment = segments.emplace_back();
                segment.mRange = range;
                total += RenderJob::GetRenderedFrames(ioGraph, range);
            }
            if (!graphUsed)
            {
                segments.front().mGraph = &ioGraph;
                graphUsed = true;
            }
            if (inProgress)
            {
                inProgress(0.0);
            }
            std::mutex making;
            std::vector<std::thread> threads;
            for (Segment& segment : segments)
            {
                threads.emplace_back(
                    [&]
                    {
                        if (segment.mGraph == nullptr)
                        {
                            const std::lock_guard<std::mutex> lock(making);
                            Outcome<RenderGraph> made = inMake();
                            if (!made)
                            {
                                segment.mError = made.GetError();
                                segment.mFinished = true;
                                return;
                            }
                            segment.mOwnGraph.emplace(std::move(*made));
                            segment.mGraph = &*segment.mOwnGraph;
                        }
                        Outcome<SampleSpool> spool = SampleSpool::Create(beside, channels);
                        if (!spool)
                        {
                            segment.mError = spool.GetError();
                            segment.mFinished = true;
                            return;
                        }
                        segment.mSpool.emplace(std::move(*spool));
                        segment.mError = RenderJob::RenderRange(
                            *segment.mGraph, segment.mRange, false,
                            [&](const float* const* inChannels, unsigned int inFrames)
                            { return segment.mSpool->Append(inChannels, inFrames); },
                            [&](const float* const* inChannels,
                                unsigned int inFrames) -> std::optional<HostError>
                            {
                                Interleave(inChannels, channels, inFrames, segment.mLead);
                                return std::nullopt;
                            },
                            [&](int64_t inDone) { segment.mDone.store(inDone, std::memory_order_relaxed); },
                            segment.mReport);
                        segment.mFinished = true;
                    });
            }
            for (bool finished = false; !finished;)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                finished = true;
                int64_t done = 0;
                for (const Segment& segment : segments)
                {
                    finished = finished && segment.mFinished;
                    done += segment.mDone.load(std::memory_order_relaxed);
                }
                if (inProgress)
                {
                    inProgress(static_cast<double>(done) / static_cast<double>(total));
                }
            }
            for (std::thread& thread : threads)
            {
                thread.join();
            }
            for (Segment& segment : segments)
            {
                if (segment.mError)
                {
                    return segment.mError;
                }
                ioReport.mBlocks += segment.mReport.mBlocks;
                ioReport.mMissedDeadlines += segment.mReport.mMissedDeadlines;
                ioReport.mLateReads += segment.mReport.mLateReads;
                if (segment.mReport.mInterrupted)
                {
                    ioReport.mInterrupted = true;
                    return std::nullopt;
                }
            }
            // 3. From the last joint back, so that merging keeps the indices
            // of the joints before.
            std::vector<RenderJob::Range> merged = plan;
            for (std::size_t s = segments.size(); s-- > 1;)
            {
                const int64_t lead = segments[s].mRange.mLeadFrames;
                if (lead == 0)
                {
                    continue;
                }
                Outcome<std::vector<float>> before = Tail(*segments[s - 1].mSpool, lead);
                if (!before)
                {
                    return before.GetError();
                }
                const SegmentPlan::Residual residual = SegmentPlan::Compare(*before, segments[s].mLead);
                if (residual.mSamples > 0)
                {
                    notes.push_back(
                        {"segments " + std::to_string(s) + " and " + std::to_string(s + 1) +
                             " rendered as one: the pre-roll did not bring the effects to the whole "
                             "render's state (" +
                             std::to_string(residual.mSamples) + " samples differ, up to " +
                             Decibels(residual.mPeakDb) + ")",
                         "at " + TimeCode::Format(TickTime(segments[s].mRange.mFirst, rate))});
                    merged = SegmentPlan::Merge(merged, s);
                }
            }
            if (merged.size() == plan.size())
            {
                return std::nullopt;
            }
            plan = merged;
        }
    };

    Outcome<RenderReport> report = RenderJob::Write(
        inRequest, rate, channels, ioGraph.mBlockFrames,
        [&](const RenderJob::Sink& inSink, RenderReport& ioReport) -> std::optional<HostError>
        {
            if (std::optional<HostError> error = renderAll(ioReport))
            {
                return error;
            }
            if (ioReport.mInterrupted)
            {
                return std::nullopt;
            }
            // 4.
            std::vector<std::vector<float>> planar(channels, std::vector<float>(ioGraph.mBlockFrames));
            std::vector<float*> pointers;
            for (std::vector<float>& channel : planar)
            {
                pointers.push_back(channel.data());
            }
            for (Segment& segment : segments)
            {
                const int64_t frames = segment.mSpool->GetNumFrames();
                for (int64_t at = 0; at < frames; at += ioGraph.mBlockFrames)
                {
                    const auto count =
                        static_cast<unsigned int>(std::min<int64_t>(ioGraph.mBlockFrames, frames - at));
                    if (std::optional<HostError> error = segment.mSpool->Read(at, pointers.data(), count))
                    {
                        return error;
                    }
                    if (std::optional<HostError> error = inSink(pointers.data(), count))
                    {
                        return error;
                    }
                }
                segment.mSpool.reset();
            }
            return std::nullopt;
        });
    if (!report || report->mInterrupted)
    {
        return report;
    }
    // 5.
    std::vector<std::vector<RenderReport::TrackLevel>> levels;
    std::vector<std::vector<uint64_t>> samples;
    for (const Segment& segment : segments)
    {
        std::vector<RenderReport::TrackLevel>& these = levels.emplace_back();
        std::vector<uint64_t>& counts = samples.emplace_back();
        RenderJob::NoteNonFinite(*segment.mGraph, *report);
        for (const RenderGraph::Meter& meter : segment.mGraph->mMeters)
        {
            these.push_back({meter.mName, meter.mMeter->GetPeak(), meter.mMeter->GetRms(),
                             meter.mMeter->GetOverFullScale()});
            counts.push_back(meter.mMeter->GetSampleCount());
        }
    }
    report->mTracks = CombineLevels(levels, samples);
    report->mSegments = static_cast<unsigned int>(segments.size());
    report->mNotes = notes;
    return report;
}

} // namespace VL::Host
