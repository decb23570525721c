#pragma once

#include <optional>
#include <string>

namespace VL::Host
{

// How many cores this process may keep busy: the processors its affinity
// allows (taskset, a batch scheduler's binding), and no more than a CPU
// quota of its control group grants (a container's CPU limit, which leaves
// the affinity at every core of the machine).
class CoreCount
{
public:
    static unsigned int Available();

    // The whole cores a cgroup v2 "cpu.max" text grants ("200000 100000":
    // 2; "150000 100000": 1, at least 1), none for "max" or a text that is
    // not a quota.
    static std::optional<unsigned int> FromCpuMax(const std::string& inText);
};

} // namespace VL::Host
