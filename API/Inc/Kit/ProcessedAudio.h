#pragma once

/// @file
/// What the one-call resample and time-stretch functions return.

#include <cstddef>
#include <string>
#include <vector>

#include "Kit/MemoryAudioSource.h"
#include "VorelTypes.h"

namespace VL::Kit
{

/// A whole signal made by one call: planar float, one vector per channel.
struct ProcessedAudio
{
    /// kResultSuccess, or kResultNotSupported when the arguments were refused
    /// (GetResultText names the code; mError says what to change).
    int mResult = kResultSuccess;
    /// Why the arguments were refused; empty on success.
    std::string mError;
    /// The result, one vector per channel; empty when refused.
    PlanarAudio mChannels;
    /// Frames of every channel.
    std::size_t mNumFrames = 0;

    /// The channels interleaved (frame 0's channels first).
    VOREL_API std::vector<float> Interleaved() const;
};

} // namespace VL::Kit
