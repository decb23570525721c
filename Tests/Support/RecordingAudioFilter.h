#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "AudioRender/IAudioFilter.h"
#include "ObjectModel.h"

namespace VL::Test
{

// A host effect for tests: a row of float parameters, a gain applied by
// Process (parameter 0 when there is one, else unity), and a record of every
// call the engine makes.
//
//   auto filter = RecordingAudioFilter::Make({0.5f, 0.1f});
//   filter->SetStateful(true);
class RecordingAudioFilter : public Detail::RefCountedObject<RecordingAudioFilter, IAudioFilter>
{
public:
    static constexpr InterfaceID kIID{
        0x3C1F6A0E, 0x9B27, 0x4E55, {0x8D, 0x14, 0x6A, 0xF2, 0x3B, 0x90, 0xC7, 0x41}};

    struct SetCall
    {
        unsigned int mIndex = 0;
        float mValue = 0.0f;
    };

    static InterfaceRef<RecordingAudioFilter> Make(std::vector<float> inParameters);

    void SetStateful(bool inStateful) { mStateful.store(inStateful); }
    // When set, Process multiplies by parameter 0.
    void SetApplyGain(bool inApply) { mApplyGain.store(inApply); }

    std::vector<SetCall> GetSetCalls() const;
    void ClearSetCalls();
    int GetProcessCount() const { return mProcessCount.load(); }
    int GetInitializeCount() const { return mInitializeCount.load(); }
    unsigned int GetInitializedMaxFrames() const { return mInitializedMaxFrames.load(); }
    int GetTerminateCount() const { return mTerminateCount.load(); }
    int GetCloneCount() const { return mCloneCount.load(); }
    // The effect this one was cloned from (null for an original).
    RecordingAudioFilter* GetCloneSource() const { return mCloneSource; }
    // The object QueryParameter hands out for every index.
    const InterfaceRef<QelUnknown>& GetQueryResult() const { return mQueryResult; }
    void SetQueryResult(InterfaceRef<QelUnknown> inResult) { mQueryResult = std::move(inResult); }

    // IAudioFilter
    void SetParameter(unsigned int inIndex, float inValue) override;
    float GetParameter(unsigned int inIndex) override;
    Ferro::ParamQueryResult QueryParameter(unsigned int inIndex) override;
    InterfaceRef<IAudioFilter> Clone() override;
    bool IsStateful() override { return mStateful.load(); }
    void Initialize(unsigned int inMaxFrames, FrameRate inSampleRate) override;
    void Process(AudioBuffer& ioBuffer) override;
    void Terminate() override { mTerminateCount.fetch_add(1); }

private:
    mutable std::mutex mMutex;
    std::vector<float> mParameters;
    std::vector<SetCall> mSetCalls;
    InterfaceRef<QelUnknown> mQueryResult;
    RecordingAudioFilter* mCloneSource = nullptr;
    std::atomic<bool> mStateful{false};
    std::atomic<bool> mApplyGain{false};
    std::atomic<int> mProcessCount{0};
    std::atomic<int> mInitializeCount{0};
    std::atomic<unsigned int> mInitializedMaxFrames{0};
    std::atomic<int> mTerminateCount{0};
    std::atomic<int> mCloneCount{0};
};

} // namespace VL::Test
