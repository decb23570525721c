/*
 * Copies the separate channels into one buffer, frame by frame: with 2 channels, frame 3 of
 * channel 1 lands at index 7.
 */
#include "Kit/ProcessedAudio.h"

namespace VL::Kit
{

std::vector<float> ProcessedAudio::Interleaved() const
{
    const std::size_t channels = mChannels.size();
    std::vector<float> samples(channels * mNumFrames);
    for (std::size_t c = 0; c < channels; ++c)
    {
        for (std::size_t frame = 0; frame < mNumFrames; ++frame)
        {
            samples[frame * channels + c] = mChannels[c][frame];
        }
    }
    return samples;
}

} // namespace VL::Kit
