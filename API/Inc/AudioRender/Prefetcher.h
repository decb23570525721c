#pragma once

#include <vector>

#include "VorelTypes.h"

namespace VL
{

/// The host's description of read-ahead and looping, owned by the host. The
/// render context keeps only its address; renderers read it at every render,
/// so the host changes it only while nothing renders.
struct Prefetcher
{
    /// When set, source and stream renderers prefetch mRanges at their next
    /// render.
    bool mPrefetchPending = false;
    /// The ranges to read ahead at the next render.
    std::vector<TimeRange> mRanges;
    /// Loop range of the host's playback.
    TickTime mLoopStart;
    /// End of the loop range.
    TickTime mLoopEnd;
    /// True while playback loops.
    bool mIsLooping = false;
    /// Loop direction: true forward.
    bool mIsForward = true;
};

} // namespace VL
