#pragma once

#include <cstdint>

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

/// A host source that delivers audio at the sample rate of the renderer reading
/// it (AudioSourceRenderer). Times are the source's own: kTime_Zero is its first
/// frame. The engine calls it on the thread that renders the graph.
class IBufferedAudioSource : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x92A9E4E7, 0xC549, 0x42DC, {0x9D, 0xAB, 0xF3, 0x0E, 0x15, 0xA0, 0x5C, 0x3F}};

    /// Read inNumFrames frames from inStart (never before kTime_Zero) ahead so
    /// that a later ReadAudio finds them. The engine does not look at the result.
    virtual int PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames) = 0;
    /// Fill every frame of ioBuffer (its current length, all its channels) with
    /// the audio from inStart and clear its silent flag (ClearSilent). ioBuffer
    /// may be a view into a larger block and may have no frames. inWait is true
    /// outside realtime rendering: the source may then wait for slow storage;
    /// when false it should return what it has without blocking. The engine does
    /// not look at the result.
    virtual int ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool inWait) = 0;
};

} // namespace VL
