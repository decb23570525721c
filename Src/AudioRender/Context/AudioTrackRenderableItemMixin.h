#pragma once

#include "AudioRender/IAudioTrackRenderableItem.h"

namespace VL
{

// The placement of an item on its track, for every item class. Counting and
// QueryInterface come from the class it is mixed into; list it as a base of
// Detail::RefCountedObject and it answers IAudioTrackRenderableItem.
class AudioTrackRenderableItemMixin : public IAudioTrackRenderableItem
{
public:
    void SetPlacement(const TickTime& inStart, const TickTime& inEnd, const TickTime& inOrigin,
                      const FrameRate& inSampleRate) override;
    TickTime GetStart() override { return mStart; }
    TickTime GetEnd() override { return mEnd; }
    TickTime GetOrigin() override { return mOrigin; }
    unsigned int GetNumFrames() override { return mNumFrames; }

    // Copies the four placement fields (used by the items' Clone).
    void CopyPlacementFrom(const AudioTrackRenderableItemMixin& inOther) noexcept;

protected:
    AudioTrackRenderableItemMixin() = default;
    ~AudioTrackRenderableItemMixin() override = default;

    TickTime mStart;
    TickTime mOrigin;
    TickTime mEnd;
    unsigned int mNumFrames = 0;
};

} // namespace VL
