#include "AudioResampler/AudioResampler2to3Specialized.h"

#include <algorithm>
#include <cmath>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/ResamplerHistory.h"
#include "AudioResampler/SpecializedFilters.h"

namespace VL
{

void AudioResampler2to3Specialized::Setup(unsigned int inNumChannels)
{
    mNumChannels = inNumChannels;
    mHistory.assign(static_cast<std::size_t>(Detail::kSpecializedHistoryRows) * inNumChannels, 0.0f);
    Reset(0);
}

void AudioResampler2to3Specialized::Reset(long long inPosition)
{
    mPhase = static_cast<int>(3 + (2 * inPosition) % 3);
    std::fill(mHistory.begin(), mHistory.end(), 0.0f);
}

unsigned int AudioResampler2to3Specialized::GetInputFrameCount(unsigned int inOutputFrames)
{
    const unsigned int last = inOutputFrames - 1u;
    const double frames = std::floor(static_cast<double>(last) * 2.0 / 3.0 + mPhase / 3.0 + 3.0);
    return static_cast<unsigned int>(static_cast<long long>(frames));
}

void AudioResampler2to3Specialized::Process(const AudioBuffer& inInput, AudioBuffer& outOutput, int inInputFrames,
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
            const long long q = static_cast<long long>(mPhase) + 2LL * i;
            const long long k = Detail::FloorDiv(q, 3);
            switch (q - 3 * k)
            {
            case 0:
                output[i] = Detail::SpecializedDot(Detail::kPhaseIdentity, input, history, channels, k);
                break;
            case 1:
                output[i] = Detail::SpecializedDot(Detail::kPhaseThird, input, history, channels, k);
                break;
            default:
                output[i] = Detail::SpecializedDot(Detail::kPhaseTwoThirds, input, history, channels, k);
                break;
            }
        }
    }
    mPhase = static_cast<int>(mPhase + 2LL * inOutputFrames - 3LL * inInputFrames);
    if (mPhase < 12)
    {
        Detail::ShiftHistory(mHistory.data(), Detail::kSpecializedHistoryRows, channels, inInput, inInputFrames);
    }
}

} // namespace VL
