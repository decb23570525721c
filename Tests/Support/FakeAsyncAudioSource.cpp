/*
 * Logs read-ahead requests under a mutex and counts them in an atomic.
 */
#include "Support/FakeAsyncAudioSource.h"

namespace VL::Test
{

int FakeAsyncAudioSource::PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames)
{
    // With recording off, neither the list nor the last thread is updated, and the lock is
    // skipped.
    if (mRecord)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.push_back(Call{inStart, inNumFrames});
        mLastThread = std::this_thread::get_id();
    }
    // Counted after recording, so a reader that sees the new count finds the call in the list.
    mCallCount.fetch_add(1);
    // The engine must ignore what the source reports.
    return kResultAborted;
}

std::vector<FakeAsyncAudioSource::Call> FakeAsyncAudioSource::GetCalls() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
}

std::thread::id FakeAsyncAudioSource::GetLastThread() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLastThread;
}

} // namespace VL::Test
