/*
 * Wraps a generator with its place on a track. SetPlacement snaps the times to the sample grid and
 * derives the frame count; Clone carries that placement over to the copy.
 */
#include "Host/Render/PlacedItem.h"

namespace VL::Host
{

PlacedItem::PlacedItem(InterfaceRef<IAudioGenerator> inGenerator)
    : mGenerator(std::move(inGenerator)), mFormat(mGenerator)
{
}

InterfaceRef<IAudioGenerator> PlacedItem::Clone()
{
    InterfaceRef<IAudioGenerator> clone = mGenerator->Clone();
    if (!clone)
    {
        return {}; // a streaming item has no second instance
    }
    InterfaceRef<PlacedItem> placed = Kit::MakeRef<PlacedItem>(clone);
    // The cloned generator knows nothing of the placement, so the fields are copied as already
    // aligned.
    placed->mStart = mStart;
    placed->mEnd = mEnd;
    placed->mOrigin = mOrigin;
    placed->mNumFrames = mNumFrames;
    return InterfaceRef<IAudioGenerator>(placed.Get());
}

void PlacedItem::SetPlacement(const TickTime& inStart, const TickTime& inEnd, const TickTime& inOrigin,
                              const FrameRate& inSampleRate)
{
    // On frame boundaries, as the engine's own items place themselves.
    mStart = inStart.AlignToFrame(inSampleRate);
    mOrigin = inOrigin.AlignToFrame(inSampleRate);
    const TickTime end = inEnd.AlignToFrame(inSampleRate);
    const int64_t frames = end.ToFrame64(inSampleRate) - mStart.ToFrame64(inSampleRate);
    if (frames < 0 || frames > 0xFFFFFFFFll)
    {
        mNumFrames = 0xFFFFFFFFu;
        mEnd = end;
        return;
    }
    // The end is rebuilt from start and count, so the two agree: a start at frame 100 and an end
    // at 350 give 250 frames.
    mNumFrames = static_cast<unsigned int>(frames);
    mEnd = mStart;
    mEnd.AddFrames(frames, inSampleRate);
}

} // namespace VL::Host
