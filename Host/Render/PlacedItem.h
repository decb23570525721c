#pragma once

#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioTrackRenderableItem.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

// Puts a generator that does not know where it sits (the engine's
// time-altered clip item, for one) on a clip track: the placement the track
// reads, and every generator call passed through unchanged.
class PlacedItem
    : public Kit::RefCounted<PlacedItem, IAudioGenerator, IAudioGeneratorPrivate, IAudioTrackRenderableItem>
{
public:
    static constexpr InterfaceID kIID{
        0x9E51C2A7, 0x0B38, 0x4D6E, {0xA4, 0x7F, 0x26, 0xD9, 0x81, 0x3C, 0x5E, 0x02}};

    // inGenerator must answer IAudioGeneratorPrivate.
    explicit PlacedItem(InterfaceRef<IAudioGenerator> inGenerator);

    // IAudioGenerator
    InterfaceRef<IAudioGenerator> Clone() override;
    bool IsStateful() override { return mGenerator->IsStateful(); }
    void Preroll() override { mGenerator->Preroll(); }
    void Prefetch(const TimeRange& inRange, bool inSynchronous) override
    {
        mGenerator->Prefetch(inRange, inSynchronous);
    }
    void Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse) override
    {
        mGenerator->Render(inTime, ioBuffer, inReverse);
    }
    // IAudioGeneratorPrivate
    AudioChannelType GetChannelType() override { return mFormat->GetChannelType(); }
    FrameRate GetSampleRate() override { return mFormat->GetSampleRate(); }
    // IAudioTrackRenderableItem
    void SetPlacement(const TickTime& inStart, const TickTime& inEnd, const TickTime& inOrigin,
                      const FrameRate& inSampleRate) override;
    TickTime GetStart() override { return mStart; }
    TickTime GetEnd() override { return mEnd; }
    TickTime GetOrigin() override { return mOrigin; }
    unsigned int GetNumFrames() override { return mNumFrames; }

private:
    const InterfaceRef<IAudioGenerator> mGenerator;
    const InterfaceRef<IAudioGeneratorPrivate> mFormat;
    TickTime mStart;
    TickTime mEnd;
    TickTime mOrigin;
    unsigned int mNumFrames = 0;
};

} // namespace VL::Host
