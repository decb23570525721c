#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Host/Meter/TrackLevel.h"
#include "Host/Output/LoudnessNormalizer.h"
#include "Host/Output/OutputFormat.h"
#include "Host/Render/RenderGraph.h"
#include "Host/Support/HostError.h"

namespace VL::Host
{

struct RenderRequest
{
    TickTime mStart;
    TickTime mEnd;
    std::filesystem::path mOutput;
    OutputFormat mFormat;
    // Paced at real time (playback); otherwise as fast as it goes. Meaningful
    // for a graph built in a realtime context.
    bool mPaced = false;
    // Called with the complete file under its temporary name before it
    // replaces the output, for what must be made from it first (a picture):
    // an error it returns discards the file, so the output stays as it was.
    std::function<std::optional<HostError>(const std::filesystem::path& inAudio)> mBeforeCommit = {};
    // Scales the whole render to this integrated loudness (LUFS) before it
    // is written, with mTruePeakCeilingDb (dBTP) as the ceiling of its true
    // peak (LoudnessNormalizer); empty: written as it comes.
    std::optional<double> mNormalizeLufs = {};
    double mTruePeakCeilingDb = -1.0;
    // Above 0: every meter of the graph keeps an envelope of [mStart, mEnd)
    // in this many columns, for a picture of the tracks, each lined up with
    // the output whatever the latency before the meter.
    unsigned int mTrackEnvelopeColumns = 0;
    // Measures the loudness and true peak of what is written (for a
    // summary); normalisation measures what it needs either way.
    bool mMeasureLoudness = true;
};

struct RenderReport
{
    int64_t mFrames = 0;
    unsigned int mNumChannels = 0;
    double mAudioSeconds = 0.0;
    double mWallSeconds = 0.0;
    // Blocks whose rendering took longer than the audio they hold.
    uint64_t mBlocks = 0;
    uint64_t mMissedDeadlines = 0;
    // Blocks a streamed file had not read ahead in time, read while the
    // render waited (a render into a file loses nothing).
    uint64_t mLateReads = 0;
    std::vector<TrackLevel> mTracks;
    // Of the file (after normalisation).
    std::optional<double> mLufs;
    std::optional<double> mTruePeakDb;
    float mPeak = 0.0f;
    // What normalisation did, when it was asked for.
    std::optional<LoudnessNormalizer::Plan> mNormalization;
    // Output samples above full scale (clipped in an integer file).
    uint64_t mOverFullScale = 0;
    // The WAV went out as RF64 (longer than 4 GiB).
    bool mRf64 = false;
    // Stopped by Ctrl-C (or TERM); nothing was written.
    bool mInterrupted = false;
    // Segments rendered apart and joined (ParallelRenderJob), and why fewer
    // than asked for, one line each.
    unsigned int mSegments = 1;
    std::vector<HostError> mNotes;
    // Files read while rendering that held samples that are not numbers:
    // the first such frame of each, over every graph that rendered.
    struct NonFinite
    {
        std::filesystem::path mFile;
        int64_t mFrame = 0;
    };
    std::vector<NonFinite> mNonFinite;
};

// Renders [start, end) of a graph's root into a sound file, block by block:
//   1. Streaming clips read from their start, so with such clips the render
//      starts at the timeline's zero and what lies before mStart is dropped.
//   2. The master comes out mLatencyFrames late: that many more frames are
//      rendered and the first ones dropped, so the file lines up with the
//      timeline.
//      The track meters measure the kept frames only, each as late as its
//      signal is, so that ranges that adjoin measure each frame once.
//   3. Every block goes to the file, the loudness meter and the progress
//      callback (a fraction from 0 to 1); between blocks an interruption
//      (Ctrl-C, TERM) stops the job, and the file is not created.
//   4. Paced, each block waits for its moment; a block finished after it is
//      a missed deadline. Unpaced, a block that took longer than it lasts
//      counts as missed.
//   5. With mNormalizeLufs, step 3 goes to a spool instead of the file, and
//      the loudness measured there plans the gain (and limiter) that a last
//      pass over the spool applies on its way to the file and the meter.
//   6. The file is completed under its temporary name, handed to
//      mBeforeCommit, and renamed over the output.
// The file appears only when everything succeeded. A streamed file that was
// not read ahead in time is read while the render waits; a block that still
// played as silence fails the job.
class RenderJob
{
public:
    using Progress = std::function<void(double inFraction)>;
    // Where rendered frames go, in order: the channels' first inNumFrames.
    using Sink =
        std::function<std::optional<HostError>(const float* const* inChannels, unsigned int inNumFrames)>;
    // What a writing pass is fed from: it hands every frame of the request
    // to the sink in order and notes in the report what it did (blocks,
    // deadlines, late reads, an interruption).
    using Producer = std::function<std::optional<HostError>(const Sink& inSink, RenderReport& ioReport)>;

    // Output frames [mFirst, mLast) of a graph, the graph started at the
    // timeline frame mFrom (at most mFirst; steps 1 and 2 above give it for
    // a whole render). The mLeadFrames output frames before mFirst (at most
    // what the start leaves) go to the lead sink: what a render started
    // earlier must have there too.
    struct Range
    {
        int64_t mFrom = 0;
        int64_t mFirst = 0;
        int64_t mLast = 0;
        int64_t mLeadFrames = 0;
    };

    static Outcome<RenderReport> Run(RenderGraph& ioGraph, const RenderRequest& inRequest,
                                     const Progress& inProgress = {});

    // Called before each block with the output frame the block renders up
    // to (exclusive), or the furthest frame a meter sees in it where that is
    // later; returns where the range ends now, which may have moved earlier
    // while it rendered, never before a frame claimed.
    using Claim = std::function<int64_t(int64_t inUntil)>;

    // Steps 1 to 4 for one range: blocks go to inKept (the lead's frames of a
    // block to inLead before its kept ones); inDone is called after
    // every block with the frames rendered so far (pre-roll included) of
    // GetRenderedFrames. The track meters measure the kept frames. With
    // inClaim the range ends where that says.
    static std::optional<HostError> RenderRange(RenderGraph& ioGraph, const Range& inRange, bool inPaced,
                                                const Sink& inKept, const Sink& inLead,
                                                const std::function<void(int64_t inDone)>& inDone,
                                                RenderReport& ioReport, const Claim& inClaim = {});
    static int64_t GetRenderedFrames(const RenderGraph& inGraph, const Range& inRange);
    // Adds what the graph's streamed and windowed files found to
    // RenderReport::mNonFinite (read after the graph rendered).
    static void NoteNonFinite(const RenderGraph& inGraph, RenderReport& ioReport);
    // What a meter of the graph measured over the range last rendered.
    static TrackLevel MeasuredLevel(const RenderGraph::Meter& inMeter);
    // The frame a render of [inFirst, ...) starts its graph at (steps 1, 2).
    static int64_t GetRenderStart(const RenderGraph& inGraph, int64_t inFirst);

    // Steps 3, 5 and 6 for what inProduce hands on: the file, normalisation,
    // loudness, the peak and the commit (mStart and mEnd give the frames the
    // file gets). The report's track levels are the caller's to fill.
    static Outcome<RenderReport> Write(const RenderRequest& inRequest, FrameRate inRate,
                                       unsigned int inNumChannels, unsigned int inBlockFrames,
                                       const Producer& inProduce);
};

} // namespace VL::Host
