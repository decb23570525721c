#pragma once

#include <set>
#include <vector>

#include "AudioRender/IAudioGraphInterfaces.h"
#include "AudioRender/IAudioTransition.h"
#include "ObjectModel.h"

namespace VL::Test
{

// A host transition effect for tests: a linear cross-fade (gains 1 - p and p)
// or an equal-power one (cos and sin of p x pi / 2), recording every position
// it is asked for. It also owns parameters the test hands it, which it lists
// as live ones when they say so.
//
//   auto fade = HostTransition::Make(HostTransition::Curve::kLinear);
//   VorelFactory::CreateAudioTransitionRenderer(context, rate, fade, a, b, ...);
//
// Recording never allocates on the render path: room for kMaxRecordedCalls
// positions is reserved at creation; later calls are counted only.
class HostTransition
    : public Detail::RefCountedObject<HostTransition, IAudioTransition, ILiveAudioParameterOwner>
{
public:
    static constexpr InterfaceID kIID{
        0x2BD5D9FD, 0xAFF5, 0x467F, {0x93, 0x1E, 0x08, 0x49, 0x21, 0xCD, 0x11, 0xB8}};

    enum class Curve
    {
        kLinear,
        kEqualPower
    };

    static constexpr std::size_t kMaxRecordedCalls = 4096;

    static InterfaceRef<HostTransition> Make(Curve inCurve);

    // The gains the effect answers at inPosition.
    static void GainsAt(Curve inCurve, float inPosition, float& outGainA, float& outGainB);

    void AddParameter(const InterfaceRef<IRenderableAudioComponentParam>& inParameter);

    const std::vector<float>& GetPositions() const { return mPositions; }
    int GetCallCount() const { return mCallCount; }
    void ClearCalls();

    // IAudioTransition
    void GetGains(float inPosition, float* outGainA, float* outGainB) override;

    // ILiveAudioParameterOwner
    void GetLiveParameters(std::set<InterfaceRef<IRenderableAudioComponentParam>>& ioParams) override;

private:
    explicit HostTransition(Curve inCurve);

    const Curve mCurve;
    std::vector<float> mPositions;
    int mCallCount = 0;
    std::vector<InterfaceRef<IRenderableAudioComponentParam>> mParameters;
};

} // namespace VL::Test
