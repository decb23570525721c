#include "Host/Render/ParallelRenderJob.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "Host/Output/SampleSpool.h"
#include "Host/Project/TimeCode.h"
#include "Host/Render/SegmentPlan.h"
#include "Host/Render/SegmentQueue.h"
#include "Host/Support/TemporaryPath.h"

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

// What the passes of one render share.
struct Job
{
    Job(RenderGraph& ioGraph, const ParallelRenderJob::GraphMaker& inMake, unsigned int inJobs,
        unsigned int inUpdateInterval, int64_t inFirst, int64_t inLast, std::filesystem::path inBeside,
        const RenderJob::Progress& inProgress)
        : mGraph(ioGraph), mMake(inMake), mJobs(inJobs), mUpdateInterval(inUpdateInterval), mFirst(inFirst),
          mLast(inLast), mBeside(std::move(inBeside)), mProgress(inProgress), mWritten(inFirst)
    {
    }

    RenderGraph& mGraph;
    const ParallelRenderJob::GraphMaker& mMake;
    const unsigned int mJobs;
    const unsigned int mUpdateInterval;
    const int64_t mFirst;
    const int64_t mLast;
    const std::filesystem::path mBeside; // where the spools go
    const RenderJob::Progress& mProgress;
    // Output frames [mFirst, mWritten) have gone to the file.
    int64_t mWritten;
    std::vector<HostError> mNotes;
    std::vector<Levels> mLevels;
    RenderReport mFound; // non-finite samples, over every graph
    bool mGraphUsed = false;
    std::mutex mMaking; // one graph made at a time
    double mShown = 0.0;
};

// One pass over a plan: its segments render on the job's threads (steps 1
// to 3) while the calling thread checks their joints and writes them in
// order (step 4).
class Pass
{
public:
    Pass(Job& ioJob, const std::vector<RenderJob::Range>& inPlan, SegmentQueue::Splits inSplits)
        : mJob(ioJob), mPlan(inPlan), mFirst(ioJob.mWritten), mChannels(GetNumChannels(ioJob.mGraph.mLayout)),
          mQueue(ioJob.mGraph, ioJob.mUpdateInterval, ioJob.mFirst, inPlan, inSplits)
    {
    }

    // What is left to render again where a joint failed (none when every
    // joint held, or when the render was interrupted).
    Outcome<std::vector<RenderJob::Range>> Run(const RenderJob::Sink& inSink, RenderReport& ioReport);

private:
    Segment& SegmentOf(std::size_t inNumber)
    {
        const std::lock_guard<std::mutex> lock(mGrowing);
        while (mSegments.size() <= inNumber)
        {
            mSegments.emplace_back();
        }
        return mSegments[inNumber];
    }
    // A thread: segments from the queue until there are none (1.).
    void Work();
    void RenderSegment(const SegmentQueue::Taken& inTaken);
    // 3. and 4. for the segment at inPosition, once it and the one before
    // it are rendered.
    std::optional<HostError> Join(std::size_t inPosition, Segment& ioSegment, const RenderJob::Sink& inSink);
    // A segment's frames up to inUntil (from its first) that are not
    // written yet.
    std::optional<HostError> Write(Segment& ioSegment, int64_t inUntil, const RenderJob::Sink& inSink);
    void Show(int64_t inKept);

    Job& mJob;
    const std::vector<RenderJob::Range> mPlan;
    const int64_t mFirst; // what the pass writes from
    const unsigned int mChannels;
    SegmentQueue mQueue;
    std::mutex mGrowing;
    std::deque<Segment> mSegments; // by number
    std::atomic<bool> mCancelled{false};
    // The threads still running; each segment's mFinished is set before its
    // thread leaves (release, acquire).
    std::atomic<unsigned int> mActive{0};
    std::vector<std::size_t> mFailed; // positions of the joints that failed
    std::size_t mPrevious = 0;        // the number of the segment last joined
};

const HostError kCancelled{"cancelled", ""};

void Pass::Work()
{
    while (!mCancelled.load(std::memory_order_relaxed))
    {
        const std::optional<SegmentQueue::Taken> taken = mQueue.Take();
        if (!taken)
        {
            break;
        }
        RenderSegment(*taken);
        mQueue.Finish(taken->mNumber);
        SegmentOf(taken->mNumber).mFinished.store(true, std::memory_order_release);
    }
    mActive.fetch_sub(1, std::memory_order_release);
}

void Pass::RenderSegment(const SegmentQueue::Taken& inTaken)
{
    Segment& segment = SegmentOf(inTaken.mNumber);
    segment.mRange = inTaken.mRange;
    RenderGraph* graph = nullptr;
    std::optional<RenderGraph> own;
    if (inTaken.mNumber == 0 && !mJob.mGraphUsed)
    {
        mJob.mGraphUsed = true;
        graph = &mJob.mGraph;
    }
    else
    {
        const std::lock_guard<std::mutex> lock(mJob.mMaking);
        Outcome<RenderGraph> made = mJob.mMake();
        if (!made)
        {
            segment.mError = made.GetError();
            return;
        }
        own.emplace(std::move(*made));
        graph = &*own;
    }
    Outcome<SampleSpool> spool = SampleSpool::Create(mJob.mBeside, mChannels);
    if (!spool)
    {
        segment.mError = spool.GetError();
        return;
    }
    segment.mSpool.emplace(std::move(*spool));
    const RenderJob::Range range = inTaken.mRange;
    const int64_t counted = std::max(range.mFirst, mFirst);
    segment.mError = RenderJob::RenderRange(
        *graph, range, false,
        [&](const float* const* inChannels, unsigned int inFrames) -> std::optional<HostError>
        {
            if (mCancelled.load(std::memory_order_relaxed))
            {
                return kCancelled;
            }
            return segment.mSpool->Append(inChannels, inFrames);
        },
        [&](const float* const* inChannels, unsigned int inFrames) -> std::optional<HostError>
        {
            Interleave(inChannels, mChannels, inFrames, segment.mLead);
            return std::nullopt;
        },
        [&](int64_t inDone)
        {
            const int64_t kept = range.mFrom + inDone - graph->mLatencyFrames - counted;
            segment.mKept.store(std::max<int64_t>(0, kept), std::memory_order_relaxed);
        },
        segment.mReport, [&](int64_t inUntil) { return mQueue.Claim(inTaken.mNumber, inUntil); });
    segment.mRange.mLast = mQueue.GetRange(inTaken.mNumber).mLast;
    // 5. What the graph measured, then the graph goes.
    RenderJob::NoteNonFinite(*graph, segment.mReport);
    for (const RenderGraph::Meter& meter : graph->mMeters)
    {
        segment.mLevels.mTracks.push_back(RenderJob::MeasuredLevel(meter));
        segment.mLevels.mSamples.push_back(meter.mMeter->GetSampleCount());
    }
    segment.mLevels.mFirst = range.mFirst;
}

std::optional<HostError> Pass::Join(std::size_t inPosition, Segment& ioSegment, const RenderJob::Sink& inSink)
{
    Segment* before = inPosition > 0 ? &SegmentOf(mPrevious) : nullptr;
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
            mJob.mNotes.push_back(
                {"segments " + std::to_string(inPosition) + " and " + std::to_string(inPosition + 1) +
                     " rendered as one: the pre-roll did not bring the effects to the whole "
                     "render's state (" +
                     std::to_string(residual.mSamples) + " samples differ, up to " +
                     Decibels(residual.mPeakDb) + ")",
                 "at " + TimeCode::Format(TickTime(ioSegment.mRange.mFirst, mJob.mGraph.mSampleRate))});
            mFailed.push_back(inPosition);
            mQueue.StopSplitting();
        }
    }
    if (!mFailed.empty())
    {
        if (before != nullptr)
        {
            before->mSpool.reset();
        }
        return std::nullopt;
    }
    // 4. The end of the segment before, now that this one's lead met it,
    // then this one but for its end, which only the next joint checks (a
    // render's last frames may differ from a longer render's; the two
    // render as one where they do).
    if (before != nullptr)
    {
        if (std::optional<HostError> fault = Write(*before, before->mSpool->GetNumFrames(), inSink))
        {
            return fault;
        }
        before->mSpool.reset();
    }
    const int64_t frames = ioSegment.mSpool->GetNumFrames();
    const int64_t held =
        ioSegment.mRange.mLast == mJob.mLast ? 0 : std::min(SegmentPlan::kLeadFrames, frames);
    return Write(ioSegment, frames - held, inSink);
}

std::optional<HostError> Pass::Write(Segment& ioSegment, int64_t inUntil, const RenderJob::Sink& inSink)
{
    const unsigned int block = mJob.mGraph.mBlockFrames;
    std::vector<std::vector<float>> planar(mChannels, std::vector<float>(block));
    std::vector<float*> pointers;
    for (std::vector<float>& channel : planar)
    {
        pointers.push_back(channel.data());
    }
    // What was written before (an earlier pass, the segment's start) is not
    // written again.
    for (int64_t at = std::max<int64_t>(0, mJob.mWritten - ioSegment.mRange.mFirst); at < inUntil;
         at += block)
    {
        const auto count = static_cast<unsigned int>(std::min<int64_t>(block, inUntil - at));
        if (std::optional<HostError> fault = ioSegment.mSpool->Read(at, pointers.data(), count))
        {
            return fault;
        }
        if (std::optional<HostError> fault = inSink(pointers.data(), count))
        {
            return fault;
        }
    }
    mJob.mWritten = std::max(mJob.mWritten, ioSegment.mRange.mFirst + inUntil);
    return std::nullopt;
}

void Pass::Show(int64_t inKept)
{
    const double fraction =
        static_cast<double>(mFirst - mJob.mFirst + inKept) / static_cast<double>(mJob.mLast - mJob.mFirst);
    mJob.mShown = std::max(mJob.mShown, std::min(1.0, fraction));
    if (mJob.mProgress)
    {
        mJob.mProgress(mJob.mShown);
    }
}

Outcome<std::vector<RenderJob::Range>> Pass::Run(const RenderJob::Sink& inSink, RenderReport& ioReport)
{
    // Where the pass starts, before any thread moves it on.
    Show(0);
    mActive = mJob.mJobs;
    std::vector<std::thread> threads;
    for (unsigned int j = 0; j < mJob.mJobs; ++j)
    {
        threads.emplace_back([this] { Work(); });
    }
    std::optional<HostError> error;
    std::size_t next = 0; // the position to join next
    for (bool running = true; running;)
    {
        // Read first: once no thread runs, every segment taken is done.
        running = mActive.load(std::memory_order_acquire) > 0;
        const std::vector<std::size_t> order = mQueue.GetOrder();
        int64_t kept = 0;
        for (const std::size_t number : order)
        {
            Segment& segment = SegmentOf(number);
            kept += segment.mKept.load(std::memory_order_relaxed);
            const bool done = segment.mFinished.load(std::memory_order_acquire);
            if (done && !error && !mCancelled && segment.mError)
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
            mCancelled = true;
        }
        // The order and the segment's state read at once: a segment split
        // after the order above was read has its parts after it, which
        // that order does not show.
        for (std::optional<std::size_t> number; !mCancelled && (number = mQueue.GetFinished(next));)
        {
            if (SegmentOf(*number).mError)
            {
                break; // the next round sees it
            }
            if (std::optional<HostError> fault = Join(next, SegmentOf(*number), inSink))
            {
                error = fault;
                mCancelled = true;
                break;
            }
            mPrevious = *number;
            ++next;
        }
        Show(kept);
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
    const std::vector<std::size_t> order = mQueue.GetOrder();
    for (const std::size_t number : order)
    {
        const Segment& segment = SegmentOf(number);
        ioReport.mBlocks += segment.mReport.mBlocks;
        ioReport.mMissedDeadlines += segment.mReport.mMissedDeadlines;
        ioReport.mLateReads += segment.mReport.mLateReads;
        for (const RenderReport::NonFinite& nonFinite : segment.mReport.mNonFinite)
        {
            NoteFirst(mJob.mFound, nonFinite);
        }
    }
    if (ioReport.mInterrupted)
    {
        return std::vector<RenderJob::Range>{};
    }
    // 5. A segment rendered again starts where one written before did: its
    // levels replace that one's.
    std::erase_if(mJob.mLevels,
                  [&](const Levels& inLevels) { return inLevels.mFirst >= mPlan.front().mFirst; });
    std::vector<RenderJob::Range> ranges;
    for (const std::size_t number : order)
    {
        mJob.mLevels.push_back(SegmentOf(number).mLevels);
        ranges.push_back(SegmentOf(number).mRange);
    }
    // 3. From the last joint back, so that merging keeps the indices of the
    // joints before; what was written is not rendered again.
    for (auto position = mFailed.rbegin(); position != mFailed.rend(); ++position)
    {
        ranges = SegmentPlan::Merge(ranges, *position);
    }
    std::erase_if(ranges, [&](const RenderJob::Range& inRange) { return inRange.mLast <= mJob.mWritten; });
    return mFailed.empty() ? std::vector<RenderJob::Range>{} : ranges;
}

} // namespace

unsigned int ParallelRenderJob::DefaultJobs(double inSeconds, unsigned int inCores)
{
    const double segments = std::floor(inSeconds / kMinimumSegmentSeconds);
    if (!(segments >= 1.0))
    {
        return 1;
    }
    return std::max(1u, segments < inCores ? static_cast<unsigned int>(segments) : inCores);
}

std::vector<TrackLevel> ParallelRenderJob::CombineLevels(const std::vector<std::vector<TrackLevel>>& inLevels,
                                                         const std::vector<std::vector<uint64_t>>& inSamples)
{
    std::vector<TrackLevel> out;
    // Levels of every segment or none (parts rendered without meters).
    const auto others = [&](const std::vector<TrackLevel>& inSegment)
    { return inSegment.size() != inLevels.front().size(); };
    if (inLevels.empty() || std::any_of(inLevels.begin(), inLevels.end(), others))
    {
        return out;
    }
    out = inLevels.front();
    for (std::size_t t = 0; t < out.size(); ++t)
    {
        uint64_t samples = 0;
        out[t].mPeak = 0.0f;
        out[t].mSumOfSquares = 0.0;
        out[t].mOverFullScale = 0;
        for (std::size_t s = 0; s < inLevels.size(); ++s)
        {
            const TrackLevel& level = inLevels[s][t];
            out[t].mPeak = std::max(out[t].mPeak, level.mPeak);
            out[t].mOverFullScale += level.mOverFullScale;
            out[t].mSumOfSquares += level.mSumOfSquares;
            samples += inSamples[s][t];
        }
        out[t].mRms = samples > 0 ? std::sqrt(out[t].mSumOfSquares / static_cast<double>(samples)) : 0.0;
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
    // Standard output's segments spool where the writer makes its file.
    Job job(ioGraph, inMake, inJobs, inUpdateInterval, first, last,
            inRequest.mOutput == "-" ? StandardOutputStandIn("vorel-render") : inRequest.mOutput, inProgress);

    Outcome<RenderReport> report = RenderJob::Write(
        inRequest, rate, channels, ioGraph.mBlockFrames,
        [&](const RenderJob::Sink& inSink, RenderReport& ioReport) -> std::optional<HostError>
        {
            // 3. Passes after the first render what a failed joint left, no
            // more split.
            for (SegmentQueue::Splits splits = SegmentQueue::Splits::kAllowed; job.mWritten < last;
                 splits = SegmentQueue::Splits::kNone)
            {
                Outcome<std::vector<RenderJob::Range>> again = Pass(job, plan, splits).Run(inSink, ioReport);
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
    for (const RenderReport::NonFinite& nonFinite : job.mFound.mNonFinite)
    {
        NoteFirst(*report, nonFinite);
    }
    std::vector<std::vector<TrackLevel>> tracks;
    std::vector<std::vector<uint64_t>> samples;
    for (const Levels& these : job.mLevels)
    {
        tracks.push_back(these.mTracks);
        samples.push_back(these.mSamples);
    }
    report->mTracks = CombineLevels(tracks, samples);
    report->mSegments = static_cast<unsigned int>(job.mLevels.size());
    report->mNotes = job.mNotes;
    return report;
}

} // namespace VL::Host
