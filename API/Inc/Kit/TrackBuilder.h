#pragma once

/// @file
/// Lays a clip track's items out the way the clip track renderer needs them.

#include <vector>

#include "AudioRender/IAudioGenerator.h"
#include "AudioRender/IAudioTrackRenderableItem.h"
#include "VorelTypes.h"

namespace VL::Kit
{

/// Collects the items of one clip track at their times and hands out the list
/// CreateAudioClipTrackRenderer takes: the items sorted by time, each placed on
/// frame boundaries, every gap and both ends filled with silent items, so that
/// each item ends where the next starts and every time a render or prefetch
/// can reach falls into exactly one item. A track without items gives the two
/// silent items of an empty track.
///
///     Kit::TrackBuilder track(rate);
///     track.Add(firstClip, TickTime(0, rate), TickTime(48000, rate));
///     track.Add(secondClip, TickTime(96000, rate), TickTime(144000, rate));
///     VorelFactory::CreateAudioClipTrackRenderer(context, rate, track.Build(), ...);
///
/// Build is for the thread that builds the graph (it allocates and places the
/// items); the builder may be kept and built again, which places the same
/// items again.
class VOREL_API TrackBuilder
{
public:
    /// The track's rate: items are placed on its frame boundaries.
    explicit TrackBuilder(const FrameRate& inSampleRate);

    /// Puts inItem on the track from inStart to inEnd (not included); its own
    /// time zero lies at track time inOrigin. inItem must answer
    /// IAudioTrackRenderableItem, as the items the factory makes do (source,
    /// stream, transition and realtime clip-track items). Throws
    /// std::invalid_argument for an empty item, one without that interface,
    /// or an end that is not after the start.
    void Add(InterfaceRef<IAudioGenerator> inItem, const TickTime& inStart, const TickTime& inEnd,
             const TickTime& inOrigin);
    /// The same with the origin at the start: a clip whose item renders its
    /// source from the source's frame 0 at the clip's start.
    void Add(InterfaceRef<IAudioGenerator> inItem, const TickTime& inStart, const TickTime& inEnd);

    /// The track's items, placed and filled as above. Throws
    /// std::invalid_argument when two items overlap once placed.
    std::vector<InterfaceRef<IAudioTrackRenderableItem>> Build() const;

private:
    struct Entry
    {
        InterfaceRef<IAudioTrackRenderableItem> mItem;
        TickTime mStart;
        TickTime mEnd;
        TickTime mOrigin;
    };

    FrameRate mSampleRate;
    std::vector<Entry> mEntries;
};

} // namespace VL::Kit
