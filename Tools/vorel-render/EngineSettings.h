#pragma once

#include <string>
#include <vector>

namespace VL::Host
{

class Diagnostics;

// --setting KEY=VALUE: the engine's debug settings, set before the library
// starts.
class EngineSettings
{
public:
    // Sets each KEY=VALUE the engine reads; a key it does not read is a
    // warning in ioDiagnostics (nothing would read it, so the render would go
    // on as if it were not given).
    static void Apply(const std::vector<std::string>& inSettings, Diagnostics& ioDiagnostics);
};

} // namespace VL::Host
