#include <mutex>
#include <shared_mutex>
#include <thread>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Qel/CriticalSection.h"
#include "Support/LockCounter.h"

namespace VL::Test
{
namespace
{

// A "takes no lock" test proves nothing unless every kind of lock a render
// path could reach shows in the count.
TEST(LockCounterTest, CountsEveryKindOfLockOnItsOwnThread)
{
    if (!LockCounterSeesLocks())
    {
        GTEST_SKIP() << "locks are not counted under a sanitizer";
    }
    struct Case
    {
        const char* mName;
        void (*mLock)();
    };
    const Case cases[] = {
        {"std::mutex",
         []
         {
             std::mutex mutex;
             std::lock_guard<std::mutex> lock(mutex);
         }},
        {"try_lock",
         []
         {
             std::mutex mutex;
             if (mutex.try_lock())
             {
                 mutex.unlock();
             }
         }},
        {"critical section",
         []
         {
             Qel::CriticalSection section;
             Qel::CriticalSectionLock lock(section);
         }},
        {"shared lock",
         []
         {
             std::shared_mutex mutex;
             std::shared_lock<std::shared_mutex> lock(mutex);
         }},
        {"exclusive lock of a shared mutex",
         []
         {
             std::shared_mutex mutex;
             std::unique_lock<std::shared_mutex> lock(mutex);
         }},
        // Sample storage comes from the memory recycler, behind its lock.
        {"buffer storage",
         []
         {
             AudioBuffer buffer;
             buffer.Init(2, 64);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        LockCounter locks;
        c.mLock();
        EXPECT_GE(locks.GetCount(), 1u);
    }

    // Another thread's locks are its own.
    LockCounter locks;
    std::thread(
        []
        {
            std::mutex mutex;
            std::lock_guard<std::mutex> lock(mutex);
        })
        .join();
    EXPECT_EQ(locks.GetCount(), 0u);
}

} // namespace
} // namespace VL::Test
