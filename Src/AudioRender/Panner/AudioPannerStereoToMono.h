#pragma once

#include "AudioRender/Panner/MixFunctionPanner.h"

namespace VL
{

// Folds stereo to mono (channel-mix function chosen at creation).
class AudioPannerStereoToMono
    : public Detail::MixFunctionPanner<AudioPannerStereoToMono, kAudioChannelType_Stereo,
                                       kAudioChannelType_Mono>
{
public:
    static constexpr InterfaceID kIID{
        0xE5617D0E, 0x6304, 0x4A7B, {0x86, 0xED, 0xAB, 0xD3, 0x1D, 0x7C, 0xB2, 0xCC}};
};

} // namespace VL
