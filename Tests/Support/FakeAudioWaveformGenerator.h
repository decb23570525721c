#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioWaveform/IAudioWaveformGenerator.h"
#include "ObjectModel.h"

namespace VL::Test
{

// A host waveform generator that records each call and, like a real one
// announcing its result, fills one channel of the buffer it is given with
// inValue % 1000 values of 0.5 and opens the gate holder it is given.
// Thread-safe.
class FakeAudioWaveformGenerator
    : public Detail::RefCountedObject<FakeAudioWaveformGenerator, IAudioWaveformGenerator>
{
public:
    static constexpr InterfaceID kIID{
        0x51C3A0D4, 0x6E2B, 0x4F08, {0xA4, 0x1D, 0x93, 0x7B, 0x0C, 0x6E, 0xF2, 0x58}};

    struct Call
    {
        TickTime mStart;
        TickTime mEnd;
        unsigned long long mValue = 0;
        InterfaceRef<IAudioWaveformBuffer> mBuffer;
        bool mFlag = true;
        InterfaceRef<IAudioWaveformWaitableGateHolder> mGateHolder;
        TickTime mTime;
        std::thread::id mThread;
    };

    int GenerateWaveform(const TickTime& inStart, const TickTime& inEnd, unsigned long long inValue,
                         InterfaceRef<IAudioWaveformBuffer> inBuffer, bool inFlag,
                         InterfaceRef<IAudioWaveformWaitableGateHolder> inGateHolder,
                         TickTime inTime) override;

    int GetCallCount() const { return mCallCount.load(); }
    std::vector<Call> GetCalls() const;
    // Drops the recorded calls and the references they hold.
    void ClearCalls();

private:
    std::atomic<int> mCallCount{0};
    mutable std::mutex mMutex;
    std::vector<Call> mCalls;
};

} // namespace VL::Test
