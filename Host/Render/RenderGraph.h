#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioRenderContext.h"
#include "AudioRender/Prefetcher.h"
#include "Host/Meter/TrackMeter.h"
#include "Host/Source/RateConverter.h"
#include "Host/Source/StreamingFileSource.h"
#include "Host/Source/WindowedFileSource.h"

namespace VL::Host
{

// The engine's graph of one project, as GraphBuilder made it, with the host
// objects it needs while it lives. Members are released in reverse order:
// the graph, then its context, then the prefetcher the context points to.
struct RenderGraph
{
    struct Meter
    {
        std::string mName;
        InterfaceRef<TrackMeter> mMeter;
        // How late the meter's signal is against the timeline: the latency
        // of the track's effects and of what feeds it (the master's is
        // mLatencyFrames).
        unsigned int mLatencyFrames = 0;
    };
    struct Conversion
    {
        std::string mSource;
        double mFromRate = 0.0;
        RateConverter::Method mMethod = RateConverter::Method::kNone;
    };

    std::unique_ptr<Prefetcher> mPrefetcher;
    InterfaceRef<IAudioRenderContext> mContext;
    // Keeps the host's owner identities and mute states alive.
    std::vector<InterfaceRef<QelUnknown>> mOwners;
    std::vector<ObjectPtr<AtomicValue>> mMutes;
    // The main sequence's tracks and buses by name, with their mute states:
    // a player sets them while it plays, the tracks read them at every block.
    struct TrackMute
    {
        std::string mName;
        ObjectPtr<AtomicValue> mMute;
    };
    std::vector<TrackMute> mTrackMutes;
    // The camera every multicam clip plays (0 the first), read at every block.
    ObjectPtr<AtomicValue> mCamera{new AtomicValue(0)};
    // The most cameras a multicam clip of the graph has; 0 without any.
    unsigned int mCameraCount = 0;
    InterfaceRef<IAudioGenerator> mRoot;

    FrameRate mSampleRate{48000.0};
    AudioChannelType mLayout = kAudioChannelType_Stereo;
    unsigned int mBlockFrames = 1024;
    // How late the master's output is against the timeline, in frames.
    unsigned int mLatencyFrames = 0;
    // How many frames of the same input bring the main sequence's effects
    // from any state to the state a render started earlier has: along the
    // longest way through them, a clip track's effects, then every bus's and
    // the master's (the delay lines are in mLatencyFrames). What renders
    // from its clip's start (mStartSpans) needs none.
    int64_t mSettleFrames = 0;
    // Clips that stream (reversed, pitch kept): rendered from their start.
    bool mHasStreamingClips = false;
    // Main-sequence clips that a render reaching into must start before, in
    // timeline frames [first, last), transitions included: clips that stream
    // from their start, clips at another speed (their resampler's phase runs
    // on from where they begin), and clips whose own automation (gain, pan) or whose
    // nested sequence's tracks count their update intervals from where they
    // begin to play. A streaming clip inside a nested sequence is given as
    // the whole timeline.
    struct Span
    {
        int64_t mFirst = 0;
        int64_t mLast = 0;
    };
    std::vector<Span> mStartSpans;
    // The main sequence's tracks, buses and master, in that order.
    std::vector<Meter> mMeters;
    std::vector<Conversion> mConversions;
    // What the build found wrong but could render on from (a file's samples
    // that are not numbers), one line each.
    std::vector<HostError> mWarnings;
    // Files streamed from disk in a realtime render.
    std::vector<InterfaceRef<StreamingFileSource>> mStreams;
    // Files read in blocks from disk in an offline render.
    std::vector<InterfaceRef<WindowedFileSource>> mWindowedFiles;
};

} // namespace VL::Host
