#pragma once

#include "AudioRender/Panner/MixFunctionPanner.h"

namespace VL
{

// Folds 5.1 to mono by the mixdown type (channel-mix function chosen at creation).
class AudioPanner51ToMono
    : public Detail::MixFunctionPanner<AudioPanner51ToMono, kAudioChannelType_51, kAudioChannelType_Mono>
{
public:
    static constexpr InterfaceID kIID{
        0x65D37627, 0x959D, 0x462E, {0xA0, 0x6D, 0x61, 0xC9, 0x48, 0x80, 0x7B, 0x39}};
};

} // namespace VL
