#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "AudioRender/DelayDependency.h"
#include "VorelExport.h"

namespace VL::Kit
{

/// Latency compensation for one sequence: from the latency of each track's
/// effects and the routing between tracks, the delay of every send and every
/// output, so that all signals meet each bus, and the master, aligned.
///
/// Tracks are given in the group's render order, the master last; every route
/// goes from a track to a later one (a bus renders after what feeds it). For a
/// track t with effect latency P(t) and input latency In(t) (0 for a clip
/// track):
///   In(n)        = max over the routes s -> n of In(s) + P(s)
///   delay(s -> n) = In(n) - (In(s) + P(s))
/// Sends tap the signal after the effects, so a send and its track's output
/// leave at the same latency. A track's plan lists its sends' delays in order,
/// then its output's; DelayDependency's first two fields name the route (the
/// track's index and the destination's; the master's own output names itself).
class VOREL_API DelayPlan
{
public:
    /// One track of the sequence, in the group's render order.
    struct Track
    {
        /// Frames of latency of the track's effects.
        unsigned int mLatency = 0;
        /// Where the output goes; empty for the master.
        /// Where the output goes; empty for the master.
        std::optional<std::size_t> mOutput;
        /// Where the track's sends go, in processor order.
        std::vector<std::size_t> mSends;
    };

    /// Throws std::invalid_argument for a route that does not lead to a later
    /// track.
    /// The plan of inTracks. Throws std::invalid_argument for a route that does not lead to a later track.
    explicit DelayPlan(const std::vector<Track>& inTracks);

    /// One plan per track, in the order given: the group's argument.
    /// One plan per track, in the order given: CreateAudioTrackGroupRenderer's inDependencies.
    const std::deque<std::vector<DelayDependency>>& GetDependencies() const { return mDependencies; }
    /// In(t) + P(t): how late track t's signal leaves it.
    /// How late track inTrack's signal leaves it.
    unsigned int GetOutputLatency(std::size_t inTrack) const { return mOutputLatency[inTrack]; }
    /// How late the master's output is against the timeline.
    /// How late the master's output is against the timeline.
    unsigned int GetTotalLatency() const;

private:
    std::deque<std::vector<DelayDependency>> mDependencies;
    std::vector<unsigned int> mOutputLatency;
};

} // namespace VL::Kit
