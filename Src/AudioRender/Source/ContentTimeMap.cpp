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
                            unsigned int inLayoutChannels, const TickTime& inTime, AudioBuffer& ioBuffer,
                            bool inReverse) const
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
    const unsigned int lead = static_cast<unsigned int>((-contentTime).ToFrame32(rate));

    StackBufferLocker<StackAudioSubBuffer> scratch(inClient.GetStackSubBuffer(inLayoutChannels));
    AudioSubBuffer& view = scratch.GetBuffer();
    // The view is shared by every renderer at this nesting position under its
    // declared channel count: a block of another width gets a table of its own
    // width for this render only, and the declared shape comes back after.
    struct ShapeGuard
    {
        AudioSubBuffer& mView;
        const unsigned int mDeclared;
        ~ShapeGuard()
        {
            if (mView.GetNumChannels() != mDeclared)
            {
                mView.Init(mDeclared);
            }
        }
    } shape{view, view.GetNumChannels()};
    if (view.GetNumChannels() != ioBuffer.GetNumChannels())
    {
        view.Init(ioBuffer.GetNumChannels());
    }
    // A reversed block is the forward block read backwards, so its silent
    // part is the tail and the input's share starts at frame 0.
    if (inReverse)
    {
        view.Assign(ioBuffer, 0);
        view.SetNumFrames(lead < numFrames ? numFrames - lead : 0);
    }
    else
    {
        view.Assign(ioBuffer, lead);
    }
    inInput.Render(kTime_Zero, view, inReverse);
}

} // namespace VL::Detail
