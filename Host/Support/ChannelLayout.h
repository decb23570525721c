#pragma once

#include <string>
#include <vector>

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

// The order a file keeps the six channels of 5.1 in; the engine's own is
// front left, front right, rear left, rear right, centre, LFE.
enum class FileChannelOrder
{
    kStandard, // WAV, RF64, W64, FLAC, AIFF, CAF: FL FR FC LFE BL BR
    kVorbis    // Ogg Vorbis and Opus: FL FC FR BL BR LFE
};

// The engine channel that each channel of a file holds, file channel k at
// index k: a permutation for six channels, channel to channel otherwise.
inline std::vector<unsigned int> EngineChannelsOfFile(unsigned int inChannels, FileChannelOrder inOrder)
{
    if (inChannels == 6)
    {
        if (inOrder == FileChannelOrder::kVorbis)
        {
            return {0, 4, 1, 2, 3, 5};
        }
        return {0, 1, 4, 5, 2, 3};
    }
    std::vector<unsigned int> order(inChannels);
    for (unsigned int c = 0; c < inChannels; ++c)
    {
        order[c] = c;
    }
    return order;
}

// Short names of the channels of a signal of inChannels channels, in the
// engine's order: "M"; "L" "R"; "FL" "FR" "RL" "RR" "C" "LFE"; otherwise
// their numbers from 1.
inline std::vector<std::string> ChannelNames(unsigned int inChannels)
{
    switch (inChannels)
    {
    case 1:
        return {"M"};
    case 2:
        return {"L", "R"};
    case 6:
        return {"FL", "FR", "RL", "RR", "C", "LFE"};
    default:
        break;
    }
    std::vector<std::string> names;
    for (unsigned int c = 0; c < inChannels; ++c)
    {
        names.push_back(std::to_string(c + 1));
    }
    return names;
}

} // namespace VL::Host
