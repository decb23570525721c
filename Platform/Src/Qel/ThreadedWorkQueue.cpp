#include "Qel/ThreadedWorkQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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
} // namespace

struct ThreadedWorkQueue::Impl
{
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<InterfaceRef<IThreadedQueueRequest>> mRequests;
    std::thread mThread;
    int mPriority = 0;
    ConstString mName;
    ConstString mCategory;
    bool mStarted = false;
    bool mStopped = false;
    bool mPaused = false;

    void Run()
    {
        ApplyPriority(mPriority);
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;)
        {
            mWake.wait(lock, [this] { return mStopped || (!mPaused && !mRequests.empty()); });
            if (mStopped)
            {
                return;
            }
            InterfaceRef<IThreadedQueueRequest> request = std::move(mRequests.front());
            mRequests.pop_front();
            lock.unlock();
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
            lock.lock();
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

bool ThreadedWorkQueue::Initialize(int inPriority, int, const ConstString& inName, const ConstString& inCategory)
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
    }
    catch (...)
    {
        return false;
    }
    mImpl->mStarted = true;
    return true;
}

bool ThreadedWorkQueue::QueueRequest(InterfaceRef<IThreadedQueueRequest> inRequest)
{
    if (!inRequest)
    {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        if (!mImpl->mStarted || mImpl->mStopped)
        {
            return false;
        }
        mImpl->mRequests.push_back(std::move(inRequest));
    }
    mImpl->mWake.notify_one();
    return true;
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
    std::deque<InterfaceRef<IThreadedQueueRequest>> dropped;
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        mImpl->mStopped = true;
        dropped.swap(mImpl->mRequests);
        worker = std::move(mImpl->mThread);
    }
    mImpl->mWake.notify_all();
    if (worker.joinable())
    {
        if (worker.get_id() == std::this_thread::get_id())
        {
            worker.detach();
        }
        else
        {
            worker.join();
        }
    }
    // Released outside the lock: a request's destructor may queue again.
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
