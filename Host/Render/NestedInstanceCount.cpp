/*
 * Counts sequence uses from the project's clips, weighting each use by how often its clip is
 * built. The constructor fills the direct uses in one pass, while totals are worked out on demand
 * by recursion into nested sequences and remembered per sequence.
 */
#include "Host/Render/NestedInstanceCount.h"

#include <algorithm>

namespace VL::Host
{

NestedInstanceCount::NestedInstanceCount(const Project& inProject)
    : mProject(inProject), mTotals(inProject.mSequences.size()), mDirectUses(inProject.mSequences.size(), 0)
{
    for (const SequenceSpec& sequence : mProject.mSequences)
    {
        for (const TrackSpec& track : sequence.mTracks)
        {
            const std::vector<uint64_t> builds = ClipBuilds(track);
            for (std::size_t c = 0; c < track.mClips.size(); ++c)
            {
                if (const std::optional<std::size_t> nested = track.mClips[c].mSequence)
                {
                    mDirectUses[*nested] += builds[c];
                }
            }
        }
    }
}

uint64_t NestedInstanceCount::GetTotal(std::size_t inSequence)
{
    if (mTotals[inSequence])
    {
        return *mTotals[inSequence];
    }
    uint64_t total = 0;
    for (const TrackSpec& track : mProject.mSequences[inSequence].mTracks)
    {
        const std::vector<uint64_t> builds = ClipBuilds(track);
        for (std::size_t c = 0; c < track.mClips.size(); ++c)
        {
            if (const std::optional<std::size_t> nested = track.mClips[c].mSequence)
            {
                // The 1 is the nested instance itself: a clip built twice, whose sequence holds 3
                // instances, adds 2 * (1 + 3) = 8.
                const uint64_t each = std::min(kSaturated, 1 + GetTotal(*nested));
                // Dividing before multiplying keeps the product within kSaturated, so the sum
                // cannot overflow; builds start at 1, so the divisor is never zero.
                total = std::min(kSaturated, total + std::min(kSaturated / builds[c], each) * builds[c]);
            }
        }
    }
    mTotals[inSequence] = total;
    return total;
}

std::vector<uint64_t> NestedInstanceCount::ClipBuilds(const TrackSpec& inTrack)
{
    std::vector<uint64_t> builds(inTrack.mClips.size(), 1);
    for (const TransitionSpec& transition : inTrack.mTransitions)
    {
        // Three clips with transitions after clips 0 and 1 give 2, 3, 2.
        for (const std::size_t c : {transition.mAfterClip, transition.mAfterClip + 1})
        {
            if (c < builds.size())
            {
                ++builds[c];
            }
        }
    }
    return builds;
}

} // namespace VL::Host
