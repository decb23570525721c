#pragma once

#include "AudioRender/Panner/MixFunctionPanner.h"

namespace VL
{

// Folds 5.1 to stereo by the mixdown type (channel-mix function chosen at creation).
class AudioPanner51ToStereo
    : public Detail::MixFunctionPanner<AudioPanner51ToStereo, kAudioChannelType_51, kAudioChannelType_Stereo>
{
public:
    static constexpr InterfaceID kIID{
        0x3EEBCC31, 0x5B4D, 0x4B05, {0xAE, 0x49, 0x6C, 0x97, 0xB0, 0x8B, 0x13, 0x36}};
};

} // namespace VL
