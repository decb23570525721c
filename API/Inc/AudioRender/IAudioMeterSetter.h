#pragma once

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

/// The host's level meter. The engine calls it only from meters built for
/// realtime playback of the top-level sequence: Begin once at creation, Meter
/// for every block on the render thread, End once at destruction. Turning
/// blocks into levels is the host's business.
class IAudioMeterSetter : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x5E0B7C3A, 0x61D4, 0x4F0E, {0x9A, 0x27, 0xC3, 0x58, 0x1D, 0x8E, 0x46, 0xB2}};

    /// The render context's reference time.
    virtual void Begin(TickTime inReferenceTime) = 0;
    /// The block as the track has it at the meter's place in the chain; valid
    /// only during the call.
    virtual void Meter(AudioBuffer& ioBuffer) = 0;
    /// The end of a metered block.
    virtual void End() = 0;
};

} // namespace VL
