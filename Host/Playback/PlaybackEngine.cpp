/*
 * Renders a graph block by block into a device's buffer, with two frame counts kept apart: mNext
 * counts render frames, which run mLatency ahead of the timeline. Prepare must run first; it
 * starts the read-ahead and renders away the frames that precede the audible start. Pull then
 * carries on from the same mNext, through RenderBlock, until the end plus the latency. The
 * controls reach the rendering through atomics and values held by the graph, and a failure is
 * published by mFailed once its message and place are written.
 */
#include "Host/Playback/PlaybackEngine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Host/Project/TimeCode.h"

namespace VL::Host
{

namespace
{

using Clock = std::chrono::steady_clock;

// How far ahead the sources are asked to read, and how often.
constexpr double kPrefetchAheadSeconds = 2.0;

// A literal, so Pull's catch block can copy it without allocating.
constexpr const char* kUnknownException = "an exception of unknown type";

} // namespace

// Members initialise in the order the class declares them, so mRenderFirst and mPrefetchEvery must
// stay declared before mNext and mNextPrefetch. From render frame 0 at 48 kHz, Prepare's
// read-ahead reaches 96000; the next requests, near 24000 and 72000, reach 120000 and 168000.
// Starting half a period early thus leaves about a second in hand when a request is made.
PlaybackEngine::PlaybackEngine(RenderGraph& ioGraph, const TickTime& inStart, const TickTime& inEnd)
    : mGraph(ioGraph), mChannels(VL::GetNumChannels(ioGraph.mLayout)),
      mFirst(inStart.ToFrame64(ioGraph.mSampleRate)), mLast(inEnd.ToFrame64(ioGraph.mSampleRate)),
      mRenderFirst(ioGraph.mHasStreamingClips ? std::min<int64_t>(mFirst, 0) : mFirst),
      mLatency(ioGraph.mLatencyFrames),
      mPrefetchEvery(std::max<int64_t>(1, static_cast<int64_t>(ioGraph.mSampleRate.GetValue()))),
      mNext(mRenderFirst), mNextPrefetch(mRenderFirst + mPrefetchEvery / 2), mPosition(mFirst)
{
    mBlock.Init(mChannels, ioGraph.mBlockFrames);
    // Pull replaces the one range without allocating.
    mGraph.mPrefetcher->mRanges.reserve(1);
}

std::optional<HostError> PlaybackEngine::Prepare()
{
    const FrameRate rate = mGraph.mSampleRate;
    try
    {
        mGraph.mRoot->Prefetch(
            TimeRange(TickTime(mRenderFirst, rate),
                      TickTime(mRenderFirst, rate) + TickTime::FromSeconds(kPrefetchAheadSeconds)),
            true);
        // Render frame n is heard at timeline frame n - mLatency. With a start at 48000, a latency
        // of 240 and blocks of 512, one block of 240 is dropped and Pull begins at render frame
        // 48240, timeline 48000. With streaming clips the same loop runs from frame 0.
        const int64_t dropUntil = mFirst + mLatency;
        while (mNext < dropUntil)
        {
            RenderBlock(static_cast<unsigned int>(std::min<int64_t>(mGraph.mBlockFrames, dropUntil - mNext)));
        }
    }
    catch (const std::exception& inError)
    {
        return HostError{std::string("rendering failed (") + inError.what() + ")",
                         "at " + TimeCode::Format(TickTime(mNext - mLatency, rate))};
    }
    catch (...)
    {
        return HostError{std::string("rendering failed (") + kUnknownException + ")",
                         "at " + TimeCode::Format(TickTime(mNext - mLatency, rate))};
    }
    return std::nullopt;
}

// inFrames must not exceed the graph's block size, which mBlock was initialised for.
void PlaybackEngine::RenderBlock(unsigned int inFrames)
{
    const FrameRate rate = mGraph.mSampleRate;
    const TickTime time(mNext, rate);
    Prefetcher& prefetcher = *mGraph.mPrefetcher;
    if (mNext >= mNextPrefetch)
    {
        prefetcher.mRanges.assign(1, TimeRange(time, time + TickTime::FromSeconds(kPrefetchAheadSeconds)));
        // Raised for this one Render call and lowered after it, so a stretch is offered to a
        // single block.
        prefetcher.mPrefetchPending = true;
        mNextPrefetch = mNext + mPrefetchEvery;
    }
    mBlock.SetNumFrames(inFrames);
    mGraph.mRoot->Render(time, mBlock, false);
    prefetcher.mPrefetchPending = false;
    // Moves only after Render returns, so after an exception mNext still marks the first frame of
    // the failing block.
    mNext += inFrames;
}

PlaybackEngine::Pulled PlaybackEngine::Pull(float* outInterleaved, unsigned int inFrames,
                                            bool inDeviceUnderflow)
{
    const auto started = Clock::now();
    if (inDeviceUnderflow)
    {
        mUnderruns.fetch_add(1, std::memory_order_relaxed);
    }
    const bool stopped = mStopped.load(std::memory_order_relaxed) || mFailed.load(std::memory_order_relaxed);
    unsigned int written = 0;
    // 1.
    if (!stopped && !mPaused.load(std::memory_order_relaxed))
    {
        // 2.
        const int64_t end = mLast + mLatency;
        try
        {
            while (written < inFrames && mNext < end)
            {
                // With 512 frames wanted, blocks of 256 and 300 frames left, this gives 256, then
                // 44; the other 212 become silence.
                const unsigned int frames = static_cast<unsigned int>(
                    std::min<int64_t>({inFrames - written, mGraph.mBlockFrames, end - mNext}));
                RenderBlock(frames);
                float* out = outInterleaved + static_cast<std::size_t>(written) * mChannels;
                for (unsigned int c = 0; c < mChannels; ++c)
                {
                    const float* channel = mBlock.GetChannel(c);
                    for (unsigned int i = 0; i < frames; ++i)
                    {
                        out[static_cast<std::size_t>(i) * mChannels + c] = channel[i];
                    }
                }
                written += frames;
            }
        }
        catch (const std::exception& inError)
        {
            // 5.
            std::strncpy(mFailure, inError.what(), sizeof mFailure - 1);
            // Blocks already copied stay in the buffer, and the silence starts at written. The
            // release store must come last, so that a reader who sees mFailed also sees the
            // message and this frame. Later calls then take the stopped path and never rewrite
            // them.
            mFailedAt = mNext - mLatency;
            mFailed.store(true, std::memory_order_release);
        }
        catch (...)
        {
            // Host objects may throw anything; nothing may leave a device callback.
            std::strncpy(mFailure, kUnknownException, sizeof mFailure - 1);
            mFailedAt = mNext - mLatency;
            mFailed.store(true, std::memory_order_release);
        }
        mPosition.store(mNext - mLatency, std::memory_order_relaxed);
    }
    // 3.
    std::memset(outInterleaved + static_cast<std::size_t>(written) * mChannels, 0,
                static_cast<std::size_t>(inFrames - written) * mChannels * sizeof(float));
    // A pause within the range is not an end: the device keeps calling, so playback can resume.
    const bool finished = stopped || mFailed.load(std::memory_order_relaxed) || mNext >= mLast + mLatency;
    mFinished.store(finished, std::memory_order_relaxed);

    // 4.
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // 512 frames at 48 kHz last about 10.7 ms, so a call taking 2 ms has a load of 0.1875; above 1
    // it took longer than its frames last.
    const double load = inFrames > 0 ? seconds * mGraph.mSampleRate.GetValue() / inFrames : 0.0;
    mLoad.store(load, std::memory_order_relaxed);
    if (load > mWorstLoad.load(std::memory_order_relaxed))
    {
        mWorstLoad.store(load, std::memory_order_relaxed);
    }
    // A separate load and store suffice because Pull is the only writer and its calls do not
    // overlap.
    mLoadSum.store(mLoadSum.load(std::memory_order_relaxed) + load, std::memory_order_relaxed);
    mCallbacks.fetch_add(1, std::memory_order_relaxed);
    return finished ? Pulled::kComplete : Pulled::kMore;
}

std::optional<HostError> PlaybackEngine::GetFailure() const
{
    // Pairs with the release store in Pull; until it reads true, mFailure and mFailedAt must not
    // be touched.
    if (!mFailed.load(std::memory_order_acquire))
    {
        return std::nullopt;
    }
    return HostError{std::string("rendering failed (") + mFailure + ")",
                     "at " + TimeCode::Format(TickTime(mFailedAt, mGraph.mSampleRate))};
}

bool PlaybackEngine::SetMuted(const std::string& inTrack, bool inMuted)
{
    bool found = false;
    // Goes on after a match, so every entry that shares the name is set.
    for (const RenderGraph::TrackMute& track : mGraph.mTrackMutes)
    {
        if (track.mName == inTrack)
        {
            track.mMute->Set(inMuted ? 1 : 0);
            found = true;
        }
    }
    return found;
}

void PlaybackEngine::SelectCamera(int inCamera)
{
    mGraph.mCamera->Set(inCamera);
}

int PlaybackEngine::GetCamera() const
{
    return mGraph.mCamera->Get();
}

PlaybackStatus PlaybackEngine::GetStatus() const
{
    PlaybackStatus status;
    status.mPositionFrames = mPosition.load(std::memory_order_relaxed);
    status.mCallbacks = mCallbacks.load(std::memory_order_relaxed);
    status.mUnderruns = mUnderruns.load(std::memory_order_relaxed);
    status.mLoad = mLoad.load(std::memory_order_relaxed);
    status.mWorstLoad = mWorstLoad.load(std::memory_order_relaxed);
    // Guards the division before the first callback. The fields are loaded one by one, so they may
    // straddle two callbacks and the mean can be slightly off.
    status.mMeanLoad = status.mCallbacks > 0
                           ? mLoadSum.load(std::memory_order_relaxed) / static_cast<double>(status.mCallbacks)
                           : 0.0;
    status.mPaused = IsPaused();
    status.mFinished = mFinished.load(std::memory_order_relaxed);
    return status;
}

} // namespace VL::Host
