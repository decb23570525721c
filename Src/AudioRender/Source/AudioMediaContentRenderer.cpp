/*
 * Wraps a single input generator and puts a time map between it and the caller. Prefetch converts
 * the range itself, Render leaves the conversion to the map, and the remaining calls go to the
 * input unchanged.
 */
#include "AudioRender/Source/AudioMediaContentRenderer.h"

#include <utility>

namespace VL
{

int AudioMediaContentRenderer::Init(InterfaceRef<IAudioRenderContext> inContext,
                                    const FrameRate& inSampleRate, const FrameRate& inContentRate,
                                    InterfaceRef<IAudioGenerator> inInput, bool inHasOffsets,
                                    const TickTime& inStartOffset, const TickTime& inEndOffset)
{
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    mTimeMap = Detail::ContentTimeMap(inSampleRate, inContentRate, inHasOffsets, inStartOffset, inEndOffset);
    mInput = std::move(inInput);
    // Must follow the assignment of mInput, which GetChannelType queries. The count is stored
    // because each Render passes it to the time map.
    mLayoutChannels = GetNumChannels(GetChannelType());
    DeclareStackSubBuffer(mLayoutChannels);
    return result;
}

InterfaceRef<IAudioGenerator> AudioMediaContentRenderer::Clone()
{
    // Hands out this same object, so clones share its input and its settings; per-clone state
    // cannot be kept in a field here.
    return InterfaceRef<IAudioGenerator>(this);
}

bool AudioMediaContentRenderer::IsStateful()
{
    return mInput->IsStateful();
}

void AudioMediaContentRenderer::Preroll()
{
    mInput->Preroll();
}

void AudioMediaContentRenderer::Prefetch(const TimeRange& inRange, bool inSynchronous)
{
    // Not clamped at zero: the input decides what lies before its start.
    mInput->Prefetch(TimeRange(mTimeMap.ToContentTime(inRange.mStart), mTimeMap.ToContentTime(inRange.mEnd)),
                     inSynchronous);
}

void AudioMediaContentRenderer::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    mTimeMap.Render(*mInput, *this, mLayoutChannels, mAnyWidthView, inTime, ioBuffer, inReverse);
}

AudioChannelType AudioMediaContentRenderer::GetChannelType()
{
    return InterfaceRef<IAudioGeneratorPrivate>(mInput)->GetChannelType();
}

} // namespace VL
