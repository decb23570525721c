/*
 * Pins down what a buffer from AudioWaveformQueue promises its users: the state it starts in, its
 * serial number, the interfaces it answers to and the station it owns. Signal and latch are
 * exchange-style flags whose calls return the earlier value, which lets racing threads agree on a
 * single winner. Station ownership depends on who registered the station: the buffer disposes of
 * its own, while one handed in stays with the host.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioWaveform/AudioWaveformQueue.h"
#include "AudioWaveform/IAudioWaveformBuffer.h"
#include "AudioWaveform/IAudioWaveformWaitableGateHolder.h"
#include "Qel/StationRegistry.h"

namespace VL
{
namespace
{

constexpr InterfaceID kBufferClassID{
    0x6C1E032B, 0xFBAF, 0x40A6, {0x8D, 0x6F, 0xE1, 0xDD, 0x25, 0xA3, 0xE8, 0x00}};

TEST(AudioWaveformBufferTest, NewBufferFlagsAndIdentifiers)
{
    InterfaceRef<IAudioWaveformBuffer> buffer = AudioWaveformQueue::CreateAudioWaveformBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(buffer->GetStation().empty());
    EXPECT_TRUE(buffer->IsSignalled());
    // Taking the signal returns the flag and clears it in one step, so a buffer that starts
    // signalled yields 1 once and then 0.
    EXPECT_EQ(buffer->TakeSignal(), 1);
    EXPECT_EQ(buffer->TakeSignal(), 0);
    EXPECT_FALSE(buffer->IsSignalled());
    EXPECT_FALSE(buffer->IsLatched());
    // Latch returns the state before the call: 0 for the caller that sets it, 1 for those that
    // come later.
    EXPECT_EQ(buffer->Latch(), 0);
    EXPECT_EQ(buffer->Latch(), 1);
    EXPECT_TRUE(buffer->IsLatched());
    EXPECT_FALSE(buffer->GetMark());
    EXPECT_TRUE(buffer->IsActive());
    EXPECT_EQ(buffer->GetUserValue(), 0u);
    EXPECT_EQ(buffer->GetChannelCount(), 0u);
    EXPECT_EQ(buffer->GetChannelLength(), 0u);

    buffer->SetMark(true);
    buffer->SetActive(false);
    buffer->SetUserValue((1ull << 32) + 5);
    EXPECT_TRUE(buffer->GetMark());
    EXPECT_FALSE(buffer->IsActive());
    // The low 32 bits are what remains of the value: 2^32 + 5 reads back as 5.
    EXPECT_EQ(buffer->GetUserValue(), 5u);

    // The outer vector holds the channels and the inner ones their samples, so this makes 2
    // channels of length 100.
    buffer->GetChannelData().assign(2, AudioWaveformChannel(100, 0.25f));
    EXPECT_EQ(buffer->GetChannelCount(), 2u);
    EXPECT_EQ(buffer->GetChannelLength(), 100u);
    EXPECT_EQ(buffer->GetChannelData()[1][99], 0.25f);

    void* found = nullptr;
    for (const InterfaceID& id : {IAudioWaveformBuffer::kIID, kBufferClassID, QelUnknown::kIID})
    {
        ASSERT_EQ(buffer->QueryInterface(id, &found), kResultSuccess);
        EXPECT_EQ(found, static_cast<void*>(buffer.Get()));
        // A successful query hands out a reference of its own, which has to be given back or the
        // buffer would outlive its last InterfaceRef.
        buffer->Release();
    }
    EXPECT_EQ(buffer->QueryInterface(IAudioWaveformWaitableGateHolder::kIID, &found), kResultNoInterface);
    EXPECT_EQ(buffer->AsUnknown().Get(), static_cast<QelUnknown*>(buffer.Get()));
}

TEST(AudioWaveformBufferTest, ConsecutiveSerialNumbers)
{
    InterfaceRef<IAudioWaveformBuffer> first = AudioWaveformQueue::CreateAudioWaveformBuffer();
    InterfaceRef<IAudioWaveformBuffer> second = AudioWaveformQueue::CreateAudioWaveformBuffer();
    // The number is not pinned to 1, because buffers made by earlier tests in the same process may
    // already have used some.
    EXPECT_GE(first->GetSerialNumber(), 1u);
    EXPECT_EQ(second->GetSerialNumber(), first->GetSerialNumber() + 1);
}

TEST(AudioWaveformBufferTest, StationsItRegistersAreDisposedOfWhenReplaced)
{
    InterfaceRef<IAudioWaveformBuffer> buffer = AudioWaveformQueue::CreateAudioWaveformBuffer();
    // Given an empty string, the buffer registers a unique station of its own instead of having
    // none.
    buffer->SetStation(ImmutableString());
    const ImmutableString first = buffer->GetStation();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(Qel::StationRegistry::IsRegistered(first));

    // A second empty string does not keep the current station: a new one is registered and the old
    // one disposed of.
    buffer->SetStation(ImmutableString());
    const ImmutableString second = buffer->GetStation();
    EXPECT_NE(second, first);
    EXPECT_FALSE(Qel::StationRegistry::IsRegistered(first));
    EXPECT_TRUE(Qel::StationRegistry::IsRegistered(second));

    // A host's station replaces the registered one, which goes.
    const ImmutableString hosts = Qel::StationRegistry::RegisterUniqueStation();
    buffer->SetStation(hosts);
    EXPECT_EQ(buffer->GetStation(), hosts);
    EXPECT_FALSE(Qel::StationRegistry::IsRegistered(second));

    // Destroying a buffer disposes only of a station it registered itself.
    buffer.Reset();
    EXPECT_TRUE(Qel::StationRegistry::IsRegistered(hosts));
    // The test registered this station, so the test has to dispose of it.
    Qel::StationRegistry::DisposeStation(hosts);

    InterfaceRef<IAudioWaveformBuffer> owner = AudioWaveformQueue::CreateAudioWaveformBuffer();
    owner->SetStation(ImmutableString());
    const ImmutableString owned = owner->GetStation();
    owner.Reset();
    EXPECT_FALSE(Qel::StationRegistry::IsRegistered(owned));
}

// Of many threads taking the signal, and of many latching, exactly one sees
// the flag as it was at creation.
TEST(AudioWaveformBufferTest, StressExactlyOneTakerAndOneLatcher)
{
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round)
    {
        // The flags are used up by one round, so every round needs a fresh buffer.
        InterfaceRef<IAudioWaveformBuffer> buffer = AudioWaveformQueue::CreateAudioWaveformBuffer();
        std::atomic<int> signals{0};
        std::atomic<int> firstLatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
        {
            threads.emplace_back(
                [&]
                {
                    // TakeSignal gives 1 to the winner and 0 to the other seven, so the sum counts
                    // the winners. Two threads seeing the flag set would make it 2.
                    signals += buffer->TakeSignal();
                    firstLatches += buffer->Latch() == 0 ? 1 : 0;
                });
        }
        for (std::thread& thread : threads)
        {
            // The threads hold references to the buffer and counters of this round, so they must
            // end before the totals are read and the locals go away.
            thread.join();
        }
        ASSERT_EQ(signals.load(), 1);
        ASSERT_EQ(firstLatches.load(), 1);
    }
}

} // namespace
} // namespace VL
