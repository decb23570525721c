#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/IAudioResamplerSpecialized.h"
#include "AudioResampler/ResamplerHistory.h"
#include "AudioResampler/SpecializedFilters.h"
#include "Contract.h"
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

    // floor((n - 1) x kStep / kDivisor + P / kDivisor + kDivisor). For 1:2 the
    // halvings are exact, so this is the same double as (n - 1) x 0.5 + P x
    // 0.5 + 2. No output needs no input (n - 1 would wrap to a request of
    // 2^31 frames or more).
    unsigned int GetInputFrameCount(unsigned int inOutputFrames) override
    {
        if (inOutputFrames == 0)
        {
            return 0;
        }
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
    // Buffers short of the call's channels or frames, or a negative input
    // count, are refused: nothing is read or written.
    template <class FilterFunction>
    void StepBlock(const AudioBuffer& inInput, AudioBuffer& outOutput, int inInputFrames,
                   unsigned int inOutputFrames, FilterFunction&& inFilter)
    {
        const bool buffersFit = BuffersFit(inInput, outOutput, inInputFrames, inOutputFrames);
        VL_REQUIRE(buffersFit, kSpecializedReportedSource, __LINE__);
        if (!buffersFit)
        {
            return;
        }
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
        // Only after more input than asked for: the next first tap would lie
        // before the history, so the stream goes on from its oldest frame, at
        // the same fraction of a frame.
        const bool phaseReachable = mPhase >= kLowestPhase;
        VL_REQUIRE(phaseReachable, kSpecializedReportedSource, __LINE__);
        if (!phaseReachable)
        {
            mPhase = kLowestPhase + static_cast<int>(mPhase - kDivisor * FloorDiv(mPhase, kDivisor));
        }
        // From 12 on, the next block reads none of the history.
        if (mPhase < 12)
        {
            ShiftHistory(mHistory.data(), kSpecializedHistoryRows, channels, inInput, inInputFrames);
        }
    }

private:
    // The source this file's contract reports name: the name the reported text
    // gives, not a path to open (named apart from the resamplers' own, which
    // derive from this class).
    static constexpr const char* kSpecializedReportedSource = "Src/AudioResampler/SpecializedResampler";
    // The lowest phase whose first tap (k - 4, k >= -3) is a history row.
    static constexpr int kLowestPhase = -3 * kDivisor;

    // The last output frame reads up to input frame k + 4 (identity phase) or
    // k + 5; the history update reads the m input frames.
    bool BuffersFit(const AudioBuffer& inInput, const AudioBuffer& inOutput, int inInputFrames,
                    unsigned int inOutputFrames) const noexcept
    {
        const unsigned int channels = mNumChannels;
        if (inInputFrames < 0 || inInput.GetNumChannels() < channels ||
            inOutput.GetNumChannels() < channels || inOutput.GetMaxFrames() < inOutputFrames ||
            inInput.GetMaxFrames() < static_cast<unsigned int>(inInputFrames))
        {
            return false;
        }
        if (inOutputFrames == 0)
        {
            return true;
        }
        const long long last =
            static_cast<long long>(mPhase) + kStep * static_cast<long long>(inOutputFrames - 1u);
        const long long k = FloorDiv(last, kDivisor);
        const long long readEnd = k + (last == kDivisor * k ? 5 : 6);
        return readEnd <= static_cast<long long>(inInput.GetMaxFrames());
    }

    unsigned int mNumChannels = 0;
    int mPhase = 0;
    std::vector<float> mHistory;
};

} // namespace VL::Detail
