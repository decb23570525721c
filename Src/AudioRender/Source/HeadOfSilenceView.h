#pragma once

#include <algorithm>

#include "AudioBuffer/AudioSubBuffer.h"

namespace VL::Detail
{

// The view a source renderer reads into when a block starts before the
// source's zero: the block from L frames on, in as many channels as the block
// has. Its channel table is made once, at creation, for the widest layout, so
// showing a block of any layout allocates nothing; a block wider than that
// shows its first kMaxChannels channels.
class HeadOfSilenceView : public AudioSubBuffer
{
public:
    static constexpr unsigned int kMaxChannels = 16;

    HeadOfSilenceView() { Init(kMaxChannels); }

    // inParent from frame inOffset on (an empty view when inOffset is at or
    // past its capacity); inParent must outlive the use of the view.
    void Show(AudioBuffer& inParent, unsigned int inOffset)
    {
        mNumChannels = std::min(inParent.GetNumChannels(), kMaxChannels);
        Assign(inParent, inOffset);
    }
};

} // namespace VL::Detail
