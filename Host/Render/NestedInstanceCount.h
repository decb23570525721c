#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Host/Project/Project.h"

namespace VL::Host
{

// How many nested sequence instances the graph of a project holds: every use
// of a sequence inside another is an instance of its own, built and rendered
// at every block, and a clip that takes part in a transition is built once
// more for each transition.
class NestedInstanceCount
{
public:
    // Where the counts stop: a few levels of sequences used many times each
    // ask for more than any count holds.
    static constexpr uint64_t kSaturated = 1000000000000000000;

    // inProject must outlive the count.
    explicit NestedInstanceCount(const Project& inProject);

    // The instances one instance of inSequence holds, through every level,
    // at most kSaturated. The project loader bounds the depth.
    uint64_t GetTotal(std::size_t inSequence);

    // How many times inSequence is used directly inside another, over the
    // whole project.
    uint64_t GetDirectUses(std::size_t inSequence) const { return mDirectUses[inSequence]; }

private:
    // How many times each clip of inTrack is built: once, and once more for
    // each transition it takes part in.
    static std::vector<uint64_t> ClipBuilds(const TrackSpec& inTrack);

    const Project& mProject;
    std::vector<std::optional<uint64_t>> mTotals;
    std::vector<uint64_t> mDirectUses;
};

} // namespace VL::Host
