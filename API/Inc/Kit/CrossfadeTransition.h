#pragma once

#include "AudioRender/IAudioTransition.h"
#include "Kit/RefCounted.h"

namespace VL::Kit
{

enum class TransitionCurve
{
    kLinear,
    kEqualPower
};

/// The gains of a crossfade at a point p of it (0 at its start, 1 at its end):
///   linear       A = 1 - p,          B = p
///   equal power  A = cos(p pi / 2),  B = sin(p pi / 2)   (A^2 + B^2 = 1)
/// Positions outside [0, 1], and a NaN (a transition of no length), are held
/// at the nearer end, a NaN at the start.
class VOREL_API CrossfadeTransition : public RefCounted<CrossfadeTransition, IAudioTransition>
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x7E2F5B18, 0xA94C, 0x4B31, {0x86, 0x0D, 0x3F, 0xC7, 0x52, 0x9A, 0xE4, 0x61}};

    /// A crossfade along inCurve.
    explicit CrossfadeTransition(TransitionCurve inCurve) : mCurve(inCurve) {}

    /// The curve.
    TransitionCurve GetCurve() const { return mCurve; }

    /// IAudioTransition
    void GetGains(float inPosition, float* outGainA, float* outGainB) override;

private:
    const TransitionCurve mCurve;
};

} // namespace VL::Kit
