#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Qel/ThreadedWorkQueue.h"

namespace Qel
{
namespace
{

// What the requests of one test saw, in the order they ran.
class Log
{
public:
    void Add(int inId)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEntries.push_back(inId);
        }
        mChanged.notify_all();
    }
    std::vector<int> Get() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntries;
    }
    // Waits (bounded, so a broken queue fails instead of hanging) for inCount entries.
    bool WaitFor(std::size_t inCount) const
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mEntries.size() >= inCount; });
    }

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::vector<int> mEntries;
};

// A one-shot gate a request can wait on inside Process.
class Gate
{
public:
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mOpen = true;
        }
        mChanged.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
};

class Request final : public IThreadedQueueRequest
{
public:
    Request(Log& ioLog, int inId, std::function<void()> inAction = {})
        : mLog(ioLog), mId(inId), mAction(std::move(inAction))
    {
    }
    void AddRef() override { ++mCount; }
    void Release() override
    {
        if (--mCount == 0)
        {
            delete this;
        }
    }
    int QueryInterface(const InterfaceID& inID, void** outObject) override
    {
        *outObject = (inID == kIID || inID == QelUnknown::kIID) ? this : nullptr;
        if (*outObject == nullptr)
        {
            return -1;
        }
        AddRef();
        return 0;
    }
    void Process() override
    {
        if (mAction)
        {
            mAction();
        }
        mLog.Add(mId);
    }

private:
    ~Request() override = default;
    Log& mLog;
    const int mId;
    std::function<void()> mAction;
    std::atomic<int> mCount{0};
};

InterfaceRef<IThreadedQueueRequest> MakeRequest(Log& ioLog, int inId, std::function<void()> inAction = {})
{
    return InterfaceRef<IThreadedQueueRequest>(new Request(ioLog, inId, std::move(inAction)));
}

bool StartQueue(ThreadedWorkQueue& ioQueue, int inPriority = 2)
{
    return ioQueue.Initialize(inPriority, 0, ConstString(Basalt::AsciiToUTF16("test queue")));
}

TEST(ThreadedWorkQueueTest, RunsRequestsInOrderOnOneWorker)
{
    Log log;
    ThreadedWorkQueue queue;
    EXPECT_FALSE(queue.QueueRequest(MakeRequest(log, -1))); // not started
    ASSERT_TRUE(StartQueue(queue, 5));
    EXPECT_FALSE(StartQueue(queue)); // once only
    EXPECT_EQ(queue.GetPriority(), 5);
    EXPECT_TRUE(queue.IsRunning());
    EXPECT_FALSE(queue.QueueRequest(InterfaceRef<IThreadedQueueRequest>()));

    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i)
    {
        ASSERT_TRUE(queue.QueueRequest(MakeRequest(log, i,
                                                   [&]
                                                   {
                                                       if (running.fetch_add(1) != 0)
                                                       {
                                                           ++overlaps;
                                                       }
                                                       if (std::this_thread::get_id() == self)
                                                       {
                                                           onCaller = true;
                                                       }
                                                       running.fetch_sub(1);
                                                   })));
    }
    ASSERT_TRUE(log.WaitFor(kCount));
    std::vector<int> expected(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        expected[i] = i;
    }
    EXPECT_EQ(log.Get(), expected);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_FALSE(onCaller.load());
}

TEST(ThreadedWorkQueueTest, PauseHoldsTheWorkerUntilResume)
{
    Log log;
    ThreadedWorkQueue queue;
    ASSERT_TRUE(StartQueue(queue));
    queue.Pause();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(queue.QueueRequest(MakeRequest(log, i)));
    }
    // Not proof by itself, but a queue that ignores Pause fails here.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(log.Get().empty());
    queue.Resume();
    ASSERT_TRUE(log.WaitFor(3));
    EXPECT_EQ(log.Get(), (std::vector<int>{0, 1, 2}));
}

TEST(ThreadedWorkQueueTest, NoRequestRunsAfterStop)
{
    Log log;
    Gate inside;
    Gate release;
    ThreadedWorkQueue queue;
    ASSERT_TRUE(StartQueue(queue));
    ASSERT_TRUE(queue.QueueRequest(MakeRequest(log, 0,
                                               [&]
                                               {
                                                   inside.Open();
                                                   release.Wait();
                                               })));
    for (int i = 1; i <= 5; ++i)
    {
        ASSERT_TRUE(queue.QueueRequest(MakeRequest(log, i)));
    }
    inside.Wait();
    // Stop waits for the running request; it is let go once Stop took effect.
    std::thread stopper([&queue] { queue.Stop(); });
    while (queue.IsRunning())
    {
        std::this_thread::yield();
    }
    EXPECT_FALSE(queue.QueueRequest(MakeRequest(log, 99)));
    release.Open();
    stopper.join();
    EXPECT_EQ(log.Get(), (std::vector<int>{0}));
    queue.Stop(); // again: nothing left to do
}

TEST(ThreadedWorkQueueTest, StopWhilePausedDropsTheQueuedRequests)
{
    Log log;
    ThreadedWorkQueue queue;
    ASSERT_TRUE(StartQueue(queue));
    queue.Pause();
    InterfaceRef<IThreadedQueueRequest> kept = MakeRequest(log, 1);
    ASSERT_TRUE(queue.QueueRequest(kept));
    queue.Stop();
    queue.Resume();
    EXPECT_TRUE(log.Get().empty());
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_FALSE(queue.QueueRequest(kept));
}

TEST(ThreadedWorkQueueTest, StopFromInsideProcessEndsAfterTheCurrentRequest)
{
    Log log;
    Gate stopped;
    InterfaceRef<ThreadedWorkQueue> queue(new ThreadedWorkQueue());
    ASSERT_TRUE(StartQueue(*queue));
    queue->Pause();
    ThreadedWorkQueue* raw = queue.Get();
    ASSERT_TRUE(queue->QueueRequest(MakeRequest(log, 0,
                                                [&]
                                                {
                                                    raw->Stop();
                                                    stopped.Open();
                                                })));
    ASSERT_TRUE(queue->QueueRequest(MakeRequest(log, 1)));
    ASSERT_TRUE(queue->QueueRequest(MakeRequest(log, 2)));
    queue->Resume();
    stopped.Wait();
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_FALSE(queue->IsRunning());
    EXPECT_FALSE(queue->QueueRequest(MakeRequest(log, 3)));
    queue.Reset(); // the last reference to a queue stopped from its own worker
    EXPECT_EQ(log.Get(), (std::vector<int>{0}));
}

TEST(ThreadedWorkQueueTest, AThrowingRequestDoesNotEndTheWorker)
{
    Log log;
    ThreadedWorkQueue queue;
    ASSERT_TRUE(StartQueue(queue));
    ASSERT_TRUE(queue.QueueRequest(MakeRequest(log, 0, [] { throw std::runtime_error("request failed"); })));
    ASSERT_TRUE(queue.QueueRequest(MakeRequest(log, 1)));
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.Get(), (std::vector<int>{1}));
}

} // namespace
} // namespace Qel
