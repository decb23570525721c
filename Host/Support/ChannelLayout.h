#pragma once

#include "Vorel.h"

namespace VL::Host
{

// The layout a file of inChannels channels plays as: mono, stereo, 4, 5.1 and
// 8 channels as themselves, anything else as 16 channels.
inline AudioChannelType LayoutOfChannels(unsigned int inChannels)
{
    switch (inChannels)
    {
    case 1:
        return kAudioChannelType_Mono;
    case 2:
        return kAudioChannelType_Stereo;
    case 4:
        return kAudioChannelType_4Channel;
    case 6:
        return kAudioChannelType_51;
    case 8:
        return kAudioChannelType_8Channel;
    default:
        return kAudioChannelType_16Channel;
    }
}

} // namespace VL::Host
