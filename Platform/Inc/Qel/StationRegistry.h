#pragma once

#include "Qel/ImmutableString.h"
#include "Qel/PlatformExport.h"

namespace Qel
{

/// Process-wide registry of unique station identifiers.
class VOREL_PLATFORM_API StationRegistry
{
public:
    /// A new identifier, never handed out before in this process.
    static ImmutableString RegisterUniqueStation();
    /// Removes the station inStation.
    static void DisposeStation(const ImmutableString& inStation);
    /// True while inStation is registered.
    static bool IsRegistered(const ImmutableString& inStation);
};

} // namespace Qel
