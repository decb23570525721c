#pragma once

#include "Tessel/TickTime.h"

namespace Ferro
{

/// A small window of keyframes that a parameter keeps between evaluations so
/// that it need not search its full keyframe list while time moves forward.
class KeyframeCacheBase
{
public:
    virtual ~KeyframeCacheBase() = default;
    /// True when inTime lies within the cached keyframes, ends included.
    virtual bool Contains(const Tessel::TickTime& inTime) const = 0;
    /// Empties the window to inCount keyframes that contain no time.
    virtual void Reset(unsigned int inCount) = 0;
};

} // namespace Ferro
