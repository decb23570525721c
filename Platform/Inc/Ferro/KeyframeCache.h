#pragma once

#include <cstdint>

#include "Ferro/KeyframeCacheBase.h"
#include "Tessel/TickTime.h"

namespace Ferro
{

/// Up to kCapacity keyframes of type K, the first GetCount() of them in use.
/// What the parameter stores in them is its own affair; the engine only
/// creates the cache and resets it.
template <class K>
class KeyframeCache : public KeyframeCacheBase
{
public:
    /// Keyframes the cache holds.
    static constexpr unsigned int kCapacity = 5;

    /// The first keyframe lies at or after the last one, so no time is
    /// contained until the parameter fills the cache: with 3, keyframe 0 at
    /// kTime_Max, 1 at kTime_Zero, 2 at kTime_Min. Counts above the capacity
    /// are clamped.
    void Reset(unsigned int inCount) override
    {
        const unsigned int count = inCount < kCapacity ? inCount : kCapacity;
        mCount = static_cast<int32_t>(count);
        const unsigned int middle = count / 2;
        for (unsigned int i = 0; i < count; ++i)
        {
            mKeyframes[i].ResetFields();
            if (i < middle)
            {
                mKeyframes[i].mTime = Tessel::kTime_Max;
            }
            else if (i > middle)
            {
                mKeyframes[i].mTime = Tessel::kTime_Min;
            }
        }
    }

    bool Contains(const Tessel::TickTime& inTime) const override
    {
        if (mCount <= 0)
        {
            return false;
        }
        return inTime >= mKeyframes[0].mTime && inTime <= mKeyframes[mCount - 1].mTime;
    }

    /// Keyframes held.
    int32_t GetCount() const noexcept { return mCount; }
    /// For the parameter that fills the cache; at most kCapacity.
    void SetCount(unsigned int inCount) noexcept
    {
        mCount = static_cast<int32_t>(inCount < kCapacity ? inCount : kCapacity);
    }
    /// Keyframe inIndex.
    K& GetKeyframe(unsigned int inIndex) noexcept { return mKeyframes[inIndex]; }
    /// Keyframe inIndex.
    const K& GetKeyframe(unsigned int inIndex) const noexcept { return mKeyframes[inIndex]; }

private:
    K mKeyframes[kCapacity];
    int32_t mCount = 0;
};

} // namespace Ferro
