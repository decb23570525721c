#pragma once

#include "Ferro/KeyframeCacheBase.h"
#include "VorelTypes.h"

namespace VL
{

/// Optional beside IRenderableAudioComponentParam, answered by the same
/// object: where the parameter's curve bends. A render context with
/// AutomationSmoothing::kLinear draws straight lines between the values it
/// evaluates; a parameter that answers this interface has those lines broken
/// at its bends, so that piecewise-linear automation is followed exactly and
/// reaches each keyframe's value at the keyframe's time. A parameter without
/// it is drawn with one line per update interval.
class IParameterCurve : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x5E0B8C27, 0x1F64, 0x4A9D, {0x9B, 0x3E, 0x70, 0xC2, 0x18, 0xD5, 0x4A, 0x6F}};

    /// The first time strictly between inFrom and inTo, met walking from
    /// inFrom towards inTo (inTo may lie before inFrom), at which the curve
    /// bends: a keyframe, or where a held value jumps. False when the curve
    /// runs straight from inFrom to inTo (a live value has no bends). ioCache
    /// is the one the caller hands to Evaluate for this parameter. Runs on the
    /// render thread: no lock, no allocation.
    virtual bool GetNextBend(TickTime& outTime, const TickTime& inFrom, const TickTime& inTo,
                             Ferro::KeyframeCacheBase* ioCache) = 0;
};

} // namespace VL
