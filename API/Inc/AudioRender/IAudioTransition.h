#pragma once

#include "VorelTypes.h"

namespace VL
{

/// The host's transition effect between two clips of a track. The engine asks
/// it for two gains at a point of the transition and ramps between the answers
/// across each rendered block. It may also answer ILiveAudioParameterOwner.
class IAudioTransition : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x41E18869, 0x375E, 0x4F42, {0xB4, 0xD8, 0x80, 0xCB, 0x6F, 0xD8, 0x49, 0x9B}};

    /// The gain of the first clip and of the second at inPosition: 0.0 at the
    /// transition's start, 1.0 at its end (anything, even not a number, for a
    /// transition of zero length). Called on the render thread, twice per block.
    virtual void GetGains(float inPosition, float* outGainA, float* outGainB) = 0;
};

} // namespace VL
