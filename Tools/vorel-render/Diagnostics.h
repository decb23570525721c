#pragma once

#include <vector>

#include "Host/Support/HostError.h"

namespace VL::Host
{

// How vorel-render speaks to people on stderr: one line for the error that
// ends it, warnings as they arise (kept for the summary), and the line of an
// interrupted render.
class Diagnostics
{
public:
    // "vorel-render: error: what, where"; returns the exit status of a bad
    // input.
    static int Fail(const HostError& inError);
    // Says that nothing was written; returns the status the signal asks for.
    static int Interrupted();

    // "vorel-render: warning: what, where", kept for GetWarnings.
    void Warn(const HostError& inWarning);
    const std::vector<HostError>& GetWarnings() const { return mWarnings; }

private:
    std::vector<HostError> mWarnings;
};

} // namespace VL::Host
