#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/IAudioFilter.h"

namespace VL::Test
{

// Runs ioFilter (already initialised for inBlock frames) over inInput, one
// vector a channel, in blocks of inBlock frames and a shorter last one, and
// returns what it wrote.
//
//   const auto output = VL::Test::FilterInBlocks(*effect, input, 256);
inline std::vector<std::vector<float>>
FilterInBlocks(IAudioFilter& ioFilter, const std::vector<std::vector<float>>& inInput, unsigned int inBlock)
{
    const unsigned int channels = static_cast<unsigned int>(inInput.size());
    const std::size_t frames = inInput[0].size();
    std::vector<std::vector<float>> output(channels, std::vector<float>(frames));
    AudioBuffer block;
    block.Init(channels, inBlock);
    for (std::size_t start = 0; start < frames; start += inBlock)
    {
        const unsigned int count = static_cast<unsigned int>(std::min<std::size_t>(inBlock, frames - start));
        block.SetNumFrames(count);
        for (unsigned int c = 0; c < channels; ++c)
        {
            std::copy_n(&inInput[c][start], count, block.GetChannel(c));
        }
        ioFilter.Process(block);
        for (unsigned int c = 0; c < channels; ++c)
        {
            std::copy_n(block.GetChannel(c), count, &output[c][start]);
        }
    }
    return output;
}

} // namespace VL::Test
