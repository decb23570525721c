/*
 * Answers waveform requests at once on the calling thread, with no work left for later. The order
 * in GenerateWaveform matters: the buffer is filled, the call recorded and counted, and only then
 * the gate opened, so a thread released by the gate finds all of it done.
 */
#include "Support/FakeAudioWaveformGenerator.h"

namespace VL::Test
{

int FakeAudioWaveformGenerator::GenerateWaveform(const TickTime& inStart, const TickTime& inEnd,
                                                 unsigned long long inValue,
                                                 InterfaceRef<IAudioWaveformBuffer> inBuffer, bool inFlag,
                                                 InterfaceRef<IAudioWaveformWaitableGateHolder> inGateHolder,
                                                 TickTime inTime)
{
    if (inBuffer)
    {
        // Replaces earlier channels with a single one; an inValue of 2500 gives 500 values.
        inBuffer->GetChannelData().assign(
            1, AudioWaveformChannel(static_cast<std::size_t>(inValue % 1000), 0.5f));
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.push_back(Call{inStart, inEnd, inValue, inBuffer, inFlag, inGateHolder, inTime,
                              std::this_thread::get_id()});
    }
    mCallCount.fetch_add(1);
    if (inGateHolder)
    {
        inGateHolder->Open();
    }
    return kResultSuccess;
}

std::vector<FakeAudioWaveformGenerator::Call> FakeAudioWaveformGenerator::GetCalls() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
}

void FakeAudioWaveformGenerator::ClearCalls()
{
    // Declared before the lock and so destroyed after it: the references are released once the
    // mutex is free.
    std::vector<Call> dropped;
    std::lock_guard<std::mutex> lock(mMutex);
    dropped.swap(mCalls);
}

} // namespace VL::Test
