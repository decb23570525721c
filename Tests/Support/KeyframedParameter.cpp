#include "Support/KeyframedParameter.h"

#include <algorithm>

#include "Ferro/Keyframe.h"
#include "Ferro/ParamValue.h"

namespace VL::Test
{

KeyframedParameter::KeyframedParameter()
{
    mPublished.push_back(std::make_unique<const Keys>());
    mCurrent.store(mPublished.back().get(), std::memory_order_release);
}

template <class EditT>
void KeyframedParameter::Publish(EditT&& inEdit)
{
    auto keys = std::make_unique<Keys>(CurrentKeys());
    inEdit(*keys);
    mPublished.push_back(std::move(keys));
    mCurrent.store(mPublished.back().get(), std::memory_order_release);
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
    Publish([&](Keys& ioKeys) { ioKeys.mConstant = inValue; });
}

void KeyframedParameter::AddKeyframe(const TickTime& inTime, float inValue,
                                     KeyframeInterpolation inInterpolation)
{
    std::lock_guard<std::mutex> lock(mMutex);
    Publish(
        [&](Keys& ioKeys)
        {
            const auto at =
                std::upper_bound(ioKeys.mKeys.begin(), ioKeys.mKeys.end(), inTime,
                                 [](const TickTime& inT, const Key& inKey) { return inT < inKey.mTime; });
            ioKeys.mKeys.insert(at, Key{inTime, inValue, inInterpolation});
        });
}

void KeyframedParameter::ClearKeyframes()
{
    std::lock_guard<std::mutex> lock(mMutex);
    Publish([](Keys& ioKeys) { ioKeys.mKeys.clear(); });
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
    return ValueIn(CurrentKeys(), inTime);
}

float KeyframedParameter::ValueIn(const Keys& inKeys, const TickTime& inTime)
{
    const std::vector<Key>& keys = inKeys.mKeys;
    if (keys.empty())
    {
        return inKeys.mConstant;
    }
    if (inTime < keys.front().mTime)
    {
        return keys.front().mValue;
    }
    // The last keyframe at or before inTime.
    std::size_t k = 0;
    while (k + 1 < keys.size() && keys[k + 1].mTime <= inTime)
    {
        ++k;
    }
    const Key& key = keys[k];
    if (key.mInterpolation == KeyframeInterpolation::kStep || k + 1 == keys.size())
    {
        return key.mValue;
    }
    const Key& next = keys[k + 1];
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
    std::vector<Ferro::KeyframeCacheBase*> caches;
    for (const auto& slot : mCachesSeen)
    {
        Ferro::KeyframeCacheBase* cache = slot.load(std::memory_order_acquire);
        if (cache == nullptr)
        {
            break;
        }
        caches.push_back(cache);
    }
    return caches;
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
        const Keys& keys = CurrentKeys();
        std::lock_guard<std::mutex> cloneLock(clone->mMutex);
        clone->Publish([&](Keys& ioKeys) { ioKeys = keys; });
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
    // Slots fill in order, so a cache already noted sits before the first
    // empty slot; a lost race for a slot moves on to the next.
    for (auto& slot : mCachesSeen)
    {
        Ferro::KeyframeCacheBase* seen = slot.load(std::memory_order_acquire);
        if (seen == nullptr && slot.compare_exchange_strong(seen, inCache, std::memory_order_acq_rel))
        {
            return;
        }
        if (seen == inCache)
        {
            return;
        }
    }
}

void KeyframedParameter::Evaluate(const TickTime& inTime, Ferro::KeyframeCacheBase* ioCache,
                                  Ferro::KeyframeBase* outValue)
{
    mEvaluateCount.fetch_add(1);
    NoteCache(ioCache);
    const float value = ValueAt(inTime);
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
    NoteCache(ioCache);
    outTime = kTime_Max;
    const Keys& published = CurrentKeys();
    const std::vector<Key>& keys = published.mKeys;
    const float current = ValueIn(published, inTime);
    for (std::size_t k = 0; k < keys.size(); ++k)
    {
        const Key& key = keys[k];
        const bool ramps = key.mInterpolation == KeyframeInterpolation::kLinear && k + 1 < keys.size() &&
                           keys[k + 1].mValue != key.mValue;
        if (key.mTime <= inTime)
        {
            if (ramps && inTime < keys[k + 1].mTime)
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
