#include "AudioWaveform/AudioWaveformWaitableGateHolder.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "ObjectModel.h"

namespace VL
{

struct AudioWaveformWaitableGateHolder::Waiters
{
    boost::mutex mMutex;
    boost::condition_variable mCondition;
    // Openings that found waiters; a waiter leaves when it changes.
    uint32_t mGeneration = 0;
    // Threads inside Wait past the quick tests.
    int32_t mCount = 0;
    // Set by the destructor, which then waits for the woken waiters to leave.
    bool mDestroying = false;
};

AudioWaveformWaitableGateHolder::AudioWaveformWaitableGateHolder() : mWaiters(std::make_unique<Waiters>()) {}

AudioWaveformWaitableGateHolder::~AudioWaveformWaitableGateHolder()
{
    Open();
    // A thread released by that Open may still be inside Wait, about to take
    // the mutex again; the mutex and condition must outlive it.
    boost::unique_lock<boost::mutex> lock(mWaiters->mMutex);
    mWaiters->mDestroying = true;
    while (mWaiters->mCount > 0)
    {
        mWaiters->mCondition.wait(lock);
    }
}

InterfaceRef<IAudioWaveformWaitableGateHolder> AudioWaveformWaitableGateHolder::CreateWaitableGateHolder()
{
    InterfaceRef<AudioWaveformWaitableGateHolder> created(new AudioWaveformWaitableGateHolder());
    return InterfaceRef<IAudioWaveformWaitableGateHolder>(created);
}

void AudioWaveformWaitableGateHolder::AddRef()
{
    mRefCount.fetch_add(1, std::memory_order_relaxed);
}

void AudioWaveformWaitableGateHolder::Release()
{
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        delete this;
    }
}

int AudioWaveformWaitableGateHolder::QueryInterface(const InterfaceID& inID, void** outObject)
{
    return Detail::InterfaceTable<AudioWaveformWaitableGateHolder, IAudioWaveformWaitableGateHolder>::Query(
        this, inID, outObject);
}

int AudioWaveformWaitableGateHolder::Wait(int inMilliseconds)
{
    // 1, 2: the quick tests, without a lock.
    if (mOpen.load())
    {
        return kResultSuccess;
    }
    if (inMilliseconds == 0 || inMilliseconds < -1)
    {
        return kResultTimedOut;
    }

    // 3, 4: test again under the lock in which the waiter counts itself, so
    // an Open between the test and the sleep sees it.
    Waiters& waiters = *mWaiters;
    boost::unique_lock<boost::mutex> lock(waiters.mMutex);
    if (mOpen.load())
    {
        return kResultSuccess;
    }
    ++waiters.mCount;
    const uint32_t generation = waiters.mGeneration;

    // 5: only a new generation releases; a wake-up without one waits again,
    // for the full interval.
    bool timedOut = false;
    while (generation == waiters.mGeneration)
    {
        if (inMilliseconds == -1)
        {
            waiters.mCondition.wait(lock);
        }
        else if (!waiters.mCondition.timed_wait(lock, boost::posix_time::milliseconds(inMilliseconds)))
        {
            timedOut = generation == waiters.mGeneration;
            break;
        }
    }

    // 6
    --waiters.mCount;
    if (waiters.mDestroying && waiters.mCount == 0)
    {
        waiters.mCondition.notify_all();
    }
    return timedOut ? kResultTimedOut : kResultSuccess;
}

void AudioWaveformWaitableGateHolder::Open()
{
    bool closed = false;
    if (!mOpen.compare_exchange_strong(closed, true))
    {
        return;
    }
    Waiters& waiters = *mWaiters;
    boost::lock_guard<boost::mutex> lock(waiters.mMutex);
    if (waiters.mCount > 0)
    {
        ++waiters.mGeneration;
        waiters.mCondition.notify_all();
    }
}

void AudioWaveformWaitableGateHolder::Close()
{
    mOpen.store(false);
}

int AudioWaveformWaitableGateHolder::GetWaiterCount() const
{
    boost::lock_guard<boost::mutex> lock(mWaiters->mMutex);
    return mWaiters->mCount;
}

InterfaceRef<QelUnknown> AudioWaveformWaitableGateHolder::AsUnknown()
{
    return InterfaceRef<QelUnknown>(static_cast<QelUnknown*>(this));
}

} // namespace VL
