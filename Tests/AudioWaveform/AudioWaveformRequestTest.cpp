/*
 * Takes a waveform request from creation to execution: it is built from a generator, tick range,
 * value, buffer and gate, compared and queried, and then run by Process directly, by Complete
 * through the shared waveform queue, or as the notifier of a prefetch. A fake generator records
 * the calls it receives, so the tests read back what reached it, and the gate tells a test that
 * work on another thread is done. The queue outlives a single test, so the fixture shuts it down
 * before and after each one.
 */
#include "AudioWaveform/AudioWaveformRequest.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "AudioRender/AudioPrefetch.h"
#include "AudioWaveform/AudioWaveformQueue.h"
#include "AudioWaveform/AudioWaveformQueueHold.h"
#include "AudioWaveform/AudioWaveformWaitableGateHolder.h"
#include "Support/ContractCapture.h"
#include "Support/FakeAsyncAudioSource.h"
#include "Support/FakeAudioWaveformGenerator.h"
#include "VorelLibrary.h"

namespace VL
{
namespace
{

using Test::FakeAsyncAudioSource;
using Test::FakeAudioWaveformGenerator;
using RequestRef = InterfaceRef<AudioWaveformRequest, IThreadedQueueRequest>;

// The base class supplies mContracts, which records broken contracts, so creation with bad
// arguments goes on and can be examined.
class AudioWaveformRequestTest : public Test::ContractCaptureTest
{
protected:
    // The queue is reached through static functions, so requests left queued or held by one test
    // would otherwise still be there for the next.
    void SetUp() override { AudioWaveformQueue::Shutdown(); }
    void TearDown() override { AudioWaveformQueue::Shutdown(); }

    // Requests made here share the fixture's generator, buffer and gate, so two of them with the
    // same arguments are equal and both open the same gate.
    RequestRef Make(int64_t inStart, int64_t inEnd, unsigned long long inValue = 42)
    {
        return AudioWaveformRequest::CreateAudioWaveformRequest(
            InterfaceRef<IAudioWaveformGenerator>(mGenerator.Get()), TickTime::FromTicks(inStart),
            TickTime::FromTicks(inEnd), inValue, mBuffer, mGate);
    }

    // Kept as the concrete fake type, because the tests read its recorded calls; it is wrapped as
    // the interface when handed to a request.
    InterfaceRef<FakeAudioWaveformGenerator> mGenerator{new FakeAudioWaveformGenerator()};
    InterfaceRef<IAudioWaveformBuffer> mBuffer = AudioWaveformQueue::CreateAudioWaveformBuffer();
    InterfaceRef<IAudioWaveformWaitableGateHolder> mGate =
        AudioWaveformWaitableGateHolder::CreateWaitableGateHolder();
};

TEST_F(AudioWaveformRequestTest, ProcessHandsTheFieldsToTheGenerator)
{
    // The value needs more than 32 bits: cut to 32 bits it would arrive as 7.
    RequestRef request = Make(100, 200, (1ull << 40) + 7);
    request->Process();
    // Processing does not use the request up. The checks below read the last call, so the second
    // run must still pass every field.
    request->Process();
    ASSERT_EQ(mGenerator->GetCallCount(), 2);
    const FakeAudioWaveformGenerator::Call call = mGenerator->GetCalls().back();
    EXPECT_EQ(call.mStart, TickTime::FromTicks(100));
    EXPECT_EQ(call.mEnd, TickTime::FromTicks(200));
    EXPECT_EQ(call.mValue, (1ull << 40) + 7);
    EXPECT_EQ(call.mBuffer.Get(), mBuffer.Get());
    // The flag and the time are not arguments of the request; Process supplies false and a default
    // TickTime itself.
    EXPECT_FALSE(call.mFlag);
    EXPECT_EQ(call.mGateHolder.Get(), mGate.Get());
    EXPECT_EQ(call.mTime, TickTime());
    EXPECT_EQ(mContracts.GetCount(), 0u);

    // A default-built request has no generator, and processing it throws instead of calling
    // through null.
    InterfaceRef<AudioWaveformRequest> empty(new AudioWaveformRequest());
    EXPECT_THROW(empty->Process(), NullInterfaceException);
}

TEST_F(AudioWaveformRequestTest, ContractsAreReportedInOrderAndTheRequestIsStillBuilt)
{
    struct Case
    {
        int64_t mStart;
        int64_t mEnd;
        std::vector<std::string> mConditions;
    };
    // 5..5 breaks only the strict end check, -10..-5 is in order but starts below zero, and
    // -5..-10 breaks both, with the end check reported first.
    for (const Case& c : {Case{5, 5, {"inEnd > inStart"}}, Case{-10, -5, {"inStart >= Tessel::kTime_Zero"}},
                          Case{-5, -10, {"inEnd > inStart", "inStart >= Tessel::kTime_Zero"}}})
    {
        SCOPED_TRACE(::testing::Message() << c.mStart << ".." << c.mEnd);
        // Reports accumulate, so without this the count for the second case would include the
        // first one's.
        mContracts.Clear();
        RequestRef request = Make(c.mStart, c.mEnd);
        ASSERT_TRUE(request);
        const std::vector<VL::Test::ContractReport> reports = mContracts.GetReports();
        ASSERT_EQ(reports.size(), c.mConditions.size());
        for (std::size_t k = 0; k < reports.size(); ++k)
        {
            EXPECT_EQ(reports[k].mCondition, c.mConditions[k]);
            EXPECT_EQ(reports[k].mFile, "Src/AudioWaveform/AudioWaveformQueue");
            EXPECT_EQ(reports[k].mMessage, VL::Test::kInputContractMessage);
        }
        // The bad range is passed on as given, neither clamped nor swapped.
        request->Process();
        EXPECT_EQ(mGenerator->GetCalls().back().mStart, TickTime::FromTicks(c.mStart));
        EXPECT_EQ(mGenerator->GetCalls().back().mEnd, TickTime::FromTicks(c.mEnd));
    }
}

TEST_F(AudioWaveformRequestTest, QueryInterfaceOrderAndIdentity)
{
    RequestRef request = Make(0, 1);
    AudioWaveformRequest* object = request.Get();
    struct Case
    {
        InterfaceID mID;
        void* mExpected;
    };
    // The object has two interface bases. Its own identifier and QelUnknown both resolve to the
    // IThreadedQueueRequest base, which makes that pointer the object's identity; the cast to
    // QelUnknown goes through it to name the same base.
    for (const Case& c :
         {Case{IThreadedQueueRequest::kIID, static_cast<IThreadedQueueRequest*>(object)},
          Case{IAudioPrefetchNotify::kIID, static_cast<IAudioPrefetchNotify*>(object)},
          Case{AudioWaveformRequest::kIID, static_cast<IThreadedQueueRequest*>(object)},
          Case{QelUnknown::kIID, static_cast<QelUnknown*>(static_cast<IThreadedQueueRequest*>(object))}})
    {
        void* found = nullptr;
        ASSERT_EQ(object->QueryInterface(c.mID, &found), kResultSuccess);
        EXPECT_EQ(found, c.mExpected);
        // Gives back the reference that the successful query added.
        object->Release();
    }
    // The two bases lie at different addresses, so the comparisons above can tell which one a
    // query returned.
    EXPECT_NE(static_cast<void*>(static_cast<IAudioPrefetchNotify*>(object)),
              static_cast<void*>(static_cast<IThreadedQueueRequest*>(object)));
    void* found = nullptr;
    EXPECT_EQ(object->QueryInterface(IAudioWaveformBuffer::kIID, &found), kResultNoInterface);
    EXPECT_EQ(object->AsUnknown().Get(),
              static_cast<QelUnknown*>(static_cast<IThreadedQueueRequest*>(object)));
}

TEST_F(AudioWaveformRequestTest, EqualityFieldByField)
{
    RequestRef request = Make(0, 10);
    InterfaceRef<FakeAudioWaveformGenerator> otherGenerator(new FakeAudioWaveformGenerator());
    // Each unequal case changes one field of Make(0, 10), whose value defaults to 42. The start is
    // the same throughout.
    auto with = [&](InterfaceRef<IAudioWaveformGenerator> inGenerator, int64_t inEnd,
                    unsigned long long inValue, InterfaceRef<IAudioWaveformBuffer> inBuffer,
                    InterfaceRef<IAudioWaveformWaitableGateHolder> inGate)
    {
        return AudioWaveformRequest::CreateAudioWaveformRequest(
            inGenerator, kTime_Zero, TickTime::FromTicks(inEnd), inValue, inBuffer, inGate);
    };
    const InterfaceRef<IAudioWaveformGenerator> generator(mGenerator.Get());
    struct Case
    {
        const char* mName;
        RequestRef mOther;
        bool mEqual;
    };
    for (const Case& c :
         {Case{"same fields", with(generator, 10, 42, mBuffer, mGate), true},
          Case{"other generator",
               with(InterfaceRef<IAudioWaveformGenerator>(otherGenerator.Get()), 10, 42, mBuffer, mGate),
               false},
          Case{"other end", with(generator, 11, 42, mBuffer, mGate), false},
          Case{"other value", with(generator, 10, 43, mBuffer, mGate), false},
          Case{"other buffer",
               with(generator, 10, 42, AudioWaveformQueue::CreateAudioWaveformBuffer(), mGate), false},
          Case{"empty buffer", with(generator, 10, 42, InterfaceRef<IAudioWaveformBuffer>(), mGate), false},
          Case{"empty gate",
               with(generator, 10, 42, mBuffer, InterfaceRef<IAudioWaveformWaitableGateHolder>()), false}})
    {
        SCOPED_TRACE(c.mName);
        // Compared from both sides, so that an empty buffer or gate is met once as the left
        // operand and once as the right.
        EXPECT_EQ(*request == *c.mOther, c.mEqual);
        EXPECT_EQ(*c.mOther == *request, c.mEqual);
    }
    // Empty references on both sides count as equal.
    InterfaceRef<AudioWaveformRequest> emptyA(new AudioWaveformRequest());
    InterfaceRef<AudioWaveformRequest> emptyB(new AudioWaveformRequest());
    EXPECT_TRUE(*emptyA == *emptyB);
}

// Complete queues the request whatever the result, making a queue if needed.
TEST_F(AudioWaveformRequestTest, CompleteQueuesTheRequestWhateverTheResult)
{
    RequestRef request = Make(0, 10);
    int expectedCalls = 0;
    for (int result : {kResultSuccess, kResultAborted})
    {
        SCOPED_TRACE(result);
        // Removes the queue left by the previous round, so each Complete starts without one and
        // has to make it.
        AudioWaveformQueue::Shutdown();
        // The previous round left the gate open; unless it is closed, the wait below would return
        // before the new work had run.
        mGate->Close();
        request->Complete(result);
        ASSERT_EQ(mGate->Wait(10000), kResultSuccess);
        ++expectedCalls;
        EXPECT_EQ(mGenerator->GetCallCount(), expectedCalls);
        // The generator ran on another thread, not inside Complete.
        EXPECT_NE(mGenerator->GetCalls().back().mThread, std::this_thread::get_id());
    }
}

// Complete runs on the prefetch thread and must neither wait for a full
// queue (here paused as well) nor drop the job, whose host may wait on its
// gate forever: the request is held and queued, in order, once room frees up.
// Shutdown drops held requests together with the queued ones.
TEST_F(AudioWaveformRequestTest, CompleteOnAFullQueueHoldsTheRequestUntilThereIsRoom)
{
    // The filler has its own generator and no gate, so its runs neither add to mGenerator's count
    // nor open mGate.
    InterfaceRef<FakeAudioWaveformGenerator> fillerGenerator(new FakeAudioWaveformGenerator());
    RequestRef filler = AudioWaveformRequest::CreateAudioWaveformRequest(
        InterfaceRef<IAudioWaveformGenerator>(fillerGenerator.Get()), kTime_Zero, TickTime::FromTicks(1), 0,
        InterfaceRef<IAudioWaveformBuffer>(), InterfaceRef<IAudioWaveformWaitableGateHolder>());
    // Pauses before filling, so that no slot is freed meanwhile. The same filler is accepted
    // kCapacity times, and the refusal of one more proves that the queue is full.
    auto fillPausedQueue = [&]
    {
        InterfaceRef<ThreadedWorkQueue, QelUnknown> queue = AudioWaveformQueue::GetQueue();
        AudioWaveformQueue::Pause(true);
        for (std::size_t k = 0; k < ThreadedWorkQueue::kCapacity; ++k)
        {
            ASSERT_TRUE(queue->QueueRequest(InterfaceRef<IThreadedQueueRequest>(filler.Get())));
        }
        ASSERT_FALSE(queue->QueueRequest(InterfaceRef<IThreadedQueueRequest>(filler.Get())));
    };

    fillPausedQueue();
    // The values 1 and 2 tell the two requests apart in the recorded calls. The second is
    // completed as aborted, which must not lose it either.
    RequestRef first = Make(0, 10, 1);
    RequestRef second = Make(0, 10, 2);
    first->Complete(kResultSuccess);
    second->Complete(kResultAborted);
    // Reaching this line shows that Complete returned while the queue was full and paused; had it
    // waited for room, the test would hang above.
    EXPECT_EQ(AudioWaveformQueue::Detail::GetHeldRequestCount(), 2u);
    AudioWaveformQueue::Pause(false);
    // The requests share one gate, which the first run already opens, so the gate cannot tell when
    // both are done. The call count is polled instead, for at most 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (mGenerator->GetCallCount() < 2 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::vector<FakeAudioWaveformGenerator::Call> calls = mGenerator->GetCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].mValue, 1u);
    EXPECT_EQ(calls[1].mValue, 2u);
    EXPECT_EQ(AudioWaveformQueue::Detail::GetHeldRequestCount(), 0u);
    EXPECT_GE(fillerGenerator->GetCallCount(), 2);
    fillerGenerator->ClearCalls();

    fillPausedQueue();
    first->Complete(kResultSuccess);
    EXPECT_EQ(AudioWaveformQueue::Detail::GetHeldRequestCount(), 1u);
    AudioWaveformQueue::Shutdown();
    EXPECT_EQ(AudioWaveformQueue::Detail::GetHeldRequestCount(), 0u);
    // Still the two calls from before: the held request was dropped without being run.
    EXPECT_EQ(mGenerator->GetCallCount(), 2);
}

// A request named as a prefetch's notifier builds its waveform once the audio
// has been read: the host waits on the gate that the generator opens.
TEST_F(AudioWaveformRequestTest, PrefetchThenWaveform)
{
    Initialize();
    InterfaceRef<FakeAsyncAudioSource> source(new FakeAsyncAudioSource());
    // The value 480 comes back below as the channel length of mBuffer, which shows that the work
    // reached this request's own buffer.
    RequestRef request = Make(0, 48000, 480);
    // Nothing here queues the request by hand; the prefetch does so by calling its Complete after
    // the read.
    AudioPrefetch::PrefetchAudio(InterfaceRef<IAsyncAudioSource>(source.Get()), kTime_Zero, 48000, false,
                                 InterfaceRef<IAudioPrefetchNotify>(request));
    ASSERT_EQ(mGate->Wait(10000), kResultSuccess);
    EXPECT_EQ(source->GetCallCount(), 1);
    EXPECT_EQ(mGenerator->GetCallCount(), 1);
    EXPECT_EQ(mBuffer->GetChannelLength(), 480u);
    Shutdown();
}

} // namespace
} // namespace VL
