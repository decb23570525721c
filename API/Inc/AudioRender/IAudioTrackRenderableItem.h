#pragma once

#include "VorelTypes.h"

namespace VL
{

/// A generator that also knows where it sits on its track. Items are laid end
/// to end, so every track time falls into exactly one item. The host places
/// each item before the track renders; until then start, end and origin are
/// zero and the length is 0 frames.
class IAudioTrackRenderableItem : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x7D90267D, 0x5F54, 0x443E, {0x91, 0xBC, 0x2B, 0x8A, 0xA0, 0x4D, 0xF5, 0xA0}};

    /// Places the item on frame boundaries of inSampleRate: start, end and
    /// origin (the track time of the item's own time zero) are aligned down,
    /// and the end is recomputed from the start and the whole frames between.
    /// An end before the start, or more than 4294967295 frames, gives a length
    /// of 4294967295 and leaves the aligned end.
    virtual void SetPlacement(const TickTime& inStart, const TickTime& inEnd, const TickTime& inOrigin,
                              const FrameRate& inSampleRate) = 0;
    /// Start on the track.
    virtual TickTime GetStart() = 0;
    /// Not included in the item.
    virtual TickTime GetEnd() = 0;
    /// The track time of the item's own time zero.
    virtual TickTime GetOrigin() = 0;
    /// Length in frames.
    virtual unsigned int GetNumFrames() = 0;
};

/// A silent item from inStart to inEnd whose origin is its start; it is at
/// least one frame long (an empty span keeps its end at the start). Used to
/// fill the gaps and both ends of a track.
VOREL_API InterfaceRef<IAudioTrackRenderableItem>
CreateSilentAudioTrackRenderableItem(const TickTime& inStart, const TickTime& inEnd,
                                     const FrameRate& inSampleRate);

/// True for an item made by CreateSilentAudioTrackRenderableItem (or a clone of
/// one); false for an empty reference.
VOREL_API bool IsSilentAudioTrackRenderableItem(const InterfaceRef<IAudioTrackRenderableItem>& inItem);

} // namespace VL
