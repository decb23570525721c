#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "AudioRender/IAudioFilter.h"
#include "AudioRender/IParameterCurve.h"
#include "AudioRender/IRenderableAudioComponentParam.h"
#include "Kit/RefCounted.h"

namespace VL::Kit
{

/// How a keyframe leads to the next one.
enum class Interpolation
{
    kHold,  // keeps its value until the next keyframe
    kLinear // ramps to the next keyframe's value
};

/// A value at a time, and how it leads to the next keyframe.
struct Keyframe
{
    /// Where the keyframe sits, in automation time.
    TickTime mTime;
    /// The value there.
    float mValue = 0.0f;
    /// How the value leads to the next keyframe's.
    Interpolation mInterpolation = Interpolation::kHold;
};

/// An automated processor parameter: a constant, or keyframes with hold and
/// linear interpolation. Before the first keyframe the value is the first
/// keyframe's, after the last the last's. A switch (mute, bypass) is the same
/// parameter read as value != 0. Every keyframe is a bend of its curve
/// (IParameterCurve), so a render that smooths automation follows the
/// keyframes exactly; a live value has none.
///
/// Threads: the keyframes are set before the parameter is handed to a
/// processor and not edited while a graph renders (the render thread reads
/// them without a lock). What changes during playback is the live value: while
/// SetLive(true) is in force, every evaluation answers the value last given to
/// SetLiveValue, from whichever thread.
class VOREL_API AutomationParameter
    : public RefCounted<AutomationParameter, IRenderableAudioComponentParam, IParameterCurve>
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x2B6C9E41, 0x7D0A, 0x4F3B, {0x8E, 0x51, 0xC4, 0x0F, 0x93, 0x27, 0xA6, 0x1D}};

    /// A constant parameter.
    explicit AutomationParameter(float inConstant = 0.0f);
    /// Keyframes sorted by time here; equal times keep their given order.
    /// A keyframed parameter; keyframes sorted by time here, equal times in their given order.
    explicit AutomationParameter(std::vector<Keyframe> inKeyframes);

    /// A counted constant parameter.
    static InterfaceRef<AutomationParameter> MakeConstant(float inValue);
    /// A counted switch (mute, bypass): 1 when on, 0 when off.
    static InterfaceRef<AutomationParameter> MakeSwitch(bool inOn);
    /// A counted keyframed parameter.
    static InterfaceRef<AutomationParameter> MakeKeyframed(std::vector<Keyframe> inKeyframes);

    /// The automated value at inTime (ignores the live value).
    /// The automated value at inTime (ignores the live value).
    float ValueAt(const TickTime& inTime) const;
    /// The keyframes in time order; empty for a constant.
    const std::vector<Keyframe>& GetKeyframes() const { return mKeyframes; }

    /// While live, the engine hears SetLiveValue at its next update point.
    /// While live, every evaluation answers the value last given to SetLiveValue.
    void SetLive(bool inLive);
    /// The live value; from any thread.
    void SetLiveValue(float inValue);

    /// Makes every evaluation also set parameter inIndex of inEffect, so that
    /// the automation reaches an effect in every kind of render (the engine
    /// writes effect parameters itself only in offline renders of effects
    /// without state). A copy made for a cloned processor is not bound: the
    /// engine attaches the cloned effect's controls to it instead, and
    /// evaluations push through those.
    /// Makes every evaluation also set parameter inIndex of inEffect.
    void BindToEffect(InterfaceRef<IAudioFilter> inEffect, unsigned int inIndex);

    /// IRenderableAudioComponentParam
    void Clone(InterfaceRef<IRenderableAudioComponentParam>& outClone, bool inForNewProcessor) override;
    void Prepare(unsigned int inUpdateInterval, FrameRate inSampleRate, bool inFlag) override;
    void Evaluate(const TickTime& inTime, Ferro::KeyframeCacheBase* ioCache,
                  Ferro::KeyframeBase* outValue) override;
    void GetNextChange(TickTime& outTime, const TickTime& inTime, Ferro::KeyframeCacheBase* ioCache) override;
    bool IsLive() override;
    void AttachControl(ObjectPtr<Ferro::ParamValueBase> inControl, bool inFlag) override;
    void Detach() override;

    /// IParameterCurve
    /// Where the automation next bends between inFrom and inTo.
    bool GetNextBend(TickTime& outTime, const TickTime& inFrom, const TickTime& inTo,
                     Ferro::KeyframeCacheBase* ioCache) override;

private:
    float CurrentValue(const TickTime& inTime) const;
    /// The last keyframe at or before inTime (none before the first keyframe),
    /// from the window ioCache kept of the last search, or else searched from
    /// where that one ended and kept in it. Keyframes not empty.
    std::size_t SegmentOf(const TickTime& inTime, Ferro::KeyframeCacheBase* ioCache) const;
    float ValueInSegment(std::size_t inSegment, const TickTime& inTime) const;

    const float mConstant;
    const std::vector<Keyframe> mKeyframes;
    /// Live state, written by the host's control thread and read at update
    /// points: relaxed is enough, each is one independent value.
    std::atomic<bool> mLive{false};
    std::atomic<float> mLiveValue{0.0f};
    void Push(float inValue);

    /// Controls the engine attached (cloned effect parameters); evaluations
    /// and live values are pushed through them.
    std::vector<ObjectPtr<Ferro::ParamValueBase>> mControls;
    InterfaceRef<IAudioFilter> mEffect;
    unsigned int mEffectIndex = 0;
};

} // namespace VL::Kit
