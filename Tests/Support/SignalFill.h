#pragma once

#include <cstdint>

#include "AudioBuffer/AudioBuffer.h"
#include "Support/SignalGenerator.h"

namespace VL::Test
{

// Writes the signal from frame inFirst on (frames counted from the source's
// zero) into every frame and channel of ioBuffer, as a host source does, and
// clears its silent flag. Signal::Silence zeroes the buffer instead. The
// values are SignalGenerator::SampleAt's, shared by every test source.
inline void FillSignal(SignalGenerator::Signal inSignal, int64_t inFirst, AudioBuffer& ioBuffer)
{
    if (inSignal == SignalGenerator::Signal::Silence)
    {
        ioBuffer.Zero();
        return;
    }
    for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
    {
        float* samples = ioBuffer.GetChannel(c);
        for (unsigned int i = 0; i < ioBuffer.GetNumFrames(); ++i)
        {
            samples[i] = SignalGenerator::SampleAt(inSignal, c, inFirst + static_cast<int64_t>(i));
        }
    }
    ioBuffer.ClearSilent();
}

} // namespace VL::Test
