#include "Host/Render/RenderJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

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

Outcome<RenderReport> RenderJob::Run(RenderGraph& ioGraph, const RenderRequest& inRequest,
                                     const Progress& inProgress)
{
    const FrameRate rate = ioGraph.mSampleRate;
    const unsigned int channels = GetNumChannels(ioGraph.mLayout);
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

    // 1. and 2.
    const int64_t renderFirst = ioGraph.mHasStreamingClips ? std::min<int64_t>(first, 0) : first;
    const int64_t latency = ioGraph.mLatencyFrames;
    const int64_t drop = first - renderFirst + latency;
    const int64_t total = last - renderFirst + latency;
    if (inRequest.mTrackEnvelopeColumns > 0)
    {
        // A meter sees the timeline as late as the effects before it make
        // it: its envelope starts where its signal shows mStart.
        for (const RenderGraph::Meter& meter : ioGraph.mMeters)
        {
            meter.mMeter->KeepEnvelope(inRequest.mTrackEnvelopeColumns, last - first,
                                       first - renderFirst + meter.mLatencyFrames);
        }
    }

    // 5.
    std::optional<SampleSpool> spool;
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
    if (inRequest.mMeasureLoudness || spool)
    {
        loudness.emplace(channels, rate.GetValue());
    }
    for (const InterfaceRef<StreamingFileSource>& stream : ioGraph.mStreams)
    {
        stream->WaitForLateReads(true);
    }
    AudioBuffer block;
    block.Init(channels, ioGraph.mBlockFrames);
    std::vector<const float*> pointers(channels);
    Prefetcher& prefetcher = *ioGraph.mPrefetcher;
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
    const auto started = Clock::now();
    int64_t nextPrefetch = prefetchEvery / 2;
    // Between blocks INT and TERM are requests the loop answers; before and
    // after it they end the process (and remove the temporary file).
    std::optional<Interruption::Polled> polled;
    polled.emplace();

    for (int64_t done = 0; done < total;)
    {
        if (Interruption::IsRequested())
        {
            writer->Discard();
            report.mInterrupted = true;
            return report;
        }
        if (done == drop && drop > 0)
        {
            // What came before the request's start is not part of its levels.
            for (const RenderGraph::Meter& meter : ioGraph.mMeters)
            {
                meter.mMeter->Begin(kTime_Zero);
            }
        }
        // No block straddles the end of the dropped frames.
        const int64_t until = done < drop ? drop : total;
        const unsigned int frames =
            static_cast<unsigned int>(std::min<int64_t>(ioGraph.mBlockFrames, until - done));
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
            writer->Discard();
            return *error;
        }
        const auto blockEnd = Clock::now();
        prefetcher.mPrefetchPending = false;
        ++report.mBlocks;

        // 4.
        const double blockSeconds = frames / rate.GetValue();
        if (inRequest.mPaced)
        {
            const auto deadline = started + std::chrono::duration<double>((done + frames) / rate.GetValue());
            if (blockEnd > deadline)
            {
                ++report.mMissedDeadlines;
            }
            std::this_thread::sleep_until(deadline);
        }
        else if (std::chrono::duration<double>(blockEnd - blockStart).count() > blockSeconds)
        {
            ++report.mMissedDeadlines;
        }

        // 3. Only the frames from the request's start on go out.
        const int64_t skip = std::clamp<int64_t>(drop - done, 0, frames);
        if (skip < frames)
        {
            const unsigned int count = frames - static_cast<unsigned int>(skip);
            for (unsigned int c = 0; c < channels; ++c)
            {
                pointers[c] = block.GetChannel(c) + skip;
                report.mPeak = SampleLevels::Peak(pointers[c], count, report.mPeak);
            }
            if (std::optional<HostError> error =
                    spool ? spool->Append(pointers.data(), count) : writer->Write(pointers.data(), count))
            {
                return *error;
            }
            if (loudness)
            {
                loudness->Add(pointers.data(), count);
            }
        }
        done += frames;
        if (inProgress)
        {
            inProgress(static_cast<double>(done) / static_cast<double>(total));
        }
    }
    std::optional<LoudnessMeter> written;
    if (spool)
    {
        const LoudnessNormalizer normalizer(*inRequest.mNormalizeLufs, inRequest.mTruePeakCeilingDb,
                                            rate.GetValue(), ioGraph.mBlockFrames);
        Outcome<LoudnessNormalizer::Plan> plan =
            normalizer.MakePlan(*spool, loudness->GetIntegratedLufs(), loudness->GetTruePeakDb());
        if (!plan)
        {
            return plan.GetError();
        }
        report.mNormalization = *plan;
        report.mPeak = 0.0f;
        loudness.reset();
        // Measured whatever mMeasureLoudness says: whether the file met the
        // target is known only from it.
        written.emplace(channels, rate.GetValue());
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
        spool.reset();
    }
    polled.reset();
    for (const InterfaceRef<StreamingFileSource>& stream : ioGraph.mStreams)
    {
        if (stream->GetMisses() > 0)
        {
            writer->Discard();
            return HostError{"a streamed file was not read in time and the render lost audio",
                             stream->GetPath().string()};
        }
        report.mLateReads += stream->GetLateReads();
    }
    if (Interruption::IsRequested())
    {
        writer->Discard();
        report.mInterrupted = true;
        return report;
    }
    report.mWallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    report.mOverFullScale = writer->GetSamplesOverFullScale();
    report.mRf64 = writer->IsRf64();
    // 6.
    if (std::optional<HostError> error = writer->Close())
    {
        return *error;
    }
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
    if (const LoudnessMeter* measured = written ? &*written : loudness ? &*loudness : nullptr)
    {
        report.mLufs = measured->GetIntegratedLufs();
        report.mTruePeakDb = measured->GetTruePeakDb();
    }
    for (const RenderGraph::Meter& meter : ioGraph.mMeters)
    {
        report.mTracks.push_back(
            {meter.mName, meter.mMeter->GetPeak(), meter.mMeter->GetRms(), meter.mMeter->GetOverFullScale()});
    }
    return report;
}

} // namespace VL::Host
