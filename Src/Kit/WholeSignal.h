#pragma once

#include <cstddef>
#include <string>

#include "AudioBuffer/AudioBuffer.h"
#include "Kit/ProcessedAudio.h"

namespace VL::Kit::Detail
{

// Shared by the one-call converters.

inline ProcessedAudio Refused(std::string inWhy)
{
    ProcessedAudio refused;
    refused.mResult = kResultNotSupported;
    refused.mError = "Vorel: " + std::move(inWhy);
    return refused;
}

// The length of every channel, or false when they differ.
bool CommonLength(const PlanarAudio& inInput, std::size_t& outFrames);

PlanarAudio Deinterleave(const float* inSamples, std::size_t inNumFrames, unsigned int inNumChannels);

// Frames [inFirst, inFirst + inFrames) of every channel into outBlock, silence
// outside the signal.
void ReadFrames(const PlanarAudio& inInput, std::size_t inLength, int64_t inFirst, unsigned int inFrames,
                AudioBuffer& outBlock);

} // namespace VL::Kit::Detail
