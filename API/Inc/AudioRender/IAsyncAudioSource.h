#pragma once

#include <cstdint>

#include "VorelTypes.h"

namespace VL
{

class AudioBuffer;

/// A host source that can read ahead and later serve what it read. Found by
/// querying the host's IAudioSource.
class IAsyncAudioSource : public QelUnknown
{
public:
    /// The identifier QueryInterface answers for this type.
    static constexpr InterfaceID kIID{
        0x54EC6E7B, 0xBF92, 0x45D5, {0xB1, 0x49, 0xCB, 0x0C, 0x84, 0xBE, 0xBB, 0xB3}};

    /// Read inNumFrames frames starting at inStart ahead, now, on the calling
    /// thread (the prefetch thread when queued through AudioPrefetch). The
    /// engine does not look at the result.
    virtual int PrefetchFrames(const TickTime& inStart, uint32_t inNumFrames) = 0;
    /// Fill every frame of ioBuffer from audio read ahead earlier.
    virtual void ReadPrefetchedAudio(const TickTime& inStart, AudioBuffer& ioBuffer) = 0;
};

} // namespace VL
