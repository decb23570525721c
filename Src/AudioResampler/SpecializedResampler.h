#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/IAudioResamplerSpecialized.h"
#include "AudioResampler/ResamplerHistory.h"
#include "AudioResampler/SpecializedFilters.h"
#include "ObjectModel.h"

namespace VL::Detail
{

// The exact 1:2 and 2:3 converters. The phase P, the position of the next
// output frame, counts kDivisor-ths of an input frame (halves or thirds) from
// the first frame of the next block; an output frame advances it by kStep
// (1 or 2), an input frame takes kDivisor off. The converters differ only in
// which filter serves which phase. Self is the concrete class.
template <class Self, int kStep, int kDivisor>
class SpecializedResampler : public RefCountedObject<Self, IAudioResamplerSpecialized>
{
public:
    // No class identifier of its own: the interface's stands in.
    static constexpr InterfaceID kIID = IAudioResamplerSpecialized::kIID;

    // Sets the channel count for the object's life, sizes the history and
    // resets to position 0.
    void Setup(unsigned int inNumChannels)
    {
        mNumChannels = inNumChannels;
        mHistory.assign(static_cast<std::size_t>(kSpecializedHistoryRows) * inNumChannels, 0.0f);
        Reset(0);
    }

    // The remainder follows the dividend's sign. Reduced before the step is
    // applied, so that no position overflows; the remainder is the same.
    void Reset(long long inPosition) override
    {
        mPhase = static_cast<int>(kDivisor + (kStep * (inPosition % kDivisor)) % kDivisor);
        std::fill(mHistory.begin(), mHistory.end(), 0.0f);
    }

    unsigned int GetInputFilterLength() override { return 10; }

    // floor((n - 1) x kStep / kDivisor + P / kDivisor + kDivisor), n - 1 taken
    // as unsigned 32-bit. For 1:2 the halvings are exact, so this is the same
    // double as (n - 1) x 0.5 + P x 0.5 + 2.
    unsigned int GetInputFrameCount(unsigned int inOutputFrames) override
    {
        const unsigned int last = inOutputFrames - 1u;
        const double frames =
            std::floor(static_cast<double>(last) * kStep / kDivisor + mPhase / static_cast<double>(kDivisor) +
                       static_cast<double>(kDivisor));
        return static_cast<unsigned int>(static_cast<long long>(frames));
    }

    int GetPhase() const noexcept { return mPhase; }
    const std::vector<float>& GetHistory() const noexcept { return mHistory; }

protected:
    // Writes the block's output frames, channel by channel: output frame i sits
    // at q = P + kStep x i, k = floor(q / kDivisor), and is
    // inFilter(q - kDivisor x k, dot), where dot(taps) is the sum of
    // taps[j] x frame k - 4 + j. Then advances P and updates the history.
    template <class FilterFunction>
    void StepBlock(const AudioBuffer& inInput, AudioBuffer& outOutput, int inInputFrames,
                   unsigned int inOutputFrames, FilterFunction&& inFilter)
    {
        const unsigned int channels = mNumChannels;
        for (unsigned int channel = 0; channel < channels; ++channel)
        {
            const float* input = inInput.GetChannel(channel);
            const float* history = mHistory.data() + channel;
            float* output = outOutput.GetChannel(channel);
            for (unsigned int i = 0; i < inOutputFrames; ++i)
            {
                const long long q = static_cast<long long>(mPhase) + kStep * static_cast<long long>(i);
                const long long k = FloorDiv(q, kDivisor);
                output[i] = inFilter(q - kDivisor * k, [&](const auto& inTaps)
                                     { return SpecializedDot(inTaps, input, history, channels, k); });
            }
        }
        mPhase = static_cast<int>(mPhase + kStep * static_cast<long long>(inOutputFrames) -
                                  static_cast<long long>(kDivisor) * inInputFrames);
        // From 12 on, the next block reads none of the history.
        if (mPhase < 12)
        {
            ShiftHistory(mHistory.data(), kSpecializedHistoryRows, channels, inInput, inInputFrames);
        }
    }

private:
    unsigned int mNumChannels = 0;
    int mPhase = 0;
    std::vector<float> mHistory;
};

} // namespace VL::Detail
