/*
 * Checks how a prefetch request ends: served from a queue on another thread, or aborted at once on
 * the calling thread when a contract is broken or no queue exists. The fixture brings the library
 * up before each test and down after it, so a test that shuts it down itself has to initialize it
 * again before expecting a request to be served. Each request pairs a fake source, which records
 * the reads it receives, with a notify that records its call count, last result and last thread.
 */
#include "AudioRender/AudioPrefetch.h"

#include <thread>

#include <gtest/gtest.h>

#include "Support/ContractCapture.h"
#include "Support/CountingPrefetchNotify.h"
#include "Support/FakeAsyncAudioSource.h"
#include "VorelLibrary.h"

namespace VL
{
namespace
{

using Test::CountingPrefetchNotify;
using Test::FakeAsyncAudioSource;

class AudioPrefetchTest : public Test::ContractCaptureTest
{
protected:
    void SetUp() override { Initialize(); }
    void TearDown() override { Shutdown(); }

    InterfaceRef<FakeAsyncAudioSource> mSource{new FakeAsyncAudioSource()};
    InterfaceRef<CountingPrefetchNotify> mNotify{new CountingPrefetchNotify()};
};

TEST_F(AudioPrefetchTest, BrokenContractsQueueNothingAndCompleteAsAborted)
{
    struct Case
    {
        int64_t mTicks;
        unsigned int mNumSamples;
        const char* mCondition; // null: in contract
        // Matched exactly against the reported contract line, so moving the checks in
        // AudioPrefetch means updating these numbers too.
        int mLine;
    };
    // 0x80000000 samples is the inclusive limit and must succeed; one sample more, or one tick
    // below zero, breaks a contract.
    for (const Case& c :
         {Case{0, 0x80000000u, nullptr, 0}, Case{0, 0x80000001u, "inNumSamples <= 0x80000000", 87},
          Case{-1, 16, "inTime >= Tessel::kTime_Zero", 88}})
    {
        SCOPED_TRACE(::testing::Message() << c.mTicks << " ticks, " << c.mNumSamples << " samples");
        mContracts.Clear();
        InterfaceRef<FakeAsyncAudioSource> source(new FakeAsyncAudioSource());
        InterfaceRef<CountingPrefetchNotify> notify(new CountingPrefetchNotify());
        AudioPrefetch::PrefetchAudio(InterfaceRef<IAsyncAudioSource>(source.Get()),
                                     TickTime::FromTicks(c.mTicks), c.mNumSamples, false,
                                     InterfaceRef<IAudioPrefetchNotify>(notify.Get()));
        if (c.mCondition == nullptr)
        {
            // Completion comes from another thread, so wait for it before reading the result or
            // the source's calls.
            ASSERT_TRUE(notify->WaitForCalls(1));
            EXPECT_EQ(notify->GetLastResult(), kResultSuccess);
            ASSERT_EQ(source->GetCallCount(), 1);
            EXPECT_EQ(source->GetCalls()[0].mNumFrames, 0x80000000u);
            EXPECT_EQ(mContracts.GetCount(), 0u);
        }
        else
        {
            EXPECT_TRUE(mContracts.HasSingle(c.mCondition, "Src/AudioRender/AudioPrefetch", c.mLine));
            // No wait here: the abort has to arrive before PrefetchAudio returns, on this very
            // thread.
            EXPECT_EQ(notify->GetCallCount(), 1);
            EXPECT_EQ(notify->GetLastResult(), kResultAborted);
            EXPECT_EQ(notify->GetLastThread(), std::this_thread::get_id());
            EXPECT_EQ(source->GetCallCount(), 0);
        }
    }
}

TEST_F(AudioPrefetchTest, NoQueueBeforeInitializeOrAfterShutdown)
{
    // SetUp has already initialized the library, so this is what takes the queue away. Both cancel
    // calls below must then pass without raising a contract, which the final count confirms.
    Shutdown();
    AudioPrefetch::CancelAllPendingPrefetchRequests();
    CancelAllPendingPrefetchRequests();
    AudioPrefetch::PrefetchAudio(InterfaceRef<IAsyncAudioSource>(mSource.Get()), kTime_Zero, 16, false,
                                 InterfaceRef<IAudioPrefetchNotify>(mNotify.Get()));
    EXPECT_EQ(mNotify->GetCallCount(), 1);
    EXPECT_EQ(mNotify->GetLastResult(), kResultAborted);
    EXPECT_EQ(mSource->GetCallCount(), 0);

    // Initialize again: a working queue.
    Initialize();
    // A second notify is needed because mNotify already counts one call, which would satisfy
    // WaitForCalls(1) before the new request had finished.
    InterfaceRef<CountingPrefetchNotify> again(new CountingPrefetchNotify());
    AudioPrefetch::PrefetchAudio(InterfaceRef<IAsyncAudioSource>(mSource.Get()), kTime_Zero, 16, true,
                                 InterfaceRef<IAudioPrefetchNotify>(again.Get()));
    ASSERT_TRUE(again->WaitForCalls(1));
    EXPECT_EQ(again->GetLastResult(), kResultSuccess);
    EXPECT_NE(again->GetLastThread(), std::this_thread::get_id());
    // Both requests used mSource, so a count of one shows that the aborted request did not read
    // from it.
    EXPECT_EQ(mSource->GetCallCount(), 1);
    EXPECT_EQ(mContracts.GetCount(), 0u);
}

} // namespace
} // namespace VL
