#pragma once

// The source and stream renderers are the leaves through which a host's audio
// enters the graph. Both wrap one read of a host source in the same steps, kept
// here once; each renderer supplies the calls on its own kind of source:
//
//   AudioChannelType GetSourceChannelType();   layout of the scratch buffer
//   bool CanPickChannel();                     single-channel mode may run
//   void ReadSource(t, target);                step 5
//   void PrefetchSource(start, frames, sync);  prefetch step 4
//   void CopySourceSettingsFrom(other);        what Clone copies besides ours
//
// Render (time T, block B of N frames, reverse flag):
//   1. when the host's Prefetcher has prefetches pending, Prefetch each of its
//      ranges, in order, queued;
//   2. target: B, or in single-channel mode the scratch buffer of the source's
//      layout, its length set to N (at most its capacity) so that the source is
//      never asked for a stale length and the pick reads only what it wrote;
//   3. t = T - preview offset;
//   4. head of silence, when t < 0: zero B (and the scratch buffer); a block
//      ending before the source's zero is done; otherwise the target becomes
//      the view from L = -(t in frames, rounded down) on, and t = 0:
//
//        B  [ 0 0 0 ... 0 | source from its zero ... ]
//             L frames    ^ view (the scratch's, in single-channel mode)
//
//   5. read the source at t into the target;
//   6. single-channel mode: B takes the picked channel of the scratch buffer
//      (or silence when the scratch is marked silent);
//   7. reverse B on request: the block is read forwards and turned around.
//
// Prefetch [start, end): 1. shift both by the offset; 2. clamp the start at
// zero (nothing when the range lies before it); 3. the length in frames at
// the renderer's rate (nothing when none); 4. hand it to the source.
//
// Threads: Render, Prefetch and Clone run on the graph's render thread. Render
// allocates and locks nothing: the scratch buffer was declared and the head
// view's channel table made at creation.

#include <cstdint>

#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/Context/AudioTrackRenderableItemMixin.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/Source/HeadOfSilenceView.h"
#include "ObjectModel.h"

namespace VL::Detail
{

template <class Self, class SourceInterface>
class AudioSourceRendererBase : public RefCountedObject<Self, IAudioGenerator, IAudioGeneratorPrivate,
                                                        IOffsetablePreview, AudioTrackRenderableItemMixin>,
                                public AudioRenderContextClient
{
public:
    // mChannelIndex of a renderer that outputs every channel of its source.
    static constexpr uint32_t kAllChannels = 0xFFFFFFFF;

    // The factory protocol of both renderers. With an owner, a renderer of
    // this class already registered for it is handed out instead (the other
    // arguments are ignored); an empty context then raises
    // NullInterfaceException. Otherwise a new renderer is made and Init'ed
    // with inContext and inArgs and, on success, handed out and registered
    // under the owner when there is one.
    template <class... InitArgs>
    static int Create(InterfaceRef<IAudioRenderContext> inContext, const InterfaceRef<QelUnknown>& inOwner,
                      InterfaceRef<IAudioGenerator>* outGenerator, InitArgs&&... inArgs);

    // IAudioGenerator
    // A renderer shared by owner is shared by every clone of the graph;
    // otherwise a copy reading the same source.
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override { return false; }
    void Preroll() override {}
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // IAudioGeneratorPrivate (GetChannelType is each renderer's)
    FrameRate GetSampleRate() override { return AudioRenderContextClient::GetSampleRate(); }

    // IOffsetablePreview: later renders read inOffset later in the source.
    void OffsetPreview(const TickTime& inOffset) override { mOffset += inOffset; }

    const InterfaceRef<SourceInterface>& GetSource() const noexcept { return mSource; }
    uint32_t GetChannelIndex() const noexcept { return mChannelIndex; }
    double GetHostValue() const noexcept { return mHostValue; }
    const TickTime& GetOffset() const noexcept { return mOffset; }
    bool IsShared() const noexcept { return mShared; }
    bool IsSingleChannel() const noexcept { return mChannelIndex != kAllChannels; }

protected:
    AudioSourceRendererBase() = default;
    ~AudioSourceRendererBase() override = default;

    // The common part of Init: the client, the settings, and in
    // single-channel mode the scratch buffer of the source's layout.
    int InitSource(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                   InterfaceRef<SourceInterface> inSource, int inChannelIndex, double inHostValue);

    InterfaceRef<SourceInterface> mSource;
    uint32_t mChannelIndex = kAllChannels;
    // The factory's double argument: kept and carried into clones, used by no
    // operation.
    double mHostValue = 0.0;
    TickTime mOffset;
    bool mShared = false;

private:
    Self& AsSelf() noexcept { return static_cast<Self&>(*this); }
    void RunPendingPrefetches();
    // Step 6: B takes channel mChannelIndex of inScratch.
    void PickChannel(AudioBuffer& inScratch, AudioBuffer& ioBuffer) const;

    // Working view of step 4, reassigned at every block with a head of silence.
    HeadOfSilenceView mHeadView;
};

template <class Self, class SourceInterface>
template <class... InitArgs>
int AudioSourceRendererBase<Self, SourceInterface>::Create(InterfaceRef<IAudioRenderContext> inContext,
                                                           const InterfaceRef<QelUnknown>& inOwner,
                                                           InterfaceRef<IAudioGenerator>* outGenerator,
                                                           InitArgs&&... inArgs)
{
    InterfaceRef<AudioRenderContext> context(inContext);
    if (inOwner)
    {
        InterfaceRef<Self> registered(context->FindSource(inOwner));
        if (registered)
        {
            *outGenerator = InterfaceRef<IAudioGenerator>(static_cast<IAudioGenerator*>(registered.Get()));
            return kResultSuccess;
        }
    }
    const int result = CreateAndInit<Self>(outGenerator, inContext, std::forward<InitArgs>(inArgs)...);
    if (IsFailure(result))
    {
        return result;
    }
    InterfaceRef<Self> made(*outGenerator);
    made->mShared = static_cast<bool>(inOwner);
    if (inOwner)
    {
        context->RegisterSource(inOwner, made->AsUnknown());
    }
    return result;
}

} // namespace VL::Detail
