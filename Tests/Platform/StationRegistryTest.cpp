/*
 * Checks that station identifiers are unique across threads and that a disposed one is no longer
 * registered. Threads collect identifiers in separate lists, which are merged into one set after
 * the joins. A second test covers the ImmutableString type that carries the identifiers.
 */
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Qel/StationRegistry.h"

namespace Qel
{
namespace
{

TEST(StationRegistryTest, IdentifiersAreUniqueAcrossThreadsAndAfterDisposal)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    // Sized before the threads start and never resized, so each thread can append to its own list
    // without a lock.
    std::vector<std::vector<ImmutableString>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [t, &made]
            {
                for (int i = 0; i < kPerThread; ++i)
                {
                    made[t].push_back(StationRegistry::RegisterUniqueStation());
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    std::set<std::string> seen;
    for (const auto& list : made)
    {
        for (const ImmutableString& station : list)
        {
            EXPECT_FALSE(station.empty());
            EXPECT_TRUE(StationRegistry::IsRegistered(station));
            // insert reports false in second when the text is already in the set, which reveals a
            // duplicate.
            EXPECT_TRUE(seen.insert(station.c_str()).second) << station.c_str();
        }
    }
    const ImmutableString disposed = made[0][0];
    StationRegistry::DisposeStation(disposed);
    EXPECT_FALSE(StationRegistry::IsRegistered(disposed));
    EXPECT_TRUE(StationRegistry::IsRegistered(made[0][1]));
    const ImmutableString next = StationRegistry::RegisterUniqueStation();
    // The set still contains the disposed identifier, so this also shows that it was not handed
    // out again.
    EXPECT_EQ(seen.count(next.c_str()), 0u);
}

TEST(StationRegistryTest, ImmutableStringCopiesShareTheirText)
{
    const ImmutableString text("station");
    const ImmutableString copy = text;
    // Compares the addresses, not the characters: a copy must point at the same text.
    EXPECT_EQ(copy.c_str(), text.c_str());
    EXPECT_TRUE(copy == ImmutableString(std::string("station")));
    EXPECT_TRUE(ImmutableString("a") < ImmutableString("b"));
    EXPECT_TRUE(ImmutableString().empty());
    EXPECT_TRUE(ImmutableString(static_cast<const char*>(nullptr)) == ImmutableString(""));
}

} // namespace
} // namespace Qel
