#include "Qel/ThreadedWorkQueue.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Qel
{

namespace
{
// The object model's "no such interface" failure code.
constexpr int kNoInterface = static_cast<int>(0xA00A0001u);

// Priorities run from 0 (lowest) up; 5 and above keep the default nice value.
// An unprivileged thread may only lower its own priority, so lower numbers
// raise nice by the difference.
void ApplyPriority(int inPriority)
{
    const int niceValue = inPriority >= 5 ? 0 : 5 - inPriority;
    if (niceValue > 0)
    {
        const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), niceValue);
    }
}

// The queue whose worker runs on this thread, if any. The worker holds that
// queue's state until it exits, so the address is not reused meanwhile.
thread_local const void* tWorkerOf = nullptr;
} // namespace

// The waiting requests live in a fixed ring that any thread appends to without
// a lock, and that only the worker (or Stop, once the worker is gone) takes
// from. Each slot's sequence number says whose turn it is: position p is free
// to claim when the sequence is p, holds a published request when it is
// p + 1, and is free for the next lap (p + capacity) once taken. Positions are
// 64-bit and never wrap. A semaphore counts published requests (plus one wake
// token per Stop), so the worker sleeps while nothing waits and a producer
// only posts to it (an atomic add, and a futex wake when the worker sleeps);
// pausing, stopping and the settings use the mutex, which no producer takes.
struct ThreadedWorkQueue::Impl
{
    struct Slot
    {
        std::atomic<uint64_t> mSequence{0};
        InterfaceRef<IThreadedQueueRequest> mRequest;
    };

    enum State : int
    {
        kNotStarted,
        kRunning,
        kStopped
    };

    std::mutex mMutex;
    std::condition_variable mWake;
    std::thread mThread;
    // The worker's id stays known after a Stop from the worker detached it.
    std::thread::id mWorkerId;
    // Set (under the mutex) once the worker ran its last request and released
    // it; a Stop that cannot join (the worker stopped itself) waits for it.
    bool mExited = false;
    std::condition_variable mExitedChanged;
    int mPriority = 0;
    ConstString mName;
    ConstString mCategory;
    bool mStarted = false;
    bool mPaused = false;
    // Under the mutex for the worker's pause wait; mirrored in mState for the
    // producers, which do not lock.
    bool mStopped = false;
    std::atomic<int> mState{kNotStarted};

    std::unique_ptr<Slot[]> mSlots{new Slot[kCapacity]};
    // Relaxed: the slot sequences carry the ordering; the position only
    // hands out places.
    std::atomic<uint64_t> mWritePosition{0};
    // The consumer's alone (the worker, or Stop after it).
    uint64_t mReadPosition = 0;
    sem_t mPublished;
    // Keeps two Stops from draining at once.
    std::mutex mDrainMutex;

    Impl()
    {
        for (std::size_t k = 0; k < kCapacity; ++k)
        {
            mSlots[k].mSequence.store(k, std::memory_order_relaxed);
        }
        (void)::sem_init(&mPublished, 0, 0);
    }
    ~Impl() { (void)::sem_destroy(&mPublished); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void Post() { (void)::sem_post(&mPublished); }
    void AwaitToken()
    {
        while (::sem_wait(&mPublished) != 0)
        {
            // Interrupted by a signal: wait again.
        }
    }

    bool Push(InterfaceRef<IThreadedQueueRequest>& ioRequest)
    {
        uint64_t position = mWritePosition.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;)
        {
            slot = &mSlots[position % kCapacity];
            // Acquire: the taker's release of the slot happens before our fill.
            const uint64_t sequence = slot->mSequence.load(std::memory_order_acquire);
            const int64_t lag = static_cast<int64_t>(sequence - position);
            if (lag == 0)
            {
                if (mWritePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                {
                    break;
                }
            }
            else if (lag < 0)
            {
                return false; // full
            }
            else
            {
                position = mWritePosition.load(std::memory_order_relaxed);
            }
        }
        slot->mRequest = std::move(ioRequest);
        // Release: the fill happens before the taker reads the slot.
        slot->mSequence.store(position + 1, std::memory_order_release);
        Post();
        return true;
    }

    // The request at the read position. With kWaitForClaimer a claimed slot
    // still being filled is waited for (its producer is between two plain
    // steps and holds no lock); otherwise an empty result means none is ready.
    enum class Wait
    {
        kWaitForClaimer,
        kPublishedOnly
    };
    InterfaceRef<IThreadedQueueRequest> Pop(Wait inWait)
    {
        Slot& slot = mSlots[mReadPosition % kCapacity];
        for (;;)
        {
            if (mReadPosition == mWritePosition.load(std::memory_order_relaxed))
            {
                return InterfaceRef<IThreadedQueueRequest>();
            }
            if (slot.mSequence.load(std::memory_order_acquire) == mReadPosition + 1)
            {
                break;
            }
            if (inWait == Wait::kPublishedOnly)
            {
                return InterfaceRef<IThreadedQueueRequest>();
            }
            std::this_thread::yield();
        }
        InterfaceRef<IThreadedQueueRequest> request = std::move(slot.mRequest);
        slot.mSequence.store(mReadPosition + kCapacity, std::memory_order_release);
        ++mReadPosition;
        return request;
    }

    void Run()
    {
        tWorkerOf = this;
        ApplyPriority(mPriority);
        RunRequests();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mExited = true;
        }
        mExitedChanged.notify_all();
    }

    void RunRequests()
    {
        for (;;)
        {
            // One token per published request, or Stop's wake token.
            AwaitToken();
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mWake.wait(lock, [this] { return mStopped || !mPaused; });
                if (mStopped)
                {
                    return;
                }
            }
            InterfaceRef<IThreadedQueueRequest> request = Pop(Wait::kWaitForClaimer);
            if (!request)
            {
                continue;
            }
            try
            {
                request->Process();
            }
            catch (...)
            {
                // A failing request must not end the worker (and with it the
                // process); the requests queued behind it still run.
            }
            request.Reset();
        }
    }
};

ThreadedWorkQueue::ThreadedWorkQueue() : mImpl(std::make_shared<Impl>()) {}

ThreadedWorkQueue::~ThreadedWorkQueue()
{
    Stop();
}

void ThreadedWorkQueue::AddRef()
{
    // Whoever adds a reference already holds one.
    mRefCount.fetch_add(1, std::memory_order_relaxed);
}

void ThreadedWorkQueue::Release()
{
    // The last release must see every write made through the other references.
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        delete this;
    }
}

int ThreadedWorkQueue::QueryInterface(const InterfaceID& inID, void** outObject)
{
    if (outObject == nullptr)
    {
        return kNoInterface;
    }
    if (inID != QelUnknown::kIID)
    {
        *outObject = nullptr;
        return kNoInterface;
    }
    AddRef();
    *outObject = static_cast<QelUnknown*>(this);
    return 0;
}

bool ThreadedWorkQueue::Initialize(int inPriority, int, const ConstString& inName,
                                   const ConstString& inCategory)
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    if (mImpl->mStarted)
    {
        return false;
    }
    mImpl->mPriority = inPriority;
    mImpl->mName = inName;
    mImpl->mCategory = inCategory;
    try
    {
        mImpl->mThread = std::thread([impl = mImpl] { impl->Run(); });
        mImpl->mWorkerId = mImpl->mThread.get_id();
    }
    catch (...)
    {
        return false;
    }
    mImpl->mStarted = true;
    // A queue stopped before it started stays stopped; its worker ends at once.
    mImpl->mState.store(mImpl->mStopped ? Impl::kStopped : Impl::kRunning);
    return true;
}

bool ThreadedWorkQueue::QueueRequest(InterfaceRef<IThreadedQueueRequest> inRequest)
{
    if (!inRequest || mImpl->mState.load() != Impl::kRunning)
    {
        return false;
    }
    return mImpl->Push(inRequest);
}

void ThreadedWorkQueue::Pause()
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    mImpl->mPaused = true;
}

void ThreadedWorkQueue::Resume()
{
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        mImpl->mPaused = false;
    }
    mImpl->mWake.notify_one();
}

void ThreadedWorkQueue::Stop()
{
    std::thread worker;
    bool onWorker = false;
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        mImpl->mStopped = true;
        mImpl->mState.store(Impl::kStopped);
        worker = std::move(mImpl->mThread);
        onWorker = mImpl->mStarted && mImpl->mWorkerId == std::this_thread::get_id();
    }
    mImpl->mWake.notify_all();
    mImpl->Post();
    if (onWorker)
    {
        // The worker cannot wait for itself: it ends after the current request.
        if (worker.joinable())
        {
            worker.detach();
        }
    }
    else if (worker.joinable())
    {
        worker.join();
    }
    else
    {
        // The worker stopped itself earlier (or another Stop joins it): it may
        // still be finishing its last request, which must not outlive this
        // Stop, nor the queue when this is its destructor.
        std::unique_lock<std::mutex> lock(mImpl->mMutex);
        mImpl->mExitedChanged.wait(lock, [this] { return !mImpl->mStarted || mImpl->mExited; });
    }
    // The worker takes nothing more: drop what still waits. Released outside
    // the lock: a request's destructor may queue again (and is refused).
    std::vector<InterfaceRef<IThreadedQueueRequest>> dropped;
    {
        std::lock_guard<std::mutex> lock(mImpl->mDrainMutex);
        while (InterfaceRef<IThreadedQueueRequest> request = mImpl->Pop(Impl::Wait::kPublishedOnly))
        {
            dropped.push_back(std::move(request));
        }
    }
    dropped.clear();
}

int ThreadedWorkQueue::GetPriority() const
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    return mImpl->mPriority;
}

bool ThreadedWorkQueue::IsRunning() const
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    return mImpl->mStarted && !mImpl->mStopped;
}

bool ThreadedWorkQueue::IsWorkerThread() const noexcept
{
    return tWorkerOf == mImpl.get();
}

ConstString ThreadedWorkQueue::GetName() const
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    return mImpl->mName;
}

ConstString ThreadedWorkQueue::GetCategory() const
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    return mImpl->mCategory;
}

} // namespace Qel
