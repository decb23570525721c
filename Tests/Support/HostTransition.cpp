/*
 * Computes cross-fade gains from a position and records the positions asked for. GetGains does the
 * bookkeeping and leaves the curve to the static GainsAt, so a test can work out expected gains
 * without adding to the record. Nothing here is locked.
 */
#include "Support/HostTransition.h"

#include <cmath>

namespace VL::Test
{

HostTransition::HostTransition(Curve inCurve) : mCurve(inCurve)
{
    mPositions.reserve(kMaxRecordedCalls);
}

InterfaceRef<HostTransition> HostTransition::Make(Curve inCurve)
{
    return InterfaceRef<HostTransition>(new HostTransition(inCurve));
}

void HostTransition::GainsAt(Curve inCurve, float inPosition, float& outGainA, float& outGainB)
{
    switch (inCurve)
    {
    case Curve::kLinear:
        outGainA = 1.0f - inPosition;
        outGainB = inPosition;
        return;
    case Curve::kEqualPower:
    {
        // Halfway, at 0.5, the angle is a quarter of pi and both gains are about 0.7071, so their
        // squares add up to 1. Positions aren't clamped in either curve.
        const double angle = static_cast<double>(inPosition) * 3.14159265358979323846 / 2.0;
        outGainA = static_cast<float>(std::cos(angle));
        outGainB = static_cast<float>(std::sin(angle));
        return;
    }
    }
}

void HostTransition::AddParameter(const InterfaceRef<IRenderableAudioComponentParam>& inParameter)
{
    mParameters.push_back(inParameter);
}

void HostTransition::ClearCalls()
{
    // Clearing a vector keeps its capacity, so recording still needs no allocation afterwards.
    mPositions.clear();
    mCallCount = 0;
}

void HostTransition::GetGains(float inPosition, float* outGainA, float* outGainB)
{
    ++mCallCount;
    if (mPositions.size() < kMaxRecordedCalls)
    {
        mPositions.push_back(inPosition);
    }
    GainsAt(mCurve, inPosition, *outGainA, *outGainB);
}

void HostTransition::GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams)
{
    for (const InterfaceRef<IRenderableAudioComponentParam>& parameter : mParameters)
    {
        if (parameter->IsLive())
        {
            ioParams.insert(parameter);
        }
    }
}

} // namespace VL::Test
