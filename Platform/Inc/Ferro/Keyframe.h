#pragma once

#include <cstdint>

#include "Ferro/KeyframeBase.h"
#include "Tessel/TickTime.h"

namespace Ferro
{

template <class T>
struct KeyframeTraits;

template <>
/// The type code of float keyframes.
struct KeyframeTraits<float>
{
    /// kParamType_Float.
    static constexpr int32_t kType = kParamType_Float;
};

template <>
/// The type code of switch keyframes.
struct KeyframeTraits<bool>
{
    /// kParamType_Bool.
    static constexpr int32_t kType = kParamType_Bool;
};

/// A keyframe: its time, two integers and four doubles that belong to the
/// parameter that fills it (interpolation data and the like), and the value.
template <class T>
class Keyframe : public KeyframeBase
{
public:
    /// The value type.
    using ValueType = T;

    /// The type code of T.
    int32_t GetType() const override { return KeyframeTraits<T>::kType; }

    /// Back to the default fields: time zero, integers and doubles 0. The value
    /// is left alone.
    void ResetFields() noexcept
    {
        mTime = Tessel::kTime_Zero;
        mIntegers[0] = mIntegers[1] = 0;
        mDoubles[0] = mDoubles[1] = mDoubles[2] = mDoubles[3] = 0.0;
    }

    /// Where the keyframe sits.
    Tessel::TickTime mTime = Tessel::kTime_Zero;
    /// Integers kept for the parameter's own use.
    int32_t mIntegers[2] = {0, 0};
    /// Numbers kept for the parameter's own use.
    double mDoubles[4] = {0.0, 0.0, 0.0, 0.0};
    /// The value.
    T mValue{};
};

} // namespace Ferro
