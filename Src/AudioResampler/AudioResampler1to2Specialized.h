#pragma once

#include "AudioResampler/SpecializedResampler.h"

namespace VL
{

// Exact rate raiser for source : destination = 1 : 2, e.g. 24000 to 48000. The position of
// the next output frame is an integer count of halves of an input frame from the
// first frame of the next block; each output frame is a fixed 9- or 10-tap
// filter over the input and seven frames of history.
class AudioResampler1to2Specialized : public Detail::SpecializedResampler<AudioResampler1to2Specialized, 1, 2>
{
public:
    unsigned int GetOutputFilterLength() override { return 20; }
    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, int inInputFrames,
                 unsigned int inOutputFrames) override;
};

} // namespace VL
