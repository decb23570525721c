#pragma once

// The root of a render: one sequence, its tracks in render order, the last
// being the master that produces the sequence's output, and a time offset
// per track (the host's shifts, for example latency look-ahead).
//
// A host builds a sequence leaves first: the render context; the clip tracks,
// each publishing its cache under an owner; for each mix track an inlet over
// the owners routed to it and then the mix track; last the group over all
// tracks, with one offset and one delay plan per track. A nested sequence
// used again comes from CreateAudioTrackGroupRendererViaCloning.
//
// At creation the group hands every track that owns compensating delays the
// plan at its position, and keeps the plans for its clones, whose tracks
// start without delays. A plan that delays anything makes the sequence
// stateful: one group serving two uses would run two streams through one
// delay line. Render, for a block of N frames at time T:
//   1. The caller's buffer is zeroed; without tracks that silence is the
//      output.
//   2. Loop wrap: each track but the last renders at t = T + its offset; in
//      looped playback of a top-level sequence a t at or past the loop end
//      (forwards), or at or before the loop start (backwards), is moved back
//      into the loop by one loop length, so a track rendering ahead of the
//      loop end continues from the loop start.
//   3. Cache renders in list order: each track but the last renders N frames
//      at its t into its cache (RenderToCache). An inlet reads a cache as it
//      stands, so every track comes after the tracks its inlet mixes.
//   4. The master last: it renders straight into the caller's buffer at T
//      plus its offset, unwrapped.
// The group has no scratch buffers, processors or delays of its own; it
// allocates nothing while rendering. One render at a time per graph.

#include <atomic>
#include <deque>
#include <set>
#include <vector>

#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/DelayDependency.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/Track/TrackRendererID.h"
#include "ObjectModel.h"

namespace VL
{

class CompensatingDelayOwnerMixin;

class AudioTrackGroupRenderer
    : public Detail::RefCountedObject<AudioTrackGroupRenderer, IAudioGenerator, ILiveAudioParameterOwner,
                                      IAudioRecordCompletion, IAudioGeneratorPrivate>,
      public AudioRenderContextClient
{
public:
    // Shared with the clip track and inlet renderers (see FromObject).
    static constexpr InterfaceID kIID = Detail::kTrackRendererIID;

    AudioTrackGroupRenderer() = default;

    // Track and offset lists of different sizes are reported; a track without
    // an offset then renders at offset 0 and surplus offsets are ignored. A
    // track with compensating delays but no plan gets an empty one (reported
    // by the track). Registers the group under inOwner, counting one instance.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             const std::vector<InterfaceRef<IAudioGenerator>>& inTracks,
             const std::deque<std::vector<DelayDependency>>& inDependencies,
             const std::vector<TickTime>& inOffsets, AudioChannelType inChannelType,
             InterfaceRef<QelUnknown> inOwner);

    // The group behind inObject, or null. The class identifier alone does not
    // tell a group from a clip track or an inlet.
    static AudioTrackGroupRenderer* FromObject(const InterfaceRef<QelUnknown>& inObject);

    // IAudioGenerator
    // A group of the tracks' clones, with the same offsets; no plans are
    // applied and it is registered nowhere.
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override;
    void Preroll() override;
    // Each track receives the range moved by its offset.
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // ILiveAudioParameterOwner
    void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) override;

    // IAudioRecordCompletion
    void CompleteRecord(const InterfaceRef<QelUnknown>& inCompletion) override;

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override { return mChannelType; }
    FrameRate GetSampleRate() override { return mSampleRate; }

    const std::vector<InterfaceRef<IAudioGenerator>>& GetTracks() const noexcept { return mTracks; }
    const std::vector<TickTime>& GetOffsets() const noexcept { return mOffsets; }

private:
    static bool HasDelay(CompensatingDelayOwnerMixin& inDelays);
    // The tracks' caches, found once so that rendering queries nothing.
    void FindCaches();
    // Step 2.
    TickTime WrapIntoLoop(TickTime inTime) const;

    std::vector<InterfaceRef<IAudioGenerator>> mTracks;
    std::vector<TickTime> mOffsets;
    // Each track's delay plan, kept for the clones: a clone of a track starts
    // without delays, and an instance without them would be misaligned.
    std::vector<std::vector<DelayDependency>> mPlans;
    // Some plan delays a track: its delay lines keep state between renders.
    bool mDelays = false;
    // IsStateful's answer to the question numbered mStatefulQuestion (atomic:
    // two threads may ask at once).
    std::atomic<uint64_t> mStatefulQuestion{0};
    std::atomic<bool> mStatefulAnswer{false};
    AudioChannelType mChannelType = kAudioChannelType_None;
    // Per track; empty for a track without a cache (which may only be last).
    std::vector<InterfaceRef<ICachedAudioGenerator>> mTrackCaches;
};

} // namespace VL
