/*
 * Yields an automation value for a time from a constant, a sorted keyframe list or a live value
 * that overrides both while its flag is set. Evaluate picks the source, finds the segment through
 * the caller's cache with SegmentOf, interpolates in ValueInSegment and hands a float result to
 * Push, which forwards it to the bound effect and the attached controls. GetNextChange and
 * GetNextBend read the same keyframes and report nothing ahead while the parameter is live. The
 * keyframes stay as they were built, so cached segments remain valid. The live flag and live value
 * are two separate relaxed atomics, so set the value before raising the flag.
 */
#include "Kit/AutomationParameter.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <typeinfo>

#include "AudioRender/Automation/KeyframeSegmentWindow.h"
#include "Ferro/Keyframe.h"
#include "Ferro/KeyframeCache.h"
#include "Ferro/ParamValue.h"

namespace VL::Kit
{

namespace
{

std::vector<Keyframe> SortedByTime(std::vector<Keyframe> inKeyframes)
{
    // The sort is stable, so keyframes of equal time keep the order given. The lookups take the
    // last of them for later times, which lets two keyframes at one time form a jump.
    std::stable_sort(inKeyframes.begin(), inKeyframes.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.mTime < b.mTime; });
    return inKeyframes;
}

// The last keyframe at or before inTime; keyframes is not empty and its first
// keyframe lies at or before inTime.
std::size_t KeyframeAtOrBefore(const std::vector<Keyframe>& inKeyframes, const TickTime& inTime)
{
    const auto after = std::upper_bound(inKeyframes.begin(), inKeyframes.end(), inTime,
                                        [](const TickTime& t, const Keyframe& k) { return t < k.mTime; });
    return static_cast<std::size_t>(after - inKeyframes.begin()) - 1;
}

// Stands for a time ahead of the first keyframe. It is not a valid index, so test for it before
// using a segment to index mKeyframes.
constexpr std::size_t kBeforeFirst = VL::Detail::kBeforeFirstKeyframe;

} // namespace

AutomationParameter::AutomationParameter(float inConstant) : mConstant(inConstant) {}

// An empty list makes a constant 0. Members initialise in declaration order, so mConstant must be
// declared before mKeyframes: it reads the list that the second initializer moves away.
AutomationParameter::AutomationParameter(std::vector<Keyframe> inKeyframes)
    : mConstant(inKeyframes.empty() ? 0.0f : inKeyframes.front().mValue),
      mKeyframes(SortedByTime(std::move(inKeyframes)))
{
}

InterfaceRef<AutomationParameter> AutomationParameter::MakeConstant(float inValue)
{
    return MakeRef<AutomationParameter>(inValue);
}

InterfaceRef<AutomationParameter> AutomationParameter::MakeSwitch(bool inOn)
{
    return MakeRef<AutomationParameter>(inOn ? 1.0f : 0.0f);
}

InterfaceRef<AutomationParameter> AutomationParameter::MakeKeyframed(std::vector<Keyframe> inKeyframes)
{
    return MakeRef<AutomationParameter>(std::move(inKeyframes));
}

// Looks the value up by binary search, without a cache and without regard to the live value.
float AutomationParameter::ValueAt(const TickTime& inTime) const
{
    if (mKeyframes.empty())
    {
        return mConstant;
    }
    // Besides holding the first value backwards in time, this ensures KeyframeAtOrBefore finds at
    // least one keyframe, so its subtraction of 1 cannot wrap.
    if (inTime <= mKeyframes.front().mTime)
    {
        return mKeyframes.front().mValue;
    }
    const std::size_t k = KeyframeAtOrBefore(mKeyframes, inTime);
    const Keyframe& key = mKeyframes[k];
    // The last keyframe holds whatever its interpolation says, which also keeps k + 1 below in
    // range.
    if (key.mInterpolation == Interpolation::kHold || k + 1 == mKeyframes.size())
    {
        return key.mValue;
    }
    const Keyframe& next = mKeyframes[k + 1];
    // The search leaves next strictly later than inTime, so the divisor is above zero. With 1.0 at
    // 0 s and 3.0 at 2 s, a time of 0.5 s gives fraction 0.25 and value 1.5.
    const double fraction = (inTime - key.mTime) / (next.mTime - key.mTime);
    return static_cast<float>(key.mValue + (static_cast<double>(next.mValue) - key.mValue) * fraction);
}

// Returns the index of the last keyframe at or before inTime, or kBeforeFirst. It tries the cached
// window, then the segments around the cached hint, then a binary search. mKeyframes must not be
// empty, as front() is read unchecked; both callers test that first.
std::size_t AutomationParameter::SegmentOf(const TickTime& inTime, Ferro::KeyframeCacheBase* ioCache) const
{
    // The keyframes never change, so a window kept for them (generation 0)
    // stays true.
    const VL::Detail::RecalledSegment recalled = VL::Detail::RecallSegment(ioCache, inTime, 0);
    if (recalled.mHit)
    {
        return recalled.mSegment;
    }
    std::size_t found = kBeforeFirst;
    if (inTime >= mKeyframes.front().mTime)
    {
        const std::size_t hint = recalled.mHint;
        // A hint that is out of range or later than inTime is replaced by 0, which the test above
        // proved valid. With keyframes at 0, 1, 2 and 3 s and hint 1, a time of 2.5 s is settled
        // by the next-segment test as 2, while 3.5 s needs the search and gives 3.
        std::size_t k = hint < mKeyframes.size() && mKeyframes[hint].mTime <= inTime ? hint : 0;
        // Time mostly moves on into the next segment: look there first.
        if (k + 1 < mKeyframes.size() && mKeyframes[k + 1].mTime <= inTime &&
            (k + 2 == mKeyframes.size() || inTime < mKeyframes[k + 2].mTime))
        {
            found = k + 1;
        }
        else if (k + 1 == mKeyframes.size() || inTime < mKeyframes[k + 1].mTime)
        {
            found = k;
        }
        else
        {
            // Keyframe k is already known to be at or before inTime, so the search can start there
            // and the result is never below k.
            const auto after = std::upper_bound(
                mKeyframes.begin() + static_cast<std::ptrdiff_t>(k), mKeyframes.end(), inTime,
                [](const TickTime& t, const Keyframe& key) { return t < key.mTime; });
            found = static_cast<std::size_t>(after - mKeyframes.begin()) - 1;
        }
    }
    // The generation passed here must match the one given to RecallSegment above.
    VL::Detail::RememberSegment(ioCache, mKeyframes, found, 0);
    return found;
}

// Interpolates as ValueAt does, but with the segment already known. inSegment must come from
// SegmentOf for the same time, or the fraction could fall outside 0 to 1.
float AutomationParameter::ValueInSegment(std::size_t inSegment, const TickTime& inTime) const
{
    // The time test matters when several keyframes share the first time: exactly there the first
    // one's value counts, as in ValueAt, though SegmentOf returns the last of them.
    if (inSegment == kBeforeFirst || inTime <= mKeyframes.front().mTime)
    {
        return mKeyframes.front().mValue;
    }
    const Keyframe& key = mKeyframes[inSegment];
    if (key.mInterpolation == Interpolation::kHold || inSegment + 1 == mKeyframes.size())
    {
        return key.mValue;
    }
    const Keyframe& next = mKeyframes[inSegment + 1];
    const double fraction = (inTime - key.mTime) / (next.mTime - key.mTime);
    return static_cast<float>(key.mValue + (static_cast<double>(next.mValue) - key.mValue) * fraction);
}

float AutomationParameter::CurrentValue(const TickTime& inTime) const
{
    return mLive.load(std::memory_order_relaxed) ? mLiveValue.load(std::memory_order_relaxed)
                                                 : ValueAt(inTime);
}

void AutomationParameter::SetLive(bool inLive)
{
    mLive.store(inLive, std::memory_order_relaxed);
}

// The value reaches the effect and controls at once, even if the live flag is off; CurrentValue
// and Evaluate use it only while the flag is on.
void AutomationParameter::SetLiveValue(float inValue)
{
    mLiveValue.store(inValue, std::memory_order_relaxed);
    Push(inValue);
}

// Replaces any earlier binding. A null effect unbinds, since Push tests for it.
void AutomationParameter::BindToEffect(InterfaceRef<IAudioFilter> inEffect, unsigned int inIndex)
{
    mEffect = std::move(inEffect);
    mEffectIndex = inIndex;
}

void AutomationParameter::Push(float inValue)
{
    if (mEffect)
    {
        mEffect->SetParameter(mEffectIndex, inValue);
    }
    for (const ObjectPtr<Ferro::ParamValueBase>& control : mControls)
    {
        // Controls that do not hold a float are skipped.
        if (auto* value = dynamic_cast<Ferro::ParamValue<float>*>(control.Get()))
        {
            value->SetValue(inValue);
        }
    }
}

void AutomationParameter::Clone(InterfaceRef<IRenderableAudioComponentParam>& outClone,
                                bool inForNewProcessor)
{
    // A frozen copy: the keyframes, and the live value as it is now.
    InterfaceRef<AutomationParameter> clone =
        mKeyframes.empty() ? MakeConstant(CurrentValue(kTime_Zero)) : MakeKeyframed(mKeyframes);
    // Without keyframes the clone's constant already equals the live value. With them, it needs
    // its own copy of the value and the flag to keep overriding the keyframes.
    if (mLive.load(std::memory_order_relaxed))
    {
        clone->mLiveValue.store(mLiveValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
        clone->mLive.store(true, std::memory_order_relaxed);
    }
    // The effect binding is carried over only on request; attached controls are not copied in
    // either case.
    if (inForNewProcessor)
    {
        clone->BindToEffect(mEffect, mEffectIndex);
    }
    outClone = InterfaceRef<IRenderableAudioComponentParam>(clone.Get());
}

void AutomationParameter::Prepare(unsigned int, FrameRate, bool)
{
    // Keyframes are in time, not frames: nothing depends on the interval.
}

void AutomationParameter::Evaluate(const TickTime& inTime, Ferro::KeyframeCacheBase* ioCache,
                                   Ferro::KeyframeBase* outValue)
{
    float value = mConstant;
    if (mLive.load(std::memory_order_relaxed))
    {
        value = mLiveValue.load(std::memory_order_relaxed);
    }
    else if (!mKeyframes.empty())
    {
        value = ValueInSegment(SegmentOf(inTime, ioCache), inTime);
    }
    // The type tag decides the cast, so outValue must be a bool or a float keyframe. For bool, any
    // nonzero value is true: a linear ramp from 0 to 1 switches on just after it starts, not
    // halfway. Bool results are not pushed.
    if (outValue->GetType() == Ferro::kParamType_Bool)
    {
        static_cast<Ferro::Keyframe<bool>*>(outValue)->mValue = value != 0.0f;
    }
    else
    {
        static_cast<Ferro::Keyframe<float>*>(outValue)->mValue = value;
        Push(value);
    }
}

// Gives the next time the value may differ from the one at inTime, or kTime_Max if there is none.
void AutomationParameter::GetNextChange(TickTime& outTime, const TickTime& inTime,
                                        Ferro::KeyframeCacheBase* ioCache)
{
    outTime = kTime_Max;
    if (mKeyframes.empty() || mLive.load(std::memory_order_relaxed))
    {
        // A live value changes whenever the user moves it: it is heard at
        // the next render, not at a time known in advance.
        return;
    }
    const std::size_t segment = SegmentOf(inTime, ioCache);
    std::size_t k = 0;
    if (segment != kBeforeFirst)
    {
        k = segment;
        const Keyframe& key = mKeyframes[k];
        if (key.mInterpolation == Interpolation::kLinear && k + 1 < mKeyframes.size() &&
            mKeyframes[k + 1].mValue != key.mValue)
        {
            // Inside a ramp the value changes continuously.
            outTime = TickTime::FromTicks(inTime.GetTicks() + 1);
            return;
        }
        // The current segment is flat from here on, so only later keyframes can bring a change.
        ++k;
    }
    const float current = ValueInSegment(segment, inTime);
    for (; k < mKeyframes.size(); ++k)
    {
        const Keyframe& key = mKeyframes[k];
        const bool ramps = key.mInterpolation == Interpolation::kLinear && k + 1 < mKeyframes.size() &&
                           mKeyframes[k + 1].mValue != key.mValue;
        // A keyframe repeating the current value is passed over unless a ramp starts at it. With
        // held values 1, 1 and 0 at 0, 1 and 2 s, asking from 0.5 s skips 1 s and reports 2 s.
        if (key.mTime > inTime && (key.mValue != current || ramps))
        {
            outTime = key.mTime;
            return;
        }
    }
}

// Finds the nearest keyframe strictly between the two times, in either direction, whether or not
// the value changes there. With keyframes at 1, 2 and 3 s, going from 1 to 3 or from 3 to 1 gives
// 2 s, and from 1 to 2 gives none.
bool AutomationParameter::GetNextBend(TickTime& outTime, const TickTime& inFrom, const TickTime& inTo,
                                      Ferro::KeyframeCacheBase*)
{
    if (mKeyframes.empty() || mLive.load(std::memory_order_relaxed) || inFrom == inTo)
    {
        return false;
    }
    if (inFrom < inTo)
    {
        const auto after = std::upper_bound(mKeyframes.begin(), mKeyframes.end(), inFrom,
                                            [](const TickTime& inTime, const Keyframe& inKey)
                                            { return inTime < inKey.mTime; });
        if (after != mKeyframes.end() && after->mTime < inTo)
        {
            outTime = after->mTime;
            return true;
        }
        return false;
    }
    // Going backwards, lower_bound leaves out a keyframe exactly at inFrom, as upper_bound does
    // going forwards.
    const auto atOrAfter =
        std::lower_bound(mKeyframes.begin(), mKeyframes.end(), inFrom,
                         [](const Keyframe& inKey, const TickTime& inTime) { return inKey.mTime < inTime; });
    if (atOrAfter != mKeyframes.begin() && std::prev(atOrAfter)->mTime > inTo)
    {
        outTime = std::prev(atOrAfter)->mTime;
        return true;
    }
    return false;
}

bool AutomationParameter::IsLive()
{
    return mLive.load(std::memory_order_relaxed);
}

void AutomationParameter::AttachControl(ObjectPtr<Ferro::ParamValueBase> inControl, bool)
{
    mControls.push_back(std::move(inControl));
}

// Afterwards Push has no targets, while the keyframes, constant and live state remain usable.
void AutomationParameter::Detach()
{
    mControls.clear();
    mEffect.Reset();
}

} // namespace VL::Kit
