#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "AudioRender/IAudioPrefetchNotify.h"
#include "ObjectModel.h"

namespace VL::Test
{

// A prefetch notification target that counts its calls and keeps the last
// result and calling thread. Optionally bumps a counter shared by many
// notifiers, so a test can wait for a whole batch. Thread-safe.
class CountingPrefetchNotify : public Detail::RefCountedObject<CountingPrefetchNotify, IAudioPrefetchNotify>
{
public:
    static constexpr InterfaceID kIID{
        0x7E2F4C90, 0x13A8, 0x4B5D, {0x8C, 0x61, 0x2E, 0x9D, 0x47, 0xB0, 0x5A, 0x33}};

    explicit CountingPrefetchNotify(std::atomic<int>* inBatchCount = nullptr) : mBatchCount(inBatchCount) {}

    void Complete(int inResult) override;

    int GetCallCount() const { return mCallCount.load(); }
    int GetLastResult() const { return mLastResult.load(); }
    std::thread::id GetLastThread() const;
    // True once at least inCalls calls came, false after inMilliseconds.
    bool WaitForCalls(int inCalls, int inMilliseconds = 10000) const;

private:
    std::atomic<int> mCallCount{0};
    std::atomic<int> mLastResult{1};
    std::atomic<int>* mBatchCount;
    mutable std::mutex mMutex;
    mutable std::condition_variable mCalled;
    std::thread::id mLastThread;
};

// Waits until *inCount reaches inTarget; false after inMilliseconds.
bool WaitForCount(const std::atomic<int>& inCount, int inTarget, int inMilliseconds = 20000);

} // namespace VL::Test
