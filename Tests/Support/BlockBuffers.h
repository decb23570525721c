#pragma once

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Test
{

// The buffers of one converter block: a zeroed input of inChannels x
// inInputFrames and an output of inChannels x inOutputFrames.
//
//   VL::Test::BlockBuffers buffers(2, 1024, 1024);
//   auto& [input, output] = buffers;
struct BlockBuffers
{
    BlockBuffers(unsigned int inChannels, unsigned int inInputFrames, unsigned int inOutputFrames)
    {
        mInput.Init(inChannels, inInputFrames);
        mInput.Zero();
        mOutput.Init(inChannels, inOutputFrames);
    }

    AudioBuffer mInput;
    AudioBuffer mOutput;
};

} // namespace VL::Test
