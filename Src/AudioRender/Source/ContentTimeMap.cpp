#include "AudioRender/Source/ContentTimeMap.h"

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioSubBuffer.h"
#include "AudioRender/Context/AudioRenderContextClient.h"
#include "AudioRender/Context/StackBufferLocker.h"
#include "AudioRender/IAudioGenerator.h"

namespace VL::Detail
{

ContentTimeMap::ContentTimeMap(const FrameRate& inSampleRate, const FrameRate& inContentRate,
                               bool inHasOffsets, const TickTime& inStartOffset, const TickTime& inEndOffset)
    : mHasOffsets(inHasOffsets), mStartOffset(inStartOffset), mEndOffset(inEndOffset)
{
    if (inSampleRate != inContentRate)
    {
        mTimeScale = inContentRate.GetValue() / inSampleRate.GetValue();
    }
}

TickTime ContentTimeMap::Scale(const TickTime& inTime) const
{
    // Written as a negated equality so that a NaN scale is applied.
    if (!(mTimeScale == 1.0))
    {
        return inTime * mTimeScale;
    }
    return inTime;
}

TickTime ContentTimeMap::ToContentTime(const TickTime& inTime) const
{
    TickTime contentTime = Scale(inTime);
    if (mHasOffsets)
    {
        contentTime += mStartOffset;
    }
    return contentTime;
}

void ContentTimeMap::Render(IAudioGenerator& inInput, const AudioRenderContextClient& inClient,
                            unsigned int inLayoutChannels, HeadOfSilenceView& ioAnyWidthView,
                            const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) const
{
    const TickTime contentTime = ToContentTime(inTime);
    if (contentTime >= kTime_Zero)
    {
        inInput.Render(contentTime, ioBuffer, inReverse);
        return;
    }

    const unsigned int numFrames = ioBuffer.GetNumFrames();
    const FrameRate rate = inClient.GetSampleRate();
    TickTime end = contentTime;
    end.AddFrames(numFrames, rate);
    ioBuffer.Zero();
    if (end <= kTime_Zero)
    {
        return;
    }
    // Negated after the conversion, so that the input's first frame is not
    // played again by the next block (which reads from the frame below its time).
    const unsigned int lead = static_cast<unsigned int>(-contentTime.ToFrame32(rate));

    // The declared scratch view serves blocks of the renderer's own layout;
    // a block of another width is shown through the renderer's own view,
    // whose table was made at creation for any width.
    if (ioBuffer.GetNumChannels() == inLayoutChannels)
    {
        StackBufferLocker<StackAudioSubBuffer> scratch(inClient.GetStackSubBuffer(inLayoutChannels));
        AudioSubBuffer& view = scratch.GetBuffer();
        RenderAfterLead(inInput, view, ioBuffer, lead, inReverse);
    }
    else
    {
        // Show takes the block's width; the offset is set below.
        ioAnyWidthView.Show(ioBuffer, 0);
        RenderAfterLead(inInput, ioAnyWidthView, ioBuffer, lead, inReverse);
    }
}

void ContentTimeMap::RenderAfterLead(IAudioGenerator& inInput, AudioSubBuffer& ioView, AudioBuffer& ioBuffer,
                                     unsigned int inLead, bool inReverse)
{
    // A reversed block is the forward block read backwards, so its silent
    // part is the tail and the input's share starts at frame 0.
    const unsigned int numFrames = ioBuffer.GetNumFrames();
    if (inReverse)
    {
        ioView.Assign(ioBuffer, 0);
        ioView.SetNumFrames(inLead < numFrames ? numFrames - inLead : 0);
    }
    else
    {
        ioView.Assign(ioBuffer, inLead);
    }
    inInput.Render(kTime_Zero, ioView, inReverse);
}

} // namespace VL::Detail
