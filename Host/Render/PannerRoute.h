#pragma once

#include <optional>

#include "AudioRender/PanProcessorType.h"
#include "VorelTypes.h"

namespace VL::Host
{

// Which of the engine's panners carries a track of one layout into a
// destination of another, and what it is given besides the signal.
struct PannerRoute
{
    enum class Input
    {
        kNothing,   // passes through, or mixes down at fixed levels
        kPosition,  // the pan position: 0 left, 0.5 centre, 1 right
        kSurround,  // the position, then front/rear, centre and LFE level
        kAssignment // each channel to the destination channel of its number
    };

    AudioChannelType mFrom;
    AudioChannelType mTo;
    PanProcessorType mType;
    Input mInput;

    // The route from inFrom to inTo; inCentred, a stereo track at the centre
    // of a stereo destination passes through. Empty: no panner goes between
    // the two.
    static std::optional<PannerRoute> Find(AudioChannelType inFrom, AudioChannelType inTo, bool inCentred);
};

} // namespace VL::Host
