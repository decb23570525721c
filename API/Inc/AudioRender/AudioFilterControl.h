#pragma once

#include "AudioRender/IAudioFilter.h"
#include "Ferro/ParamValue.h"
#include "VorelTypes.h"

namespace VL
{

/// The value object through which an automated parameter writes into one
/// parameter of a host effect. SetValue runs on whatever thread the parameter
/// calls it from and calls the effect directly; the effect's thread safety is
/// the host's. Allocated with the global operator new.
class VOREL_API AudioFilterControl : public Ferro::ParamValue<float>
{
public:
    /// Keeps the effect and the parameter number and reads the current value.
    /// An empty effect raises NullInterfaceException.
    AudioFilterControl(InterfaceRef<IAudioFilter> inFilter, unsigned int inIndex);
    ~AudioFilterControl() override;
    AudioFilterControl(const AudioFilterControl&) = delete;
    AudioFilterControl& operator=(const AudioFilterControl&) = delete;

    /// The value type of the control (float).
    int32_t GetType() const override;
    /// Writes into the effect, then remembers the value.
    void SetValue(const float& inValue) override;
    /// The value last set or read at construction; the effect is not asked.
    float GetValue() const override;
    /// The effect parameter's current value, asked of the filter.
    Ferro::ParamQueryResult QueryParameter() override;
    /// A new control on the same effect and number, reading the effect's value.
    ObjectPtr<Ferro::ParamValueBase> Clone() const override;

    /// The effect parameter this control sets.
    unsigned int GetIndex() const noexcept { return mIndex; }

private:
    float mValue = 0.0f;
    InterfaceRef<IAudioFilter> mFilter;
    unsigned int mIndex;
};

} // namespace VL
