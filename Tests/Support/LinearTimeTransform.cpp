/*
 * Maps times by scale first and offset second; TransformTime records the call in atomics and
 * leaves the mapping to Apply, which changes no record.
 */
#include "Support/LinearTimeTransform.h"

namespace VL::Test
{

InterfaceRef<LinearTimeTransform> LinearTimeTransform::Make(const TickTime& inOffset, double inScale)
{
    return InterfaceRef<LinearTimeTransform>(new LinearTimeTransform(inOffset, inScale));
}

TickTime LinearTimeTransform::Apply(const TickTime& inTime) const
{
    // Exact for the identity, whatever the rounding of the scaling.
    const TickTime scaled = mScale == 1.0 ? inTime : inTime * mScale;
    // The offset itself is not scaled: scale 2 and offset 10 s take 3 s to 16 s.
    return scaled + mOffset;
}

TickTime LinearTimeTransform::TransformTime(const TickTime& inTime, int inFlags)
{
    mCallCount.fetch_add(1);
    mLastTicks.store(inTime.GetTicks());
    mLastFlags.store(inFlags);
    return Apply(inTime);
}

} // namespace VL::Test
