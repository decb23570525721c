#include "AudioRender/Prefetch/AudioPrefetchQueue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/AudioPrefetchQueueFailure.h"
#include "Support/AllocationCounter.h"
#include "Support/CountingPrefetchNotify.h"
#include "Support/FakeAsyncAudioSource.h"

namespace VL
{
namespace
{

using Test::CountingPrefetchNotify;
using Test::FakeAsyncAudioSource;

// The injected clock of every queue made here, in seconds.
std::atomic<int64_t> gNow{1000};
int64_t TestClock()
{
    return gNow.load();
}

InterfaceRef<CountingPrefetchNotify> MakeNotify(std::atomic<int>* inBatch = nullptr)
{
    return InterfaceRef<CountingPrefetchNotify>(new CountingPrefetchNotify(inBatch));
}

TickTime At(int64_t inTicks)
{
    return TickTime::FromTicks(inTicks);
}

class AudioPrefetchQueueTest : public ::testing::Test
{
protected:
    void Start(uint32_t inFirstIndex = 0)
    {
        AudioPrefetchQueueOptions options;
        options.mClock = &TestClock;
        options.mFirstIndex = inFirstIndex;
        mQueue = std::make_unique<AudioPrefetchQueue>(options);
        mQueue->Initialize();
    }

    void SetUp() override
    {
        gNow = 1000;
        Start();
    }

    void Pause() { mQueue->GetWorkQueue()->Pause(); }
    void Resume() { mQueue->GetWorkQueue()->Resume(); }

    bool Enqueue(const InterfaceRef<FakeAsyncAudioSource>& inSource, int64_t inTicks,
                 const InterfaceRef<CountingPrefetchNotify>& inNotify, bool inExpires = false,
                 uint32_t inFrames = 64)
    {
        return mQueue->Enqueue(InterfaceRef<IAsyncAudioSource>(inSource.Get()), At(inTicks), inFrames,
                               inExpires, InterfaceRef<IAudioPrefetchNotify>(inNotify.Get()));
    }

    std::unique_ptr<AudioPrefetchQueue> mQueue;
    InterfaceRef<FakeAsyncAudioSource> mSource{new FakeAsyncAudioSource()};
};

TEST_F(AudioPrefetchQueueTest, PerformsOnThePrefetchThreadInOrderAndIgnoresTheSourceResult)
{
    std::vector<InterfaceRef<CountingPrefetchNotify>> notifies;
    for (int k = 0; k < 5; ++k)
    {
        notifies.push_back(MakeNotify());
        ASSERT_TRUE(Enqueue(mSource, 100 * k, notifies.back(), false, 10 + k));
    }
    // Without a notifier the request is performed silently; without a source
    // the notifier hears 0.
    ASSERT_TRUE(Enqueue(mSource, 500, InterfaceRef<CountingPrefetchNotify>()));
    InterfaceRef<CountingPrefetchNotify> sourceless = MakeNotify();
    ASSERT_TRUE(Enqueue(InterfaceRef<FakeAsyncAudioSource>(), 600, sourceless));
    ASSERT_TRUE(sourceless->WaitForCalls(1));

    const std::vector<FakeAsyncAudioSource::Call> calls = mSource->GetCalls();
    ASSERT_EQ(calls.size(), 6u);
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(calls[k].mStart, At(100 * k));
        EXPECT_EQ(calls[k].mNumFrames, uint32_t(10 + k));
        EXPECT_EQ(notifies[k]->GetCallCount(), 1);
        EXPECT_EQ(notifies[k]->GetLastResult(), kResultSuccess);
        EXPECT_NE(notifies[k]->GetLastThread(), std::this_thread::get_id());
    }
    EXPECT_EQ(calls[5].mStart, At(500));
    EXPECT_NE(mSource->GetLastThread(), std::this_thread::get_id());
    EXPECT_EQ(sourceless->GetLastResult(), kResultSuccess);
}

TEST_F(AudioPrefetchQueueTest, ExpiresAfterThreeSecondsOnlyWhenAllowedTo)
{
    struct Case
    {
        bool mExpires;
        int64_t mWait;
        bool mPerformed;
    };
    for (const Case& c : {Case{true, 2, true}, Case{true, 3, false}, Case{true, 60, false},
                          Case{false, 3, true}, Case{false, 100000, true}})
    {
        SCOPED_TRACE(::testing::Message() << "expires " << c.mExpires << ", waited " << c.mWait << " s");
        InterfaceRef<FakeAsyncAudioSource> source(new FakeAsyncAudioSource());
        InterfaceRef<CountingPrefetchNotify> notify = MakeNotify();
        Pause();
        ASSERT_TRUE(Enqueue(source, 0, notify, c.mExpires));
        gNow += c.mWait;
        Resume();
        ASSERT_TRUE(notify->WaitForCalls(1));
        EXPECT_EQ(notify->GetLastResult(), c.mPerformed ? kResultSuccess : kResultAborted);
        EXPECT_EQ(source->GetCallCount(), c.mPerformed ? 1 : 0);
    }
}

TEST_F(AudioPrefetchQueueTest, CancelAbortsEveryEarlierRequestAndOnlyThose)
{
    Pause();
    std::vector<InterfaceRef<CountingPrefetchNotify>> earlier;
    std::vector<InterfaceRef<CountingPrefetchNotify>> later;
    for (int k = 0; k < 5; ++k)
    {
        earlier.push_back(MakeNotify());
        ASSERT_TRUE(Enqueue(mSource, k, earlier.back()));
    }
    mQueue->CancelAll();
    mQueue->CancelAll();
    EXPECT_EQ(mQueue->GetFlushCount(), 2);
    for (int k = 0; k < 3; ++k)
    {
        later.push_back(MakeNotify());
        ASSERT_TRUE(Enqueue(mSource, 100 + k, later.back()));
    }
    Resume();
    ASSERT_TRUE(later.back()->WaitForCalls(1));
    for (const auto& notify : earlier)
    {
        EXPECT_EQ(notify->GetCallCount(), 1);
        EXPECT_EQ(notify->GetLastResult(), kResultAborted);
    }
    for (const auto& notify : later)
    {
        EXPECT_EQ(notify->GetCallCount(), 1);
        EXPECT_EQ(notify->GetLastResult(), kResultSuccess);
    }
    ASSERT_EQ(mSource->GetCallCount(), 3);
    EXPECT_EQ(mSource->GetCalls().front().mStart, At(100));
    EXPECT_EQ(mQueue->GetFlushCount(), 0);
}

// A clock that holds the thread asking for it while tHoldInClock is set, until
// gClockRelease: a claimer stopped between claiming its slot and publishing it.
thread_local bool tHoldInClock = false;
std::atomic<bool> gClockHeld{false};
std::atomic<bool> gClockRelease{false};
int64_t HoldingClock()
{
    if (tHoldInClock)
    {
        gClockHeld = true;
        while (!gClockRelease.load())
        {
            std::this_thread::yield();
        }
    }
    return gNow.load();
}

// A request queued before a cancellation is aborted even when a slower claimer
// ahead of it in the ring publishes only after the cancellation: that
// claimer's run comes behind the flush run, and the run queued for the earlier
// request takes the slower claimer's slot first.
TEST_F(AudioPrefetchQueueTest, CancelAbortsAnEarlierRequestBehindASlowClaimer)
{
    AudioPrefetchQueueOptions options;
    options.mClock = &HoldingClock;
    mQueue = std::make_unique<AudioPrefetchQueue>(options);
    mQueue->Initialize();
    gClockHeld = false;
    gClockRelease = false;

    InterfaceRef<CountingPrefetchNotify> slow = MakeNotify();
    InterfaceRef<CountingPrefetchNotify> earlier = MakeNotify();
    InterfaceRef<CountingPrefetchNotify> later = MakeNotify();
    std::thread claimer(
        [&]
        {
            tHoldInClock = true;
            EXPECT_TRUE(Enqueue(mSource, 1, slow));
        });
    while (!gClockHeld.load())
    {
        std::this_thread::yield();
    }
    ASSERT_TRUE(Enqueue(mSource, 2, earlier));
    mQueue->CancelAll();
    gClockRelease = true;
    claimer.join();
    ASSERT_TRUE(Enqueue(mSource, 3, later));
    ASSERT_TRUE(later->WaitForCalls(1));

    EXPECT_EQ(slow->GetLastResult(), kResultAborted);
    EXPECT_EQ(earlier->GetCallCount(), 1);
    EXPECT_EQ(earlier->GetLastResult(), kResultAborted);
    EXPECT_EQ(later->GetLastResult(), kResultSuccess);
    ASSERT_EQ(mSource->GetCallCount(), 1);
    EXPECT_EQ(mSource->GetCalls().front().mStart, At(3));
}

// The work queue is bounded: with the ring full and as many cancellations
// waiting as CancelAll lets wait, every request still has its run; one more
// CancelAll waits for the worker instead of crowding a request's run out, and
// its cancellation holds while it waits: the worker must not perform the
// requests queued before it once the earlier flush runs have run.
TEST_F(AudioPrefetchQueueTest, CancellationFloodLeavesRoomForEveryRequest)
{
    constexpr int kSlots = int(AudioPrefetchQueue::kNumSlots);
    std::atomic<int> completed{0};
    std::vector<InterfaceRef<CountingPrefetchNotify>> notifies;
    Pause();
    for (int k = 0; k < AudioPrefetchQueue::kMaxPendingFlushes; ++k)
    {
        mQueue->CancelAll();
    }
    for (int k = 0; k < kSlots; ++k)
    {
        notifies.push_back(MakeNotify(&completed));
        ASSERT_TRUE(Enqueue(mSource, k, notifies.back()));
    }
    std::atomic<bool> returned{false};
    std::thread canceller(
        [&]
        {
            mQueue->CancelAll();
            returned = true;
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mQueue->GetFlushCount() <= AudioPrefetchQueue::kMaxPendingFlushes &&
           std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::yield();
    }
    EXPECT_EQ(mQueue->GetFlushCount(), AudioPrefetchQueue::kMaxPendingFlushes + 1);
    // Paused, so no flush run can make room; give a wrong return the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    Resume();
    canceller.join();
    ASSERT_TRUE(VL::Test::WaitForCount(completed, kSlots));
    for (const auto& notify : notifies)
    {
        ASSERT_EQ(notify->GetCallCount(), 1);
        ASSERT_EQ(notify->GetLastResult(), kResultAborted);
    }
    InterfaceRef<CountingPrefetchNotify> later = MakeNotify();
    ASSERT_TRUE(Enqueue(mSource, 1, later));
    ASSERT_TRUE(later->WaitForCalls(1));
    EXPECT_EQ(later->GetLastResult(), kResultSuccess);
    EXPECT_EQ(mQueue->GetFlushCount(), 0);
    EXPECT_EQ(mSource->GetCallCount(), 1);
}

// A notifier that runs a test's action on the thread that notifies it.
class ActingNotify : public Detail::RefCountedObject<ActingNotify, IAudioPrefetchNotify>
{
public:
    static constexpr InterfaceID kIID{
        0x4C3E8A17, 0x5D21, 0x4B9A, {0x9E, 0x44, 0x1F, 0x6B, 0x30, 0xC2, 0x8D, 0x75}};
    explicit ActingNotify(std::function<void()> inAction) : mAction(std::move(inAction)) {}
    void Complete(int) override { mAction(); }

private:
    std::function<void()> mAction;
};

// A notifier that cancels, on the worker thread, while every flush run the
// budget allows still waits behind it: only that thread can run them, so the
// cancellation must not wait for room. It still aborts the requests queued
// before it, also one whose run comes after all those flush runs, and the
// requests queued after it are performed.
TEST_F(AudioPrefetchQueueTest, CancelOnTheWorkerThreadWithNoRoomForItsFlushRunDoesNotWait)
{
    std::promise<void> entered;
    std::promise<void> go;
    std::shared_future<void> goFuture = go.get_future().share();
    std::atomic<bool> onWorker{false};
    std::atomic<int32_t> flushesSeen{-1};
    InterfaceRef<CountingPrefetchNotify> later = MakeNotify();
    InterfaceRef<ActingNotify> canceller(new ActingNotify(
        [&]
        {
            entered.set_value();
            goFuture.wait();
            onWorker = mQueue->GetWorkQueue()->IsWorkerThread();
            mQueue->CancelAll();
            flushesSeen = mQueue->GetFlushCount();
            Enqueue(mSource, 3, later);
        }));
    ASSERT_TRUE(mQueue->Enqueue(InterfaceRef<IAsyncAudioSource>(mSource.Get()), At(1), 8, false,
                                InterfaceRef<IAudioPrefetchNotify>(canceller.Get())));
    std::future<void> enteredFuture = entered.get_future();
    ASSERT_EQ(enteredFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // The worker is held inside the notifier: fill the flush budget.
    for (int k = 0; k < AudioPrefetchQueue::kMaxPendingFlushes; ++k)
    {
        mQueue->CancelAll();
    }
    const int32_t flushes = mQueue->GetFlushCount();
    // Queued after those cancellations but before the notifier's.
    InterfaceRef<CountingPrefetchNotify> earlier = MakeNotify();
    const bool earlierQueued = Enqueue(mSource, 2, earlier);
    go.set_value();

    EXPECT_EQ(flushes, AudioPrefetchQueue::kMaxPendingFlushes);
    EXPECT_TRUE(earlierQueued);
    EXPECT_TRUE(later->WaitForCalls(1));
    // Every flush run ran before the run that took the last request.
    EXPECT_EQ(mQueue->GetFlushCount(), 0);
    // Ends a cancellation that waits (it sees the queue stopped) while the
    // notifier's captures still live.
    mQueue->Stop();
    EXPECT_TRUE(onWorker.load());
    EXPECT_EQ(flushesSeen.load(), AudioPrefetchQueue::kMaxPendingFlushes);
    EXPECT_EQ(earlier->GetCallCount(), 1);
    EXPECT_EQ(earlier->GetLastResult(), kResultAborted);
    EXPECT_EQ(later->GetLastResult(), kResultSuccess);
    const std::vector<FakeAsyncAudioSource::Call> calls = mSource->GetCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].mStart, At(1));
    EXPECT_EQ(calls[1].mStart, At(3));
}

// A render thread queues: nothing is allocated, whether the request is queued
// or refused because the ring is full.
TEST_F(AudioPrefetchQueueTest, QueuingAllocatesNothing)
{
    std::atomic<int> completed{0};
    InterfaceRef<CountingPrefetchNotify> notify = MakeNotify(&completed);
    InterfaceRef<IAsyncAudioSource> source(mSource.Get());
    InterfaceRef<IAudioPrefetchNotify> target(notify.Get());
    constexpr int kRequests = int(AudioPrefetchQueue::kNumSlots) + 100;
    Pause();
    {
        VL::Test::AllocationCounter counter;
        for (int k = 0; k < kRequests; ++k)
        {
            mQueue->Enqueue(source, At(k), 64, true, target);
        }
        EXPECT_EQ(counter.GetCount(), 0u);
    }
    EXPECT_EQ(completed.load(), 100);
    Resume();
    ASSERT_TRUE(VL::Test::WaitForCount(completed, kRequests));
}

// The ring holds 4096 requests no worker has taken. Beyond that a request is
// refused at once, on the calling thread, and nothing already queued is lost
// or overwritten. Starting near 2^32 also takes the write index across its wrap.
class AudioPrefetchQueueFullTest : public AudioPrefetchQueueTest,
                                   public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(AudioPrefetchQueueFullTest, FullRingRefusesNewRequestsAndLosesNone)
{
    Start(GetParam());
    constexpr int kRequests = 20000;
    constexpr int kSlots = int(AudioPrefetchQueue::kNumSlots);
    std::atomic<int> completed{0};
    std::vector<InterfaceRef<CountingPrefetchNotify>> notifies;
    notifies.reserve(kRequests);
    Pause();
    for (int k = 0; k < kRequests; ++k)
    {
        notifies.push_back(MakeNotify(&completed));
        const bool queued = Enqueue(mSource, k, notifies.back());
        ASSERT_EQ(queued, k < kSlots) << k;
        if (!queued)
        {
            ASSERT_EQ(notifies.back()->GetCallCount(), 1);
            ASSERT_EQ(notifies.back()->GetLastResult(), kResultAborted);
            ASSERT_EQ(notifies.back()->GetLastThread(), std::this_thread::get_id());
        }
    }
    EXPECT_EQ(mQueue->GetWriteIndex(), GetParam() + uint32_t(kSlots));
    EXPECT_EQ(mSource->GetCallCount(), 0);
    Resume();
    ASSERT_TRUE(VL::Test::WaitForCount(completed, kRequests));

    const std::vector<FakeAsyncAudioSource::Call> calls = mSource->GetCalls();
    ASSERT_EQ(calls.size(), std::size_t(kSlots));
    for (int k = 0; k < kSlots; ++k)
    {
        ASSERT_EQ(calls[k].mStart, At(k));
        ASSERT_EQ(notifies[k]->GetLastResult(), kResultSuccess);
    }
    for (const auto& notify : notifies)
    {
        ASSERT_EQ(notify->GetCallCount(), 1);
    }

    // The freed ring takes requests again.
    InterfaceRef<CountingPrefetchNotify> again = MakeNotify();
    ASSERT_TRUE(Enqueue(mSource, 7, again));
    ASSERT_TRUE(again->WaitForCalls(1));
    EXPECT_EQ(again->GetLastResult(), kResultSuccess);
}

INSTANTIATE_TEST_SUITE_P(FirstIndex, AudioPrefetchQueueFullTest,
                         ::testing::Values(0u, 0xFFFFFFFFu - 100u, 0xFFFFFFFFu));

TEST_F(AudioPrefetchQueueTest, StopCompletesWhatIsLeftAndRefusesLaterUse)
{
    Pause();
    std::vector<InterfaceRef<CountingPrefetchNotify>> notifies;
    for (int k = 0; k < 10; ++k)
    {
        notifies.push_back(MakeNotify());
        ASSERT_TRUE(Enqueue(mSource, k, notifies.back()));
    }
    mQueue->Stop();
    EXPECT_TRUE(mQueue->IsStopped());
    EXPECT_FALSE(mQueue->GetWorkQueue());
    for (const auto& notify : notifies)
    {
        EXPECT_EQ(notify->GetCallCount(), 1);
        EXPECT_EQ(notify->GetLastResult(), kResultAborted);
    }
    EXPECT_EQ(mSource->GetCallCount(), 0);

    mQueue->CancelAll();
    InterfaceRef<CountingPrefetchNotify> late = MakeNotify();
    EXPECT_FALSE(Enqueue(mSource, 0, late));
    EXPECT_EQ(late->GetCallCount(), 1);
    EXPECT_EQ(late->GetLastResult(), kResultAborted);
    mQueue->Stop();
}

// Host objects that throw.
class ThrowingNotify : public Detail::RefCountedObject<ThrowingNotify, IAudioPrefetchNotify>
{
public:
    static constexpr InterfaceID kIID{
        0x2B7A61C4, 0x90E3, 0x4D2F, {0xA8, 0x1B, 0x5C, 0x77, 0x03, 0xE9, 0x4F, 0x12}};
    void Complete(int) override
    {
        mCalls.fetch_add(1);
        throw std::runtime_error("notifier failed");
    }
    std::atomic<int> mCalls{0};
};

class ThrowingSource : public Detail::RefCountedObject<ThrowingSource, IAsyncAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x6F0D93A2, 0x1C5B, 0x4E84, {0xB3, 0x2E, 0x97, 0x4A, 0xD0, 0x18, 0x6B, 0xC5}};
    int PrefetchFrames(const TickTime&, uint32_t) override { throw std::runtime_error("read failed"); }
    void ReadPrefetchedAudio(const TickTime&, AudioBuffer&) override {}
};

// A host failure neither repeats a request nor stalls the ring: a throwing
// source still lets its notifier hear 0, a throwing notifier is called once.
TEST_F(AudioPrefetchQueueTest, ThrowingHostObjectsAreNotifiedOnceAndTheQueueGoesOn)
{
    InterfaceRef<ThrowingNotify> throwing(new ThrowingNotify());
    InterfaceRef<CountingPrefetchNotify> afterThrowingSource = MakeNotify();
    InterfaceRef<CountingPrefetchNotify> last = MakeNotify();
    ASSERT_TRUE(mQueue->Enqueue(InterfaceRef<IAsyncAudioSource>(mSource.Get()), At(1), 8, false,
                                InterfaceRef<IAudioPrefetchNotify>(throwing.Get())));
    ASSERT_TRUE(mQueue->Enqueue(InterfaceRef<IAsyncAudioSource>(new ThrowingSource()), At(2), 8, false,
                                InterfaceRef<IAudioPrefetchNotify>(afterThrowingSource.Get())));
    ASSERT_TRUE(Enqueue(mSource, 3, last));
    ASSERT_TRUE(last->WaitForCalls(1));
    EXPECT_EQ(throwing->mCalls.load(), 1);
    EXPECT_EQ(afterThrowingSource->GetLastResult(), kResultSuccess);
    EXPECT_EQ(last->GetLastResult(), kResultSuccess);
    EXPECT_EQ(mSource->GetCallCount(), 2);

    // Stop tells every notifier still waiting, even after one throws.
    Pause();
    InterfaceRef<ThrowingNotify> throwingAtStop(new ThrowingNotify());
    InterfaceRef<CountingPrefetchNotify> afterIt = MakeNotify();
    ASSERT_TRUE(mQueue->Enqueue(InterfaceRef<IAsyncAudioSource>(), At(4), 8, false,
                                InterfaceRef<IAudioPrefetchNotify>(throwingAtStop.Get())));
    ASSERT_TRUE(Enqueue(mSource, 5, afterIt));
    mQueue->Stop();
    EXPECT_EQ(throwingAtStop->mCalls.load(), 1);
    EXPECT_EQ(afterIt->GetCallCount(), 1);
    EXPECT_EQ(afterIt->GetLastResult(), kResultAborted);
}

TEST(AudioPrefetchQueueFailureTest, WorkQueueThatCannotStartRaisesTheFailure)
{
    InterfaceRef<ThreadedWorkQueue> started(new ThreadedWorkQueue());
    ASSERT_TRUE(started->Initialize(0, 0, Qel::ConstString()));
    AudioPrefetchQueueOptions options;
    options.mWorkQueue = started;
    AudioPrefetchQueue queue(options);
    const char* kMessage = "Qel::AudioPrefetchQueueFailure failed with message: "
                           "Qel::ThreadedWorkQueue::Initialize failed in Qel::AudioPrefetchQueue.";
    try
    {
        queue.Initialize();
        FAIL() << "no exception";
    }
    catch (const AudioPrefetchQueueFailure& failure)
    {
        EXPECT_STREQ(failure.what(), kMessage);
        EXPECT_EQ(failure.GetMessage(), Basalt::AsciiToUTF16(kMessage));
    }
    EXPECT_TRUE(queue.IsStopped());
    queue.CancelAll();
}

// Eight threads queue as fast as they can while another cancels again and
// again: every notifier hears exactly once, 0 or kResultAborted, and the
// source was called once for every 0.
TEST_F(AudioPrefetchQueueTest, StressEveryNotifierExactlyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 50000;
    mSource->SetRecordCalls(false);
    std::atomic<int> completed{0};
    std::vector<std::vector<InterfaceRef<CountingPrefetchNotify>>> notifies(kThreads);
    for (auto& batch : notifies)
    {
        batch.reserve(kPerThread);
        for (int k = 0; k < kPerThread; ++k)
        {
            batch.push_back(MakeNotify(&completed));
        }
    }

    std::atomic<bool> producing{true};
    std::thread canceller(
        [&]
        {
            while (producing.load())
            {
                mQueue->CancelAll();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
                    Enqueue(mSource, k, notifies[t][k], (k & 1) != 0);
                    // Now and then let the worker catch up, so that requests are
                    // performed and cancelled as well as refused.
                    if (k % 32 == 31)
                    {
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                    }
                }
            });
    }
    for (std::thread& producer : producers)
    {
        producer.join();
    }
    producing = false;
    canceller.join();
    ASSERT_TRUE(VL::Test::WaitForCount(completed, kThreads * kPerThread));

    int performed = 0;
    for (const auto& batch : notifies)
    {
        for (const auto& notify : batch)
        {
            ASSERT_EQ(notify->GetCallCount(), 1);
            const int result = notify->GetLastResult();
            ASSERT_TRUE(result == kResultSuccess || result == kResultAborted) << result;
            performed += result == kResultSuccess ? 1 : 0;
        }
    }
    EXPECT_EQ(mSource->GetCallCount(), performed);
    EXPECT_EQ(mQueue->GetFlushCount(), 0);
}

} // namespace
} // namespace VL
