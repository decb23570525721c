#pragma once

#include "AudioRender/Panner/DirectChannelPanner.h"

namespace VL
{

// Copies each channel of a mono signal onto the 16-channel output its table
// entry names.
class AudioPannerMonoTo16Channel
    : public Detail::DirectChannelPanner<AudioPannerMonoTo16Channel, kAudioChannelType_Mono>
{
public:
    static constexpr InterfaceID kIID{
        0x226069F2, 0x15CB, 0x4134, {0x98, 0x6D, 0xF1, 0x12, 0xA1, 0xCF, 0xD2, 0x67}};
};

} // namespace VL
