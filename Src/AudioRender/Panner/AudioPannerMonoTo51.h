#pragma once

// Places a mono signal in 5.1 by x, y, z and e (parameters 0 to 3; see
// SurroundPanner), the LFE channel fed by the input itself.

#include "AudioRender/Panner/SurroundPanner.h"

namespace VL
{

class AudioPannerMonoTo51 : public Detail::SurroundPanner<AudioPannerMonoTo51, kAudioChannelType_Mono,
                                                          &Detail::ComputeMonoTo51Gains>
{
public:
    static constexpr InterfaceID kIID{
        0x03273784, 0xA445, 0x47EF, {0x8A, 0x63, 0xF8, 0x24, 0xB1, 0xFF, 0xC1, 0x80}};

    AudioPannerMonoTo51() = default;

    // Reports a list of other than four parameters.
    static void RequireParameterCount(const ParamList& inParams);
    // Channels 0 to 4 take the input times their gains.
    static void Place(const AudioBuffer& inInput, AudioBuffer& outOutput,
                      const Detail::SurroundGains& inGains, float inLevel, LFEFilter& ioLFE);
};

} // namespace VL
