#pragma once

#include <cstdint>

namespace VL
{

/// How the automated gains of a render context's faders, sends and panners
/// move inside a parameter-update interval; chosen when the context is made
/// (VorelFactory::CreateAudioRenderContext).
///
/// - kStepped: each gain holds the value taken at the interval's start for
///   the whole interval.
/// - kLinear: each gain moves sample by sample in a straight line from its
///   value at the interval's start to its value at the interval's end, and a
///   parameter that answers IParameterCurve has its line broken at every bend
///   inside the interval, so piecewise-linear automation is followed exactly.
///   Switches (mute) still change at the interval's start; filter parameters
///   stay stepped. A gain that does not move inside the interval costs what it
///   costs stepped, to the bit.
enum class AutomationSmoothing : int32_t
{
    kStepped = 0,
    kLinear = 1
};

} // namespace VL
