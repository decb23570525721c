#pragma once

#include "AudioBuffer/AudioBuffer.h"

namespace VL::Test
{

// A buffer shape for the refused-call tables: channels and frames of the
// input and of the output.
struct ShortBufferCase
{
    const char* mName;
    unsigned int mInputChannels;
    unsigned int mInputFrames;
    unsigned int mOutputChannels;
    unsigned int mOutputFrames;
};

// A zeroed input and a zeroed output whose first sample holds kMarker, so a
// test sees whether a refused call wrote anything.
struct MarkedBuffers
{
    static constexpr float kMarker = 0.25f;

    MarkedBuffers(unsigned int inInputChannels, unsigned int inInputFrames, unsigned int inOutputChannels,
                  unsigned int inOutputFrames)
    {
        mInput.Init(inInputChannels, inInputFrames);
        mInput.Zero();
        mOutput.Init(inOutputChannels, inOutputFrames);
        mOutput.Zero();
        mOutput.GetChannel(0)[0] = kMarker;
    }

    explicit MarkedBuffers(const ShortBufferCase& inCase)
        : MarkedBuffers(inCase.mInputChannels, inCase.mInputFrames, inCase.mOutputChannels,
                        inCase.mOutputFrames)
    {
    }

    AudioBuffer mInput;
    AudioBuffer mOutput;
};

} // namespace VL::Test
