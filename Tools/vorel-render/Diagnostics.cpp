/*
 * Words the stderr lines of vorel-render and supplies the exit statuses that go with them;
 * warnings alone leave something behind in the object.
 */
#include "Diagnostics.h"

#include <cstdio>

#include "Common/CommandLine.h"
#include "Host/Output/Interruption.h"

namespace VL::Host
{

int Diagnostics::Fail(const HostError& inError)
{
    return CommandLine::Fail("vorel-render", inError);
}

int Diagnostics::Interrupted()
{
    std::fprintf(stderr, "vorel-render: interrupted, nothing written\n");
    return Interruption::GetExitStatus();
}

void Diagnostics::Warn(const HostError& inWarning)
{
    std::fprintf(stderr, "vorel-render: warning: %s\n", inWarning.ToString().c_str());
    // Kept in the order shown.
    mWarnings.push_back(inWarning);
}

} // namespace VL::Host
