/*
 * Exercises the one shared work queue behind AudioWaveformQueue: GetQueue creates it on first use,
 * Shutdown or Clear stops it, and a later GetQueue starts a different one. Because that state is
 * static and outlives a test, the fixture resets it on both sides. Requests built on a fake
 * generator show whether queued work has run, through the generator's call count and a gate that
 * opens on completion. The last test races creation and then shutdown against other threads.
 */
#include "AudioWaveform/AudioWaveformQueue.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioWaveform/AudioWaveformRequest.h"
#include "AudioWaveform/AudioWaveformWaitableGateHolder.h"
#include "Support/FakeAudioWaveformGenerator.h"

namespace VL
{
namespace
{

using Test::FakeAudioWaveformGenerator;

// Every test starts and ends without a queue.
class AudioWaveformQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { AudioWaveformQueue::Shutdown(); }
    void TearDown() override { AudioWaveformQueue::Shutdown(); }
};

TEST_F(AudioWaveformQueueTest, OneQueueUntilShutdownThenANewOne)
{
    EXPECT_FALSE(AudioWaveformQueue::IsAborted());
    InterfaceRef<ThreadedWorkQueue, QelUnknown> first = AudioWaveformQueue::GetQueue();
    ASSERT_TRUE(first);
    EXPECT_EQ(AudioWaveformQueue::GetQueue().Get(), first.Get());
    EXPECT_TRUE(first->IsRunning());

    AudioWaveformQueue::Shutdown();
    // The reference held here keeps the stopped queue object alive, so it can still be asked for
    // its state.
    EXPECT_FALSE(first->IsRunning());
    // With the queue already gone, Clear and a repeated Shutdown must be harmless and must not
    // leave the aborted state set.
    AudioWaveformQueue::Clear();
    AudioWaveformQueue::Shutdown();
    EXPECT_FALSE(AudioWaveformQueue::IsAborted());

    InterfaceRef<ThreadedWorkQueue, QelUnknown> second = AudioWaveformQueue::GetQueue();
    ASSERT_TRUE(second);
    // The first queue is still referenced, so its address cannot have been reused and different
    // pointers do mean different queues.
    EXPECT_NE(second.Get(), first.Get());
    for (const auto* queue : {first.Get(), second.Get()})
    {
        EXPECT_EQ(queue->GetPriority(), 2);
        EXPECT_EQ(queue->GetName().Get(), Basalt::AsciiToUTF16("VL::AudioWaveformQueue"));
        EXPECT_EQ(queue->GetCategory().Get(), Basalt::AsciiToUTF16("Vorel"));
    }
    AudioWaveformQueue::Clear();
    EXPECT_FALSE(second->IsRunning());
    EXPECT_FALSE(AudioWaveformQueue::IsAborted());
}

TEST_F(AudioWaveformQueueTest, PauseNeedsAQueueAndHoldsItsWork)
{
    // SetUp removed the queue and GetQueue has not been called yet. Pause does not create one
    // itself but throws, whether pausing or resuming.
    EXPECT_THROW(AudioWaveformQueue::Pause(true), NullInterfaceException);
    EXPECT_THROW(AudioWaveformQueue::Pause(false), NullInterfaceException);

    InterfaceRef<FakeAudioWaveformGenerator> generator(new FakeAudioWaveformGenerator());
    InterfaceRef<IAudioWaveformWaitableGateHolder> gate =
        AudioWaveformWaitableGateHolder::CreateWaitableGateHolder();
    auto request = AudioWaveformRequest::CreateAudioWaveformRequest(
        InterfaceRef<IAudioWaveformGenerator>(generator.Get()), kTime_Zero, TickTime::FromTicks(10), 3,
        InterfaceRef<IAudioWaveformBuffer>(), gate);
    InterfaceRef<ThreadedWorkQueue, QelUnknown> queue = AudioWaveformQueue::GetQueue();
    // Pausing comes before queueing; the other way round a worker could pick up the request first
    // and the timeout below would depend on luck.
    AudioWaveformQueue::Pause(true);
    ASSERT_TRUE(queue->QueueRequest(InterfaceRef<IThreadedQueueRequest>(request.Get())));
    // The request was accepted but is held back, so the gate stays shut for the whole wait and the
    // generator has seen no call.
    EXPECT_EQ(gate->Wait(30), kResultTimedOut);
    EXPECT_EQ(generator->GetCallCount(), 0);
    AudioWaveformQueue::Pause(false);
    // A timeout of -1 waits without limit, so a slow machine cannot fail the test here.
    EXPECT_EQ(gate->Wait(-1), kResultSuccess);
    EXPECT_EQ(generator->GetCallCount(), 1);
}

// Host threads racing for the first queue get one; Shutdown racing with users
// of the queue never leaves one holding a freed queue.
TEST_F(AudioWaveformQueueTest, StressConcurrentFirstUseAndShutdown)
{
    constexpr int kThreads = 8;
    std::vector<ThreadedWorkQueue*> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                // Each thread reports in and spins until all eight have, so that the first calls
                // to GetQueue fall as close together as possible.
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                {
                }
                // Each thread writes its own element, so no lock is needed. The temporary
                // reference ends with the statement, and the raw pointer is used for comparison
                // alone.
                seen[t] = AudioWaveformQueue::GetQueue().Get();
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (ThreadedWorkQueue* queue : seen)
    {
        EXPECT_EQ(queue, seen.front());
    }

    InterfaceRef<FakeAudioWaveformGenerator> generator(new FakeAudioWaveformGenerator());
    auto request = AudioWaveformRequest::CreateAudioWaveformRequest(
        InterfaceRef<IAudioWaveformGenerator>(generator.Get()), kTime_Zero, TickTime::FromTicks(10), 0,
        InterfaceRef<IAudioWaveformBuffer>(), InterfaceRef<IAudioWaveformWaitableGateHolder>());
    std::atomic<bool> running{true};
    std::thread stopper(
        [&]
        {
            while (running.load())
            {
                // Shutdown runs over and over while the other threads call Complete, so a queue
                // can vanish between any two of their steps.
                AudioWaveformQueue::Shutdown();
                std::this_thread::yield();
            }
        });
    threads.clear();
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                // Four threads with 500 rounds make 4 * 500 = 2000 completions, the upper bound
                // checked at the end.
                for (int k = 0; k < 500; ++k)
                {
                    request->Complete(kResultSuccess);
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // Cleared after the workers have joined, so shutdowns keep coming for as long as they run.
    running = false;
    stopper.join();
    // The stopper may have left its loop before the last completions took effect, so one more
    // Shutdown stops a queue still running before the count is read. Work dropped by a shutdown
    // lowers the count, which is why the check is a bound and not an equality.
    AudioWaveformQueue::Shutdown();
    EXPECT_LE(generator->GetCallCount(), 2000);
}

} // namespace
} // namespace VL
