#pragma once

#include "AudioResampler/InterpolatingResampler.h"

namespace VL
{

// Two-point linear interpolation at a double-precision position. Cheapest
// and lowest in quality (render quality 1); supports rate changes mid-stream.
class AudioResamplerLinear : public Detail::InterpolatingResampler<AudioResamplerLinear, 1>
{
public:
    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                 unsigned int inOutputFrames) override;
};

} // namespace VL
