#pragma once

#include <string>
#include <utility>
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

// Whether inChannels is the count of one of those layouts itself (a file or
// signal of 3 channels is not).
inline bool IsLayoutChannelCount(unsigned int inChannels)
{
    return GetNumChannels(LayoutOfChannels(inChannels)) == inChannels;
}

// The layouts a project file names, by those names (the project's and each
// track's "layout").
inline constexpr std::pair<const char*, AudioChannelType> kLayoutNames[] = {
    {"mono", kAudioChannelType_Mono},
    {"stereo", kAudioChannelType_Stereo},
    {"5.1", kAudioChannelType_51},
    {"16", kAudioChannelType_16Channel}};

// A layout as messages name it: "mono", "stereo", "5.1", "16 channels" (and
// "4 channels", "8 channels"); "that layout" for any other.
inline const char* LayoutName(AudioChannelType inLayout)
{
    switch (GetNumChannels(inLayout))
    {
    case 1:
        return "mono";
    case 2:
        return "stereo";
    case 4:
        return "4 channels";
    case 6:
        return "5.1";
    case 8:
        return "8 channels";
    case 16:
        return "16 channels";
    default:
        return "that layout";
    }
}

// The same where it stands before a noun, said or understood: "no panner from
// 16-channel to stereo".
inline const char* LayoutAdjective(AudioChannelType inLayout)
{
    switch (GetNumChannels(inLayout))
    {
    case 4:
        return "4-channel";
    case 8:
        return "8-channel";
    case 16:
        return "16-channel";
    default:
        return LayoutName(inLayout);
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
