#pragma once

#include "AudioRender/IBufferedAudioSource.h"
#include "Host/Source/Signal.h"
#include "Kit/RefCounted.h"

namespace VL::Host
{

// A built-in signal as a source: computed on demand, at any time, on any
// thread; it allocates nothing and never waits.
class SignalAudioSource : public Kit::RefCounted<SignalAudioSource, IBufferedAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x6A03F9C4, 0x8B15, 0x4E7D, {0xA2, 0x5C, 0x19, 0xE0, 0x77, 0x3B, 0xD6, 0x82}};

    explicit SignalAudioSource(const Signal& inSignal) : mSignal(inSignal) {}

    const Signal& GetSignal() const { return mSignal; }

    // IBufferedAudioSource
    int PrefetchFrames(const TickTime&, uint32_t) override { return kResultSuccess; }
    int ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool inWait) override;

private:
    const Signal mSignal;
};

} // namespace VL::Host
