#pragma once

#include "Qel/InterfaceID.h"

namespace VL::Detail
{

// The one class identifier the clip track, track inlet and track group
// renderers share: it serves only to get one of them back out of the render
// context's clone registry, where each is found as "a track renderer".
inline constexpr InterfaceID kTrackRendererIID{
    0x0D922183, 0xB1DC, 0x40DB, {0xB2, 0x2E, 0x45, 0x78, 0x4E, 0x16, 0x66, 0x35}};

} // namespace VL::Detail
