#pragma once

#include <cstdint>

#include "AudioResampler/InterpolatingResampler.h"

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
class AudioResamplerCubic : public Detail::InterpolatingResampler<AudioResamplerCubic, 2>
{
public:
    static constexpr unsigned int kTableRows = 1025;

    AudioResamplerCubic();
    ~AudioResamplerCubic() override;

    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                 unsigned int inOutputFrames) override;

    // The shared table (kTableRows x 4 weights) and the live-instance count.
    static const float* GetTable() noexcept;
    static int32_t GetInstanceCount() noexcept;
};

} // namespace VL
