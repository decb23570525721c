#pragma once

#include <vector>

#include "AudioResampler/IAudioResamplerSpecialized.h"
#include "ObjectModel.h"

namespace VL
{

// Exact rate raiser for source : destination = 2 : 3, e.g. 32000 to 48000. The position of
// the next output frame is an integer count of thirds of an input frame from the
// first frame of the next block; each output frame is a fixed 9- or 10-tap
// filter over the input and seven frames of history.
class AudioResampler2to3Specialized
    : public Detail::RefCountedObject<AudioResampler2to3Specialized, IAudioResamplerSpecialized>
{
public:
    // No class identifier of its own: the interface's stands in.
    static constexpr InterfaceID kIID = IAudioResamplerSpecialized::kIID;

    // Sets the channel count for the object's life, sizes the history and
    // resets to position 0.
    void Setup(unsigned int inNumChannels);

    void Reset(long long inPosition) override;
    unsigned int GetOutputFilterLength() override { return 15; }
    unsigned int GetInputFilterLength() override { return 10; }
    unsigned int GetInputFrameCount(unsigned int inOutputFrames) override;
    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, int inInputFrames,
                 unsigned int inOutputFrames) override;

    int GetPhase() const noexcept { return mPhase; }
    const std::vector<float>& GetHistory() const noexcept { return mHistory; }

private:
    unsigned int mNumChannels = 0;
    int mPhase = 0;
    std::vector<float> mHistory;
};

} // namespace VL
