#pragma once

// One clip track of a sequence: the row of items along the timeline (clips,
// transitions, silent fillers), then the track's processors (faders, filters,
// meters, sends) and last its panner into the layout of the mix it feeds.
//
// Thread model: built and cloned on the host's construction thread; rendered
// by one thread at a time (the graph's render thread), with no lock and no
// allocation. The only datum shared with other threads is the mute value,
// read atomically once per item piece and once at the end of a render; in a
// realtime top-level context it is the host's own object, elsewhere a copy
// taken at creation or cloning.
//
// Buffers of one render of N frames:
//
//   pass-through panner:  items --V--> ioBuffer  (processors run on V)
//   otherwise:            items --V--> S --panner--> mPanOutput = ioBuffer
//
//   S  scratch buffer of the track layout; V  scratch view, moved along S
//   (or ioBuffer) piece by piece; mPanOutput  view of ioBuffer in the panner's
//   output layout, moved along with V.
//
// Render, the steps the source cites:
//   1. A track of exactly two items is empty: zeros, nothing else runs.
//   2. Requests the host left pending in the prefetcher are made here, with
//      the flag cleared while everything below renders (so nested renderers
//      do not repeat them) and set again when the render returns.
//   3. Take S and V from the render context.
//   4. Point V (and mPanOutput) at frame 0 of the targets above.
//   5. Item pass, from t = inTime until the block is full:
//      5.1 search from mCurrentItem, forwards while t is at or after the
//          item's end, backwards while t is before its start; mCurrentItem
//          keeps the result, so playback in either direction finds its item
//          at once;
//      5.2 offset of t in the item and frames available from there;
//      5.3 none available: the next item (frames past the last are
//          uncovered);
//      5.4 the piece is the smaller of the available and the missing frames;
//      5.5 the item renders V in its own time (zeros when muted); a reversed
//          piece is turned back to forward order;
//      5.6 move t and V on by the piece.
//      Frames before the first item or after the last are uncovered: they
//      are written as silence and no item is asked.
//   6. With reverse, the whole block is reversed; V back to frame 0, N frames.
//   7. Processing time p: inTime, or with reverse the end of the current
//      update block counted back from the block's end.
//   8. Without processors and with a pass-through panner, skip to 11.
//   9. Next parameter change after p among the parameter owners (the
//      processors', then the panner's); with reverse, p itself.
//  10. No change within the block: update every owner at p and process the
//      whole block. Otherwise process in update blocks of U frames counted
//      across render calls (the update phase): at the start of each, update
//      at p and move p by U (backwards with reverse). A send processes what
//      its compensating delay returns for V; the track signal itself is never
//      delayed here. Steps 9 and 10 are the processor chain the mix track
//      shares (TrackProcessorChain).
//  11. The output delay processes ioBuffer in place.
//  12. The pending-prefetch flag is set again (see 2).
//  13. Muted: zeros.
//
// Muting thus keeps processors, panner and delays running, on silence, so
// their state stays continuous.

#include <cstddef>
#include <set>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioSubBuffer.h"
#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/Delay/CompensatingDelayOwnerMixin.h"
#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/IAudioProcessor.h"
#include "AudioRender/IAudioTrackRenderableItem.h"
#include "AudioRender/Track/TrackProcessorChain.h"
#include "AudioRender/Track/TrackRendererID.h"
#include "ObjectModel.h"

namespace VL
{

class AudioClipTrackRenderer
    : public Detail::RefCountedObject<AudioClipTrackRenderer, IAudioGenerator, ICachedAudioGenerator,
                                      ILiveAudioParameterOwner, IAudioRecordCompletion,
                                      IAudioGeneratorPrivate, CompensatingDelayOwnerMixin>,
      public AudioRenderContextClient
{
public:
    // Shared with the track inlet and group renderers; used only to get a
    // clone back out of the render context's clone registry.
    static constexpr InterfaceID kIID = Detail::kTrackRendererIID;

    using ItemList = std::vector<InterfaceRef<IAudioTrackRenderableItem>>;
    using ProcessorList = Detail::TrackProcessorChain::ProcessorList;

    AudioClipTrackRenderer() = default;

    // Publishes the track under inOwner as the cached generator of the current
    // iteration. An empty panner raises NullInterfaceException. Items out of
    // time order, overlapping or leaving a gap, and two items that are not
    // both silent, are reported; the track is built from them all the same.
    int Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
             const ItemList& inItems, InterfaceRef<QelUnknown> inOwner, ObjectPtr<AtomicValue> inMute,
             const ProcessorList& inProcessors, InterfaceRef<IAudioPanProcessor> inPanProcessor,
             AudioChannelType inChannelType);

    // IAudioGenerator
    // One clone per render context: a second call returns the first clone.
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override;
    void Preroll() override;
    // Each item receives its part of inRange in its own time; mCurrentItem is
    // left alone. Parts the items do not cover are not asked for.
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override;
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override;

    // ICachedAudioGenerator
    void RenderToCache(unsigned int inNumFrames, const TickTime& inTime, bool inReverse) override;
    // A buffer of more channels or frames than the cache is reported and gets
    // nothing.
    void MixCachedAudio(AudioBuffer& ioBuffer) override;

    // ILiveAudioParameterOwner: the panner's, each processor's, each item's.
    void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) override;

    // IAudioRecordCompletion: handed to every item that takes it.
    void CompleteRecord(const InterfaceRef<QelUnknown>& inCompletion) override;

    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override { return mChannelType; }
    FrameRate GetSampleRate() override { return AudioRenderContextClient::GetSampleRate(); }

    const ItemList& GetItems() const noexcept { return mItems; }
    std::size_t GetCurrentItem() const noexcept { return mCurrentItem; }
    unsigned int GetUpdatePhase() const noexcept { return mChain.GetUpdatePhase(); }
    const ObjectPtr<AtomicValue>& GetMute() const noexcept { return mMute; }
    const ProcessorList& GetProcessors() const noexcept { return mChain.GetProcessors(); }
    IAudioPanProcessor& GetPanProcessor() const { return mChain.GetPanProcessor(); }
    const AudioBuffer& GetCache() const { return *mCache; }

private:
    enum class Coverage
    {
        kCovered,
        kBeforeFirst,
        kAfterLast
    };

    // Step 5.1's walk from ioIndex: forwards while inTime is at or after the
    // item's end, backwards while it is before its start; ioIndex ends on the
    // item holding inTime, or on the first or last item when no item does.
    Coverage FindItem(const TickTime& inTime, std::size_t& ioIndex) const;
    // Step 5.1: moves mCurrentItem to the item holding inTime (FindItem).
    Coverage SeekItem(const TickTime& inTime);
    // Step 5: the items' share of the block, written through ioView into
    // ioTarget from frame 0.
    void RenderItems(const TickTime& inTime, AudioBuffer& ioTarget, AudioSubBuffer& ioView,
                     AudioBuffer& ioBuffer, bool inPassThrough, bool inReverse);
    // Item inIndex prefetches [inStart, inEnd) of track time.
    void PrefetchItem(std::size_t inIndex, const TickTime& inStart, const TickTime& inEnd,
                      bool inSynchronous);

    Detail::TrackProcessorChain::Settings ChainSettings() const;
    // Set up from the panner, at creation and cloning.
    void MakeCacheAndViews();

    ItemList mItems;
    // Each item's generator, by position (empty where an item has none).
    std::vector<InterfaceRef<IAudioGenerator>> mItemGenerators;
    std::size_t mCurrentItem = 0;
    bool mIsEmptyTrack = false;
    AudioChannelType mChannelType = kAudioChannelType_Mono;
    ObjectPtr<AudioBuffer> mCache;
    ObjectPtr<AtomicValue> mMute;
    // The processors, the panner and the update phase (steps 9 and 10).
    Detail::TrackProcessorChain mChain;
    AudioSubBuffer mPanOutput;
};

} // namespace VL
