/*
 * Plays a constant or a sorted list of keyframes, and records how a renderer uses it. Edits take
 * mMutex, copy the current snapshot, change the copy and publish it through an atomic pointer;
 * evaluation reads the snapshot without that lock. Publishing keeps the earlier snapshots, so a
 * reader in the middle of an evaluation still holds valid keys. Evaluate and GetNextChange find
 * their segment through the caller's cache, which is tied to the snapshot's generation, while
 * ValueAt searches from the start and leaves no record.
 */
#include "Support/KeyframedParameter.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <typeinfo>

#include "AudioRender/Automation/KeyframeSegmentWindow.h"
#include "Ferro/Keyframe.h"
#include "Ferro/KeyframeCache.h"
#include "Ferro/ParamValue.h"

namespace VL::Test
{

namespace
{

constexpr std::size_t kBeforeFirst = Detail::kBeforeFirstKeyframe;
// A search from a hint steps this many keyframes before it bisects the rest.
constexpr std::size_t kForwardSteps = 4;

} // namespace

KeyframedParameter::KeyframedParameter()
{
    // An empty snapshot is there from the start, so that readers and the first Publish have one to
    // read.
    mPublished.push_back(std::make_unique<const Keys>());
    mCurrent.store(mPublished.back().get(), std::memory_order_release);
}

// The caller must hold mMutex, as this grows mPublished. The generation is set after the edit
// because Clone's edit overwrites the whole snapshot, generation included. The first Publish finds
// one snapshot and assigns 2, the next assigns 3, so no two edits of one parameter share a number.
template <class EditT>
void KeyframedParameter::Publish(EditT&& inEdit)
{
    auto keys = std::make_unique<Keys>(CurrentKeys());
    inEdit(*keys);
    keys->mGeneration = static_cast<int32_t>(mPublished.size() + 1);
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

// The constant is heard only while there are no keyframes; it is kept beside them and returns
// after ClearKeyframes.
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
            // Keeps the keys sorted, with a key at an already used time going after the older one.
            // Keys of 1.0 and then 2.0 at the same time make a jump: a ramp arrives at 1.0, and
            // the value from that time on is 2.0.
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
    // GetControls hands back a copy, so SetValue runs without mMutex held. Controls that hold no
    // float are passed over.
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
    if (inKeys.mKeys.empty())
    {
        return inKeys.mConstant;
    }
    return ValueInSegment(inKeys.mKeys, Search(inKeys.mKeys, inTime, 0), inTime);
}

// Finds the last key at or before inTime; inKeys must not be empty. A hint that is out of range or
// lies after inTime falls back to 0. With keys at 0, 10, 20, 30, 40, 50 and 60, time 55 and hint
// 0, four steps reach index 4, the bisection finds 60 at index 6, and the answer is 5.
std::size_t KeyframedParameter::Search(const std::vector<Key>& inKeys, const TickTime& inTime,
                                       std::size_t inFrom)
{
    if (inTime < inKeys.front().mTime)
    {
        return kBeforeFirst;
    }
    std::size_t k = inFrom < inKeys.size() && inKeys[inFrom].mTime <= inTime ? inFrom : 0;
    for (std::size_t step = 0; step < kForwardSteps; ++step)
    {
        if (k + 1 == inKeys.size() || inTime < inKeys[k + 1].mTime)
        {
            return k;
        }
        ++k;
    }
    const auto after =
        std::upper_bound(inKeys.begin() + static_cast<std::ptrdiff_t>(k), inKeys.end(), inTime,
                         [](const TickTime& inT, const Key& inKey) { return inT < inKey.mTime; });
    return static_cast<std::size_t>(after - inKeys.begin()) - 1;
}

std::size_t KeyframedParameter::SegmentOf(const Keys& inKeys, const TickTime& inTime,
                                          Ferro::KeyframeCacheBase* ioCache)
{
    // The window is kept for the generation of the keyframes it was found
    // in: an edit publishes a new generation, and old windows say nothing.
    const Detail::RecalledSegment recalled = Detail::RecallSegment(ioCache, inTime, inKeys.mGeneration);
    if (recalled.mHit)
    {
        return recalled.mSegment;
    }
    const std::size_t found = Search(inKeys.mKeys, inTime, recalled.mHint);
    Detail::RememberSegment(ioCache, inKeys.mKeys, found, inKeys.mGeneration);
    return found;
}

// Holds the first value before the first key and the last value after the last. Between linear
// keys of 1.0 at 10 and 3.0 at 20, time 15 gives fraction 0.5 and value 2.0. Search picks the
// later of two keys at one time, so the division does not meet a zero-length segment.
float KeyframedParameter::ValueInSegment(const std::vector<Key>& inKeys, std::size_t inSegment,
                                         const TickTime& inTime)
{
    if (inSegment == kBeforeFirst)
    {
        return inKeys.front().mValue;
    }
    const Key& key = inKeys[inSegment];
    if (key.mInterpolation == KeyframeInterpolation::kStep || inSegment + 1 == inKeys.size())
    {
        return key.mValue;
    }
    const Key& next = inKeys[inSegment + 1];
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

// The call is counted even when it is set to fail, which leaves outClone empty. A clone takes over
// the current keys, the constant and the live flag, but not the attached controls or the recorded
// calls.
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
        // A failed exchange loads the winner's pointer into seen, so the check below also catches
        // another thread that has just noted the same cache. Once all slots are taken, further
        // caches go unrecorded.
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
    // Read once, so that the keys and the generation given to the cache belong to the same
    // snapshot even if an edit is published meanwhile.
    const Keys& published = CurrentKeys();
    const float value = published.mKeys.empty()
                            ? published.mConstant
                            : ValueInSegment(published.mKeys, SegmentOf(published, inTime, ioCache), inTime);
    // Any type other than bool is written as a float, so outValue must be one of the two. For a
    // bool any nonzero value is true, 0.5 included.
    if (outValue->GetType() == Ferro::kParamType_Bool)
    {
        static_cast<Ferro::Keyframe<bool>*>(outValue)->mValue = value != 0.0f;
    }
    else
    {
        static_cast<Ferro::Keyframe<float>*>(outValue)->mValue = value;
    }
}

// Answers kTime_Max when the value stays the same from inTime on. Inside a ramp the next change is
// one tick away. Otherwise it is the first later key that has another value or starts a ramp: with
// step keys of 0.5 at 10, 0.5 at 20 and 1.0 at 30, time 12 gives 30.
void KeyframedParameter::GetNextChange(TickTime& outTime, const TickTime& inTime,
                                       Ferro::KeyframeCacheBase* ioCache)
{
    NoteCache(ioCache);
    outTime = kTime_Max;
    const Keys& published = CurrentKeys();
    const std::vector<Key>& keys = published.mKeys;
    if (keys.empty())
    {
        return;
    }
    const auto ramps = [&](std::size_t inK)
    {
        return keys[inK].mInterpolation == KeyframeInterpolation::kLinear && inK + 1 < keys.size() &&
               keys[inK + 1].mValue != keys[inK].mValue;
    };
    // Only the segment holding inTime can ramp through it; every keyframe
    // after it lies after inTime.
    const std::size_t segment = SegmentOf(published, inTime, ioCache);
    std::size_t k = 0;
    if (segment != kBeforeFirst)
    {
        if (ramps(segment))
        {
            outTime = TickTime::FromTicks(inTime.GetTicks() + 1);
            return;
        }
        k = segment + 1;
    }
    const float current = ValueInSegment(keys, segment, inTime);
    for (; k < keys.size(); ++k)
    {
        if (keys[k].mValue != current || ramps(k))
        {
            outTime = keys[k].mTime;
            return;
        }
    }
}

// Finds the nearest key strictly between the two times, in the direction of travel, whatever its
// value or interpolation. With keys at 10, 20 and 30, both 10 to 30 and 30 to 10 give 20, while 10
// to 20 gives false and leaves outTime untouched. A live parameter reports no bends.
bool KeyframedParameter::GetNextBend(TickTime& outTime, const TickTime& inFrom, const TickTime& inTo,
                                     Ferro::KeyframeCacheBase* ioCache)
{
    NoteCache(ioCache);
    const std::vector<Key>& keys = CurrentKeys().mKeys;
    if (mLive.load() || keys.empty() || inFrom == inTo)
    {
        return false;
    }
    const auto byTime = [](const Key& inKey, const TickTime& inTime) { return inKey.mTime < inTime; };
    if (inFrom < inTo)
    {
        const auto after =
            std::upper_bound(keys.begin(), keys.end(), inFrom,
                             [](const TickTime& inTime, const Key& inKey) { return inTime < inKey.mTime; });
        if (after != keys.end() && after->mTime < inTo)
        {
            outTime = after->mTime;
            return true;
        }
        return false;
    }
    const auto atOrAfter = std::lower_bound(keys.begin(), keys.end(), inFrom, byTime);
    if (atOrAfter != keys.begin() && std::prev(atOrAfter)->mTime > inTo)
    {
        outTime = std::prev(atOrAfter)->mTime;
        return true;
    }
    return false;
}

void KeyframedParameter::AttachControl(ObjectPtr<Ferro::ParamValueBase> inControl, bool inFlag)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Both lists grow under one lock, so flag i belongs to control i.
    mControls.push_back(std::move(inControl));
    mControlFlags.push_back(inFlag);
}

} // namespace VL::Test
