#pragma once

#include <cstdint>

namespace VL
{

/// One entry of a track's delay-compensation plan: one per compensating delay
/// of the track, its sends' first and its output's last. Only mDelay, in
/// frames at the track's rate, is read by the engine; the first two fields
/// are the host's (which path the entry compensates) and are carried as given.
/// A plan is a std::vector<DelayDependency>; a group takes one per track.
struct DelayDependency
{
    /// The index of the track the route leaves.
    uint32_t mFrom = 0;
    /// The index of the track it reaches (the master names itself).
    uint32_t mTo = 0;
    /// Frames the route is delayed by.
    uint32_t mDelay = 0;
};

} // namespace VL
