#pragma once

// The input frames a resampler keeps from the end of the stream so far, in
// rows by age: row 0 is the newest frame, channel ch of row r at r x channels
// + ch.

#include <cstddef>

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Detail
{

// After a block of inFrames input frames: row r takes input frame
// inFrames - 1 - r when the block has it, else the old row r - inFrames
// (so a short block keeps the older frames behind the new ones).
inline void ShiftHistory(float* ioHistory, unsigned int inRows, unsigned int inChannels,
                         const AudioBuffer& inInput, long long inFrames)
{
    if (inFrames <= 0)
    {
        return;
    }
    // Oldest rows first, so that the rows moved down are read before they
    // are overwritten.
    for (long long row = static_cast<long long>(inRows) - 1; row >= 0; --row)
    {
        const long long frame = inFrames - 1 - row;
        for (unsigned int channel = 0; channel < inChannels; ++channel)
        {
            float& slot = ioHistory[static_cast<std::size_t>(row) * inChannels + channel];
            if (frame >= 0)
            {
                slot = inInput.GetChannel(channel)[frame];
            }
            else
            {
                slot = ioHistory[static_cast<std::size_t>(row - inFrames) * inChannels + channel];
            }
        }
    }
}

} // namespace VL::Detail
