/*
 * Carries one keyframe cache through a list of times and compares each answer with one that owes
 * nothing to that cache: ValueAt for the value, a newly reset cache for the next change. Evaluate
 * and GetNextChange share the carried cache, so a wrong segment left by one can show in the other
 * or in a later step.
 */
#include "Support/KeyframedParameter.h"

#include <gtest/gtest.h>

#include "Ferro/Keyframe.h"
#include "Ferro/KeyframeCache.h"

namespace VL::Test
{
namespace
{

TickTime Seconds(double inSeconds)
{
    return TickTime::FromSeconds(inSeconds);
}

TickTime FreshNextChange(KeyframedParameter& ioParameter, const TickTime& inTime)
{
    Ferro::KeyframeCache<Ferro::Keyframe<float>> cache;
    cache.Reset(3);
    TickTime next;
    ioParameter.GetNextChange(next, inTime, &cache);
    return next;
}

// One cache carried through a walk that moves on, stays, jumps back, crosses
// keyframes sharing a time and outlives edits answers what a fresh search
// answers.
TEST(KeyframedParameterTest, CachedWalkMatchesFreshSearch)
{
    auto parameter = KeyframedParameter::Make(0.0f);
    parameter->AddKeyframe(Seconds(0.0), 0.0f, KeyframeInterpolation::kLinear);
    parameter->AddKeyframe(Seconds(1.0), 1.0f);
    // Shares its time with the keyframe before, so the walk crosses a segment of no length at 1.0
    // s.
    parameter->AddKeyframe(Seconds(1.0), 0.5f, KeyframeInterpolation::kLinear);
    parameter->AddKeyframe(Seconds(2.0), 0.75f);
    parameter->AddKeyframe(Seconds(3.0), 0.75f);
    for (int second = 4; second < 12; ++second)
    {
        // The values repeat 0.1, 0.2, 0.0 from second 4 on, so neighbouring segments differ and a
        // wrong one shows.
        parameter->AddKeyframe(Seconds(second), 0.1f * static_cast<float>(second % 3));
    }
    Ferro::KeyframeCache<Ferro::Keyframe<float>> cache;
    cache.Reset(3);
    struct Step
    {
        double mSeconds;
        float mEditValue; // when not negative, a keyframe at 2.5 s first
    };
    const Step walk[] = {{-1.0, -1},  {0.0, -1},    {0.25, -1}, {0.25, -1},   {0.999, -1}, {1.0, -1},
                         {1.5, -1},   {2.0, -1},    {2.75, -1}, {2.75, 0.9f}, {3.5, -1},   {11.5, -1},
                         {100.0, -1}, {1.0, -1},    {-0.5, -1}, {4.0, -1},    {10.5, -1},  {5.5, -1},
                         {2.25, -1},  {2.25, 0.3f}, {0.0, -1}};
    for (const Step& step : walk)
    {
        SCOPED_TRACE(step.mSeconds);
        if (step.mEditValue >= 0.0f)
        {
            // At the first edit the cache still holds the segment from 2.0 to 3.0 s, worth 0.75.
            // The new keyframe splits it, so the answer at 2.75 s becomes 0.9.
            parameter->AddKeyframe(Seconds(2.5), step.mEditValue);
        }
        const TickTime time = Seconds(step.mSeconds);
        Ferro::Keyframe<float> value;
        parameter->Evaluate(time, &cache, &value);
        EXPECT_EQ(value.mValue, parameter->ValueAt(time));
        TickTime cached;
        parameter->GetNextChange(cached, time, &cache);
        EXPECT_EQ(cached, FreshNextChange(*parameter, time));
    }
}

} // namespace
} // namespace VL::Test
