/*
 * Works out a core count by starting from the hardware's figure, replacing it with the size of the
 * affinity mask when that can be read, and then lowering it to the control group's quota if there
 * is one. GroupQuota finds the quota text and brings both cgroup versions to the one "quota
 * period" form, which FromCpuMax parses. An absent or unreadable source leaves the count as it
 * stood, and the result is at least 1.
 */
#include "Host/Support/CoreCount.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <sched.h>

namespace VL::Host
{

namespace
{

// Reads the first line of inPath.
std::optional<std::string> FirstLine(const std::string& inPath)
{
    std::ifstream file(inPath);
    std::string text;
    if (file && std::getline(file, text))
    {
        return text;
    }
    return std::nullopt;
}

// The quota of the control group this process is in: cgroup v2's cpu.max
// (the "0::" line of /proc/self/cgroup), or cgroup v1's CFS quota and period
// (the line whose controllers hold "cpu"); where a container's view does not
// show the group's path, the root it sees.
std::optional<unsigned int> GroupQuota()
{
    std::string unified;
    std::string v1;
    std::ifstream cgroups("/proc/self/cgroup");
    for (std::string line; std::getline(cgroups, line);)
    {
        const std::size_t first = line.find(':');
        // A missing first colon carries npos into second, so the single test below rejects a line
        // with too few fields.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
        {
            continue;
        }
        // The added commas make the search match a whole controller name: "cpu,cpuacct" becomes
        // ",cpu,cpuacct," and matches, while "cpuset" does not.
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (line.rfind("0::", 0) == 0)
        {
            unified = line.substr(second + 1);
        }
        else if (controllers.find(",cpu,") != std::string::npos)
        {
            v1 = line.substr(second + 1);
        }
    }
    for (const std::string& folder : {"/sys/fs/cgroup" + unified, std::string("/sys/fs/cgroup")})
    {
        if (const std::optional<std::string> text = FirstLine(folder + "/cpu.max"))
        {
            // The first cpu.max that can be read settles the answer: "max" there returns no quota
            // and the root folder is not tried.
            return CoreCount::FromCpuMax(*text);
        }
    }
    for (const std::string& folder : {"/sys/fs/cgroup/cpu" + v1, std::string("/sys/fs/cgroup/cpu")})
    {
        const std::optional<std::string> quota = FirstLine(folder + "/cpu.cfs_quota_us");
        const std::optional<std::string> period = FirstLine(folder + "/cpu.cfs_period_us");
        if (quota && period)
        {
            // -1: no quota.
            return CoreCount::FromCpuMax(*quota == "-1" ? "max " + *period : *quota + " " + *period);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<unsigned int> CoreCount::FromCpuMax(const std::string& inText)
{
    std::istringstream words(inText);
    std::string quota;
    long long period = 0;
    if (!(words >> quota >> period) || quota == "max" || period <= 0)
    {
        return std::nullopt;
    }
    std::size_t used = 0;
    long long microseconds = 0;
    try
    {
        microseconds = std::stoll(quota, &used);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
    // stoll stops at the first character it cannot use, so a quota such as "100x" parses as 100
    // and is caught only by comparing lengths.
    if (used != quota.size() || microseconds <= 0)
    {
        return std::nullopt;
    }
    // Division rounds down, so 50000 over 100000 gives 0 and is raised to 1; the upper bound keeps
    // a huge quota within the cast's range.
    return static_cast<unsigned int>(std::clamp<long long>(microseconds / period, 1, 1 << 16));
}

unsigned int CoreCount::Available()
{
    // hardware_concurrency may return 0 when the count is unknown.
    unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
    {
        cores = static_cast<unsigned int>(CPU_COUNT(&set));
    }
    if (const std::optional<unsigned int> quota = GroupQuota())
    {
        cores = std::min(cores, *quota);
    }
    return cores;
}

} // namespace VL::Host
