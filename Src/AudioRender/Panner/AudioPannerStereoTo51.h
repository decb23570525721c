#pragma once

// Places a stereo signal in 5.1 by x, y, z and e (parameters 0 to 3; see
// SurroundPanner), the LFE channel fed by both inputs, each with its weight.

#include "AudioRender/Panner/SurroundPanner.h"

namespace VL
{

class AudioPannerStereoTo51 : public Detail::SurroundPanner<AudioPannerStereoTo51, kAudioChannelType_Stereo,
                                                            &Detail::ComputeStereoTo51Gains>
{
public:
    static constexpr InterfaceID kIID{
        0xCDF1AF29, 0x61C1, 0x4436, {0x82, 0xEA, 0x1F, 0xC6, 0xD3, 0xA1, 0x7B, 0x68}};

    AudioPannerStereoTo51() = default;

    // Reports a list of other than four parameters.
    static void RequireParameterCount(const ParamList& inParams);
    // Front and rear channels take one input each, the centre both.
    static void Place(const AudioBuffer& inInput, AudioBuffer& outOutput,
                      const Detail::SurroundGains& inGains, float inLevel, LFEFilter& ioLFE);
};

} // namespace VL
