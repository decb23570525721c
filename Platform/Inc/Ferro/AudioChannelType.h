/*
 * Layouts of a signal as fixed 32-bit tags; the values are not channel counts:
 * kAudioChannelType_51 is 2, kAudioChannelType_8Channel is 5.
 */
#pragma once

#include <cstdint>

namespace Ferro
{

/// Channel layout of a signal.
enum AudioChannelType : int32_t
{
    kAudioChannelType_None = -2,
    kAudioChannelType_Any = -1,
    kAudioChannelType_Mono = 0,
    kAudioChannelType_Stereo = 1,
    kAudioChannelType_51 = 2,
    kAudioChannelType_16Channel = 3,
    kAudioChannelType_4Channel = 4,
    kAudioChannelType_8Channel = 5
};

} // namespace Ferro
