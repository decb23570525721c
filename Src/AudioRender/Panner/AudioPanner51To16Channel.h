#pragma once

#include "AudioRender/Panner/DirectChannelPanner.h"

namespace VL
{

// Copies each channel of a 5.1 signal onto the 16-channel output its table
// entry names.
class AudioPanner51To16Channel
    : public Detail::DirectChannelPanner<AudioPanner51To16Channel, kAudioChannelType_51>
{
public:
    static constexpr InterfaceID kIID{
        0xAD3E4EA4, 0x25E3, 0x49F3, {0xAB, 0x65, 0x86, 0x9C, 0xBB, 0xD3, 0x74, 0x44}};
};

} // namespace VL
