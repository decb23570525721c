#pragma once

#include <cstddef>

namespace VL::Test
{

// Counts the locks taken on the current thread while it is alive: every
// pthread mutex lock and trylock and every read or write lock of a pthread
// rwlock. std::mutex, std::recursive_mutex (behind Qel::CriticalSection, the
// memory recycler, the work queues), Boost's mutexes and the host's own locks
// all end there. The test program replaces those functions to do this; under
// the address and thread sanitizers, which intercept them, nothing is counted.
//
//   LockCounter locks;
//   group->Render(time, block, false);
//   EXPECT_EQ(locks.GetCount(), 0u);
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();
    LockCounter(const LockCounter&) = delete;
    LockCounter& operator=(const LockCounter&) = delete;

    std::size_t GetCount() const;

private:
    std::size_t mStart;
};

// True when locks are counted (not under a sanitizer).
bool LockCounterSeesLocks();

} // namespace VL::Test
