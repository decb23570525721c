#pragma once

#include "AudioResampler/SpecializedResampler.h"

namespace VL
{

// Exact rate raiser for source : destination = 2 : 3, e.g. 32000 to 48000. The position of
// the next output frame is an integer count of thirds of an input frame from the
// first frame of the next block; each output frame is a fixed 9- or 10-tap
// filter over the input and seven frames of history.
class AudioResampler2to3Specialized : public Detail::SpecializedResampler<AudioResampler2to3Specialized, 2, 3>
{
public:
    unsigned int GetOutputFilterLength() override { return 15; }
    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, int inInputFrames,
                 unsigned int inOutputFrames) override;
};

} // namespace VL
