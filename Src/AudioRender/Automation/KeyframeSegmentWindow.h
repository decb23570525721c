#pragma once

// The keyframe segment a parameter last evaluated in, kept in the keyframe
// cache the engine hands it with each evaluation, so that the next
// evaluation inside the same segment needs no search:
//
//   keyframe 0  time: the segment's first tick (kTime_Min before the first keyframe)
//               integers[0]: the segment, the index of its keyframe (-1 before the first)
//               integers[1]: the generation of the keyframes it was found in
//   keyframe 1  time: the segment's last tick (kTime_Max from the last keyframe on)
//
// A cache of another type, or none, keeps nothing; neither call allocates.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <typeinfo>

#include "Ferro/Keyframe.h"
#include "Ferro/KeyframeCache.h"
#include "Tessel/TickTime.h"

namespace VL::Detail
{

// The segment of a time before the first keyframe.
inline constexpr std::size_t kBeforeFirstKeyframe = std::numeric_limits<std::size_t>::max();

// Calls inUse with the engine's cache as its concrete type; a cache of any
// other type (or none) is left alone.
template <class UseT>
void WithKeyframeCache(Ferro::KeyframeCacheBase* ioCache, UseT&& inUse)
{
    using FloatCache = Ferro::KeyframeCache<Ferro::Keyframe<float>>;
    using BoolCache = Ferro::KeyframeCache<Ferro::Keyframe<bool>>;
    if (ioCache == nullptr)
    {
        return;
    }
    const std::type_info& type = typeid(*ioCache);
    if (type == typeid(FloatCache))
    {
        inUse(static_cast<FloatCache&>(*ioCache));
    }
    else if (type == typeid(BoolCache))
    {
        inUse(static_cast<BoolCache&>(*ioCache));
    }
}

// What the window says of a time: mHit when it holds the time, mSegment then
// being its segment; otherwise mHint, the segment it holds (for a search to
// start from; kBeforeFirstKeyframe when it holds none or the one before the
// first keyframe).
struct RecalledSegment
{
    bool mHit = false;
    std::size_t mSegment = kBeforeFirstKeyframe;
    std::size_t mHint = kBeforeFirstKeyframe;
};

// The window's word on inTime, for keyframes of generation inGeneration (a
// window kept for another generation says nothing).
inline RecalledSegment RecallSegment(Ferro::KeyframeCacheBase* ioCache, const Tessel::TickTime& inTime,
                                     int32_t inGeneration)
{
    RecalledSegment recalled;
    WithKeyframeCache(ioCache,
                      [&](auto& ioWindow)
                      {
                          const auto& first = ioWindow.GetKeyframe(0);
                          if (ioWindow.GetCount() != 2 || first.mIntegers[1] != inGeneration)
                          {
                              return;
                          }
                          const int32_t segment = first.mIntegers[0];
                          if (ioWindow.Contains(inTime))
                          {
                              recalled.mHit = true;
                              recalled.mSegment =
                                  segment < 0 ? kBeforeFirstKeyframe : static_cast<std::size_t>(segment);
                          }
                          else if (segment >= 0)
                          {
                              recalled.mHint = static_cast<std::size_t>(segment);
                          }
                      });
    return recalled;
}

// Keeps segment inSegment of inKeys (any keyframes with an mTime, sorted by
// it), found for generation inGeneration. More keyframes than an int32_t
// counts are kept nowhere.
template <class KeysT>
void RememberSegment(Ferro::KeyframeCacheBase* ioCache, const KeysT& inKeys, std::size_t inSegment,
                     int32_t inGeneration)
{
    if (inKeys.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    {
        return;
    }
    WithKeyframeCache(ioCache,
                      [&](auto& ioWindow)
                      {
                          const bool before = inSegment == kBeforeFirstKeyframe;
                          const std::size_t next = before ? 0 : inSegment + 1;
                          auto& first = ioWindow.GetKeyframe(0);
                          ioWindow.SetCount(2);
                          first.mTime = before ? Tessel::kTime_Min : inKeys[inSegment].mTime;
                          ioWindow.GetKeyframe(1).mTime =
                              next < inKeys.size() ? inKeys[next].mTime - Tessel::TickTime::FromTicks(1)
                                                   : Tessel::kTime_Max;
                          first.mIntegers[0] = before ? -1 : static_cast<int32_t>(inSegment);
                          first.mIntegers[1] = inGeneration;
                      });
}

} // namespace VL::Detail
