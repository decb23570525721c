#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioRender/IParameterCurve.h"
#include "AudioRender/IRenderableAudioComponentParam.h"
#include "Ferro/ParamValueBase.h"
#include "ObjectModel.h"

namespace VL::Test
{

// How a keyframe's value leads to the next keyframe's.
enum class KeyframeInterpolation
{
    kStep,  // holds the value until the next keyframe
    kLinear // ramps to the next keyframe's value
};

// A host parameter for tests: keyframes with step or linear interpolation, a
// live flag, Clone, and counters of every call the engine makes.
//
//   auto gain = KeyframedParameter::Make(0.5f);              // constant
//   gain->AddKeyframe(TickTime(480, rate), 1.0f);            // step to 1.0
//   auto mute = KeyframedParameter::MakeSwitch(false);
//
// Before the first keyframe the value is the first keyframe's, after the last
// the last's; without keyframes it is the constant. A switch evaluates to
// value != 0. Every keyframe is a bend (IParameterCurve); a live parameter
// has none. Inside a linear ramp GetNextChange answers the next tick (the
// value changes continuously). The engine's keyframe cache holds the segment
// the last call found, so evaluations inside it do not search, and a search
// starts where the last one ended; the caches passed in are recorded. Edits and evaluation may run on
// different threads. Evaluate and GetNextChange take no lock and allocate nothing, like a host parameter fit
// for a realtime render: an edit publishes a new copy of the keyframes, and every copy lives until the
// parameter goes.
class KeyframedParameter
    : public Detail::RefCountedObject<KeyframedParameter, IRenderableAudioComponentParam, IParameterCurve>
{
public:
    static constexpr InterfaceID kIID{
        0x895740CF, 0x05C1, 0x4323, {0xB5, 0xA5, 0x92, 0x05, 0x6A, 0x07, 0x79, 0xE7}};

    struct Key
    {
        TickTime mTime;
        float mValue = 0.0f;
        KeyframeInterpolation mInterpolation = KeyframeInterpolation::kStep;
    };

    struct PrepareCall
    {
        unsigned int mUpdateInterval = 0;
        FrameRate mSampleRate;
        bool mFlag = false;
    };

    KeyframedParameter();

    static InterfaceRef<KeyframedParameter> Make(float inConstant);
    static InterfaceRef<KeyframedParameter> MakeSwitch(bool inConstant);

    // Host-side edits. Keyframes are kept sorted by time.
    void SetConstant(float inValue);
    void AddKeyframe(const TickTime& inTime, float inValue,
                     KeyframeInterpolation inInterpolation = KeyframeInterpolation::kStep);
    void ClearKeyframes();
    void SetLive(bool inLive) { mLive.store(inLive); }
    // When set, Clone hands out an empty reference.
    void SetCloneFails(bool inFails) { mCloneFails.store(inFails); }
    // Pushes inValue through every attached control (as the host does when
    // the user moves a control).
    void PushValue(float inValue);

    // The value at inTime, as Evaluate would write it for a float keyframe.
    float ValueAt(const TickTime& inTime) const;

    // What the engine did to this object.
    int GetCloneCount() const { return mCloneCount.load(); }
    bool GetLastCloneFlag() const { return mLastCloneFlag.load(); }
    // The flag this object was cloned with (false for an original).
    bool WasClonedForNewProcessor() const { return mClonedForNewProcessor; }
    std::vector<PrepareCall> GetPrepareCalls() const;
    int GetEvaluateCount() const { return mEvaluateCount.load(); }
    int GetDetachCount() const { return mDetachCount.load(); }
    std::vector<Ferro::KeyframeCacheBase*> GetCachesSeen() const;
    std::vector<ObjectPtr<Ferro::ParamValueBase>> GetControls() const;
    std::vector<bool> GetControlFlags() const;

    // IRenderableAudioComponentParam
    void Clone(InterfaceRef<IRenderableAudioComponentParam>& outClone, bool inForNewProcessor) override;
    void Prepare(unsigned int inUpdateInterval, FrameRate inSampleRate, bool inFlag) override;
    void Evaluate(const TickTime& inTime, Ferro::KeyframeCacheBase* ioCache,
                  Ferro::KeyframeBase* outValue) override;
    void GetNextChange(TickTime& outTime, const TickTime& inTime, Ferro::KeyframeCacheBase* ioCache) override;
    bool IsLive() override { return mLive.load(); }
    void AttachControl(ObjectPtr<Ferro::ParamValueBase> inControl, bool inFlag) override;
    void Detach() override { mDetachCount.fetch_add(1); }

    // IParameterCurve
    bool GetNextBend(TickTime& outTime, const TickTime& inFrom, const TickTime& inTo,
                     Ferro::KeyframeCacheBase* ioCache) override;

private:
    // The keyframes as one edit left them; never changed once published.
    struct Keys
    {
        float mConstant = 0.0f;
        std::vector<Key> mKeys;
        // Tells a cache filled from an earlier edit; never 0.
        int32_t mGeneration = 0;
    };

    static constexpr std::size_t kMaxCachesSeen = 64;

    static float ValueIn(const Keys& inKeys, const TickTime& inTime);
    // The last keyframe at or before inTime (kBeforeFirst when none), searched
    // from inFrom on; keys not empty.
    static std::size_t Search(const std::vector<Key>& inKeys, const TickTime& inTime, std::size_t inFrom);
    // Search through ioCache: its window answers without a search, and a
    // miss refills it.
    static std::size_t SegmentOf(const Keys& inKeys, const TickTime& inTime,
                                 Ferro::KeyframeCacheBase* ioCache);
    // The value at inTime inside segment inSegment; keys not empty.
    static float ValueInSegment(const std::vector<Key>& inKeys, std::size_t inSegment,
                                const TickTime& inTime);
    const Keys& CurrentKeys() const { return *mCurrent.load(std::memory_order_acquire); }
    // Copies the current keyframes, lets inEdit change the copy and publishes
    // it. Called with mMutex held.
    template <class EditT>
    void Publish(EditT&& inEdit);
    void NoteCache(Ferro::KeyframeCacheBase* inCache);

    mutable std::mutex mMutex; // guards the edits and the records below; evaluation never takes it
    std::vector<std::unique_ptr<const Keys>> mPublished;
    // Release on publishing, acquire on reading: a reader sees the copy whole.
    std::atomic<const Keys*> mCurrent{nullptr};
    std::vector<PrepareCall> mPrepareCalls;
    // Filled in order without a lock; a slot once set keeps its cache.
    std::array<std::atomic<Ferro::KeyframeCacheBase*>, kMaxCachesSeen> mCachesSeen{};
    std::vector<ObjectPtr<Ferro::ParamValueBase>> mControls;
    std::vector<bool> mControlFlags;
    bool mClonedForNewProcessor = false;
    std::atomic<bool> mLive{false};
    std::atomic<bool> mCloneFails{false};
    std::atomic<int> mCloneCount{0};
    std::atomic<bool> mLastCloneFlag{false};
    std::atomic<int> mEvaluateCount{0};
    std::atomic<int> mDetachCount{0};
};

} // namespace VL::Test
