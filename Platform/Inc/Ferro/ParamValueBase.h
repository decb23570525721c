#pragma once

#include <cstdint>

namespace Ferro
{

/// A value holder through which a parameter pushes its changes into whatever
/// it controls.
class ParamValueBase
{
public:
    virtual ~ParamValueBase() = default;
    /// The type code of the value.
    virtual int32_t GetType() const = 0;
};

} // namespace Ferro
