#pragma once

#include "AudioRender/Panner/DirectChannelPanner.h"

namespace VL
{

// Copies each channel of a stereo signal onto the 16-channel output its table
// entry names.
class AudioPannerStereoTo16Channel
    : public Detail::DirectChannelPanner<AudioPannerStereoTo16Channel, kAudioChannelType_Stereo>
{
public:
    static constexpr InterfaceID kIID{
        0x1EA4BB75, 0xA273, 0x447D, {0xAF, 0xA3, 0xAE, 0x78, 0xEF, 0xF0, 0x3F, 0x75}};
};

} // namespace VL
