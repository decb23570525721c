#pragma once

#include <cstdint>

namespace Ferro
{

/// Type tags of keyframes and parameter values.
inline constexpr int32_t kParamType_Float = 9;
inline constexpr int32_t kParamType_Bool = 12;

/// A keyframe of some value type. The engine makes keyframes only as targets of
/// a parameter's evaluation and reads only their value.
class KeyframeBase
{
public:
    virtual ~KeyframeBase() = default;
    /// The type code of the value.
    virtual int32_t GetType() const = 0;
};

} // namespace Ferro
