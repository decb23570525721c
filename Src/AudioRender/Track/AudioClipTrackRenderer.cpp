#include "AudioRender/Track/AudioClipTrackRenderer.h"

#include <algorithm>

#include "AudioRender/Automation/LiveParameters.h"
#include "AudioRender/Context/StackBufferLocker.h"
#include "Contract.h"

namespace VL
{

namespace
{

// Step 2: clears the host's pending-prefetch flag for the length of one
// render and sets it again when the render leaves, by return or exception.
class PendingPrefetchScope
{
public:
    // Keeps the prefetcher only if its flag is set on entry, so with a null prefetcher or a
    // cleared flag the whole scope does nothing. The flag itself is cleared by Render, once the
    // pending requests are made.
    explicit PendingPrefetchScope(Prefetcher* inPrefetcher)
        : mPrefetcher(inPrefetcher != nullptr && inPrefetcher->mPrefetchPending ? inPrefetcher : nullptr)
    {
    }
    ~PendingPrefetchScope()
    {
        if (mPrefetcher != nullptr)
        {
            mPrefetcher->mPrefetchPending = true;
        }
    }
    // A copy would set the flag a second time, at a moment when a render may still need it
    // cleared.
    PendingPrefetchScope(const PendingPrefetchScope&) = delete;
    PendingPrefetchScope& operator=(const PendingPrefetchScope&) = delete;

    Prefetcher* Get() const noexcept { return mPrefetcher; }

private:
    Prefetcher* mPrefetcher;
};

// The source this file's contract reports name: the name the reported text
// gives, not a path to open.
constexpr const char* kReportedSource = "Src/AudioRender/AudioClipTrackRenderer";

// The item search trusts the host's list: laid end to end in time order, and
// a list of two items is an empty track of two silent fillers. Broken, the
// track plays items at the wrong times or drops audible ones without a word,
// so each rule is reported at creation, once per list; the track is then built
// from the list as given. Empty items are left to the NullInterfaceException
// of their first use.
void CheckItems(const AudioClipTrackRenderer::ItemList& inItems)
{
    bool inOrder = true;
    bool apart = true;
    bool adjoining = true;
    for (std::size_t i = 1; i < inItems.size(); ++i)
    {
        if (!inItems[i - 1] || !inItems[i])
        {
            continue;
        }
        const TickTime start = inItems[i]->GetStart();
        if (start < inItems[i - 1]->GetStart())
        {
            inOrder = false;
        }
        else if (start < inItems[i - 1]->GetEnd())
        {
            apart = false;
        }
        else if (start > inItems[i - 1]->GetEnd())
        {
            adjoining = false;
        }
    }
    constexpr auto kInput = Detail::ContractKind::kInput;
    if (!inOrder)
    {
        Detail::ReportContractViolation(kInput, "inItems[i]->GetStart() >= inItems[i - 1]->GetStart()",
                                        kReportedSource, __LINE__, "Init");
    }
    if (!apart)
    {
        Detail::ReportContractViolation(kInput, "inItems[i]->GetStart() >= inItems[i - 1]->GetEnd()",
                                        kReportedSource, __LINE__, "Init");
    }
    if (!adjoining)
    {
        Detail::ReportContractViolation(kInput, "inItems[i]->GetStart() <= inItems[i - 1]->GetEnd()",
                                        kReportedSource, __LINE__, "Init");
    }
    if (inItems.size() == 2 &&
        !(IsSilentAudioTrackRenderableItem(inItems[0]) && IsSilentAudioTrackRenderableItem(inItems[1])))
    {
        Detail::ReportContractViolation(
            kInput,
            "IsSilentAudioTrackRenderableItem(inItems[0]) && IsSilentAudioTrackRenderableItem(inItems[1])",
            kReportedSource, __LINE__, "Init");
    }
}

} // namespace

int AudioClipTrackRenderer::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                 const ItemList& inItems, InterfaceRef<QelUnknown> inOwner,
                                 ObjectPtr<AtomicValue> inMute, const ProcessorList& inProcessors,
                                 InterfaceRef<IAudioPanProcessor> inPanProcessor,
                                 AudioChannelType inChannelType)
{
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);

    CheckItems(inItems);
    mItems = inItems;
    mItemGenerators.clear();
    for (const InterfaceRef<IAudioTrackRenderableItem>& item : mItems)
    {
        mItemGenerators.push_back(InterfaceRef<IAudioGenerator>(item));
    }
    mCurrentItem = 0;
    mChannelType = inChannelType;

    // Only a realtime top-level track follows the host's mute live; any other
    // render must stay what it was when it was built.
    if (GetIsRealtime() && mIteration == 0)
    {
        mMute = inMute;
    }
    else
    {
        mMute = ObjectPtr<AtomicValue>(new AtomicValue(inMute->Get()));
    }

    mIsEmptyTrack = mItems.size() == 2;
    mChain.Init(inProcessors, inPanProcessor, ChainSettings());
    const unsigned int channels = VL::GetNumChannels(mChannelType);
    MakeCacheAndViews();
    DeclareStackBuffer(channels, GetMaxFrames());
    DeclareStackSubBuffer(channels);

    mContext->RegisterCachedGenerator(
        inOwner, InterfaceRef<ICachedAudioGenerator>(static_cast<ICachedAudioGenerator*>(this)));

    InitProcessDelays(mChain.GetSendCount() + 1, GetMaxFrames(), channels);
    mChain.ShapeOutputDelay(*this, GetMaxFrames());
    return result;
}

Detail::TrackProcessorChain::Settings AudioClipTrackRenderer::ChainSettings() const
{
    // Reverse renders count their update blocks back from the block's end, and
    // every processed piece is known not to be silent any more.
    return {mSampleRate, GetUpdateInterval(), Detail::TrackProcessorChain::UpdateStep::kBackwardsInReverse,
            Detail::TrackProcessorChain::SilentFlag::kClear, SmoothsAutomation()};
}

void AudioClipTrackRenderer::MakeCacheAndViews()
{
    IAudioPanProcessor& panner = mChain.GetPanProcessor();
    const unsigned int input = VL::GetNumChannels(panner.GetInputChannelType());
    const unsigned int output = VL::GetNumChannels(panner.GetOutputChannelType());
    mCache = ObjectPtr<AudioBuffer>(new AudioBuffer(16, true));
    // Wide enough for either side of the panner: mono in and stereo out give two channels.
    mCache->Init(std::max(input, output), GetMaxFrames());
    // A mix that comes before the first render then adds nothing but zeros.
    mCache->Zero();
    // The panner writes its output layout, and the caller's buffer (the
    // master's, when this track renders straight into it) may hold no more: a
    // wider view could not be placed on it.
    mPanOutput.Init(output);
}

InterfaceRef<IAudioGenerator> AudioClipTrackRenderer::Clone()
{
    // A track that feeds two places of the graph is cloned once.
    InterfaceRef<QelUnknown> registered = mContext->FindClone(AsUnknown());
    if (registered)
    {
        return InterfaceRef<IAudioGenerator>(registered);
    }

    InterfaceRef<AudioClipTrackRenderer> copy(new AudioClipTrackRenderer());
    // The copy's chain settings, cache and declarations below are computed from this base state,
    // so it is copied before them.
    copy->AudioRenderContextClient::CopyFrom(*this);
    copy->mChannelType = mChannelType;
    copy->mIsEmptyTrack = mIsEmptyTrack;
    // The clone gets a value of its own even when this track follows the host's mute live; later
    // changes by the host do not reach the clone.
    copy->mMute = ObjectPtr<AtomicValue>(new AtomicValue(mMute->Get()));
    for (const InterfaceRef<IAudioGenerator>& generator : mItemGenerators)
    {
        // The cloned generator is converted back to an item, so both lists of the copy refer to
        // the same object and its origin matches what it renders.
        InterfaceRef<IAudioGenerator> clone = generator->Clone();
        copy->mItems.push_back(InterfaceRef<IAudioTrackRenderableItem>(clone));
        copy->mItemGenerators.push_back(clone);
    }
    copy->mCurrentItem = 0;
    // Processors and panner cloned in order; the update phase carries over.
    copy->mChain.CloneFrom(mChain, GetMaxFrames(), copy->ChainSettings());
    // Needs the cloned panner, hence after the chain.
    copy->MakeCacheAndViews();
    copy->DeclareStackSubBuffer(VL::GetNumChannels(mChannelType));
    copy->CopyProcessDelays(*this);
    copy->mChain.ShapeOutputDelay(*copy, GetMaxFrames());

    mContext->RegisterClone(AsUnknown(), copy->AsUnknown());
    return InterfaceRef<IAudioGenerator>(copy);
}

bool AudioClipTrackRenderer::IsStateful()
{
    for (const InterfaceRef<IAudioGenerator>& generator : mItemGenerators)
    {
        if (generator->IsStateful())
        {
            return true;
        }
    }
    return mChain.IsStateful();
}

void AudioClipTrackRenderer::Preroll()
{
    for (const InterfaceRef<IAudioGenerator>& generator : mItemGenerators)
    {
        generator->Preroll();
    }
}

void AudioClipTrackRenderer::PrefetchItem(std::size_t inIndex, const TickTime& inStart, const TickTime& inEnd,
                                          bool inSynchronous)
{
    // Item time is track time less the item's origin, which need not be its start. With an origin
    // of 10 s, the track range 12 s to 14 s becomes 2 s to 4 s.
    const TickTime origin = mItems[inIndex]->GetOrigin();
    mItemGenerators[inIndex]->Prefetch(TimeRange(inStart - origin, inEnd - origin), inSynchronous);
}

void AudioClipTrackRenderer::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    if (mIsEmptyTrack || mItems.empty())
    {
        return;
    }
    std::size_t index = mCurrentItem;
    if (inRange.mStart >= mItems[index]->GetStart() && inRange.mEnd <= mItems[index]->GetEnd())
    {
        PrefetchItem(index, inRange.mStart, inRange.mEnd, inSynchronous);
        return;
    }

    // The item holding the range's start, found without moving mCurrentItem.
    // Past the last item nothing is covered; before the first, the walk
    // starts where the first item does.
    TickTime segmentStart = inRange.mStart;
    switch (FindItem(segmentStart, index))
    {
    case Coverage::kAfterLast:
        return;
    case Coverage::kBeforeFirst:
        segmentStart = mItems[0]->GetStart();
        if (inRange.mEnd <= segmentStart)
        {
            return;
        }
        break;
    case Coverage::kCovered:
        break;
    }

    while (mItems[index]->GetEnd() < inRange.mEnd)
    {
        const TickTime itemEnd = mItems[index]->GetEnd();
        PrefetchItem(index, segmentStart, itemEnd, inSynchronous);
        if (index + 1 == mItems.size())
        {
            return;
        }
        segmentStart = itemEnd;
        ++index;
    }
    PrefetchItem(index, segmentStart, inRange.mEnd, inSynchronous);
}

AudioClipTrackRenderer::Coverage AudioClipTrackRenderer::FindItem(const TickTime& inTime,
                                                                  std::size_t& ioIndex) const
{
    if (mItems.empty())
    {
        return Coverage::kAfterLast;
    }
    if (inTime >= mItems[ioIndex]->GetStart())
    {
        while (inTime >= mItems[ioIndex]->GetEnd())
        {
            if (ioIndex + 1 == mItems.size())
            {
                return Coverage::kAfterLast;
            }
            ++ioIndex;
        }
    }
    else
    {
        while (inTime < mItems[ioIndex]->GetStart())
        {
            if (ioIndex == 0)
            {
                return Coverage::kBeforeFirst;
            }
            --ioIndex;
        }
    }
    return Coverage::kCovered;
}

AudioClipTrackRenderer::Coverage AudioClipTrackRenderer::SeekItem(const TickTime& inTime)
{
    return FindItem(inTime, mCurrentItem);
}

void AudioClipTrackRenderer::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    // 1.
    if (mIsEmptyTrack)
    {
        // This return comes before the pending flag is looked at, so the flag stays as it was.
        ioBuffer.Zero();
        return;
    }

    // 2. and 12.
    const PendingPrefetchScope pending(GetPrefetcher());
    // The scope object is declared ahead of the buffer locks, so its destructor runs after theirs
    // and after the mute at the end, on every way out.
    if (Prefetcher* prefetcher = pending.Get())
    {
        for (const TimeRange& range : prefetcher->mRanges)
        {
            Prefetch(range, false);
        }
        prefetcher->mPrefetchPending = false;
    }

    // 3. and 4.
    const unsigned int numFrames = ioBuffer.GetNumFrames();
    const unsigned int channels = VL::GetNumChannels(mChannelType);
    const StackBufferLocker<StackAudioBuffer> scratchLock(GetStackBuffer(channels));
    AudioBuffer& scratch = scratchLock.GetBuffer();
    // The scratch buffer was declared with GetMaxFrames() frames and is cut to this block, which
    // must not be longer than that.
    scratch.SetNumFrames(numFrames);
    const StackBufferLocker<StackAudioSubBuffer> viewLock(GetStackSubBuffer(channels));
    AudioSubBuffer& view = viewLock.GetBuffer();
    const bool passThrough = mChain.GetPanProcessor().IsPassThrough();
    AudioBuffer& target = passThrough ? ioBuffer : scratch;

    // 5.
    RenderItems(inTime, target, view, ioBuffer, passThrough, inReverse);

    // 6. Processing always starts from frame 0, whether reversed or not.
    if (inReverse)
    {
        // RenderItems leaves the frames in forward order across all pieces, so a single reversal
        // gives the backward block: pieces 0 to 2 and 3 to 7 become 7 down to 0.
        target.Reverse();
    }
    // The item pass leaves the view on its last piece; without this step the chain would process
    // only that piece.
    view.Assign(target, 0);
    view.SetNumFrames(numFrames);
    if (!passThrough)
    {
        mPanOutput.Assign(ioBuffer, 0);
    }

    // 8. to 10.
    if (mChain.HasProcessors() || !passThrough)
    {
        // 7. Signed: a phase carried from a longer block lies before this
        // block's end.
        TickTime p = inTime;
        if (inReverse)
        {
            // For 512 frames and a phase of 100, p is 412 frames after inTime; for a phase of 600
            // it is 88 frames before it, which an unsigned difference could not express.
            p.AddFrames(static_cast<long long>(numFrames) - static_cast<long long>(mChain.GetUpdatePhase()),
                        GetSampleRate());
        }
        mChain.Process(view, passThrough ? nullptr : &mPanOutput, numFrames, p, inReverse, *this);
    }

    // 11.
    GetOutputDelay().Process(ioBuffer);

    // 13.
    if (mMute->Get() != 0)
    {
        // Reading the mute again after the delay also silences sound the delay still held, and a
        // mute that was set after the items had rendered.
        ioBuffer.Zero();
    }
}

void AudioClipTrackRenderer::RenderItems(const TickTime& inTime, AudioBuffer& ioTarget,
                                         AudioSubBuffer& ioView, AudioBuffer& ioBuffer, bool inPassThrough,
                                         bool inReverse)
{
    const unsigned int numFrames = ioTarget.GetNumFrames();
    const FrameRate rate = GetSampleRate();
    ioView.Assign(ioTarget, 0);
    if (!inPassThrough)
    {
        mPanOutput.Assign(ioBuffer, 0);
    }
    TickTime t = inTime;
    unsigned int left = numFrames;
    while (left > 0)
    {
        // 5.1 to 5.3.
        Coverage coverage = SeekItem(t);
        uint32_t available = 0;
        if (coverage == Coverage::kCovered)
        {
            // An item of 1000 frames entered at frame 900 has 100 left, so a block of 512 takes a
            // piece of 100 and goes round again for the other 412.
            const auto offset = static_cast<uint32_t>((t - mItems[mCurrentItem]->GetStart()).ToFrame64(rate));
            available = mItems[mCurrentItem]->GetNumFrames() - offset;
            // An item can last slightly longer in ticks than its whole frames do: at 1000.2 frames
            // into an item that lasts 1000.5 but counts 1000, the time is covered and yet nothing
            // is left. Without this step the piece would be 0 frames and the loop would never end.
            if (available == 0)
            {
                if (mCurrentItem + 1 == mItems.size())
                {
                    coverage = Coverage::kAfterLast;
                }
                else
                {
                    ++mCurrentItem;
                    const auto next =
                        static_cast<uint32_t>((t - mItems[mCurrentItem]->GetStart()).ToFrame64(rate));
                    available = mItems[mCurrentItem]->GetNumFrames() - next;
                }
            }
        }

        // 5.4 and 5.5; uncovered frames are silence.
        unsigned int piece = left;
        if (coverage == Coverage::kCovered)
        {
            piece = std::min<uint32_t>(available, left);
            // Limits the item to its own piece, so that it does not write into the frames of the
            // next one.
            ioView.SetNumFrames(piece);
            if (mMute->Get() == 0)
            {
                mItemGenerators[mCurrentItem]->Render(t - mItems[mCurrentItem]->GetOrigin(), ioView,
                                                      inReverse);
                if (inReverse)
                {
                    // The item delivers its piece backwards, but pieces are laid out by rising
                    // time. Turning each one forward here lets Render reverse the whole block
                    // once.
                    ioView.Reverse();
                }
            }
            else
            {
                ioView.Zero();
            }
        }
        else
        {
            if (coverage == Coverage::kBeforeFirst)
            {
                // At least one frame, so that a start off the frame grid
                // cannot stall the pass.
                const int64_t gap = (mItems.front()->GetStart() - t).ToFrame64(rate);
                // A first item 300 frames ahead makes a silent piece of 300 out of 512, and the
                // next pass then starts on that item.
                piece = static_cast<unsigned int>(std::clamp<int64_t>(gap, 1, left));
            }
            ioView.SetNumFrames(piece);
            ioView.Zero();
        }

        // 5.6.
        left -= piece;
        // Leaving before the views move avoids placing one at the very end of the target, where no
        // frame is left.
        if (left == 0)
        {
            break;
        }
        t.AddFrames(piece, rate);
        ioView.Assign(ioTarget, numFrames - left);
        if (!inPassThrough)
        {
            mPanOutput.Assign(ioBuffer, numFrames - left);
        }
    }
}

void AudioClipTrackRenderer::RenderToCache(unsigned int inNumFrames, const TickTime& inTime, bool inReverse)
{
    // A request longer than the cache is shortened to its capacity, not refused.
    mCache->SetNumFrames(std::min(inNumFrames, mCache->GetMaxFrames()));
    Render(inTime, *mCache, inReverse);
}

void AudioClipTrackRenderer::MixCachedAudio(AudioBuffer& ioBuffer)
{
    // The mix reads ioBuffer's channels and length from the cache.
    const bool layout = ioBuffer.GetNumChannels() <= mCache->GetNumChannels();
    const bool length = ioBuffer.GetNumFrames() <= mCache->GetMaxFrames();
    VL_REQUIRE(layout, kReportedSource, __LINE__);
    VL_REQUIRE(length, kReportedSource, __LINE__);
    if (layout && length && !mCache->IsSilent())
    {
        ioBuffer.Mix(*mCache);
        ioBuffer.ClearSilent();
    }
}

void AudioClipTrackRenderer::GetLiveParameters(
    std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams)
{
    // Chain and items add to the same set, so a parameter reported by both is kept once.
    mChain.GetLiveParameters(ioParams);
    for (const InterfaceRef<IAudioTrackRenderableItem>& item : mItems)
    {
        Detail::AskForLiveParameters(item, ioParams);
    }
}

void AudioClipTrackRenderer::CompleteRecord(const InterfaceRef<QelUnknown>& inCompletion)
{
    for (const InterfaceRef<IAudioTrackRenderableItem>& item : mItems)
    {
        if (!item)
        {
            throw NullInterfaceException("IAudioTrackRenderableItem",
                                         "a clip track (one of its items is empty)");
        }
        InterfaceRef<IAudioRecordCompletion> completion(item);
        if (completion)
        {
            completion->CompleteRecord(inCompletion);
        }
    }
}

} // namespace VL
