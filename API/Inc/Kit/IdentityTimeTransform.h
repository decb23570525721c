#pragma once

/// @file
/// The time transform of a clip whose automation is written in render time.

#include "Ferro/ITimeTransform.h"
#include "Kit/RefCounted.h"

namespace VL::Kit
{

/// Automation time = render time: what a clip item needs when its processors'
/// keyframes are written on the track's own timeline.
class IdentityTimeTransform : public RefCounted<IdentityTimeTransform, ITimeTransform>
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x5A0E7C31, 0x9B24, 0x4F68, {0xA1, 0x3D, 0x70, 0xC2, 0x8E, 0x46, 0xB5, 0x19}};

    /// A new transform, counted once.
    static InterfaceRef<ITimeTransform> Make()
    {
        return InterfaceRef<ITimeTransform>(new IdentityTimeTransform());
    }

    /// Returns inTime unchanged.
    TickTime TransformTime(const TickTime& inTime, int) override { return inTime; }
};

} // namespace VL::Kit
