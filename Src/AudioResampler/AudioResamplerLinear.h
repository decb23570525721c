#pragma once

#include <vector>

#include "AudioResampler/IAudioResampler.h"
#include "ObjectModel.h"

namespace VL
{

// Two-point linear interpolation at a double-precision position. Cheapest
// and lowest in quality (render quality 1); supports rate changes mid-stream.
class AudioResamplerLinear : public Detail::RefCountedObject<AudioResamplerLinear, IAudioResampler>
{
public:
    // No class identifier of its own: the interface's stands in.
    static constexpr InterfaceID kIID = IAudioResampler::kIID;
    static constexpr unsigned int kHistoryRows = 2;

    void Init(const FrameRate& inSourceRate, const FrameRate& inDestinationRate, unsigned int inNumChannels,
              bool inHighQuality) override;
    void Reset() override;
    bool SupportsRateChange() override { return true; }
    void SetRates(const FrameRate& inSourceRate, const FrameRate& inDestinationRate) override;
    FrameRate GetSourceRate() override { return mSourceRate; }
    FrameRate GetDestinationRate() override { return mDestinationRate; }
    unsigned int GetOutputFrameCount(unsigned int inInputFrames) override;
    unsigned int GetInputFrameCount(unsigned int inOutputFrames) override;
    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                 unsigned int inOutputFrames) override;

    double GetRatio() const noexcept { return mRatio; }
    double GetPosition() const noexcept { return mPosition; }
    const std::vector<float>& GetHistory() const noexcept { return mHistory; }

private:
    FrameRate mSourceRate;
    FrameRate mDestinationRate;
    unsigned int mNumChannels = 0;
    double mRatio = 1.0;
    // In input frames, from the first frame of the next block.
    double mPosition = 0.0;
    std::vector<float> mHistory;
};

} // namespace VL
