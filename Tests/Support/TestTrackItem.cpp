/*
 * Wraps a generator as a clip-track item, so that a test can see what a track asks of it. Place is
 * Make plus a placement, handed out as the interface a track takes. Rendering and format queries
 * end at the wrapped generator.
 */
#include "Support/TestTrackItem.h"

namespace VL::Test
{

InterfaceRef<TestTrackItem> TestTrackItem::Make(InterfaceRef<IAudioGenerator> inGenerator)
{
    InterfaceRef<TestTrackItem> item(new TestTrackItem());
    item->mGenerator = inGenerator;
    return item;
}

InterfaceRef<IAudioTrackRenderableItem> TestTrackItem::Place(InterfaceRef<IAudioGenerator> inGenerator,
                                                             const TickTime& inStart, const TickTime& inEnd,
                                                             const TickTime& inOrigin,
                                                             const FrameRate& inRate)
{
    InterfaceRef<TestTrackItem> item = Make(inGenerator);
    item->SetPlacement(inStart, inEnd, inOrigin, inRate);
    return InterfaceRef<IAudioTrackRenderableItem>(item);
}

InterfaceRef<IAudioGenerator> TestTrackItem::Clone()
{
    // The generator's own Clone decides whether both items share it: a SignalGenerator that is not
    // stateful returns itself, and then records the calls of both. The copy's record count and
    // pending flag start afresh.
    InterfaceRef<TestTrackItem> copy = Make(mGenerator->Clone());
    copy->CopyPlacementFrom(*this);
    copy->mPrefetcher = mPrefetcher;
    return InterfaceRef<IAudioGenerator>(copy);
}

void TestTrackItem::Render(const TickTime& inTime, AudioBuffer& ioBuffer, bool inReverse)
{
    if (mPrefetcher != nullptr)
    {
        // Read before the generator renders, so the value is the flag as it stood on entry.
        mPendingSeenAtRender = mPrefetcher->mPrefetchPending;
    }
    mGenerator->Render(inTime, ioBuffer, inReverse);
}

AudioChannelType TestTrackItem::GetChannelType()
{
    return InterfaceRef<IAudioGeneratorPrivate>(mGenerator)->GetChannelType();
}

FrameRate TestTrackItem::GetSampleRate()
{
    return InterfaceRef<IAudioGeneratorPrivate>(mGenerator)->GetSampleRate();
}

} // namespace VL::Test
