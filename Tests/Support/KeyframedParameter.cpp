#include "Support/KeyframedParameter.h"

#include <algorithm>

#include "Ferro/Keyframe.h"
#include "Ferro/ParamValue.h"

namespace VL::Test
{

namespace
{
constexpr std::size_t kMaxCachesSeen = 64;
}

KeyframedParameter::KeyframedParameter()
{
    // Reserved so that evaluating in a render loop never allocates.
    mCachesSeen.reserve(kMaxCachesSeen);
}

InterfaceRef<KeyframedParameter> KeyframedParameter::Make(float inConstant)
{
    InterfaceRef<KeyframedParameter> param(new KeyframedParameter());
    param->SetConstant(inConstant);
    return param;
}

InterfaceRef<KeyframedParameter> KeyframedParameter::MakeSwitch(bool inConstant)
{
    return Make(inConstant ? 1.0f : 0.0f);
}

void KeyframedParameter::SetConstant(float inValue)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mConstant = inValue;
}

void KeyframedParameter::AddKeyframe(const TickTime& inTime, float inValue,
                                     KeyframeInterpolation inInterpolation)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const Key key{inTime, inValue, inInterpolation};
    const auto at = std::upper_bound(mKeys.begin(), mKeys.end(), inTime,
                                     [](const TickTime& inT, const Key& inKey) { return inT < inKey.mTime; });
    mKeys.insert(at, key);
}

void KeyframedParameter::ClearKeyframes()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mKeys.clear();
}

void KeyframedParameter::PushValue(float inValue)
{
    for (const ObjectPtr<Ferro::ParamValueBase>& control : GetControls())
    {
        if (auto* value = dynamic_cast<Ferro::ParamValue<float>*>(control.Get()))
        {
            value->SetValue(inValue);
        }
    }
}

float KeyframedParameter::ValueAt(const TickTime& inTime) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return ValueAtLocked(inTime);
}

float KeyframedParameter::ValueAtLocked(const TickTime& inTime) const
{
    if (mKeys.empty())
    {
        return mConstant;
    }
    if (inTime < mKeys.front().mTime)
    {
        return mKeys.front().mValue;
    }
    // The last keyframe at or before inTime.
    std::size_t k = 0;
    while (k + 1 < mKeys.size() && mKeys[k + 1].mTime <= inTime)
    {
        ++k;
    }
    const Key& key = mKeys[k];
    if (key.mInterpolation == KeyframeInterpolation::kStep || k + 1 == mKeys.size())
    {
        return key.mValue;
    }
    const Key& next = mKeys[k + 1];
    const double fraction = (inTime - key.mTime) / (next.mTime - key.mTime);
    return key.mValue + (next.mValue - key.mValue) * static_cast<float>(fraction);
}

std::vector<KeyframedParameter::PrepareCall> KeyframedParameter::GetPrepareCalls() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPrepareCalls;
}

std::vector<Ferro::KeyframeCacheBase*> KeyframedParameter::GetCachesSeen() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCachesSeen;
}

std::vector<ObjectPtr<Ferro::ParamValueBase>> KeyframedParameter::GetControls() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mControls;
}

std::vector<bool> KeyframedParameter::GetControlFlags() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mControlFlags;
}

void KeyframedParameter::Clone(InterfaceRef<IRenderableAudioComponentParam>& outClone, bool inForNewProcessor)
{
    mCloneCount.fetch_add(1);
    mLastCloneFlag.store(inForNewProcessor);
    if (mCloneFails.load())
    {
        outClone.Reset();
        return;
    }
    InterfaceRef<KeyframedParameter> clone(new KeyframedParameter());
    {
        std::lock_guard<std::mutex> lock(mMutex);
        clone->mConstant = mConstant;
        clone->mKeys = mKeys;
    }
    clone->mClonedForNewProcessor = inForNewProcessor;
    clone->mLive.store(mLive.load());
    outClone = InterfaceRef<IRenderableAudioComponentParam>(clone.Get());
}

void KeyframedParameter::Prepare(unsigned int inUpdateInterval, FrameRate inSampleRate, bool inFlag)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPrepareCalls.push_back(PrepareCall{inUpdateInterval, inSampleRate, inFlag});
}

void KeyframedParameter::NoteCache(Ferro::KeyframeCacheBase* inCache)
{
    // Called with mMutex held.
    if (std::find(mCachesSeen.begin(), mCachesSeen.end(), inCache) == mCachesSeen.end() &&
        mCachesSeen.size() < kMaxCachesSeen)
    {
        mCachesSeen.push_back(inCache);
    }
}

void KeyframedParameter::Evaluate(const TickTime& inTime, Ferro::KeyframeCacheBase* ioCache,
                                  Ferro::KeyframeBase* outValue)
{
    mEvaluateCount.fetch_add(1);
    std::lock_guard<std::mutex> lock(mMutex);
    NoteCache(ioCache);
    const float value = ValueAtLocked(inTime);
    if (outValue->GetType() == Ferro::kParamType_Bool)
    {
        static_cast<Ferro::Keyframe<bool>*>(outValue)->mValue = value != 0.0f;
    }
    else
    {
        static_cast<Ferro::Keyframe<float>*>(outValue)->mValue = value;
    }
}

void KeyframedParameter::GetNextChange(TickTime& outTime, const TickTime& inTime,
                                       Ferro::KeyframeCacheBase* ioCache)
{
    std::lock_guard<std::mutex> lock(mMutex);
    NoteCache(ioCache);
    outTime = kTime_Max;
    const float current = ValueAtLocked(inTime);
    for (std::size_t k = 0; k < mKeys.size(); ++k)
    {
        const Key& key = mKeys[k];
        const bool ramps = key.mInterpolation == KeyframeInterpolation::kLinear && k + 1 < mKeys.size() &&
                           mKeys[k + 1].mValue != key.mValue;
        if (key.mTime <= inTime)
        {
            if (ramps && inTime < mKeys[k + 1].mTime)
            {
                outTime = TickTime::FromTicks(inTime.GetTicks() + 1);
                return;
            }
            continue;
        }
        if (key.mValue != current || ramps)
        {
            outTime = key.mTime;
            return;
        }
    }
}

void KeyframedParameter::AttachControl(ObjectPtr<Ferro::ParamValueBase> inControl, bool inFlag)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mControls.push_back(std::move(inControl));
    mControlFlags.push_back(inFlag);
}

} // namespace VL::Test
