#pragma once

#include <atomic>

#include "ObjectModel.h"

namespace VL::Test
{

// A host time transform for tests: t maps to t x scale + offset (the scaled
// time rounded to the nearest tick). Counts its calls and keeps the last time
// asked for, without allocating.
//
//   auto identity = LinearTimeTransform::MakeIdentity();
//   auto shifted = LinearTimeTransform::Make(TickTime::FromSeconds(10.0), 2.0);
class LinearTimeTransform : public Detail::RefCountedObject<LinearTimeTransform, ITimeTransform>
{
public:
    static constexpr InterfaceID kIID{
        0x2E7A41C3, 0x8B05, 0x4D6F, {0xA1, 0x9E, 0x53, 0x0C, 0x7D, 0x24, 0xB8, 0x66}};

    static InterfaceRef<LinearTimeTransform> Make(const TickTime& inOffset, double inScale);
    static InterfaceRef<LinearTimeTransform> MakeIdentity() { return Make(kTime_Zero, 1.0); }

    // What TransformTime answers for inTime, without counting.
    TickTime Apply(const TickTime& inTime) const;

    int GetCallCount() const { return mCallCount.load(); }
    TickTime GetLastTime() const { return TickTime::FromTicks(mLastTicks.load()); }
    int GetLastFlags() const { return mLastFlags.load(); }

    // ITimeTransform
    TickTime TransformTime(const TickTime& inTime, int inFlags) override;

private:
    LinearTimeTransform(const TickTime& inOffset, double inScale) : mOffset(inOffset), mScale(inScale) {}

    const TickTime mOffset;
    const double mScale;
    std::atomic<int> mCallCount{0};
    std::atomic<int64_t> mLastTicks{0};
    std::atomic<int> mLastFlags{0};
};

} // namespace VL::Test
