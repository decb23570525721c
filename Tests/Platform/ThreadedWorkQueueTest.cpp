/*
 * Exercises a queue whose single worker thread runs reference-counted requests in the order they
 * were queued. Initialize starts the worker, Pause and Resume hold it and let it go, and Stop ends
 * it and drops what still waits. The first tests use Request, which writes its id to a locked Log,
 * and Gate to hold a request at a known point. The later ones use CountingRequest, which takes no
 * lock, to check capacity, allocation and order under load. Requests and queues are destroyed
 * before the final counts of live requests are read.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Qel/ThreadedWorkQueue.h"
#include "Support/AllocationCounter.h"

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
        // Notified after the lock is released, so a woken thread doesn't run straight into a mutex
        // still held here.
        mChanged.notify_all();
    }
    // Returns a copy made under the lock, so the caller compares a fixed snapshot while the worker
    // may still add entries.
    std::vector<int> Get() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntries;
    }
    // Waits (bounded, so a broken queue fails instead of hanging) for inCount entries.
    bool WaitFor(std::size_t inCount) const
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // The condition is checked before waiting and after each wake-up, so entries added earlier
        // count and a spurious wake-up does no harm. False means that the time ran out.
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
        // Tests mOpen rather than relying on the notification, so a gate opened before Wait lets
        // the caller straight through.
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
        // Logged after the action, so an entry means that the action has finished, and an action
        // that throws leaves no entry.
        mLog.Add(mId);
    }

private:
    ~Request() override = default;
    Log& mLog;
    const int mId;
    std::function<void()> mAction;
    // Atomic because the test thread and the worker both hold and release references.
    std::atomic<int> mCount{0};
};

InterfaceRef<IThreadedQueueRequest> MakeRequest(Log& ioLog, int inId, std::function<void()> inAction = {})
{
    return InterfaceRef<IThreadedQueueRequest>(new Request(ioLog, inId, std::move(inAction)));
}

// Returns what Initialize returns: true the first time, false for a queue that has already been
// started.
bool StartQueue(ThreadedWorkQueue& ioQueue, int inPriority = 2)
{
    return ioQueue.Initialize(inPriority, 0, ConstString(Basalt::AsciiToUTF16("test queue")));
}

TEST(ThreadedWorkQueueTest, RunsRequestsInOrderOnOneWorker)
{
    Log log;
    ThreadedWorkQueue queue;
    EXPECT_FALSE(queue.QueueRequest(MakeRequest(log, -1))); // not started
    // Uses 5 and not the default 2, so GetPriority below can't pass by returning the default.
    ASSERT_TRUE(StartQueue(queue, 5));
    EXPECT_FALSE(StartQueue(queue)); // once only
    EXPECT_EQ(queue.GetPriority(), 5);
    EXPECT_TRUE(queue.IsRunning());
    EXPECT_FALSE(queue.QueueRequest(InterfaceRef<IThreadedQueueRequest>()));

    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    std::atomic<int> seenAsWorker{0};
    // A second queue with its own worker: IsWorkerThread must tell the two workers apart, not just
    // tell a worker from the test thread.
    ThreadedWorkQueue other;
    ASSERT_TRUE(StartQueue(other));
    EXPECT_FALSE(queue.IsWorkerThread());
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i)
    {
        ASSERT_TRUE(queue.QueueRequest(MakeRequest(log, i,
                                                   [&]
                                                   {
                                                       // fetch_add returns the value before the addition,
                                                       // so anything but 0 means that another request was
                                                       // inside its action at the same time.
                                                       if (running.fetch_add(1) != 0)
                                                       {
                                                           ++overlaps;
                                                       }
                                                       if (std::this_thread::get_id() == self)
                                                       {
                                                           onCaller = true;
                                                       }
                                                       if (queue.IsWorkerThread() && !other.IsWorkerThread())
                                                       {
                                                           ++seenAsWorker;
                                                       }
                                                       running.fetch_sub(1);
                                                   })));
    }
    // Every action has finished by then, because the entry is written after it; the counters below
    // can be read without further waiting.
    ASSERT_TRUE(log.WaitFor(kCount));
    std::vector<int> expected(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        expected[i] = i;
    }
    EXPECT_EQ(log.Get(), expected);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_FALSE(onCaller.load());
    EXPECT_EQ(seenAsWorker.load(), kCount);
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
    // inside tells the test that request 0 has started; release keeps it there until the test lets
    // it end.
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
    // From here on request 0 is running and 1 to 5 are waiting, which is the state Stop has to
    // deal with.
    inside.Wait();
    // Stop waits for the running request; it is let go once Stop took effect.
    std::thread stopper([&queue] { queue.Stop(); });
    // IsRunning turns false while Stop is still waiting for request 0. Opening the gate before
    // that could let the worker go on to request 1.
    while (queue.IsRunning())
    {
        std::this_thread::yield();
    }
    EXPECT_FALSE(queue.QueueRequest(MakeRequest(log, 99)));
    release.Open();
    stopper.join();
    // The running request was allowed to finish and log; the five waiting ones were dropped.
    EXPECT_EQ(log.Get(), (std::vector<int>{0}));
    queue.Stop(); // again: nothing left to do
}

TEST(ThreadedWorkQueueTest, StopWhilePausedDropsTheQueuedRequests)
{
    Log log;
    ThreadedWorkQueue queue;
    ASSERT_TRUE(StartQueue(queue));
    queue.Pause();
    // The test keeps a reference of its own, so the same request can be offered again after the
    // queue has dropped it.
    InterfaceRef<IThreadedQueueRequest> kept = MakeRequest(log, 1);
    ASSERT_TRUE(queue.QueueRequest(kept));
    queue.Stop();
    // Resuming a stopped queue must not bring the dropped request back.
    queue.Resume();
    EXPECT_TRUE(log.Get().empty());
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_FALSE(queue.QueueRequest(kept));
}

TEST(ThreadedWorkQueueTest, StopFromInsideProcessEndsAfterTheCurrentRequest)
{
    Log log;
    Gate stopped;
    std::atomic<bool> finished{false};
    InterfaceRef<ThreadedWorkQueue> queue(new ThreadedWorkQueue());
    ASSERT_TRUE(StartQueue(*queue));
    // Paused so that all three requests are queued before the first one runs; otherwise its Stop
    // could come first and the next two would be refused.
    queue->Pause();
    // The action uses this plain pointer, so the request holds no counted reference to its own
    // queue, and queue.Reset() below really drops the last one.
    ThreadedWorkQueue* raw = queue.Get();
    ASSERT_TRUE(queue->QueueRequest(MakeRequest(log, 0,
                                                [&]
                                                {
                                                    // Called on the worker itself, so Stop can't wait
                                                    // for that thread to end; it returns here and the
                                                    // request goes on.
                                                    raw->Stop();
                                                    stopped.Open();
                                                    // Still running while the test thread goes on.
                                                    std::this_thread::sleep_for(
                                                        std::chrono::milliseconds(20));
                                                    finished = true;
                                                })));
    ASSERT_TRUE(queue->QueueRequest(MakeRequest(log, 1)));
    ASSERT_TRUE(queue->QueueRequest(MakeRequest(log, 2)));
    queue->Resume();
    stopped.Wait();
    EXPECT_FALSE(queue->IsRunning());
    EXPECT_FALSE(queue->QueueRequest(MakeRequest(log, 3)));
    // The last reference to a queue stopped from its own worker: the
    // destructor waits for that worker's last request, which uses the log.
    queue.Reset();
    // Set only after the 20 ms sleep, so finding it true right after Reset shows that the
    // destructor waited for the request.
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(log.Get(), (std::vector<int>{0}));
}

TEST(ThreadedWorkQueueTest, AThrowingRequestDoesNotEndTheWorker)
{
    Log log;
    ThreadedWorkQueue queue;
    ASSERT_TRUE(StartQueue(queue));
    // The exception leaves Process before the log entry is written, so only request 1 shows up.
    // That it runs at all shows that the worker survived.
    ASSERT_TRUE(queue.QueueRequest(MakeRequest(log, 0, [] { throw std::runtime_error("request failed"); })));
    ASSERT_TRUE(queue.QueueRequest(MakeRequest(log, 1)));
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.Get(), (std::vector<int>{1}));
}

// Counts its runs and its live instances; no lock, so a producer test
// measures the queue and not the request.
class CountingRequest final : public IThreadedQueueRequest
{
public:
    explicit CountingRequest(std::atomic<int>& ioRuns, int inSequence = 0,
                             std::atomic<int>* ioLastSequence = nullptr)
        : mRuns(ioRuns), mSequence(inSequence), mLastSequence(ioLastSequence)
    {
        sAlive.fetch_add(1);
    }
    // Relaxed is enough for adding, since the caller already holds a reference. Release needs
    // acquire and release ordering, so that what other owners did to the object is visible before
    // it is deleted.
    void AddRef() override { mCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() override
    {
        // fetch_sub returns the old count, so 1 means that this was the last reference.
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete this;
        }
    }
    int QueryInterface(const InterfaceID&, void** outObject) override
    {
        *outObject = nullptr;
        return -1;
    }
    void Process() override
    {
        // Only the worker runs this, so a plain read-then-write of the last
        // sequence seen is enough; it is atomic only for the test's reads.
        if (mLastSequence != nullptr)
        {
            // The last sequence starts at -1, so request 0 fits: -1 + 1 = 0. If 4 was last and 6
            // arrives, 4 + 1 is not 6 and one error is counted.
            if (mLastSequence->load() + 1 != mSequence)
            {
                sOutOfOrder.fetch_add(1);
            }
            mLastSequence->store(mSequence);
        }
        // Counted last, so a test that has seen the expected number of runs also sees the sequence
        // and order results of those runs.
        mRuns.fetch_add(1);
    }

    // Shared by all instances and tests: sAlive has to come back to 0 by itself, while a test that
    // checks sOutOfOrder sets it to 0 first.
    static std::atomic<int> sAlive;
    static std::atomic<int> sOutOfOrder;

private:
    ~CountingRequest() override { sAlive.fetch_sub(1); }
    std::atomic<int>& mRuns;
    const int mSequence;
    std::atomic<int>* mLastSequence;
    std::atomic<int> mCount{0};
};
std::atomic<int> CountingRequest::sAlive{0};
std::atomic<int> CountingRequest::sOutOfOrder{0};

// Polls once per millisecond and gives up after 20 seconds, so a request that never runs fails the
// test instead of hanging it.
bool WaitForRuns(const std::atomic<int>& inRuns, int inTarget)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (inRuns.load() < inTarget)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A render thread may queue: neither a queued nor a refused request allocates.
TEST(ThreadedWorkQueueTest, QueuingAllocatesNothing)
{
    std::atomic<int> runs{0};
    // Created before the counter starts and queued 1000 times, so the allocation of the request
    // itself is not measured. It also runs 1000 times, once per entry.
    InterfaceRef<IThreadedQueueRequest> request(new CountingRequest(runs));
    ThreadedWorkQueue queue;
    ASSERT_TRUE(StartQueue(queue));
    queue.Pause();
    {
        VL::Test::AllocationCounter counter;
        for (int k = 0; k < 1000; ++k)
        {
            ASSERT_TRUE(queue.QueueRequest(request));
        }
        EXPECT_EQ(counter.GetCount(), 0u);
    }
    queue.Resume();
    ASSERT_TRUE(WaitForRuns(runs, 1000));
}

// A full queue refuses the next request at once, and every request already
// waiting still runs, once and in order.
TEST(ThreadedWorkQueueTest, FullQueueRefusesAndKeepsWhatWaits)
{
    constexpr int kCapacity = int(ThreadedWorkQueue::kCapacity);
    std::atomic<int> runs{0};
    std::atomic<int> last{-1};
    CountingRequest::sOutOfOrder = 0;
    {
        ThreadedWorkQueue queue;
        ASSERT_TRUE(StartQueue(queue));
        // With the worker held no slot becomes free, so exactly kCapacity requests fit and the
        // next must be refused.
        queue.Pause();
        for (int k = 0; k < kCapacity; ++k)
        {
            ASSERT_TRUE(
                queue.QueueRequest(InterfaceRef<IThreadedQueueRequest>(new CountingRequest(runs, k, &last))))
                << k;
        }
        // Made without a pointer to last, so running it later leaves the recorded sequence alone.
        InterfaceRef<IThreadedQueueRequest> refused(new CountingRequest(runs));
        EXPECT_FALSE(queue.QueueRequest(refused));
        queue.Resume();
        ASSERT_TRUE(WaitForRuns(runs, kCapacity));
        EXPECT_EQ(last.load(), kCapacity - 1);
        EXPECT_EQ(CountingRequest::sOutOfOrder.load(), 0);
        // Room again once the worker took them.
        EXPECT_TRUE(queue.QueueRequest(refused));
        ASSERT_TRUE(WaitForRuns(runs, kCapacity + 1));
    }
    EXPECT_EQ(runs.load(), kCapacity + 1);
    // Read after the inner block has destroyed the queue and the local reference; anything above 0
    // would be a leaked request.
    EXPECT_EQ(CountingRequest::sAlive.load(), 0);
}

// Several threads queue at once while another pauses and resumes the worker:
// each thread's requests run exactly once and in the order it queued them. A
// refused request (queue full) is queued again, so none is dropped.
TEST(ThreadedWorkQueueTest, StressManyProducersWithPauseAndResume)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    std::atomic<int> runs{0};
    // One entry per producer, since the order is kept within a thread while requests of different
    // threads may mix freely.
    std::vector<std::atomic<int>> last(kThreads);
    for (std::atomic<int>& value : last)
    {
        value = -1;
    }
    CountingRequest::sOutOfOrder = 0;
    {
        ThreadedWorkQueue queue;
        ASSERT_TRUE(StartQueue(queue));
        std::atomic<bool> producing{true};
        std::thread pauser(
            [&]
            {
                while (producing.load())
                {
                    queue.Pause();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    queue.Resume();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t)
        {
            producers.emplace_back(
                [&, t]
                {
                    for (int k = 0; k < kPerThread; ++k)
                    {
                        // Made once and offered until the queue takes it. Number k + 1 doesn't
                        // exist before k is accepted, so a refusal can't change the order.
                        InterfaceRef<IThreadedQueueRequest> request(new CountingRequest(runs, k, &last[t]));
                        while (!queue.QueueRequest(request))
                        {
                            std::this_thread::yield();
                        }
                    }
                });
        }
        for (std::thread& producer : producers)
        {
            producer.join();
        }
        // The pauser must have ended before the final Resume; a Pause coming after it would hold
        // the worker, and the 80000 runs would never be reached.
        producing = false;
        pauser.join();
        queue.Resume();
        ASSERT_TRUE(WaitForRuns(runs, kThreads * kPerThread));
    }
    EXPECT_EQ(runs.load(), kThreads * kPerThread);
    EXPECT_EQ(CountingRequest::sOutOfOrder.load(), 0);
    for (const std::atomic<int>& value : last)
    {
        // Sequences run from 0 to 19999, so the last one seen for each producer has to be 19999.
        EXPECT_EQ(value.load(), kPerThread - 1);
    }
    EXPECT_EQ(CountingRequest::sAlive.load(), 0);
}

// Stop while threads are queuing: once it returns nothing runs any more, later
// requests are refused, and every request is released in the end.
TEST(ThreadedWorkQueueTest, StressStopWhileQueuing)
{
    constexpr int kThreads = 4;
    std::atomic<int> runs{0};
    std::atomic<int> queuedAfterStop{0};
    std::atomic<bool> stopped{false};
    {
        InterfaceRef<ThreadedWorkQueue> queue(new ThreadedWorkQueue());
        ASSERT_TRUE(StartQueue(*queue));
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t)
        {
            producers.emplace_back(
                [&]
                {
                    for (int k = 0; k < 200000; ++k)
                    {
                        // Read before queuing: if it is already true, Stop had returned before the
                        // call, and an accepted request is an error. Read afterwards, it would
                        // also blame requests that were accepted before Stop.
                        const bool wasStopped = stopped.load();
                        const bool queued = queue->QueueRequest(
                            InterfaceRef<IThreadedQueueRequest>(new CountingRequest(runs)));
                        if (wasStopped)
                        {
                            queuedAfterStop.fetch_add(queued ? 1 : 0);
                            break;
                        }
                    }
                });
        }
        // Waits until the worker is busy, so that Stop arrives in the middle of queuing and not
        // before it.
        while (runs.load() < 1000)
        {
            std::this_thread::yield();
        }
        queue->Stop();
        stopped = true;
        // Taken after Stop has returned, so the count must be unchanged after the joins and the
        // extra 20 ms.
        const int runsAtStop = runs.load();
        for (std::thread& producer : producers)
        {
            producer.join();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(runs.load(), runsAtStop);
        EXPECT_EQ(queuedAfterStop.load(), 0);
        EXPECT_FALSE(queue->IsRunning());
    }
    // Requests that were accepted but never ran are included: they must be released by the time
    // the queue is destroyed.
    EXPECT_EQ(CountingRequest::sAlive.load(), 0);
}

} // namespace
} // namespace Qel
