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
#include "AudioWaveform/AudioWaveformQueue.h"
#include "AudioWaveform/AudioWaveformRequest.h"
#include "AudioWaveform/AudioWaveformWaitableGateHolder.h"
#include "Support/AllocationCounter.h"
#include "Support/CountingPrefetchNotify.h"
#include "Support/FakeAsyncAudioSource.h"
#include "Support/FakeAudioWaveformGenerator.h"

namespace VL
{
namespace
{

using Test::CountingPrefetchNotify;
using Test::FakeAsyncAudioSource;
using Test::FakeAudioWaveformGenerator;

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

// True once inDone holds, false after 20 s.
template <typename Predicate>
bool WaitUntil(Predicate inDone)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!inDone())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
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

// A source whose reads wait until it is let go: a worker stuck on a slow disk.
class BlockingSource : public Detail::RefCountedObject<BlockingSource, IAsyncAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x9A41E2C7, 0x3B58, 0x4D06, {0xB1, 0x7C, 0x25, 0xE8, 0x90, 0x4F, 0x6D, 0x13}};
    int PrefetchFrames(const TickTime&, uint32_t) override
    {
        mEntered.store(true);
        while (!mRelease.load())
        {
            std::this_thread::yield();
        }
        return 0;
    }
    void ReadPrefetchedAudio(const TickTime&, AudioBuffer&) override {}
    std::atomic<bool> mEntered{false};
    std::atomic<bool> mRelease{false};
};

// With as many flush runs waiting as the work queue leaves room for, and the
// worker paused or stuck in a slow read, one more CancelAll returns without
// the worker (waiting would never end here: nothing lets the worker go before
// the call returns). It queues no flush run, yet still aborts the requests
// queued before it, whose runs come after every flush run; a request queued
// after it is performed.
TEST_F(AudioPrefetchQueueTest, CancellationBeyondTheFlushBudgetReturnsAtOnceAndStillAborts)
{
    enum class Hold
    {
        kPaused,
        kStuckInRead
    };
    for (const Hold hold : {Hold::kPaused, Hold::kStuckInRead})
    {
        SCOPED_TRACE(hold == Hold::kPaused ? "paused" : "stuck in a read");
        Start();
        InterfaceRef<FakeAsyncAudioSource> source(new FakeAsyncAudioSource());
        InterfaceRef<BlockingSource> slow(new BlockingSource());
        InterfaceRef<CountingPrefetchNotify> slowNotify = MakeNotify();
        if (hold == Hold::kPaused)
        {
            Pause();
        }
        else
        {
            ASSERT_TRUE(mQueue->Enqueue(InterfaceRef<IAsyncAudioSource>(slow.Get()), At(0), 8, false,
                                        InterfaceRef<IAudioPrefetchNotify>(slowNotify.Get())));
            ASSERT_TRUE(WaitUntil([&] { return slow->mEntered.load(); }));
        }
        for (int k = 0; k < AudioPrefetchQueue::kMaxPendingFlushes; ++k)
        {
            mQueue->CancelAll();
        }
        std::atomic<int> completed{0};
        std::vector<InterfaceRef<CountingPrefetchNotify>> earlier;
        for (int k = 0; k < 100; ++k)
        {
            earlier.push_back(MakeNotify(&completed));
            ASSERT_TRUE(Enqueue(source, 1 + k, earlier.back()));
        }
        // From another thread, so that a wait fails the test rather than
        // hanging it: the worker is let go in any case before the end.
        std::future<void> cancelled = std::async(std::launch::async, [&] { mQueue->CancelAll(); });
        const bool returned = cancelled.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        const int32_t flushes = mQueue->GetFlushCount();
        InterfaceRef<CountingPrefetchNotify> later = MakeNotify();
        const bool laterQueued = returned && Enqueue(source, 1000, later);
        slow->mRelease = true;
        Resume();
        cancelled.wait();
        ASSERT_TRUE(returned);
        EXPECT_EQ(flushes, AudioPrefetchQueue::kMaxPendingFlushes);
        ASSERT_TRUE(laterQueued);
        ASSERT_TRUE(later->WaitForCalls(1));
        EXPECT_EQ(later->GetLastResult(), kResultSuccess);
        EXPECT_EQ(completed.load(), 100);
        for (const auto& notify : earlier)
        {
            ASSERT_EQ(notify->GetCallCount(), 1);
            ASSERT_EQ(notify->GetLastResult(), kResultAborted);
        }
        if (hold == Hold::kStuckInRead)
        {
            EXPECT_EQ(slowNotify->GetLastResult(), kResultSuccess);
        }
        const std::vector<FakeAsyncAudioSource::Call> calls = source->GetCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].mStart, At(1000));
        EXPECT_EQ(mQueue->GetFlushCount(), 0);
    }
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
    // Ends the worker while the notifier's captures still live.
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
// or refused because the ring is full, and no notifier runs on it.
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
    EXPECT_EQ(completed.load(), 0);
    Resume();
    ASSERT_TRUE(VL::Test::WaitForCount(completed, kRequests));
}

// The ring holds 4096 requests no worker has taken. Beyond that a request is
// refused at once and nothing already queued is lost or overwritten. A refused
// request's notifier is told kResultAborted once, later, on the prefetch
// thread; only beyond kMaxRefused notifiers waiting to be told is one told on
// the calling thread. Starting near 2^32 also takes the write index across
// its wrap.
class AudioPrefetchQueueFullTest : public AudioPrefetchQueueTest,
                                   public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(AudioPrefetchQueueFullTest, FullRingRefusesNewRequestsAndLosesNone)
{
    Start(GetParam());
    constexpr int kSlots = int(AudioPrefetchQueue::kNumSlots);
    constexpr int kDeferred = kSlots + int(AudioPrefetchQueue::kMaxRefused);
    constexpr int kRequests = kDeferred + 5;
    std::atomic<int> completed{0};
    std::vector<InterfaceRef<CountingPrefetchNotify>> notifies;
    notifies.reserve(kRequests);
    Pause();
    for (int k = 0; k < kRequests; ++k)
    {
        notifies.push_back(MakeNotify(&completed));
        const bool queued = Enqueue(mSource, k, notifies.back());
        ASSERT_EQ(queued, k < kSlots) << k;
        ASSERT_EQ(notifies.back()->GetCallCount(), k < kDeferred ? 0 : 1) << k;
    }
    EXPECT_EQ(mQueue->GetWriteIndex(), GetParam() + uint32_t(kSlots));
    EXPECT_EQ(mSource->GetCallCount(), 0);
    Resume();
    ASSERT_TRUE(VL::Test::WaitForCount(completed, kRequests));

    const std::vector<FakeAsyncAudioSource::Call> calls = mSource->GetCalls();
    ASSERT_EQ(calls.size(), std::size_t(kSlots));
    for (int k = 0; k < kRequests; ++k)
    {
        ASSERT_EQ(notifies[k]->GetCallCount(), 1) << k;
        ASSERT_EQ(notifies[k]->GetLastResult(), k < kSlots ? kResultSuccess : kResultAborted) << k;
        ASSERT_EQ(notifies[k]->GetLastThread() == std::this_thread::get_id(), k >= kDeferred) << k;
        if (k < kSlots)
        {
            ASSERT_EQ(calls[k].mStart, At(k));
        }
    }

    // The freed ring takes requests again.
    InterfaceRef<CountingPrefetchNotify> again = MakeNotify();
    ASSERT_TRUE(Enqueue(mSource, 7, again));
    ASSERT_TRUE(again->WaitForCalls(1));
    EXPECT_EQ(again->GetLastResult(), kResultSuccess);
}

INSTANTIATE_TEST_SUITE_P(FirstIndex, AudioPrefetchQueueFullTest,
                         ::testing::Values(0u, 0xFFFFFFFFu - 100u, 0xFFFFFFFFu));

// A waveform job among the requests refused on a full ring: its Complete
// takes the waveform queue's lock and may allocate, so it runs on the prefetch
// thread, once, between the notifiers refused before and after it.
TEST_F(AudioPrefetchQueueTest, RefusedWaveformRequestCompletesOnThePrefetchThread)
{
    AudioWaveformQueue::Shutdown();
    InterfaceRef<FakeAudioWaveformGenerator> generator(new FakeAudioWaveformGenerator());
    const InterfaceRef<AudioWaveformRequest, IThreadedQueueRequest> job =
        AudioWaveformRequest::CreateAudioWaveformRequest(
            InterfaceRef<IAudioWaveformGenerator>(generator.Get()), At(0), At(100), 7,
            AudioWaveformQueue::CreateAudioWaveformBuffer(),
            AudioWaveformWaitableGateHolder::CreateWaitableGateHolder());
    const InterfaceRef<IAudioPrefetchNotify> jobNotify(job);
    ASSERT_TRUE(jobNotify);
    const InterfaceRef<IAsyncAudioSource> source(mSource.Get());
    InterfaceRef<CountingPrefetchNotify> before = MakeNotify();
    InterfaceRef<CountingPrefetchNotify> after = MakeNotify();
    const InterfaceRef<IAudioPrefetchNotify> beforeNotify(before.Get());
    const InterfaceRef<IAudioPrefetchNotify> afterNotify(after.Get());
    Pause();
    for (uint32_t k = 0; k < AudioPrefetchQueue::kNumSlots; ++k)
    {
        ASSERT_TRUE(mQueue->Enqueue(source, At(k), 8, false, InterfaceRef<IAudioPrefetchNotify>()));
    }
    {
        VL::Test::AllocationCounter counter;
        EXPECT_FALSE(mQueue->Enqueue(source, At(1), 8, false, beforeNotify));
        EXPECT_FALSE(mQueue->Enqueue(source, At(2), 8, false, jobNotify));
        EXPECT_FALSE(mQueue->Enqueue(source, At(3), 8, false, afterNotify));
        EXPECT_EQ(counter.GetCount(), 0u);
    }
    EXPECT_EQ(before->GetCallCount(), 0);
    // The job's Complete would have made the waveform queue.
    EXPECT_THROW(AudioWaveformQueue::Pause(true), NullInterfaceException);

    Resume();
    ASSERT_TRUE(after->WaitForCalls(1));
    ASSERT_TRUE(WaitUntil([&] { return generator->GetCallCount() >= 1; }));
    EXPECT_EQ(before->GetLastResult(), kResultAborted);
    EXPECT_EQ(after->GetLastResult(), kResultAborted);
    EXPECT_NE(before->GetLastThread(), std::this_thread::get_id());
    EXPECT_NE(after->GetLastThread(), std::this_thread::get_id());
    mQueue->Stop();
    AudioWaveformQueue::Shutdown();
    EXPECT_EQ(generator->GetCallCount(), 1);
    EXPECT_EQ(before->GetCallCount(), 1);
    EXPECT_EQ(after->GetCallCount(), 1);
    generator->ClearCalls();
}

// Stop tells every request it leaves untaken, refused ones not yet told
// included.
TEST_F(AudioPrefetchQueueTest, StopCompletesWhatIsLeftAndRefusesLaterUse)
{
    Pause();
    std::vector<InterfaceRef<CountingPrefetchNotify>> notifies;
    const int requests = int(AudioPrefetchQueue::kNumSlots) + 10;
    for (int k = 0; k < requests; ++k)
    {
        notifies.push_back(MakeNotify());
        ASSERT_EQ(Enqueue(mSource, k, notifies.back()), k < int(AudioPrefetchQueue::kNumSlots));
    }
    EXPECT_EQ(notifies.back()->GetCallCount(), 0);
    mQueue->Stop();
    EXPECT_TRUE(mQueue->IsStopped());
    EXPECT_FALSE(mQueue->GetWorkQueue());
    for (const auto& notify : notifies)
    {
        ASSERT_EQ(notify->GetCallCount(), 1);
        ASSERT_EQ(notify->GetLastResult(), kResultAborted);
    }
    EXPECT_EQ(mSource->GetCallCount(), 0);

    mQueue->CancelAll();
    InterfaceRef<CountingPrefetchNotify> late = MakeNotify();
    EXPECT_FALSE(Enqueue(mSource, 0, late));
    EXPECT_EQ(late->GetCallCount(), 1);
    EXPECT_EQ(late->GetLastResult(), kResultAborted);
    mQueue->Stop();
}

// A notifier that stops the queue on the worker thread, as a host shutting
// down from a callback does: the request it is told for is already taken, so
// Stop's telling of what is left neither tells it again nor skips the next.
TEST_F(AudioPrefetchQueueTest, StopFromANotifierTellsEveryRequestOnce)
{
    // Held here so that the worker, which cannot join itself, is waited for.
    InterfaceRef<ThreadedWorkQueue> workQueue(new ThreadedWorkQueue());
    AudioPrefetchQueueOptions options;
    options.mClock = &TestClock;
    options.mWorkQueue = workQueue;
    mQueue = std::make_unique<AudioPrefetchQueue>(options);
    mQueue->Initialize();

    std::atomic<int> stopperCalls{0};
    std::atomic<bool> stopped{false};
    InterfaceRef<ActingNotify> stopper(new ActingNotify(
        [&]
        {
            if (stopperCalls.fetch_add(1) == 0)
            {
                mQueue->Stop();
                stopped = true;
            }
        }));
    Pause();
    ASSERT_TRUE(mQueue->Enqueue(InterfaceRef<IAsyncAudioSource>(mSource.Get()), At(1), 8, false,
                                InterfaceRef<IAudioPrefetchNotify>(stopper.Get())));
    std::vector<InterfaceRef<CountingPrefetchNotify>> behind;
    for (int k = 0; k < 3; ++k)
    {
        behind.push_back(MakeNotify());
        ASSERT_TRUE(Enqueue(mSource, 2 + k, behind.back()));
    }
    Resume();
    ASSERT_TRUE(WaitUntil([&] { return stopped.load(); }));
    workQueue->Stop();
    EXPECT_TRUE(mQueue->IsStopped());

    EXPECT_EQ(stopperCalls.load(), 1);
    for (const auto& notify : behind)
    {
        ASSERT_EQ(notify->GetCallCount(), 1);
        EXPECT_EQ(notify->GetLastResult(), kResultAborted);
    }
    EXPECT_EQ(mSource->GetCallCount(), 1);
}

// A notifier that queues the next read-ahead while the host stops the queue:
// the prefetch thread is still inside that notifier when Stop begins, so what
// Stop lets go of must stay valid until the thread is done, and the chained
// request is told once, as aborted.
TEST_F(AudioPrefetchQueueTest, NotifierQueuingWhileTheHostStopsIsToldOnce)
{
    std::promise<void> entered;
    InterfaceRef<CountingPrefetchNotify> chained = MakeNotify();
    InterfaceRef<ActingNotify> chaining(new ActingNotify(
        [&]
        {
            entered.set_value();
            // Long enough for Stop to have begun on the host thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Enqueue(mSource, 2, chained);
        }));
    ASSERT_TRUE(mQueue->Enqueue(InterfaceRef<IAsyncAudioSource>(mSource.Get()), At(1), 8, false,
                                InterfaceRef<IAudioPrefetchNotify>(chaining.Get())));
    entered.get_future().wait();
    mQueue->Stop();

    EXPECT_EQ(chained->GetCallCount(), 1);
    EXPECT_EQ(chained->GetLastResult(), kResultAborted);
    EXPECT_EQ(mSource->GetCallCount(), 1);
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
    // The last cancellations' flush runs may still wait behind the last
    // request told, and the flush count drops only as they run. A request
    // queued now runs after all of them: once it is told, every run the test
    // caused has run (so a second call to any notifier would show below), and
    // the cancellations have ended, so it is performed.
    InterfaceRef<CountingPrefetchNotify> afterCancels = MakeNotify();
    ASSERT_TRUE(Enqueue(mSource, 0, afterCancels));
    ASSERT_TRUE(afterCancels->WaitForCalls(1));
    EXPECT_EQ(afterCancels->GetLastResult(), kResultSuccess);
    EXPECT_EQ(mQueue->GetFlushCount(), 0);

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
    EXPECT_EQ(afterCancels->GetCallCount(), 1);
    EXPECT_EQ(mSource->GetCallCount(), performed + 1);
}

// A source slow enough that producers keep the ring full: refusals go on
// while the worker takes requests and tells refused notifiers between them.
class SlowSource : public Detail::RefCountedObject<SlowSource, IAsyncAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x0F5A7D31, 0x8C26, 0x4E9B, {0xA4, 0x13, 0x6E, 0xD2, 0x59, 0x07, 0xB8, 0x4C}};
    int PrefetchFrames(const TickTime&, uint32_t) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(5));
        mCalls.fetch_add(1);
        return 0;
    }
    void ReadPrefetchedAudio(const TickTime&, AudioBuffer&) override {}
    std::atomic<int> mCalls{0};
};

// Producers flood a slow worker: requests are refused all the while the
// worker tells earlier refused notifiers. Every notifier hears exactly once,
// performed ones 0 and refused ones kResultAborted, and refused ones on the
// prefetch thread unless the refused ring itself was full.
TEST_F(AudioPrefetchQueueTest, StressRefusalsWhileTheWorkerTellsRefusedNotifiers)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    InterfaceRef<SlowSource> source(new SlowSource());
    std::atomic<int> completed{0};
    std::vector<InterfaceRef<CountingPrefetchNotify>> notifies;
    for (int i = 0; i < kThreads * kPerThread; ++i)
    {
        notifies.push_back(MakeNotify(&completed));
    }
    std::vector<std::vector<char>> queued(kThreads, std::vector<char>(kPerThread, 0));
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
    {
        producers.emplace_back(
            [&, t]
            {
                for (int k = 0; k < kPerThread; ++k)
                {
                    queued[t][k] = mQueue->Enqueue(
                        InterfaceRef<IAsyncAudioSource>(source.Get()), At(k), 8, false,
                        InterfaceRef<IAudioPrefetchNotify>(notifies[t * kPerThread + k].Get()));
                    if (k % 256 == 255)
                    {
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                }
            });
    }
    std::vector<std::thread::id> producerIds;
    for (std::thread& producer : producers)
    {
        producerIds.push_back(producer.get_id());
    }
    for (std::thread& producer : producers)
    {
        producer.join();
    }
    ASSERT_TRUE(VL::Test::WaitForCount(completed, kThreads * kPerThread, 120000));

    int performed = 0;
    int refused = 0;
    int refusedOnWorker = 0;
    for (int t = 0; t < kThreads; ++t)
    {
        for (int k = 0; k < kPerThread; ++k)
        {
            const CountingPrefetchNotify& notify = *notifies[t * kPerThread + k];
            ASSERT_EQ(notify.GetCallCount(), 1);
            if (queued[t][k] != 0)
            {
                ASSERT_EQ(notify.GetLastResult(), kResultSuccess);
                ++performed;
            }
            else
            {
                ASSERT_EQ(notify.GetLastResult(), kResultAborted);
                ++refused;
                refusedOnWorker += notify.GetLastThread() != producerIds[t] ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(source->mCalls.load(), performed);
    EXPECT_GT(refused, 0);
    EXPECT_GT(refusedOnWorker, 0);
}

// Producers queue while another thread cancels again and again. A request
// whose Enqueue had returned before a CancelAll began is never performed once
// that CancelAll has returned, also when a claimer that was still filling its
// slot during the cancellation queued its run behind the flush run. The
// worker tells its notifiers in the order it takes requests, so the notifier
// told just before a performed request shows how many cancellations had
// returned before that request was taken.
class OrderedNotify : public Detail::RefCountedObject<OrderedNotify, IAudioPrefetchNotify>
{
public:
    static constexpr InterfaceID kIID{
        0x6D2C9B05, 0xE147, 0x4A3F, {0x92, 0x5E, 0x7B, 0x03, 0xC8, 0x61, 0xAF, 0x24}};
    struct Entry
    {
        int mId = -1;
        int mResult = 0;
        int mCancelsEnded = 0;
        bool mOnWorker = false;
    };
    struct Log
    {
        std::vector<Entry> mEntries;
        std::atomic<int> mSize{0};
        std::atomic<int> mCancelsEnded{0};
        const AudioPrefetchQueue* mQueue = nullptr;
    };
    OrderedNotify(int inId, Log& ioLog) : mId(inId), mLog(ioLog) {}
    void Complete(int inResult) override
    {
        const int ended = mLog.mCancelsEnded.load();
        mLog.mEntries[mLog.mSize.fetch_add(1)] =
            Entry{mId, inResult, ended, mLog.mQueue->GetWorkQueue()->IsWorkerThread()};
        mCalls.fetch_add(1);
    }
    std::atomic<int> mCalls{0};

private:
    const int mId;
    Log& mLog;
};

TEST_F(AudioPrefetchQueueTest, StressNoRequestReturnedBeforeACancellationIsPerformedAfterIt)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25000;
    constexpr int kRequests = kThreads * kPerThread;
    mSource->SetRecordCalls(false);
    OrderedNotify::Log log;
    log.mEntries.resize(kRequests);
    log.mQueue = mQueue.get();
    std::vector<InterfaceRef<OrderedNotify>> notifies;
    for (int i = 0; i < kRequests; ++i)
    {
        notifies.push_back(InterfaceRef<OrderedNotify>(new OrderedNotify(i, log)));
    }
    // Cancellations begun when each request's Enqueue had returned.
    std::vector<std::atomic<int>> begunAtReturn(kRequests);
    std::atomic<int> begun{0};
    std::atomic<bool> producing{true};
    std::thread canceller(
        [&]
        {
            while (producing.load())
            {
                begun.fetch_add(1);
                mQueue->CancelAll();
                log.mCancelsEnded.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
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
                    const int id = t * kPerThread + k;
                    mQueue->Enqueue(InterfaceRef<IAsyncAudioSource>(mSource.Get()), At(id), 8, false,
                                    InterfaceRef<IAudioPrefetchNotify>(notifies[id].Get()));
                    begunAtReturn[id] = begun.load();
                    if (k % 64 == 63)
                    {
                        std::this_thread::sleep_for(std::chrono::microseconds(20));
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
    ASSERT_TRUE(WaitUntil([&] { return log.mSize.load() == kRequests; }));
    mQueue->Stop();

    int performed = 0;
    int lastWorkerEnded = -1;
    for (const OrderedNotify::Entry& entry : log.mEntries)
    {
        if (entry.mResult == kResultSuccess)
        {
            ++performed;
            ASSERT_TRUE(entry.mOnWorker);
            ASSERT_LE(lastWorkerEnded, begunAtReturn[entry.mId].load()) << "request " << entry.mId;
        }
        else
        {
            ASSERT_EQ(entry.mResult, kResultAborted);
        }
        if (entry.mOnWorker)
        {
            lastWorkerEnded = entry.mCancelsEnded;
        }
    }
    for (const auto& notify : notifies)
    {
        ASSERT_EQ(notify->mCalls.load(), 1);
    }
    EXPECT_EQ(mSource->GetCallCount(), performed);
}

} // namespace
} // namespace VL
