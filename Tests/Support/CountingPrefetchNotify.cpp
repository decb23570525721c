/*
 * Counts completions and wakes threads waiting for them. Complete updates the count under the
 * mutex that WaitForCalls holds while testing it, so a wake-up can't slip between the test and the
 * sleep. The shared batch counter has no condition variable and is polled by WaitForCount.
 */
#include "Support/CountingPrefetchNotify.h"

#include <chrono>

namespace VL::Test
{

void CountingPrefetchNotify::Complete(int inResult)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLastResult.store(inResult);
        mLastThread = std::this_thread::get_id();
        mCallCount.fetch_add(1);
    }
    mCalled.notify_all();
    // Bumped last, so whoever sees the batch total reached also finds each notifier's own result
    // stored.
    if (mBatchCount != nullptr)
    {
        mBatchCount->fetch_add(1);
    }
}

std::thread::id CountingPrefetchNotify::GetLastThread() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLastThread;
}

bool CountingPrefetchNotify::WaitForCalls(int inCalls, int inMilliseconds) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mCalled.wait_for(lock, std::chrono::milliseconds(inMilliseconds),
                            [&] { return mCallCount.load() >= inCalls; });
}

bool WaitForCount(const std::atomic<int>& inCount, int inTarget, int inMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMilliseconds);
    while (inCount.load() < inTarget)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace VL::Test
