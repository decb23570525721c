/*
 * Implements the silent stretch of a track: it is created with a placement, widened to at least
 * one frame, and zeroes whatever buffer it is asked to render.
 */
#include "AudioRender/Context/SilentAudioTrackRenderableItem.h"

#include "AudioBuffer/AudioBuffer.h"

namespace VL
{

InterfaceRef<IAudioGenerator> SilentAudioTrackRenderableItem::Clone()
{
    InterfaceRef<SilentAudioTrackRenderableItem> clone(new SilentAudioTrackRenderableItem());
    clone->CopyPlacementFrom(*this);
    return InterfaceRef<IAudioGenerator>(clone.Get());
}

void SilentAudioTrackRenderableItem::Render(const TickTime&, AudioBuffer& ioBuffer, bool)
{
    ioBuffer.Zero();
}

void SilentAudioTrackRenderableItem::EnsureOneFrame() noexcept
{
    if (mNumFrames == 0)
    {
        mNumFrames = 1;
    }
}

InterfaceRef<IAudioTrackRenderableItem> CreateSilentAudioTrackRenderableItem(const TickTime& inStart,
                                                                             const TickTime& inEnd,
                                                                             const FrameRate& inSampleRate)
{
    InterfaceRef<SilentAudioTrackRenderableItem> silent(new SilentAudioTrackRenderableItem());
    InterfaceRef<IAudioTrackRenderableItem> item(silent);
    // The start doubles as the origin.
    item->SetPlacement(inStart, inEnd, inStart, inSampleRate);
    // Must follow SetPlacement, which sets the frame count afresh. With start equal to end the
    // count goes from 0 to 1.
    silent->EnsureOneFrame();
    return item;
}

bool IsSilentAudioTrackRenderableItem(const InterfaceRef<IAudioTrackRenderableItem>& inItem)
{
    // The conversion asks for the concrete class, so other items give an empty reference and
    // false; an empty item is false before that.
    return inItem && InterfaceRef<SilentAudioTrackRenderableItem>(inItem);
}

} // namespace VL
