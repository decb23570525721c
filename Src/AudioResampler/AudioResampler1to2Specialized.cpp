#include "AudioResampler/AudioResampler1to2Specialized.h"

#include <algorithm>
#include <cmath>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/ResamplerHistory.h"
#include "AudioResampler/SpecializedFilters.h"

namespace VL
{

void AudioResampler1to2Specialized::Setup(unsigned int inNumChannels)
{
    mNumChannels = inNumChannels;
    mHistory.assign(static_cast<std::size_t>(Detail::kSpecializedHistoryRows) * inNumChannels, 0.0f);
    Reset(0);
}

void AudioResampler1to2Specialized::Reset(long long inPosition)
{
    mPhase = static_cast<int>(2 + inPosition % 2);
    std::fill(mHistory.begin(), mHistory.end(), 0.0f);
}

unsigned int AudioResampler1to2Specialized::GetInputFrameCount(unsigned int inOutputFrames)
{
    const unsigned int last = inOutputFrames - 1u;
    const double frames = std::floor(static_cast<double>(last) * 0.5 + mPhase * 0.5 + 2.0);
    return static_cast<unsigned int>(static_cast<long long>(frames));
}

void AudioResampler1to2Specialized::Process(const AudioBuffer& inInput, AudioBuffer& outOutput, int inInputFrames,
                                            unsigned int inOutputFrames)
{
    const unsigned int channels = mNumChannels;
    for (unsigned int channel = 0; channel < channels; ++channel)
    {
        const float* input = inInput.GetChannel(channel);
        const float* history = mHistory.data() + channel;
        float* output = outOutput.GetChannel(channel);
        for (unsigned int i = 0; i < inOutputFrames; ++i)
        {
            const long long q = static_cast<long long>(mPhase) + i;
            const long long k = Detail::FloorDiv(q, 2);
            output[i] = (q - 2 * k == 0) ? Detail::SpecializedDot(Detail::kPhaseIdentity, input, history, channels, k)
                                         : Detail::SpecializedDot(Detail::kPhaseHalf, input, history, channels, k);
        }
    }
    mPhase = static_cast<int>(mPhase + static_cast<long long>(inOutputFrames) - 2LL * inInputFrames);
    if (mPhase < 12)
    {
        Detail::ShiftHistory(mHistory.data(), Detail::kSpecializedHistoryRows, channels, inInput, inInputFrames);
    }
}

} // namespace VL
