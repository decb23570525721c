#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioRender/IAsyncAudioSource.h"
#include "ObjectModel.h"

namespace VL::Test
{

// A host source that only records its read-ahead calls: how many, their
// arguments in order, and the thread of the last one. ReadPrefetchedAudio
// does nothing. Thread-safe.
class FakeAsyncAudioSource : public Detail::RefCountedObject<FakeAsyncAudioSource, IAsyncAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x3D1B8E52, 0x4A77, 0x4C1E, {0x9B, 0x0F, 0x61, 0x2C, 0x58, 0xE4, 0x07, 0xA1}};

    struct Call
    {
        TickTime mStart;
        uint32_t mNumFrames = 0;
    };

    int PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames) override;
    void ReadPrefetchedAudio(const TickTime&, AudioBuffer&) override {}

    int GetCallCount() const { return mCallCount.load(); }
    std::vector<Call> GetCalls() const;
    std::thread::id GetLastThread() const;
    // Keep no argument list (for stress tests, where only the count matters).
    void SetRecordCalls(bool inRecord) { mRecord = inRecord; }

private:
    std::atomic<int> mCallCount{0};
    mutable std::mutex mMutex;
    std::vector<Call> mCalls;
    std::thread::id mLastThread;
    bool mRecord = true;
};

} // namespace VL::Test
