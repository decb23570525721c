#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "AudioResampler/IAudioResampler.h"
#include "ObjectModel.h"

namespace VL
{

// Four-point cubic interpolation with weights from a 1024-phase table shared
// by all instances (render qualities 2 and 3; the realtime varispeed path).
// Supports rate changes mid-stream.
//
// The table is process-wide with a count of live instances: the constructor
// that brings the count to 1 builds it, the destructor that brings it below 1
// empties it (its storage stays). Creating the first instance while another
// thread destroys the last is not guarded.
class AudioResamplerCubic : public Detail::RefCountedObject<AudioResamplerCubic, IAudioResampler>
{
public:
    // No class identifier of its own: the interface's stands in.
    static constexpr InterfaceID kIID = IAudioResampler::kIID;
    static constexpr unsigned int kHistoryRows = 4;
    static constexpr unsigned int kTableRows = 1025;

    AudioResamplerCubic();
    ~AudioResamplerCubic() override;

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

    double GetPosition() const noexcept { return mPosition; }
    const std::vector<float>& GetHistory() const noexcept { return mHistory; }

    // The shared table (kTableRows x 4 weights) and the live-instance count.
    static const float* GetTable() noexcept;
    static int32_t GetInstanceCount() noexcept;

private:
    FrameRate mSourceRate;
    FrameRate mDestinationRate;
    unsigned int mNumChannels = 0;
    double mRatio = 1.0;
    double mPosition = 0.0;
    std::vector<float> mHistory;
};

} // namespace VL
