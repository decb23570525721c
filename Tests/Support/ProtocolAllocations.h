#pragma once

#include <cstddef>

#include "Support/AllocationCounter.h"
#include "Support/BlockBuffers.h"

namespace VL::Test
{

// Heap allocations made by inBlocks blocks of a converter's calling protocol
// (m = GetInputFrameCount(n), then Process(input, output, m, n)) on zeroed
// buffers of inChannels x inInputFrames and inChannels x n made beforehand.
// Works for every resampler and the time scaler.
template <class Converter>
std::size_t CountProtocolAllocations(Converter& ioConverter, unsigned int inChannels,
                                     unsigned int inInputFrames, unsigned int inOutputFrames, int inBlocks)
{
    BlockBuffers buffers(inChannels, inInputFrames, inOutputFrames);
    auto& [input, output] = buffers;
    AllocationCounter counter;
    for (int block = 0; block < inBlocks; ++block)
    {
        const unsigned int m = ioConverter.GetInputFrameCount(inOutputFrames);
        ioConverter.Process(input, output, m, inOutputFrames);
    }
    return counter.GetCount();
}

} // namespace VL::Test
