#include "AudioRender/Source/AudioSourceRendererBase.h"

#include <algorithm>
#include <optional>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioBufferChannel.h"
#include "AudioRender/Context/StackBufferLocker.h"
#include "AudioRender/Prefetcher.h"
#include "AudioRender/Source/AudioSourceRenderer.h"
#include "AudioRender/Source/AudioStreamRenderer.h"

namespace VL::Detail
{

template <class Self, class SourceInterface>
int AudioSourceRendererBase<Self, SourceInterface>::InitSource(InterfaceRef<IAudioRenderContext> inContext,
                                                               const FrameRate& inSampleRate,
                                                               InterfaceRef<SourceInterface> inSource,
                                                               int inChannelIndex, double inHostValue)
{
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    mSource = std::move(inSource);
    mChannelIndex = static_cast<uint32_t>(inChannelIndex);
    mHostValue = inHostValue;
    mOffset = kTime_Zero;
    if (IsSingleChannel() && AsSelf().CanPickChannel())
    {
        DeclareStackBuffer(VL::GetNumChannels(AsSelf().GetSourceChannelType()), GetMaxFrames());
    }
    return result;
}

template <class Self, class SourceInterface>
InterfaceRef<IAudioGenerator> AudioSourceRendererBase<Self, SourceInterface>::Clone()
{
    if (mShared)
    {
        return InterfaceRef<IAudioGenerator>(static_cast<IAudioGenerator*>(this));
    }
    // The copy sits at the same nesting position, so the scratch buffer
    // declared for this renderer serves it too.
    InterfaceRef<Self> copy(new Self());
    copy->AudioRenderContextClient::CopyFrom(*this);
    copy->CopyPlacementFrom(*this);
    copy->mSource = mSource;
    copy->mChannelIndex = mChannelIndex;
    copy->mHostValue = mHostValue;
    copy->mOffset = mOffset;
    copy->mShared = mShared;
    copy->CopySourceSettingsFrom(AsSelf());
    return InterfaceRef<IAudioGenerator>(static_cast<IAudioGenerator*>(copy.Get()));
}

template <class Self, class SourceInterface>
void AudioSourceRendererBase<Self, SourceInterface>::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    // Step 1.
    TickTime start = inRange.mStart - mOffset;
    const TickTime end = inRange.mEnd - mOffset;
    // Step 2.
    if (start < kTime_Zero)
    {
        start = kTime_Zero;
        if (start >= end)
        {
            return;
        }
    }
    // Step 3. A range that ends before it starts has no frames either, and
    // must not reach the source as four billion of them.
    const int32_t numFrames = (end - start).ToFrame32(GetSampleRate());
    if (numFrames <= 0)
    {
        return;
    }
    // Step 4.
    AsSelf().PrefetchSource(start, static_cast<uint32_t>(numFrames), inSynchronous);
}

template <class Self, class SourceInterface>
void AudioSourceRendererBase<Self, SourceInterface>::RunPendingPrefetches()
{
    // A context made without a prefetcher (reported at its creation) has
    // nothing pending.
    const Prefetcher* prefetcher = GetPrefetcher();
    if (prefetcher == nullptr || !prefetcher->mPrefetchPending)
    {
        return;
    }
    for (const TimeRange& range : prefetcher->mRanges)
    {
        Prefetch(range, false);
    }
}

template <class Self, class SourceInterface>
void AudioSourceRendererBase<Self, SourceInterface>::Render(const TickTime& inTime, AudioBuffer& ioBuffer,
                                                            bool inReverse)
{
    RunPendingPrefetches();

    // Step 2. The locker unlocks on every way out, early returns and host
    // exceptions included.
    std::optional<StackBufferLocker<StackAudioBuffer>> scratch;
    AudioBuffer* target = &ioBuffer;
    if (IsSingleChannel() && AsSelf().CanPickChannel())
    {
        scratch.emplace(GetStackBuffer(VL::GetNumChannels(AsSelf().GetSourceChannelType())));
        target = &scratch->GetBuffer();
        target->SetNumFrames(std::min(ioBuffer.GetNumFrames(), target->GetMaxFrames()));
    }

    // Step 3.
    TickTime time = inTime - mOffset;

    // Step 4.
    if (time < kTime_Zero)
    {
        TickTime end = time;
        end.AddFrames(ioBuffer.GetNumFrames(), GetSampleRate());
        ioBuffer.Zero();
        if (scratch)
        {
            target->Zero();
        }
        if (end < kTime_Zero)
        {
            return;
        }
        // Negated after the conversion: a time between frames reads from the
        // frame below it, so the source's first frame goes to the first block
        // frame at or after its zero, and the next block does not repeat it.
        // Positive, and at most the block's length since the block reaches zero.
        const auto head = static_cast<unsigned int>(-time.ToFrame32(GetSampleRate()));
        mHeadView.Show(*target, head);
        target = &mHeadView;
        time = kTime_Zero;
    }

    // Step 5. A host source that changed the block's length (it delivered
    // fewer frames) must not leave its callers a shorter block, or frames it
    // never wrote: those are silence.
    const unsigned int asked = target->GetNumFrames();
    AsSelf().ReadSource(time, *target);
    if (target->GetNumFrames() != asked)
    {
        const unsigned int delivered = std::min(target->GetNumFrames(), asked);
        target->SetNumFrames(asked);
        for (unsigned int c = 0; c < target->GetNumChannels(); ++c)
        {
            std::fill(target->GetChannel(c) + delivered, target->GetChannel(c) + asked, 0.0f);
        }
    }

    // Step 6. A stream renderer in single-channel mode without a source took no
    // scratch buffer and has nothing to pick from.
    if (IsSingleChannel())
    {
        if (!scratch)
        {
            throw NullInterfaceException();
        }
        PickChannel(scratch->GetBuffer(), ioBuffer);
    }

    // Step 7.
    if (inReverse)
    {
        ioBuffer.Reverse();
    }
}

template <class Self, class SourceInterface>
void AudioSourceRendererBase<Self, SourceInterface>::PickChannel(AudioBuffer& inScratch,
                                                                 AudioBuffer& ioBuffer) const
{
    // A channel the source's layout lacks has nothing to give.
    if (mChannelIndex >= inScratch.GetNumChannels())
    {
        ioBuffer.Zero();
        return;
    }
    AudioBufferChannel channel;
    channel.Assign(inScratch, mChannelIndex);
    // CopyFrom zeroes the block when the scratch is marked silent.
    if (ioBuffer.GetNumChannels() == 1 && channel.GetNumFrames() >= ioBuffer.GetNumFrames())
    {
        ioBuffer.CopyFrom(channel);
        return;
    }
    // Out of contract: a block longer than the scratch buffer or wider than
    // mono. Only what the source wrote is copied, into the first channel.
    ioBuffer.Zero();
    if (ioBuffer.GetNumChannels() == 0 || channel.IsSilent())
    {
        return;
    }
    const unsigned int frames = std::min(ioBuffer.GetNumFrames(), channel.GetNumFrames());
    std::copy_n(channel.GetChannel(0), frames, ioBuffer.GetChannel(0));
    ioBuffer.ClearSilent();
}

template class AudioSourceRendererBase<AudioSourceRenderer, IBufferedAudioSource>;
template class AudioSourceRendererBase<AudioStreamRenderer, IAudioSource>;

} // namespace VL::Detail
