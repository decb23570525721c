/*
 * Maps a channel layout to its channel count by plain lookup, for example 6 for 5.1.
 */
#include "VorelTypes.h"

namespace VL
{

unsigned int GetNumChannels(AudioChannelType inChannelType) noexcept
{
    switch (inChannelType)
    {
    case kAudioChannelType_Mono:
        return 1;
    case kAudioChannelType_Stereo:
        return 2;
    case kAudioChannelType_51:
        return 6;
    case kAudioChannelType_16Channel:
        return 16;
    case kAudioChannelType_4Channel:
        return 4;
    case kAudioChannelType_8Channel:
        return 8;
    // None, Any and unknown values end here, so callers must expect zero.
    default:
        return 0;
    }
}

} // namespace VL
