#pragma once

#include "AudioResampler/IAudioResampler.h"
#include "ObjectModel.h"

namespace VL::Detail
{

// What the three general resamplers have in common: counting and queries,
// the two rates and the channel count. Self is the concrete class.
template <class Self>
class ResamplerBase : public RefCountedObject<Self, IAudioResampler>
{
public:
    // No class identifier of its own: the interface's stands in.
    static constexpr InterfaceID kIID = IAudioResampler::kIID;

    FrameRate GetSourceRate() override { return mSourceRate; }
    FrameRate GetDestinationRate() override { return mDestinationRate; }

protected:
    FrameRate mSourceRate;
    FrameRate mDestinationRate;
    unsigned int mNumChannels = 0;
};

} // namespace VL::Detail
