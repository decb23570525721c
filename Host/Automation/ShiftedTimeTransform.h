#pragma once

#include "Ferro/ITimeTransform.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

// Automation time = render time + a fixed shift: a clip's keyframes are
// written from the clip's start, while its item renders in its own time.
class ShiftedTimeTransform : public Kit::RefCounted<ShiftedTimeTransform, ITimeTransform>
{
public:
    static constexpr InterfaceID kIID{
        0xC81A0F3D, 0x66E2, 0x4A9B, {0xB4, 0x17, 0x2D, 0x90, 0x5E, 0xF3, 0x08, 0xC6}};

    explicit ShiftedTimeTransform(const TickTime& inShift) : mShift(inShift) {}

    TickTime TransformTime(const TickTime& inTime, int) override { return inTime + mShift; }

private:
    const TickTime mShift;
};

} // namespace VL::Host
