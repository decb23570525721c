/*
 * Hands out process-wide unique station names and remembers which are still live, with one mutex
 * guarding both the counter and the set.
 */
#include "Qel/StationRegistry.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace Qel
{

namespace
{
struct Registry
{
    std::mutex mMutex;
    std::set<std::string> mStations;
    uint64_t mNext = 1;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry(); // outlives every static user
    return *registry;
}
} // namespace

ImmutableString StationRegistry::RegisterUniqueStation()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mMutex);
    // The counter only rises, so names run station-1, station-2 and so on, and a disposed name
    // does not come back.
    std::string name = "station-" + std::to_string(registry.mNext++);
    registry.mStations.insert(name);
    return ImmutableString(name);
}

void StationRegistry::DisposeStation(const ImmutableString& inStation)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mMutex);
    // Erasing a name that is unknown or already disposed changes nothing.
    registry.mStations.erase(inStation.c_str());
}

bool StationRegistry::IsRegistered(const ImmutableString& inStation)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mMutex);
    return registry.mStations.count(inStation.c_str()) != 0;
}

} // namespace Qel
