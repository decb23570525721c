#pragma once

#include "AudioWaveform/IAudioWaveformBuffer.h"
#include "AudioWaveform/IAudioWaveformWaitableGateHolder.h"
#include "VorelTypes.h"

namespace VL
{

/// The host object that builds waveform data. The engine calls only
/// GenerateWaveform, from AudioWaveformRequest::Process on the waveform queue's
/// thread; the three operations before it are the host's own and keep it in
/// its place in the table.
class IAudioWaveformGenerator : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0xF34C0C23, 0xF770, 0x4B77, {0x97, 0x77, 0xAD, 0x77, 0xB3, 0x93, 0xA8, 0x97}};

    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void ReservedSlot4() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void ReservedSlot5() {}
    /// Reserved slot: keeps the interface's layout; does nothing.
    virtual void ReservedSlot6() {}
    /// Builds the data of [inStart, inEnd) into inBuffer. inValue is the
    /// request's value, unchanged; inFlag is always false and inTime holds its
    /// default value. The generator owns the two references it is given and
    /// may block, on inGateHolder for example. The engine ignores the result.
    virtual int GenerateWaveform(const TickTime& inStart, const TickTime& inEnd, unsigned long long inValue,
                                 InterfaceRef<IAudioWaveformBuffer> inBuffer, bool inFlag,
                                 InterfaceRef<IAudioWaveformWaitableGateHolder> inGateHolder,
                                 TickTime inTime) = 0;
};

} // namespace VL
