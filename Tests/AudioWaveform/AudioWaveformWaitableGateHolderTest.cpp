/*
 * Exercises a gate on which threads wait until another thread opens it: how Wait treats zero,
 * positive and negative limits, what repeated Open and Close calls do, and how waiting threads are
 * let go by an opening or by the release of the last reference. Where a test needs a thread to be
 * waiting already, it polls the holder's waiter count before it touches the gate.
 */
#include "AudioWaveform/AudioWaveformWaitableGateHolder.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/IAudioPrefetchNotify.h"

namespace VL
{
namespace
{

using Clock = std::chrono::steady_clock;

// Gives access to GetWaiterCount on the concrete type. The result is a counted reference of its
// own, which matters where a test depends on the last release.
InterfaceRef<AudioWaveformWaitableGateHolder>
AsHolder(const InterfaceRef<IAudioWaveformWaitableGateHolder>& inGate)
{
    return InterfaceRef<AudioWaveformWaitableGateHolder>(inGate);
}

// Polls without a time limit, so it returns only once inCount threads are inside Wait.
void WaitForWaiters(const InterfaceRef<AudioWaveformWaitableGateHolder>& inGate, int inCount)
{
    while (inGate->GetWaiterCount() < inCount)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(AudioWaveformWaitableGateHolderTest, CreatedClosedWithOneReferenceAndItsIdentifiers)
{
    InterfaceRef<IAudioWaveformWaitableGateHolder> gate =
        AudioWaveformWaitableGateHolder::CreateWaitableGateHolder();
    ASSERT_TRUE(gate);
    // A limit of 0 only asks for the state, and a new gate is closed. A timeout is not a failure
    // code, so a caller that tests IsFailure alone does not notice it.
    EXPECT_EQ(gate->Wait(0), kResultTimedOut);
    EXPECT_FALSE(IsFailure(kResultTimedOut));

    void* found = nullptr;
    for (const InterfaceID& id :
         {IAudioWaveformWaitableGateHolder::kIID, AudioWaveformWaitableGateHolder::kIID, QelUnknown::kIID})
    {
        ASSERT_EQ(gate->QueryInterface(id, &found), kResultSuccess);
        EXPECT_EQ(found, static_cast<void*>(gate.Get()));
        gate->Release();
    }
    EXPECT_EQ(gate->QueryInterface(IAudioPrefetchNotify::kIID, &found), kResultNoInterface);
    // The loop left the gate's address in found, so null here shows that the failed query cleared
    // it.
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(gate->AsUnknown().Get(), static_cast<QelUnknown*>(gate.Get()));
}

TEST(AudioWaveformWaitableGateHolderTest, WaitsAndTimeouts)
{
    InterfaceRef<IAudioWaveformWaitableGateHolder> gate =
        AudioWaveformWaitableGateHolder::CreateWaitableGateHolder();
    const Clock::time_point before = Clock::now();
    EXPECT_EQ(gate->Wait(50), kResultTimedOut);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(50));
    // Not every negative limit means forever: -7 times out, while -1 waits until the gate opens.
    EXPECT_EQ(gate->Wait(-7), kResultTimedOut);

    gate->Open();
    gate->Open();
    // A successful wait leaves the gate open, so one opening serves all three.
    for (int timeout : {0, 50, -1})
    {
        EXPECT_EQ(gate->Wait(timeout), kResultSuccess) << timeout;
    }
    gate->Close();
    gate->Close();
    EXPECT_EQ(gate->Wait(0), kResultTimedOut);
    // Waits that timed out must not stay in the count.
    EXPECT_EQ(AsHolder(gate)->GetWaiterCount(), 0);
}

// A thread already waiting is released by the opening even when the gate is
// closed again before it runs; a second Open wakes nobody.
TEST(AudioWaveformWaitableGateHolderTest, OpenThenCloseStillReleasesTheWaiters)
{
    InterfaceRef<IAudioWaveformWaitableGateHolder> gate =
        AudioWaveformWaitableGateHolder::CreateWaitableGateHolder();
    // Covers the wait without a limit and the timed one.
    for (int timeout : {-1, 60000})
    {
        SCOPED_TRACE(timeout);
        std::atomic<int> result{1};
        std::thread waiter([&] { result = gate->Wait(timeout); });
        // Without this, Open and Close could both pass before the thread reached Wait, and with -1
        // the join would never return.
        WaitForWaiters(AsHolder(gate), 1);
        gate->Open();
        gate->Close();
        waiter.join();
        EXPECT_EQ(result.load(), kResultSuccess);
        // Letting the waiter go did not leave the gate open.
        EXPECT_EQ(gate->Wait(0), kResultTimedOut);
    }
}

TEST(AudioWaveformWaitableGateHolderTest, ReleasingTheLastReferenceOpensTheGate)
{
    InterfaceRef<IAudioWaveformWaitableGateHolder> gate =
        AudioWaveformWaitableGateHolder::CreateWaitableGateHolder();
    // The waiter holds no reference of its own, so the release below is the last.
    IAudioWaveformWaitableGateHolder* raw = gate.Get();
    std::atomic<int> result{1};
    std::thread waiter([&] { result = raw->Wait(-1); });
    // The temporary from AsHolder drops its reference at the end of this statement, so gate holds
    // the only one when it is reset.
    WaitForWaiters(AsHolder(gate), 1);
    // The waiter has no limit and nobody calls Open, so the join returns only because this release
    // opens the gate.
    gate.Reset();
    waiter.join();
    EXPECT_EQ(result.load(), kResultSuccess);
}

// Sixteen threads wait, with and without a limit, while the gate opens and
// closes: each Wait ends, with success or a timeout, and none is stranded.
TEST(AudioWaveformWaitableGateHolderTest, StressManyWaitersWhileTheGateFlips)
{
    InterfaceRef<IAudioWaveformWaitableGateHolder> gate =
        AudioWaveformWaitableGateHolder::CreateWaitableGateHolder();
    constexpr int kThreads = 16;
    constexpr int kWaitsPerThread = 200;
    std::atomic<int> successes{0};
    std::atomic<int> finished{0};
    std::atomic<bool> flipping{true};
    std::vector<std::thread> waiters;
    for (int t = 0; t < kThreads; ++t)
    {
        waiters.emplace_back(
            [&, t]
            {
                for (int k = 0; k < kWaitsPerThread; ++k)
                {
                    // Even threads wait without a limit and must succeed; odd ones allow 1 ms and
                    // may time out.
                    const int result = gate->Wait((t % 2 == 0) ? -1 : 1);
                    EXPECT_TRUE(result == kResultSuccess || (t % 2 == 1 && result == kResultTimedOut))
                        << result;
                    successes += result == kResultSuccess ? 1 : 0;
                }
                finished.fetch_add(1);
            });
    }
    // Keeps the gate closed for about 100 microseconds per round, so that threads really block
    // between openings.
    std::thread flipper(
        [&]
        {
            while (flipping.load())
            {
                gate->Open();
                std::this_thread::yield();
                gate->Close();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    while (finished.load() < kThreads)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stopped only after all threads have finished: an unlimited wait begun after the last Close
    // would never end.
    flipping = false;
    flipper.join();
    for (std::thread& waiter : waiters)
    {
        waiter.join();
    }
    // The 8 even threads contribute 8 * 200 = 1600 successes; the odd ones add whatever did not
    // time out.
    EXPECT_GE(successes.load(), kThreads / 2 * kWaitsPerThread);
    EXPECT_EQ(AsHolder(gate)->GetWaiterCount(), 0);
}

} // namespace
} // namespace VL
