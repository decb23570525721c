#pragma once

#include "Qel/QelUnknown.h"
#include "Tessel/TickTime.h"

namespace Ferro
{

/// A host object that maps one time onto another (render time to automation
/// time). The engine calls only TransformTime, with 0 as its second argument.
class ITimeTransform : public Qel::QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr Qel::InterfaceID kIID{
        0x5B0E8C61, 0x2D47, 0x4F1A, {0x9E, 0x33, 0x71, 0xC4, 0x0B, 0x8A, 0x6D, 0x25}};

    /// The automation time of render time inTime.
    virtual Tessel::TickTime TransformTime(const Tessel::TickTime& inTime, int inFlags) = 0;
};

} // namespace Ferro
