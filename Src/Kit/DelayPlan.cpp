/*
 * Works out the delay each route between tracks needs so that all signals meeting at a track
 * arrive equally late. A first pass in track order finds each track's input latency, the largest
 * output latency feeding it. A second pass turns the differences into one list of dependencies per
 * track.
 */
#include "Kit/DelayPlan.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace VL::Kit
{

DelayPlan::DelayPlan(const std::vector<Track>& inTracks)
{
    const std::size_t count = inTracks.size();
    std::vector<unsigned int> inputLatency(count, 0);
    mOutputLatency.assign(count, 0);

    // inRoute names the route in the error: "output" or "send N".
    auto checkRoute = [count](std::size_t inFrom, std::size_t inTo, const std::string& inRoute)
    {
        if (inTo <= inFrom || inTo >= count)
        {
            throw std::invalid_argument("Vorel: DelayPlan: track " + std::to_string(inFrom) + "'s " +
                                        inRoute + " goes to track " + std::to_string(inTo) +
                                        "; a route must lead to a later track (of " + std::to_string(count) +
                                        ")");
        }
    };

    // Inputs are complete when a track is reached, since routes lead forward.
    for (std::size_t t = 0; t < count; ++t)
    {
        const Track& track = inTracks[t];
        mOutputLatency[t] = inputLatency[t] + track.mLatency;
        auto reach = [&](std::size_t inTo, const std::string& inRoute)
        {
            // The check must come first, as inTo is used as an index right after it.
            checkRoute(t, inTo, inRoute);
            inputLatency[inTo] = std::max(inputLatency[inTo], mOutputLatency[t]);
        };
        for (std::size_t s = 0; s < track.mSends.size(); ++s)
        {
            reach(track.mSends[s], "send " + std::to_string(s));
        }
        if (track.mOutput)
        {
            reach(*track.mOutput, "output");
        }
    }

    // This needs its own pass: until every track has been visited, a later one may still raise a
    // destination's input latency.
    for (std::size_t t = 0; t < count; ++t)
    {
        const Track& track = inTracks[t];
        std::vector<DelayDependency> plan;
        plan.reserve(track.mSends.size() + 1);
        auto route = [&](std::size_t inTo)
        {
            // The first pass raised the destination's input latency to at least this track's
            // output latency, so the unsigned difference cannot wrap. If tracks 0 and 1 with
            // latencies 10 and 30 both feed track 2, its input latency is 30 and the delays are 20
            // and 0.
            return DelayDependency{static_cast<uint32_t>(t), static_cast<uint32_t>(inTo),
                                   inputLatency[inTo] - mOutputLatency[t]};
        };
        for (const std::size_t send : track.mSends)
        {
            plan.push_back(route(send));
        }
        // The output entry comes last, after the sends. A track without an output gets an entry
        // leading to itself with no delay, so no list is empty.
        plan.push_back(track.mOutput
                           ? route(*track.mOutput)
                           : DelayDependency{static_cast<uint32_t>(t), static_cast<uint32_t>(t), 0});
        mDependencies.push_back(std::move(plan));
    }
}

unsigned int DelayPlan::GetTotalLatency() const
{
    // Only the last track's output latency counts; no tracks give 0.
    return mOutputLatency.empty() ? 0 : mOutputLatency.back();
}

} // namespace VL::Kit
