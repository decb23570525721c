#pragma once

// Live playback of a graph: what a sound card's callback runs.
//
// Threads: Prepare and the constructor on the control thread, before the
// device starts; Pull on the device's callback thread, one call at a time;
// the controls (pause, stop, mute, camera) and GetStatus from any thread.
// Pull allocates nothing, takes no lock and reads no file: the graph's
// sources read ahead on the library's prefetch queue, and Pull only asks
// for the next stretch through the graph's Prefetcher.
//
// Each Pull:
//   1. Paused or stopped: silence, the position stays.
//   2. Otherwise blocks of at most the graph's block size are rendered from
//      the root at the next render time, and interleaved into the device's
//      buffer; once a second the next stretch is queued for read-ahead.
//   3. At the end of the range the rest is silence and Pull says so.
//   4. The time it took, against the time the frames last, is the callback's
//      load; its worst value and the device's underflows are kept.
//   5. An exception (of any type) from inside the render ends playback: the rest is
//      silence, Pull says the end came, and GetFailure tells what happened
//      (the message is copied into a fixed buffer, not allocated).
// Mute states and the camera selection are atomics the graph reads at every
// block, so a change is heard from the next block on.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Render/RenderGraph.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

struct PlaybackStatus
{
    int64_t mPositionFrames = 0; // on the timeline, of what went out last
    uint64_t mCallbacks = 0;
    uint64_t mUnderruns = 0; // reported by the device
    double mLoad = 0.0;      // the last callback's, a fraction of its period
    double mWorstLoad = 0.0;
    double mMeanLoad = 0.0;
    bool mPaused = false;
    bool mFinished = false;
};

class PlaybackEngine
{
public:
    enum class Pulled
    {
        kMore,
        kComplete // the range ended in this buffer; nothing follows
    };

    // Plays [inStart, inEnd) of a graph built in a realtime context.
    PlaybackEngine(RenderGraph& ioGraph, const TickTime& inStart, const TickTime& inEnd);
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Before the device starts: the first read-ahead, and the frames before
    // the start (the master's latency, streaming clips) rendered and dropped.
    // An exception from inside the engine or a host object is the error.
    std::optional<HostError> Prepare();

    // Fills inFrames interleaved frames of the graph's layout into
    // outInterleaved. inDeviceUnderflow: the device reports that it ran dry
    // before this call.
    Pulled Pull(float* outInterleaved, unsigned int inFrames, bool inDeviceUnderflow);

    void SetPaused(bool inPaused) { mPaused.store(inPaused, std::memory_order_relaxed); }
    bool IsPaused() const { return mPaused.load(std::memory_order_relaxed); }
    // The next Pull is silence and says the end came.
    void Stop() { mStopped.store(true, std::memory_order_relaxed); }
    // False for a name that is no track, bus or master of the main sequence.
    bool SetMuted(const std::string& inTrack, bool inMuted);
    // The camera multicam clips play, 0 the first.
    void SelectCamera(int inCamera);
    int GetCamera() const;

    PlaybackStatus GetStatus() const;
    // What ended playback early, if an exception did.
    std::optional<HostError> GetFailure() const;
    FrameRate GetSampleRate() const { return mGraph.mSampleRate; }
    unsigned int GetNumChannels() const { return mChannels; }
    int64_t GetStartFrame() const { return mFirst; }
    int64_t GetEndFrame() const { return mLast; }

private:
    void RenderBlock(unsigned int inFrames);

    RenderGraph& mGraph;
    const unsigned int mChannels;
    const int64_t mFirst; // timeline frames
    const int64_t mLast;
    const int64_t mRenderFirst; // where rendering starts (streaming clips: 0)
    const int64_t mLatency;
    const int64_t mPrefetchEvery;
    int64_t mNext; // the next render frame
    int64_t mNextPrefetch;
    AudioBuffer mBlock;

    // Controls: each one independent value, read once per Pull; relaxed
    // suffices.
    std::atomic<bool> mPaused{false};
    std::atomic<bool> mStopped{false};
    // Written by Pull only, read by GetStatus: relaxed, a status line may lag
    // a callback behind.
    std::atomic<int64_t> mPosition;
    std::atomic<uint64_t> mCallbacks{0};
    std::atomic<uint64_t> mUnderruns{0};
    std::atomic<double> mLoad{0.0};
    std::atomic<double> mWorstLoad{0.0};
    std::atomic<double> mLoadSum{0.0};
    std::atomic<bool> mFinished{false};
    // Written by Pull before the release store of mFailed, read after its
    // acquire load.
    char mFailure[200] = {};
    int64_t mFailedAt = 0;
    std::atomic<bool> mFailed{false};
};

} // namespace VL::Host
