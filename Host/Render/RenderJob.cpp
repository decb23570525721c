/*
 * Renders a range of a graph in blocks and turns the result into a finished sound file. Run joins
 * the two halves: RenderRange pulls blocks from the graph and hands the kept frames to a sink,
 * while Write supplies that sink and owns the file, the loudness measurement and the commit.
 * Frames reach the writer directly in fixed pieces, or wait in a spool until normalisation knows
 * its gain. Errors come back as HostError; an interruption comes back as a report with
 * mInterrupted set, so callers have to check both. The graph's meters are read after the render
 * has run to its end.
 */
#include "Host/Render/RenderJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <tuple>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Meter/LoudnessMeter.h"
#include "Host/Meter/SampleLevels.h"
#include "Host/Output/Interruption.h"
#include "Host/Output/SampleSpool.h"
#include "Host/Output/SoundFileWriter.h"
#include "Host/Project/TimeCode.h"

namespace VL::Host
{

namespace
{

using Clock = std::chrono::steady_clock;

// How far ahead a realtime render asks its sources to read.
constexpr double kPrefetchAheadSeconds = 2.0;
// What the writer gets at once (step 3).
constexpr unsigned int kWritePiece = 4096;

// One block, or what went wrong in it: an exception from the engine or a
// host object (the graph stays usable, but the file would have a hole), or a
// streamed file that could not be read.
std::optional<HostError> RenderBlock(RenderGraph& ioGraph, const TickTime& inTime, AudioBuffer& ioBlock)
{
    try
    {
        ioGraph.mRoot->Render(inTime, ioBlock, false);
    }
    catch (const std::exception& error)
    {
        return HostError{std::string("rendering failed (") + error.what() + ")",
                         "at " + TimeCode::Format(inTime)};
    }
    // The sources keep a read fault to be asked for, so they are polled after every block; a block
    // with a fault is then refused before any of it reaches a sink.
    for (const InterfaceRef<StreamingFileSource>& stream : ioGraph.mStreams)
    {
        if (std::optional<HostError> fault = stream->GetFault())
        {
            return fault;
        }
    }
    for (const InterfaceRef<WindowedFileSource>& file : ioGraph.mWindowedFiles)
    {
        if (std::optional<HostError> fault = file->GetFault())
        {
            return fault;
        }
    }
    return std::nullopt;
}

} // namespace

// The sum of squares goes along with the RMS because the RMS values of separate parts cannot
// simply be averaged into that of the whole.
TrackLevel RenderJob::MeasuredLevel(const RenderGraph::Meter& inMeter)
{
    const TrackMeter& meter = *inMeter.mMeter;
    return {inMeter.mName, meter.GetPeak(), meter.GetRms(), meter.GetSumOfSquares(),
            meter.GetOverFullScale()};
}

int64_t RenderJob::GetRenderStart(const RenderGraph& inGraph, int64_t inFirst)
{
    // With streaming clips a request from frame 48000 renders from 0, while one from -100 still
    // starts at -100, since the start must not lie after the request.
    return inGraph.mHasStreamingClips ? std::min<int64_t>(inFirst, 0) : inFirst;
}

// Adds to what the report already holds, one entry per path with the earliest frame: two sources
// of one file, at frames 900 and 300, leave a single entry at 300.
void RenderJob::NoteNonFinite(const RenderGraph& inGraph, RenderReport& ioReport)
{
    const auto note = [&](const auto& inFiles)
    {
        for (const auto& file : inFiles)
        {
            if (const std::optional<int64_t> frame = file->GetFirstNonFiniteFrame())
            {
                auto known = std::find_if(ioReport.mNonFinite.begin(), ioReport.mNonFinite.end(),
                                          [&](const RenderReport::NonFinite& inKnown)
                                          { return inKnown.mFile == file->GetPath(); });
                if (known == ioReport.mNonFinite.end())
                {
                    ioReport.mNonFinite.push_back({file->GetPath(), *frame});
                }
                else
                {
                    known->mFrame = std::min(known->mFrame, *frame);
                }
            }
        }
    };
    note(inGraph.mStreams);
    note(inGraph.mWindowedFiles);
}

int64_t RenderJob::GetRenderedFrames(const RenderGraph& inGraph, const Range& inRange)
{
    // The last kept frame leaves the graph mLatencyFrames late, so that many more have to be
    // rendered: 0 to 48000 with a latency of 512 takes 48512 frames.
    return inRange.mLast - inRange.mFrom + inGraph.mLatencyFrames;
}

// Positions in here count rendered frames from mFrom, not timeline frames. An interruption returns
// no error and only sets mInterrupted, so the caller must look at the report before it uses the
// result.
std::optional<HostError> RenderJob::RenderRange(RenderGraph& ioGraph, const Range& inRange, bool inPaced,
                                                const Sink& inKept, const Sink& inLead,
                                                const std::function<void(int64_t inDone)>& inDone,
                                                RenderReport& ioReport, const Claim& inClaim)
{
    const FrameRate rate = ioGraph.mSampleRate;
    const unsigned int channels = GetNumChannels(ioGraph.mLayout);
    // 1. and 2.
    const int64_t renderFirst = inRange.mFrom;
    const int64_t latency = ioGraph.mLatencyFrames;
    // The number of rendered frames before the first kept one: mFrom 0, mFirst 48000 and a latency
    // of 512 give 48512. mFrom must not lie after mFirst, or this could go negative and the clamp
    // below would have no valid range.
    const int64_t drop = inRange.mFirst - renderFirst + latency;
    int64_t total = GetRenderedFrames(ioGraph, inRange);
    // The lead ends where the kept frames begin and is cut to what is rendered before them: with a
    // drop of 48512, a lead of 1000 starts at 47512, and one of 60000 starts at 0.
    const int64_t leadFrom = drop - std::clamp<int64_t>(inRange.mLeadFrames, 0, drop);

    for (const InterfaceRef<StreamingFileSource>& stream : ioGraph.mStreams)
    {
        stream->WaitForLateReads(true);
    }
    AudioBuffer block;
    block.Init(channels, ioGraph.mBlockFrames);
    std::vector<const float*> pointers(channels);
    Prefetcher& prefetcher = *ioGraph.mPrefetcher;
    // Two seconds are asked for about once a second, so each new range overlaps the one before by
    // roughly a second. The lower bound of 1 keeps the step from being zero at a rate below one.
    const int64_t prefetchEvery = std::max<int64_t>(1, static_cast<int64_t>(rate.GetValue()));
    // The first stretch is read before the clock starts; later ones are
    // queued as the render reaches them.
    try
    {
        ioGraph.mRoot->Prefetch(
            TimeRange(TickTime(renderFirst, rate),
                      TickTime(renderFirst, rate) + TickTime::FromSeconds(kPrefetchAheadSeconds)),
            true);
    }
    catch (const std::exception& error)
    {
        return HostError{std::string("reading ahead failed (") + error.what() + ")", ""};
    }
    // The track meters measure the kept frames, each where its signal shows
    // them: mLatencyFrames after the timeline. The least late meter sees the
    // furthest frame, which the claims below must cover.
    int64_t ahead = 0;
    for (const RenderGraph::Meter& meter : ioGraph.mMeters)
    {
        // The bounds are rendered frames, shifted by the meter's own latency. Restarting here also
        // means a graph used for another range does not carry over what it measured before.
        meter.mMeter->Restart(inRange.mFirst - renderFirst + meter.mLatencyFrames,
                              inRange.mLast - renderFirst + meter.mLatencyFrames);
        // With a master latency of 512, a meter of latency 0 is 512 frames ahead of the output and
        // one of latency 512 is level with it; the largest lead counts.
        ahead = std::max<int64_t>(ahead, latency - meter.mLatencyFrames);
    }
    const auto started = Clock::now();
    // The first renewal comes after half a second, well within the two seconds read above; the
    // following ones are a full step apart.
    int64_t nextPrefetch = prefetchEvery / 2;

    for (int64_t done = 0; done < total;)
    {
        // Asked between blocks, so a request waits for at most the block in progress, plus its
        // pacing.
        if (Interruption::IsRequested())
        {
            ioReport.mInterrupted = true;
            return std::nullopt;
        }
        if (inClaim)
        {
            // The timeline frame this block reaches at the furthest meter. From frame 0, with
            // blocks of 1024 and a latency of 512, the output reaches 512, but a meter without
            // latency reaches 1024, so 1024 is claimed.
            const int64_t until = renderFirst + done + ioGraph.mBlockFrames - latency + ahead;
            const int64_t last = inClaim(until);
            // A claim can only shorten the render: the minimum keeps an earlier, smaller end. The
            // meters get the same end before the block is rendered, so they do not measure frames
            // beyond it.
            total = std::min(total, last - renderFirst + latency);
            for (const RenderGraph::Meter& meter : ioGraph.mMeters)
            {
                meter.mMeter->SetLast(last - renderFirst + meter.mLatencyFrames);
            }
            if (done >= total)
            {
                break;
            }
        }
        // Every block is a whole one from the render's start, so that a render
        // started earlier on that grid has the same blocks from there on.
        const unsigned int frames =
            static_cast<unsigned int>(std::min<int64_t>(ioGraph.mBlockFrames, total - done));
        const TickTime time(renderFirst + done, rate);
        if (done >= nextPrefetch)
        {
            // Read-ahead for the next stretch, taken up by the sources at this
            // render and then withdrawn.
            prefetcher.mRanges.assign(1,
                                      TimeRange(time, time + TickTime::FromSeconds(kPrefetchAheadSeconds)));
            prefetcher.mPrefetchPending = true;
            nextPrefetch = done + prefetchEvery;
        }
        block.SetNumFrames(frames);
        const auto blockStart = Clock::now();
        if (std::optional<HostError> error = RenderBlock(ioGraph, time, block))
        {
            return error;
        }
        const auto blockEnd = Clock::now();
        prefetcher.mPrefetchPending = false;
        ++ioReport.mBlocks;

        // 4.
        const double blockSeconds = frames / rate.GetValue();
        if (inPaced)
        {
            // Deadlines are counted from the common start, not from the previous block, so
            // sleeping inaccuracies do not add up. At 48000 Hz, blocks of 1024 are due after 21.3
            // ms, 42.7 ms and so on. After a late block the sleep returns at once and the render
            // can catch up.
            const auto deadline = started + std::chrono::duration<double>((done + frames) / rate.GetValue());
            if (blockEnd > deadline)
            {
                ++ioReport.mMissedDeadlines;
            }
            std::this_thread::sleep_until(deadline);
        }
        else if (std::chrono::duration<double>(blockEnd - blockStart).count() > blockSeconds)
        {
            ++ioReport.mMissedDeadlines;
        }

        // 3. Only the frames from the request's start on go out, and those of
        // the lead before them to the lead, first: it comes first in time,
        // and a sink of the kept frames may want it whole.
        for (const auto& [from, until, sink] :
             {std::tuple{leadFrom, drop, &inLead}, std::tuple{drop, total, &inKept}})
        {
            // Cuts the block to the sink's stretch. With leadFrom 47512 and drop 48512, the block
            // from 48128 to 49152 gives its first 384 frames to the lead and the other 640 to the
            // kept frames.
            const int64_t begin = std::max(done, from);
            const int64_t end = std::min(done + frames, until);
            // An empty sink is allowed, and its frames are dropped; Run passes one for the lead.
            if (begin >= end || !*sink)
            {
                continue;
            }
            for (unsigned int c = 0; c < channels; ++c)
            {
                pointers[c] = block.GetChannel(c) + (begin - done);
            }
            if (std::optional<HostError> error =
                    (*sink)(pointers.data(), static_cast<unsigned int>(end - begin)))
            {
                return error;
            }
        }
        done += frames;
        if (inDone)
        {
            // Counts everything rendered, pre-roll and latency included, which is the measure
            // GetRenderedFrames gives.
            inDone(done);
        }
    }
    for (const InterfaceRef<StreamingFileSource>& stream : ioGraph.mStreams)
    {
        // Misses fail the whole render even though its frames have already gone to the sink; late
        // reads are only added up for the report.
        if (stream->GetMisses() > 0)
        {
            return HostError{"a streamed file was not read in time and the render lost audio",
                             stream->GetPath().string()};
        }
        ioReport.mLateReads += stream->GetLateReads();
    }
    return std::nullopt;
}

// The producer has to deliver the request's frames in order and without gaps: the reported length
// and the size given to the loudness meters come from the request, not from a count of what
// arrives.
Outcome<RenderReport> RenderJob::Write(const RenderRequest& inRequest, FrameRate inRate,
                                       unsigned int inNumChannels, unsigned int inBlockFrames,
                                       const Producer& inProduce)
{
    const FrameRate rate = inRate;
    const unsigned int channels = inNumChannels;
    const int64_t first = inRequest.mStart.ToFrame64(rate);
    const int64_t last = inRequest.mEnd.ToFrame64(rate);
    if (last <= first)
    {
        return HostError{"nothing to render", inRequest.mOutput.string()};
    }
    Outcome<SoundFileWriter> writer = SoundFileWriter::Create(
        inRequest.mOutput, rate.GetValue(), channels, inRequest.mFormat, {.mExpectedFrames = last - first});
    if (!writer)
    {
        return writer.GetError();
    }

    // 5.
    std::optional<SampleSpool> spool;
    // The gain depends on the loudness of the whole render, so no sample can be written before the
    // last has been measured; until then the frames wait in a spool next to the temporary file.
    if (inRequest.mNormalizeLufs)
    {
        Outcome<SampleSpool> made = SampleSpool::Create(writer->GetTemporaryPath(), channels);
        if (!made)
        {
            return made.GetError();
        }
        spool.emplace(std::move(*made));
    }

    RenderReport report;
    report.mNumChannels = channels;
    std::optional<LoudnessMeter> loudness;
    // A spool needs the meter even when no loudness was asked for, because the plan is made from
    // its figures.
    if (inRequest.mMeasureLoudness || spool)
    {
        loudness.emplace(channels, rate.GetValue(), last - first);
    }
    const auto started = Clock::now();
    // Between blocks INT and TERM are requests the producer answers; before
    // and after it they end the process (and remove the temporary file).
    std::optional<Interruption::Polled> polled;
    polled.emplace();

    // 3. The writer decides whether to dither by the frames it is given at
    // once, so they go to it in whole pieces of kWritePiece frames from the
    // file's start, however they were rendered.
    std::vector<std::vector<float>> piece(channels, std::vector<float>(kWritePiece));
    std::vector<const float*> piecePointers;
    for (const std::vector<float>& channel : piece)
    {
        piecePointers.push_back(channel.data());
    }
    unsigned int pieceFrames = 0;
    auto writePiece = [&]() -> std::optional<HostError>
    {
        const unsigned int frames = pieceFrames;
        // Cleared before the write, so the next piece starts empty. With nothing gathered this
        // does nothing, which makes the flush after the producer harmless when the frames went to
        // the spool.
        pieceFrames = 0;
        return frames > 0 ? writer->Write(piecePointers.data(), frames) : std::nullopt;
    };
    auto write = [&](const float* const* inChannels, unsigned int inFrames) -> std::optional<HostError>
    {
        for (unsigned int done = 0; done < inFrames;)
        {
            // Takes what fits in the current piece: 10000 frames become pieces of 4096, 4096 and
            // 1808, the last written only by the flush after the producer.
            const unsigned int count = std::min(inFrames - done, kWritePiece - pieceFrames);
            for (unsigned int c = 0; c < channels; ++c)
            {
                std::copy_n(inChannels[c] + done, count, piece[c].data() + pieceFrames);
            }
            pieceFrames += count;
            done += count;
            if (pieceFrames == kWritePiece)
            {
                if (std::optional<HostError> error = writePiece())
                {
                    return error;
                }
            }
        }
        return std::nullopt;
    };
    const Sink sink = [&](const float* const* inChannels, unsigned int inFrames) -> std::optional<HostError>
    {
        for (unsigned int c = 0; c < channels; ++c)
        {
            // The peak so far is passed in, so the result runs on across calls.
            report.mPeak = SampleLevels::Peak(inChannels[c], inFrames, report.mPeak);
        }
        if (std::optional<HostError> error =
                spool ? spool->Append(inChannels, inFrames) : write(inChannels, inFrames))
        {
            return error;
        }
        if (loudness)
        {
            loudness->Add(inChannels, inFrames);
        }
        return std::nullopt;
    };
    if (std::optional<HostError> error = inProduce(sink, report))
    {
        writer->Discard();
        return *error;
    }
    // An interruption is not an error: the file is discarded and the report returned as far as it
    // got, with mInterrupted telling the caller that there is no output.
    if (report.mInterrupted)
    {
        writer->Discard();
        return report;
    }
    // The rest shorter than a piece has to go out before the file is closed, or the end of the
    // render would be missing.
    if (std::optional<HostError> error = writePiece())
    {
        writer->Discard();
        return *error;
    }
    std::optional<LoudnessMeter> written;
    if (spool)
    {
        const LoudnessNormalizer normalizer(*inRequest.mNormalizeLufs, inRequest.mTruePeakCeilingDb,
                                            rate.GetValue(), inBlockFrames);
        Outcome<LoudnessNormalizer::Plan> plan =
            normalizer.MakePlan(*spool, loudness->GetIntegratedLufs(), loudness->GetTruePeakDb());
        if (!plan)
        {
            return plan.GetError();
        }
        report.mNormalization = *plan;
        // The first pass measured the signal before its gain. The peak starts again from zero and
        // the old meter is dropped, so the report describes what is in the file.
        report.mPeak = 0.0f;
        loudness.reset();
        // Measured whatever mMeasureLoudness says: whether the file met the
        // target is known only from it.
        written.emplace(channels, rate.GetValue(), last - first);
        std::optional<HostError> error =
            normalizer.Apply(*spool, *plan,
                             [&](const float* const* inChannels, unsigned int inFrames)
                             {
                                 for (unsigned int c = 0; c < channels; ++c)
                                 {
                                     report.mPeak = SampleLevels::Peak(inChannels[c], inFrames, report.mPeak);
                                 }
                                 if (written)
                                 {
                                     written->Add(inChannels, inFrames);
                                 }
                                 return writer->Write(inChannels, inFrames);
                             });
        if (error)
        {
            return *error;
        }
        // The spool has been read to its end and is let go before the file is finished.
        spool.reset();
    }
    polled.reset();
    // Asked once polling has ended: a request that came in while it was on is still honoured here,
    // and a later one ends the process by itself.
    if (Interruption::IsRequested())
    {
        writer->Discard();
        report.mInterrupted = true;
        return report;
    }
    // The time covers producing and normalising, not the closing, the callback or the commit
    // below.
    report.mWallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    report.mOverFullScale = writer->GetSamplesOverFullScale();
    report.mRf64 = writer->IsRf64();
    // 6.
    if (std::optional<HostError> error = writer->Close())
    {
        return *error;
    }
    // The callback sees the closed file under its temporary name and can still refuse it: on its
    // error the file is discarded and never committed.
    if (inRequest.mBeforeCommit)
    {
        if (std::optional<HostError> error = inRequest.mBeforeCommit(writer->GetTemporaryPath()))
        {
            writer->Discard();
            return *error;
        }
    }
    if (std::optional<HostError> error = writer->Commit())
    {
        return *error;
    }
    report.mFrames = last - first;
    report.mAudioSeconds = static_cast<double>(report.mFrames) / rate.GetValue();
    // The meter of the normalised signal takes precedence over that of the render; with neither,
    // the report's loudness fields are left as they were.
    if (const LoudnessMeter* measured = written ? &*written : loudness ? &*loudness : nullptr)
    {
        report.mLufs = measured->GetIntegratedLufs();
        report.mTruePeakDb = measured->GetTruePeakDb();
    }
    return report;
}

Outcome<RenderReport> RenderJob::Run(RenderGraph& ioGraph, const RenderRequest& inRequest,
                                     const Progress& inProgress)
{
    const FrameRate rate = ioGraph.mSampleRate;
    const int64_t first = inRequest.mStart.ToFrame64(rate);
    const int64_t last = inRequest.mEnd.ToFrame64(rate);
    const Range range{GetRenderStart(ioGraph, first), first, last, 0};
    // An empty request is left for Write to refuse. The envelopes are set up before Write, because
    // its producer starts the meters.
    if (inRequest.mTrackEnvelopeColumns > 0 && last > first)
    {
        // A meter sees the timeline as late as the effects before it make
        // it: its envelope starts where its signal shows mStart.
        for (const RenderGraph::Meter& meter : ioGraph.mMeters)
        {
            // With a render from 0, a request from 48000 and a meter latency of 256, the envelope
            // begins at rendered frame 48256.
            meter.mMeter->KeepEnvelope(inRequest.mTrackEnvelopeColumns, last - first,
                                       first - range.mFrom + meter.mLatencyFrames);
        }
    }
    // The divisor for progress. For an empty request it may be zero, but Write returns before the
    // producer runs and nothing is divided by it.
    const double total = static_cast<double>(GetRenderedFrames(ioGraph, range));
    Outcome<RenderReport> report =
        Write(inRequest, rate, GetNumChannels(ioGraph.mLayout), ioGraph.mBlockFrames,
              [&](const Sink& inSink, RenderReport& ioReport)
              {
                  return RenderRange(
                      ioGraph, range, inRequest.mPaced, inSink, {},
                      [&](int64_t inDone)
                      {
                          if (inProgress)
                          {
                              inProgress(static_cast<double>(inDone) / total);
                          }
                      },
                      ioReport);
              });
    // An interrupted render has measured only part of the range, so its levels are not reported.
    if (report && !report->mInterrupted)
    {
        NoteNonFinite(ioGraph, *report);
        for (const RenderGraph::Meter& meter : ioGraph.mMeters)
        {
            report->mTracks.push_back(MeasuredLevel(meter));
        }
    }
    return report;
}

} // namespace VL::Host
