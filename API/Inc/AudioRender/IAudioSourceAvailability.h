#pragma once

#include "VorelTypes.h"

namespace VL
{

/// How much of a host source can be read yet (a file still being written, for
/// example). Found by querying the host's IAudioSource.
class IAudioSourceAvailability : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x5D6F9223, 0x9699, 0x474B, {0xAE, 0x37, 0xEB, 0xD9, 0x3D, 0x8B, 0x31, 0x17}};

    /// True when all of the source's audio can be read. The engine always
    /// passes true.
    virtual bool IsFullyAvailable(bool inFlag) = 0;
    /// A host operation the engine never calls; it keeps GetAvailableEnd in
    /// its place in the table.
    virtual void ReservedSlot5() {}
    /// The time up to which audio can be read while not all of it is available.
    virtual TickTime GetAvailableEnd() = 0;
};

} // namespace VL
