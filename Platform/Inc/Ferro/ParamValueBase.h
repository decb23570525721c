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
    virtual int32_t GetType() const = 0;
};

} // namespace Ferro
