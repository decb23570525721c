/*
 * Turns a read's start time into a frame at the signal's own rate and lets the signal write
 * straight into the buffer's channels.
 */
#include "Host/Source/SignalAudioSource.h"

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Host
{

int SignalAudioSource::ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool)
{
    mSignal.Read(inStart.ToFrame64(mSignal.GetSampleRate()), ioBuffer.GetChannels(),
                 ioBuffer.GetNumChannels(), ioBuffer.GetNumFrames());
    ioBuffer.ClearSilent();
    return kResultSuccess;
}

} // namespace VL::Host
