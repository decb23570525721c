#pragma once

// The input of a mix track: adds into the buffer it is given the caches of
// the tracks and sends routed to the mix track (found by owner identity when
// the inlet is made) and the renders of any generators given to it directly.
// Caches are mixed as they stand: the group has filled them for this very
// block before the mix track runs. The buffer is not cleared first; the mix
// track zeroes it. Nothing allocates while rendering.

#include <vector>

#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/Track/TrackRendererID.h"
#include "ObjectModel.h"

namespace VL
{

class AudioTrackInletRenderer
    : public Detail::RefCountedObject<AudioTrackInletRenderer, IAudioGenerator, IAudioGeneratorPrivate>,
      public AudioRenderContextClient
{
public:
    // Shared with the clip track and group renderers: used only to find one of
    // them again in the clone registry.
    static constexpr InterfaceID kIID = Detail::kTrackRendererIID;

    AudioTrackInletRenderer() = default;

    // Each source is a generator, kept as it is, or else an owner whose
    // registered cached generator is kept; an owner with nothing registered
    // is dropped.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             const std::vector<InterfaceRef<QelUnknown>>& inSources, AudioChannelType inChannelType);

    // IAudioGenerator
    // Cached sources become their tracks' (or sends') clones, found in the
    // clone registry or made; plain generators their own clones.
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override;
    void Preroll() override {}
    // Plain generators only: cached sources are prefetched through the group.
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override { return mChannelType; }
    FrameRate GetSampleRate() override { return mSampleRate; }

    std::size_t GetSourceCount() const noexcept { return mSources.size(); }

private:
    // One thing summed, sorted once so that rendering queries nothing: a
    // cached generator, or else a plain generator; neither (a send's clone
    // that was never made) raises NullInterfaceException when rendered.
    struct Source
    {
        InterfaceRef<QelUnknown> mObject;
        InterfaceRef<ICachedAudioGenerator> mCached;
        InterfaceRef<IAudioGenerator> mGenerator;
    };

    static Source MakeSource(const InterfaceRef<QelUnknown>& inObject);

    std::vector<Source> mSources;
    AudioChannelType mChannelType = kAudioChannelType_None;
};

} // namespace VL
